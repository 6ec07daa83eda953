#include "launcher/isRemote.h"

#include <cerrno>

#include "config/CommandFile.h"
#include "foundation/OutsideFile.h"
#include "juv/ras1.h"

RAS1_UNIT("isRemote");

// The launcher must pick the executable for the queue manager its agent
// will monitor, so the command file is read by the agent's own reader, with
// every rule the agent applies (abbreviated keywords, included files, LIKE
// and GROUP, statements refused whole), not by a second reading of its own.

namespace launcher {

bool IsRemoteCommandStream(std::FILE* in) { return parse_first_manager_remote(in, "") == 1; }

}  // namespace launcher

bool isRemote(const char* path) {
  RAS1_ENTRY("isRemote");
  const int remote = parse_first_manager_remote(path != nullptr ? path : "");
  if (remote < 0) {
    if (RAS1_FLAGS() & RAS1_ERROR) {
      int err = errno;
      RAS1_PRINTF("Invalid command file: %s", path ? path : "");
      RAS1_PRINTF("%s: %s", path ? path : "", OutsideFileError(err));
    }
    return false;
  }
  return remote == 1;
}
