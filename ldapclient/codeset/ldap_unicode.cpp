// Converters between UCS units of any width and UTF-8 in its original long
// form (values up to 32 bits, sequences of up to seven bytes). Reading
// takes only well-formed sequences: each in its shortest form, continuation
// bytes where the leading byte announces them, and no UTF-16 halves.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codeset/ldap_xlate.h"

int convert_UniCodetoUTF8(const unsigned char* in, unsigned long len, int width, unsigned char** out,
                          unsigned long* outlen) {
  if (!out || !outlen || (!in && len)) return LDAP_XLATE_PARAM_ERROR;
  if (width < 1 || width > 4 || len % static_cast<unsigned long>(width)) return LDAP_XLATE_ENCODING_ERROR;
  std::string acc;
  try {
    acc.reserve(len + len / 10 + 16);
    for (unsigned long i = 0; i < len; i += static_cast<unsigned long>(width)) {
      uint32_t v = 0;
      for (int k = 0; k < width; ++k) v = v << 8 | in[i + k];
      if (v < 0x80) {
        acc += static_cast<char>(v);
        continue;
      }
      int n = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : v < 0x80000000u ? 6 : 7;
      static const unsigned char kLead[8] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
      unsigned char seq[7];
      uint32_t rest = v;
      for (int k = n - 1; k > 0; --k) {
        seq[k] = static_cast<unsigned char>(0x80 | (rest & 0x3F));
        rest >>= 6;
      }
      seq[0] = static_cast<unsigned char>(kLead[n] | (n == 7 ? 0 : rest));
      acc.append(reinterpret_cast<const char*>(seq), static_cast<std::size_t>(n));
    }
  } catch (...) {
    return LDAP_XLATE_NO_MEMORY;
  }
  auto* buf = static_cast<unsigned char*>(std::malloc(acc.size() + 1));
  if (!buf) return LDAP_XLATE_NO_MEMORY;
  std::memcpy(buf, acc.data(), acc.size());
  buf[acc.size()] = 0;
  *out = buf;
  *outlen = acc.size();
  return 0;
}

int convert_UTF8toUniCode(const unsigned char* in, unsigned long len, unsigned char** out, unsigned long* outlen,
                          int* width) {
  if (!out || !outlen || !width || (!in && len)) return LDAP_XLATE_PARAM_ERROR;
  // No character needs more than 4 bytes; units wider than that are no UCS
  // form, and their bytes could not be shifted out of a character's value.
  if (*width > 4) return LDAP_XLATE_PARAM_ERROR;
  if (*width < 2) *width = 2;
  std::basic_string<uint32_t> chars;
  try {
    for (unsigned long i = 0; i < len;) {
      unsigned b = in[i];
      int n = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : b < 0xFE ? 6
              : b == 0xFE ? 7 : 0;
      if (n == 0 || i + static_cast<unsigned long>(n) > len) return LDAP_XLATE_DECODING_ERROR;
      static const unsigned kMask[8] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};
      // The shortest value each length may carry: a longer form of a short
      // value would let "," or a NUL in as something else.
      static const uint64_t kLeast[8] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000, 0x80000000u};
      uint64_t v = b & kMask[n];
      for (int k = 1; k < n; ++k) {
        // Every byte after the first is a continuation byte: an ASCII byte
        // there ends the text's sequence, it is never swallowed into it.
        if ((in[i + k] & 0xC0) != 0x80) return LDAP_XLATE_DECODING_ERROR;
        v = v << 6 | (in[i + k] & 0x3F);
      }
      if (v < kLeast[n] || v > 0xFFFFFFFFu || (v >= 0xD800 && v <= 0xDFFF)) return LDAP_XLATE_DECODING_ERROR;
      int need = n <= 3 ? 2 : n == 4 ? 3 : 4;
      if (*width < need) *width = need;
      chars.push_back(static_cast<uint32_t>(v));
      i += static_cast<unsigned long>(n);
    }
  } catch (...) {
    return LDAP_XLATE_NO_MEMORY;
  }
  std::size_t w = static_cast<std::size_t>(*width);
  auto* buf = static_cast<unsigned char*>(std::malloc(chars.size() * w + 1));
  if (!buf) return LDAP_XLATE_NO_MEMORY;
  for (std::size_t c = 0; c < chars.size(); ++c)
    for (std::size_t k = 0; k < w; ++k) buf[c * w + k] = static_cast<unsigned char>(chars[c] >> (8 * (w - 1 - k)));
  *out = buf;
  *outlen = chars.size() * w;
  return 0;
}
