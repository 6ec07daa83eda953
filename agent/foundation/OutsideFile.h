// Files from outside: every file whose name comes from the configuration,
// the registry, an environment variable or another process is opened here,
// by the agent and by the launcher alike.
//
// Such a name may lead to anything: a FIFO that blocks an open or a read for
// ever, a device such as /dev/zero that never ends, a directory that reads
// as nothing. So only a regular file is taken: the open itself never waits
// (it is non-blocking, then checked with fstat, then blocking again for the
// reads), and anything else is refused with a clear error before one byte is
// read or written. Reading callers bound what they read by what they can use.
//
// The agent often runs as root, and such a name often lies in a directory
// other users can write (a queue manager's, a shared data directory). A
// symbolic link in the last place is followed only when this user or root
// made it; one that another user planted is refused (EPERM), or they could
// have root's files read, published or written for them. Sites that keep
// such a file elsewhere through a link of their own keep doing so.
#ifndef FOUNDATION_OUTSIDEFILE_H
#define FOUNDATION_OUTSIDEFILE_H

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

// errno of a name that leads to something other than a regular file or a
// directory (a FIFO, a device, a socket). A directory gives EISDIR. The
// check itself is the platform's (win::OpenRegularFile), which the platform
// stand-ins use for the files they are named.
inline constexpr int kNotRegularFile = EINVAL;

// Opens `path` with open(2) `flags` (O_RDONLY, O_WRONLY or O_RDWR, with
// O_CREAT, O_APPEND, O_TRUNC as wanted; files are created with
// `createMode` before the umask). Returns a close-on-exec, blocking
// descriptor of a regular file, or -1 with errno set. O_TRUNC acts only once
// the file is known to be regular. EPERM for a link of another user's.
int OpenOutsideFd(const char* path, int flags, mode_t createMode = 0666);

// The same as a stream, with the fopen modes "r", "w", "a", "r+", "w+", "a+"
// ("b" is accepted and means nothing). Null with errno set on failure.
FILE* OpenOutsideFile(const char* path, const char* mode);

// True when `path` is a regular file that can be opened for reading.
bool CanReadOutsideFile(const char* path);

// Reads at most `limit` bytes of the regular file `path` into `*text`.
// Returns 0, EFBIG when the file holds more than `limit` bytes (`*text`
// then holds the first `limit`), or the errno of the failure (`*text` empty).
int ReadOutsideFile(const char* path, std::size_t limit, std::string* text);

// Reads the next piece of a line from `in` into `piece` the way fgets does:
// bytes up to and including a line feed, at most `size` - 1 of them, then a
// terminating zero. Unlike fgets it says how many bytes it took, so a zero
// byte in the piece is seen and counted: `*taken` grows by every byte read,
// and no byte is read once it has reached `limit` (the piece is cut to the
// room left). Returns the bytes read; 0 at the end of the stream or of the
// limit.
std::size_t ReadOutsidePiece(FILE* in, char* piece, std::size_t size, long limit, long* taken);

// Text of an errno from the calls above, for messages and traces:
// "not a regular file" for kNotRegularFile, else strerror's.
const char* OutsideFileError(int err);

#endif  // FOUNDATION_OUTSIDEFILE_H
