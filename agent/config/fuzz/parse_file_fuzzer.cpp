// Feeds arbitrary bytes to the command-file reader as one file's content.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/CommandFile.h"
#include "config/GOZBaseContainer.h"
#include "foundation/Log.h"
#include "juv/ras1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FILE* sink = std::fopen("/dev/null", "w");
  static Log log(sink, sink);
  static bool quiet = RAS1_Configure("*:none");
  (void)quiet;
  g_log = &log;
  parse_set_output(sink);
  // Fuzz input must not open files of the machine it runs on.
  parse_set_include_allowed(false);

  GOZBaseContainer container;
  pGOZBaseContainer = &container;
  parse_file_buffer(reinterpret_cast<const char*>(data), size, "fuzz-input");
  pGOZBaseContainer = nullptr;
  return 0;
}
