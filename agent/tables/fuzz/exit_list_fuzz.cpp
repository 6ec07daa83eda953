// Fuzz target: the exit lists of a channel reply cut into value-column
// pieces. The first byte picks the column width, the rest is the list field
// as the reply left it (commas anywhere or nowhere, blanks, zero bytes, no
// terminator). Every piece must fit the column, every call must end, and no
// byte outside the field may be read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tables/common/ChannelExitList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const int width = 16 + data[0] % 280;
  // The field in its own allocation, so a read past it is caught.
  std::vector<char> field(data + 1, data + size);
  const int length = static_cast<int>(field.size());
  long covered = 0;
  const int pieces = SplitExitList(field.empty() ? nullptr : field.data(), length, width,
                                   [&](const char* text, int n) {
                                     if (n < 0 || n > width) std::abort();
                                     if (text == nullptr || (n > 0 && std::memchr(text, '\0', n) != nullptr)) std::abort();
                                     covered += n;
                                   });
  if (pieces < 1 || pieces > length + 1) std::abort();
  return 0;
}
