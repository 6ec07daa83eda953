// Feeds arbitrary bytes to the launcher's remote check as one command file,
// read by the agent's reader into a configuration of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/CommandFile.h"
#include "juv/ras1.h"
#include "launcher/isRemote.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = RAS1_Configure("*:none");
  (void)quiet;
  // Fuzz input must not open files of the machine it runs on.
  parse_set_include_allowed(false);
  if (size == 0) return 0;
  std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (in == nullptr) return 0;
  launcher::IsRemoteCommandStream(in);
  std::fclose(in);
  return 0;
}
