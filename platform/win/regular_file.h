// Opening a file whose name came from outside the process (the environment,
// the registry, a configuration file, another process): only a regular file
// is taken, and the open never waits. A FIFO without a peer would block an
// open for ever, a device such as /dev/zero never ends, and a directory
// reads as nothing; Windows callers never meet these behind a file name.
#ifndef WIN_REGULAR_FILE_H
#define WIN_REGULAR_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace win {

// Opens `path` with open(2) `flags` (O_RDONLY, O_WRONLY or O_RDWR, with
// O_CREAT, O_APPEND, O_TRUNC as wanted; a file made is created with `mode`
// before the umask). The open is non-blocking and checked with fstat before
// anything else happens (O_TRUNC included); the descriptor returned is
// blocking again and close-on-exec. -1 with errno on failure: EISDIR for a
// directory, EINVAL for anything else that is not a regular file.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0666);

// The same for a file that is this process's own (a trace, a record of its
// state): its name may lie in a directory that others can write, where
// whatever they placed there in advance must not be written through. A
// symbolic link in the last place is refused (ELOOP), not followed into the
// file it names; a file that another user owns is refused (EPERM) before it
// is cut or written, since that user would read what goes into it.
int OpenOwnFile(const char* path, int flags, mode_t mode = 0600);

// The same for a file this process writes whose name may lie in a directory
// that others can write, where a site may still keep it elsewhere through a
// link of its own (a data file on another disk). A symbolic link in the last
// place is followed only when this user or root made it; one that another
// user planted is refused (EPERM), so that no write goes through it into a
// file of their choosing.
int OpenRegularFileThroughOwnLink(const char* path, int flags, mode_t mode = 0666);

// The same as a stream, and a whole read, for a file that is only read but
// whose name comes from outside: a link another user planted in the last
// place is refused (EPERM), so that this process never reads for them a
// file they could not read themselves; a link of this user's or root's is
// followed.
FILE* OpenRegularStreamThroughOwnLink(const char* path, const char* mode);
int ReadRegularFileThroughOwnLink(const char* path, std::size_t limit, std::string* text);

// True when `path` is a symbolic link that neither this user nor root made:
// a name such a link holds is handed to no program that writes or empties
// the file under it.
bool IsLinkOfAnotherUser(const char* path);

// The permissions for a new file that is written beside `path` and renamed
// over it: those of the regular file there now, but never write access for
// others nor set-id bits, which whoever placed it there could have given
// it; `fallback` when there is none, or a symbolic link (looked at itself:
// the rename replaces it). 0, or EISDIR, EINVAL for a name that holds
// something else, or the errno of the look.
int ReplacementMode(const char* path, mode_t fallback, mode_t* mode);

// Whether the program `path` may be started without handing this user's
// account to another: the file it names (through links) is regular, owned
// by this user or root and not writable by all; a link in its place was
// made by this user or root; and every directory on the way to the name,
// and through links every one on the way to the file, lets nobody else
// replace what it holds (this user's or root's, and not writable by others
// unless sticky). 0, or
// the errno of the refusal: EPERM for a file, link or directory of another
// user, EACCES for a file or directory others may write, else that of the
// look.
int CheckProgramOfOwn(const char* path);

// The same as a stream, with the fopen modes "r", "w", "a", "r+", "w+" and
// "a+" ("b" is accepted and means nothing). Null with errno on failure.
FILE* OpenRegularStream(const char* path, const char* mode);

// The same for a stream of this process's own, opened as OpenOwnFile opens.
FILE* OpenOwnStream(const char* path, const char* mode);

// Reads the regular file `path` into `*text`, at most `limit` bytes of it.
// Returns 0; EFBIG when the file holds more than `limit` bytes (`*text`
// then holds the first `limit`); or the errno of the failure (`*text`
// empty). A file that keeps growing is read no further than the limit.
int ReadRegularFile(const char* path, std::size_t limit, std::string* text);

// The same for a file whose contents only this user may set, as Windows
// keeps a registry hive: a file that another user (other than root) owns is
// refused with EPERM, one that others may write with EACCES, and `*text`
// stays empty. Through a link the file it names is judged, and a link that
// another user made is refused with EPERM, as OpenRegularFileThroughOwnLink
// refuses it: it could point at root's own files.
int ReadProtectedFile(const char* path, std::size_t limit, std::string* text);

// Writes the `size` bytes at `data` to `fd` as one piece: short writes go on
// where they stopped, and a write that fails part-way (a full disk) has what
// it wrote cut off again while that still ends the file, so no piece of it
// runs into whatever is written next. False with errno of the failure.
bool WriteWhole(int fd, const void* data, std::size_t size);

// Removes what processes that no longer run left in `dir`: the entries
// named `prefix`, a pid and a rest that `restFits`, of file type `type`
// (S_IFREG, S_IFSOCK) and owned by this user. A pid that runs again, or that
// another user's process has, keeps its entry.
void RemoveLeftoversOfDeadProcesses(const std::string& dir, const std::string& prefix, mode_t type,
                                    bool (*restFits)(const char* rest));

// Makes a new, empty file beside `target` for a write that is then renamed
// over it: "<target>.<pid>.XXXXXX", mode 0600, close-on-exec. Such files
// that processes which no longer run left behind (killed in the middle of
// their write) are removed first, so that hard kills do not pile them up.
// The descriptor and *temp, or -1 with errno.
int CreateTempBeside(const std::string& target, std::string* temp);

// Puts the `size` bytes at `data` in the place of `target` at once: written
// to a new file beside it (CreateTempBeside) with `mode`, flushed to the
// disk, then renamed over it, so that a reader sees the old contents or the
// new ones whole, and whatever lay under the name (a FIFO, a link) is
// replaced, not written through. False with errno of the failure, and
// nothing left beside.
bool ReplaceWhole(const std::string& target, const void* data, std::size_t size, mode_t mode);

// The advisory lock of a whole open file, for writers of one file in several
// processes. LockWholeFile tries for at most `waitMs` milliseconds: kLocked;
// kBusy when another writer kept it that long (one that hangs or was
// stopped must not hold this one for ever); kUnsupported when the file
// system keeps no such locks, where the caller writes as the only writer.
enum class FileLock { kLocked, kBusy, kUnsupported };
FileLock LockWholeFile(int fd, int waitMs);
void UnlockWholeFile(int fd);

}  // namespace win

#endif  // WIN_REGULAR_FILE_H
