// Arbitrary bytes as the text that reaches the trace from outside: a PDU a
// server sent or a request holding a caller's values (dumped masked), and a
// name, filter or URL traced through %s. The masked copy keeps its length
// and changes bytes only to "x", and so does a masked URL; a traced line
// stays one line with no control in it. No read outside a buffer, no leak,
// no crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_mask.h"

namespace {

// The trace file of this run, removed at exit.
const char* trace_path() {
  static char path[64];
  if (!path[0]) {
    std::snprintf(path, sizeof path, "/tmp/ldap_trace_fuzz_%d.log", static_cast<int>(getpid()));
    std::remove(path);
    if (ldap_debug_set_file(path) != 0) std::abort();
    ldap_debug_set_mask(1);
    std::atexit([] {
      ldap_debug_close();
      std::remove(path);
    });
  }
  return path;
}

void check_mask(const std::uint8_t* data, std::size_t size) {
  std::string copy(reinterpret_cast<const char*>(data), size);
  ldap_mask_secrets(reinterpret_cast<unsigned char*>(copy.data()), copy.size());
  if (copy.size() != size) std::abort();
  for (std::size_t i = 0; i < size; ++i)
    if (copy[i] != static_cast<char>(data[i]) && copy[i] != 'x') std::abort();
}

void check_line(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a zero byte by %s
  const std::string masked = ldap_masked_text(text.c_str());
  const char* path = trace_path();
  if (truncate(path, 0) != 0) std::abort();
  ldap_debug_printf(TRC_API, "value <%s> <%c>\n", masked.c_str(), size ? static_cast<int>(data[0]) : 'x');
  std::ifstream in(path);
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (line.empty() || line.back() != '\n') std::abort();
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
  }
}

// The masked copy of a URL keeps its length and changes bytes only to "x".
void check_url(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string masked = ldap_masked_url(text.c_str());
  if (masked.size() != std::strlen(text.c_str())) std::abort();
  for (std::size_t i = 0; i < masked.size(); ++i)
    if (masked[i] != text[i] && masked[i] != 'x') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_mask(data, size);
  check_line(data, size);
  check_url(data, size);
  return 0;
}
