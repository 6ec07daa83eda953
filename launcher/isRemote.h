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
// stream holds and never more than 4 MiB. The stream stays open. Where the
// agent reads the file otherwise than these plain rules say, the scan reads
// it as the agent does: a leading byte order mark is skipped, a "-" glued to
// the end of a word continues the statement after the word, and a "-" at a
// split inside a word is part of the word.
bool IsRemoteCommandStream(std::FILE* in);

}  // namespace launcher
