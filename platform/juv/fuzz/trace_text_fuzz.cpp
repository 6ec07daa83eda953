// Fuzz target: outside text traced through RAS1_Printf's %s and %.*s and as
// a dump's title. Whatever the bytes, each call writes exactly one line,
// ended by its one line feed, with no control character, C1 control, line
// or paragraph separator, or byte that is no UTF-8 character left in it.
//
// Input: the text, any bytes (zero bytes included for %.*s).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "juv/ras1.h"

namespace {

RAS1_Unit g_unit{"FuzzText"};

// True when the line holds a control, a C1 control, U+2028/U+2029 or a byte
// that is no UTF-8 character anywhere but its last byte, the line feed.
bool Unsafe(const std::string& line) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 && c != '\t') return true;  // the format's own tabs only
    if (c == 0x7F) return true;
    if (c < 0x80) continue;
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || i + n > line.size() - 1) return true;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return true;
    const auto second = static_cast<unsigned char>(line[i + 1]);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F))
      return true;
    if (c == 0xC2 && second <= 0x9F) return true;
    if (c == 0xE2 && second == 0x80 && (static_cast<unsigned char>(line[i + 2]) & 0xFE) == 0xA8) return true;
    i += n - 1;
  }
  return line.empty() || line.back() != '\n';
}

void Check() {
  const std::string text = RAS1_CaptureText();
  RAS1_CaptureReset();
  const std::size_t end = text.find('\n');
  // RAS1_Dump writes its header line and a line per 16 bytes, each ended.
  std::size_t from = 0;
  for (std::size_t nl = end; nl != std::string::npos; nl = text.find('\n', from)) {
    if (Unsafe(text.substr(from, nl + 1 - from))) std::abort();
    from = nl + 1;
  }
  if (end == std::string::npos || from != text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool captured = [] {
    RAS1_CaptureStart();
    return true;
  }();
  (void)captured;
  if (size > 16384) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  RAS1_Printf(g_unit, __LINE__, "\tqname=\"%.*s\"", static_cast<int>(size), text.data());
  Check();
  RAS1_Printf(g_unit, __LINE__, "command <%s> %c", text.c_str(), size > 0 ? text[0] : 'x');
  Check();
  RAS1_Dump(g_unit, __LINE__, text.data(), size < 48 ? size : 48, text.c_str());
  Check();
  return 0;
}
