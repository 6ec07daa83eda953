#include "foundation/TextHelpers.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include <unicode/ucnv.h>

#include "foundation/ConfigFacts.h"
#include "foundation/MessageTranException.h"
#include "foundation/TolvaExceptionHandler.h"

namespace {

// EBCDIC code pages, converted byte for byte through a table of their own:
// the national variants place brackets, braces and the like on different
// bytes.
const int kEbcdicCcsids[] = {37, 273, 277, 278, 280, 284, 285, 297, 500, 871, 870};
// ASCII-family code pages: text arrives as the agent reads it.
const int kAsciiCcsids[] = {437, 819, 850, 852, 860, 861, 865, 912, 1051};

template <std::size_t N>
bool Contains(const int (&list)[N], int value) {
  for (int v : list) {
    if (v == value) return true;
  }
  return false;
}

// One EBCDIC code page's bytes as ASCII. A text is converted in place, so a
// character outside ASCII (or a control) becomes a blank.
struct EbcdicTable {
  unsigned char map[256];
  // Code page 37, for a page the conversion library cannot open.
  EbcdicTable() {
    std::memset(map, 0x20, sizeof map);
    map[0x00] = 0x00;
    const unsigned char pairs[][2] = {
        {0x4B, 0x2E}, {0x4C, 0x3C}, {0x4D, 0x28}, {0x4E, 0x2B}, {0x4F, 0x7C}, {0x50, 0x26}, {0x5A, 0x21},
        {0x5B, 0x24}, {0x5C, 0x2A}, {0x5D, 0x29}, {0x5E, 0x3B}, {0x60, 0x2D}, {0x61, 0x2F}, {0x6B, 0x2C},
        {0x6C, 0x25}, {0x6D, 0x5F}, {0x6E, 0x3E}, {0x6F, 0x3F}, {0x79, 0x60}, {0x7A, 0x3A}, {0x7B, 0x23},
        {0x7C, 0x40}, {0x7D, 0x27}, {0x7E, 0x3D}, {0x7F, 0x22}, {0xA1, 0x7E}, {0xB0, 0x5E}, {0xBA, 0x5B},
        {0xBB, 0x5D}, {0xC0, 0x7B}, {0xD0, 0x7D}, {0xE0, 0x5C},
    };
    for (const auto& p : pairs) map[p[0]] = p[1];
    Range(0x81, 0x89, 'a');
    Range(0x91, 0x99, 'j');
    Range(0xA2, 0xA9, 's');
    Range(0xC1, 0xC9, 'A');
    Range(0xD1, 0xD9, 'J');
    Range(0xE2, 0xE9, 'S');
    Range(0xF0, 0xF9, '0');
  }
  // The code page's own table; the fallback above when it cannot be opened.
  explicit EbcdicTable(int ccsid) : EbcdicTable() {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_openCCSID(ccsid, UCNV_IBM, &err);
    if (U_FAILURE(err) || c == nullptr) return;
    for (int b = 1; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      UChar out[4];
      err = U_ZERO_ERROR;
      const int32_t n = ucnv_toUChars(c, out, 4, &byte, 1, &err);
      map[b] = U_SUCCESS(err) && n == 1 && out[0] >= 0x20 && out[0] < 0x7F ? static_cast<unsigned char>(out[0]) : 0x20;
    }
    ucnv_close(c);
  }
  void Range(int from, int to, char first) {
    for (int b = from; b <= to; ++b) map[b] = static_cast<unsigned char>(first + (b - from));
  }
};

// The tables of every page in kEbcdicCcsids, made at first use.
const EbcdicTable& EbcdicTableOf(int ccsid) {
  static const struct Tables {
    EbcdicTable of[std::size(kEbcdicCcsids)];
    Tables() {
      for (std::size_t i = 0; i < std::size(kEbcdicCcsids); ++i) of[i] = EbcdicTable(kEbcdicCcsids[i]);
    }
  } tables;
  for (std::size_t i = 0; i < std::size(kEbcdicCcsids); ++i)
    if (kEbcdicCcsids[i] == ccsid) return tables.of[i];
  return tables.of[0];
}

}  // namespace

int VYDstricmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    int ca = std::toupper(static_cast<unsigned char>(*a));
    int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
  }
  return 0;
}

char* VYDstrncpy(char* dest, const char* src, std::size_t size) {
  if (dest == nullptr || size == 0) return dest;
  std::size_t n = 0;
  if (src != nullptr) {
    while (n + 1 < size && src[n] != '\0') {
      dest[n] = src[n];
      ++n;
    }
  }
  dest[n] = '\0';
  return dest + n;
}

std::size_t VYDTrimmedLength(const char* text, std::size_t length) {
  // Fixed-width names (a connection name is 264 characters) are mostly
  // padding: step back over it a word at a time.
  constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
  while (length >= sizeof kBlanks) {
    std::uint64_t word;
    std::memcpy(&word, text + length - sizeof word, sizeof word);
    if (word != kBlanks) break;
    length -= sizeof word;
  }
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

std::size_t VYDRequestTextLength(const char* text, std::size_t length) {
  const std::size_t used = strnlen(text, length);
  for (std::size_t i = used; i < length; ++i)
    if (text[i] != '\0' && text[i] != ' ') return SIZE_MAX;
  return VYDTrimmedLength(text, used);
}

std::string_view VYDTrimmed(const char* text, std::size_t limit) {
  if (text == nullptr) return {};
  return std::string_view(text, VYDTrimmedLength(text, strnlen(text, limit)));
}

void VYDrtrim(char* text) {
  if (text == nullptr) return;
  text[VYDTrimmedLength(text, std::strlen(text))] = '\0';
}

char* VYDremoveBlanks(char* text) {
  if (text == nullptr) return nullptr;
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in != ' ') *out++ = *in;
  }
  *out = '\0';
  return out;
}

void VYDreplaceChar(char* buffer, char from, char to, int length) {
  if (buffer == nullptr) return;
  for (int i = 0; i < length; ++i) {
    if (buffer[i] == from) buffer[i] = to;
  }
}

void Translate1(std::int32_t* value, std::int32_t encoding) {
  int bits = encoding & 0x0F;
  if (value == nullptr || bits == 2 || bits == 0) return;
  std::uint32_t v = static_cast<std::uint32_t>(*value);
  v = (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
  *value = static_cast<std::int32_t>(v);
}

void Translate2(char* text, int length, int ccsid) {
  int connected = ConfigFacts::ConnectionCCSID();
  // 0 names the queue manager's CCSID, which is the connection's.
  if (ccsid == 0 || (connected != 0 && ccsid == connected)) return;
  if (Contains(kEbcdicCcsids, ccsid)) {
    if (text == nullptr) return;
    const EbcdicTable& table = EbcdicTableOf(ccsid);
    for (int i = 0; i < length; ++i) text[i] = static_cast<char>(table.map[static_cast<unsigned char>(text[i])]);
    return;
  }
  if (Contains(kAsciiCcsids, ccsid) || ccsid == 1208) return;
  TolvaExceptionHandler::Get()->Create2(MessageTranException(ccsid));
}
