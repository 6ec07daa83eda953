// Files as file descriptors held by the caller (-1 when closed). Names go
// through CxFileNativePath where noted; on this platform that keeps them as
// they are ("/" separators, absolute when they start with "/").
#pragma once

#include <cstddef>
#include <cstdint>

#include "CxError.h"

namespace fyrccl {

struct CxFileStatRecord {
    int64_t size;
    int64_t changeTime;  // seconds since 1970
    int64_t modifyTime;
    int64_t accessTime;
};

// Kind, identity and size of a file, without its times.
struct CxFileFactsRecord {
    bool regular;
    uint64_t device;
    uint64_t inode;
    int64_t size;
};

// Opens with open(2) flags (close-on-exec added) and permission 0600.
CxError CxFileOpen(int* file, const char* name, int flags);
CxError CxFileOpenMode(int* file, const char* name, int flags, int mode);
// The one way to open a file whose name came from outside (configuration,
// environment, a caller): only a regular file is opened, and the open never
// waits. A directory gives 'p' EISDIR and any other kind of file (FIFO,
// device, socket) 'p' EINVAL, before anything is read or written; with
// maxSize >= 0, a file larger than that gives 'p' EFBIG, and the caller
// reads at most maxSize bytes from it. A symbolic link in its place is
// followed only when this user or root made it ('p' EPERM otherwise).
CxError CxFileOpenRegular(int* file, const char* name, int flags, int mode, int64_t maxSize);
// The same for a file the process writes as its own (a log file), whose
// name may lie in a directory others can write: a symbolic link in its place
// gives 'p' ELOOP and is not followed into the file it names, and a file that
// another user owns gives 'p' EPERM, before anything is cut or written.
CxError CxFileOpenOwn(int* file, const char* name, int flags, int mode);
CxError CxFileRead(int file, void* buffer, size_t count, size_t* bytesRead);
CxError CxFileWrite(int file, const void* data, size_t count, size_t* bytesWritten);
// origin is SEEK_SET, SEEK_CUR or SEEK_END.
CxError CxFileSeek(int file, int64_t offset, int origin);
// Positions at the start and cuts the file to length 0.
CxError CxFileTruncate(int file);
// Takes back the last `count` bytes written through this descriptor, when
// they still end the file (nobody wrote after them): the file is cut to
// where they began and positioned there. Otherwise nothing is cut and 'p'
// EAGAIN is returned, since cutting would take another writer's bytes.
CxError CxFileTakeBack(int file, size_t count);
CxError CxFileSize(int file, int64_t* size);
// Writes the file through to the device; a bad descriptor gives 'p' 9.
CxError CxFileFlush(int file);
// Closes; *file is -1 afterwards whatever happened.
CxError CxFileClose(int* file);
CxError CxFileSizeByName(const char* name, int64_t* size);
CxError CxFileDelete(const char* name);
// Renames, replacing an existing file of the new name.
CxError CxFileRename(const char* oldName, const char* newName);
CxError CxFileStat(CxFileStatRecord* status, const char* name);
// Kind, identity and size of an open file or of a named one. The times are
// not asked for: once a file's times have been read, the system stamps
// every later write with a fine-grained time, which makes each write dearer.
CxError CxFileFacts(int file, CxFileFactsRecord* facts);
// The file's size, as its end: moves the file position there.
CxError CxFileEnd(int file, int64_t* size);
CxError CxFileFactsByName(const char* name, CxFileFactsRecord* facts);

// Platform form of a name into buffer. Here that is the name itself;
// false for a missing argument or a name that does not fit.
bool CxFileNativePath(const char* name, char* buffer, size_t size);
// As CxFileNativePath, except that the empty name gives the root "/".
bool CxFileRootPath(const char* name, char* buffer, size_t size);

}  // namespace fyrccl
