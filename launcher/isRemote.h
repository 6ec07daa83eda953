// Whether an agent's command file names a remote queue manager.
#pragma once

#include <cstdio>

// Reads the command file at `path` as far as its first "SET MANAGER"
// statement and answers whether that statement carries REMOTE(YES). A file
// that cannot be opened, or is not a regular file, counts as local (traced
// as an error).
bool isRemote(const char* path);

namespace launcher {

// The scan of isRemote over an open stream; reads at most 79 characters a
// time (a longer line is taken as several lines), never more than the
// stream holds and never more than 4 MiB. The stream stays open.
bool IsRemoteCommandStream(std::FILE* in);

}  // namespace launcher
