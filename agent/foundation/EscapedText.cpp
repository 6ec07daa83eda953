#include "foundation/EscapedText.h"

#include <cstring>

#include "foundation/UTF8Helpers.h"

namespace {

constexpr int kUtf8Ccsid = 1208;

// Length of the well-formed UTF-8 character at text[at] (2 to 4), or 0 when
// the bytes there are no character. The ranges of the second byte rule out
// overlong forms, UTF-16 halves and code points beyond U+10FFFF.
std::size_t CharacterLength(std::string_view text, std::size_t at, char32_t* code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + n > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  char32_t c = lead & (0xFF >> (n + 1));
  c = (c << 6) | (byte(1) & 0x3F);
  for (std::size_t i = 2; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  *code = c;
  return n;
}

// A character a UTF-8 reader takes as a control or as a line end.
bool BreaksTheLine(char32_t c) { return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// Writes `text` escaped to `put` (called with a pointer and a length), so
// that the same escape serves a string and a stream that may not allocate.
template <typename Put>
void Escape(std::string_view text, Put put) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto hex = [&](unsigned char c) {
    const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    put(escaped, 4);
  };
  const bool utf8 = UTF8GetLocaleDefaultCodePageID() == kUtf8Ccsid;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 && utf8) {
      char32_t code = 0;
      const std::size_t n = CharacterLength(text, i, &code);
      if (n == 0) {
        hex(c);
        continue;
      }
      if (BreaksTheLine(code)) {
        for (std::size_t k = 0; k < n; ++k) hex(static_cast<unsigned char>(text[i + k]));
      } else {
        put(text.data() + i, n);
      }
      i += n - 1;
    } else if (c >= 0x20 && c != 0x7F) {
      put(text.data() + i, 1);
    } else if (c == '\n') {
      put("\\n", 2);
    } else if (c == '\r') {
      put("\\r", 2);
    } else if (c == '\t') {
      put("\\t", 2);
    } else {
      hex(c);
    }
  }
}

}  // namespace

std::string VYD_EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Escape(text, [&](const char* p, std::size_t n) { out.append(p, n); });
  return out;
}

void VYD_WriteEscaped(std::FILE* stream, std::string_view text) {
  Escape(text, [&](const char* p, std::size_t n) { std::fwrite(p, 1, n, stream); });
}

std::size_t VYD_EscapeInto(char* out, std::size_t room, std::string_view text) {
  if (out == nullptr || room == 0) return 0;
  std::size_t length = 0;
  bool full = false;
  Escape(text, [&](const char* p, std::size_t n) {
    if (full || n > room - 1 - length) {
      full = true;
      return;
    }
    std::memcpy(out + length, p, n);
    length += n;
  });
  out[length] = '\0';
  return length;
}
