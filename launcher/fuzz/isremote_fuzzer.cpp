// Feeds arbitrary bytes to the launcher's command-file scan as one file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "launcher/isRemote.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (in == nullptr) return 0;
  launcher::IsRemoteCommandStream(in);
  std::fclose(in);
  return 0;
}
