// Whether an agent's command file names a remote queue manager.
#pragma once

#include <cstdio>

// Reads the command file at `path` as the agent reads it and answers whether
// the first queue manager it defines is remote (REMOTE(YES)). A file that
// cannot be opened, or is not a regular file, counts as local (traced as an
// error); so does a file that defines no manager.
bool isRemote(const char* path);

namespace launcher {

// isRemote over an open stream, which stays open. At most 4 MiB of it are
// read, as of any command file.
bool IsRemoteCommandStream(std::FILE* in);

}  // namespace launcher
