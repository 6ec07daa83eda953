#include "CxFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fyrccl {

static constexpr int kEinval = 22;

bool CxFileNativePath(const char* name, char* buffer, size_t size) {
    if (name == nullptr || buffer == nullptr || size == 0) return false;
    size_t n = std::strlen(name);
    if (n >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, name, n + 1);
    return true;
}

bool CxFileRootPath(const char* name, char* buffer, size_t size) {
    if (name != nullptr && *name == '\0') return CxFileNativePath("/", buffer, size);
    return CxFileNativePath(name, buffer, size);
}

CxError CxFileOpenMode(int* file, const char* name, int flags, int mode) {
    if (file == nullptr || name == nullptr) return CxErrorRuntime(kEinval);
    char native[4096];
    if (!CxFileNativePath(name, native, sizeof native)) return CxErrorRuntime(ENAMETOOLONG);
    int fd = open(native, flags | O_CLOEXEC, mode);
    if (fd < 0) return CxErrorRuntime(errno);
    *file = fd;
    return CxErrorOk();
}

namespace {

CxError RegularOnly(mode_t mode) {
    if (S_ISDIR(mode)) return CxErrorRuntime(EISDIR);
    if (!S_ISREG(mode)) return CxErrorRuntime(EINVAL);
    return CxErrorOk();
}

// `own`: not through a link, and only a file of this user's.
CxError OpenRegular(int* file, const char* name, int flags, int mode, int64_t maxSize, bool own) {
    if (file == nullptr || name == nullptr) return CxErrorRuntime(kEinval);
    char native[4096];
    if (!CxFileNativePath(name, native, sizeof native)) return CxErrorRuntime(ENAMETOOLONG);
    // A device is not even opened: opening one can act on it (a terminal
    // becomes the controlling one, a tape rewinds at close).
    struct stat st {};
    // A link in the place of an own file is left to the open, which refuses
    // it (ELOOP, or EEXIST for a file that must be new).
    if ((own ? lstat(native, &st) : stat(native, &st)) == 0 && !S_ISLNK(st.st_mode)) {
        CxError e = RegularOnly(st.st_mode);
        if (!CxErrorIsOk(e)) return e;
    }
    // A link in the last place that another user made is not followed: the
    // name may lie where others write, and the process may be root.
    struct stat link {};
    const bool linked = !own && lstat(native, &link) == 0 && S_ISLNK(link.st_mode);
    if (linked && link.st_uid != geteuid() && link.st_uid != 0) return CxErrorRuntime(EPERM);
    // Without blocking, in case the name was swapped for a FIFO meanwhile;
    // the kind is checked again on what was actually opened, and only then
    // is the file cut.
    const bool truncate = (flags & O_TRUNC) != 0;
    int fd = open(native, (flags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (own ? O_NOFOLLOW : 0), mode);
    if (fd < 0) return CxErrorRuntime(errno);
    CxError e = fstat(fd, &st) == 0 ? RegularOnly(st.st_mode) : CxErrorRuntime(errno);
    // What was opened must have come through no other link than the one
    // checked: the name may have been swapped in between.
    struct stat again {};
    if (CxErrorIsOk(e) && !own &&
        (lstat(native, &again) != 0 || S_ISLNK(again.st_mode) != linked ||
         (linked && (again.st_ino != link.st_ino || again.st_dev != link.st_dev || again.st_uid != link.st_uid))))
        e = CxErrorRuntime(EPERM);
    if (CxErrorIsOk(e) && own && st.st_uid != geteuid()) e = CxErrorRuntime(EPERM);
    if (CxErrorIsOk(e) && maxSize >= 0 && st.st_size > maxSize) e = CxErrorRuntime(EFBIG);
    if (CxErrorIsOk(e) && truncate && ftruncate(fd, 0) != 0) e = CxErrorRuntime(errno);
    if (CxErrorIsOk(e) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) e = CxErrorRuntime(errno);
    if (!CxErrorIsOk(e)) {
        close(fd);
        return e;
    }
    *file = fd;
    return CxErrorOk();
}

}  // namespace

CxError CxFileOpenRegular(int* file, const char* name, int flags, int mode, int64_t maxSize) {
    return OpenRegular(file, name, flags, mode, maxSize, false);
}

CxError CxFileOpenOwn(int* file, const char* name, int flags, int mode) {
    return OpenRegular(file, name, flags, mode, -1, true);
}

CxError CxFileOpen(int* file, const char* name, int flags) { return CxFileOpenMode(file, name, flags, 0600); }

CxError CxFileRead(int file, void* buffer, size_t count, size_t* bytesRead) {
    if (buffer == nullptr || bytesRead == nullptr) return CxErrorRuntime(kEinval);
    ssize_t n;
    do n = read(file, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) return CxErrorRuntime(errno);
    *bytesRead = static_cast<size_t>(n);
    return CxErrorOk();
}

CxError CxFileWrite(int file, const void* data, size_t count, size_t* bytesWritten) {
    if (data == nullptr || bytesWritten == nullptr) return CxErrorRuntime(kEinval);
    ssize_t n;
    do n = write(file, data, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) return CxErrorRuntime(errno);
    *bytesWritten = static_cast<size_t>(n);
    return CxErrorOk();
}

CxError CxFileSeek(int file, int64_t offset, int origin) {
    if (lseek(file, static_cast<off_t>(offset), origin) < 0) return CxErrorRuntime(errno);
    return CxErrorOk();
}

CxError CxFileTruncate(int file) {
    if (lseek(file, 0, SEEK_SET) < 0) return CxErrorRuntime(errno);
    if (ftruncate(file, 0) != 0) return CxErrorRuntime(errno);
    int64_t size = -1;
    CxError e = CxFileSize(file, &size);
    if (!CxErrorIsOk(e)) return e;
    return size == 0 ? CxErrorOk() : CxErrorRuntime(kEinval);
}

CxError CxFileTakeBack(int file, size_t count) {
    // After a write the position is where that write ended, appending or
    // not; the file's end must be there too.
    off_t end = lseek(file, 0, SEEK_CUR);
    if (end < 0) return CxErrorRuntime(errno);
    struct stat st {};
    if (fstat(file, &st) != 0) return CxErrorRuntime(errno);
    if (st.st_size != end || static_cast<uint64_t>(end) < count) return CxErrorRuntime(EAGAIN);
    const off_t start = end - static_cast<off_t>(count);
    if (ftruncate(file, start) != 0) return CxErrorRuntime(errno);
    if (lseek(file, start, SEEK_SET) < 0) return CxErrorRuntime(errno);
    return CxErrorOk();
}

CxError CxFileSize(int file, int64_t* size) {
    if (size == nullptr) return CxErrorRuntime(kEinval);
    CxFileFactsRecord facts{};
    CxError e = CxFileFacts(file, &facts);
    if (CxErrorIsOk(e)) *size = facts.size;
    return e;
}

namespace {

constexpr unsigned kFactsMask = STATX_TYPE | STATX_INO | STATX_SIZE;

// Facts from statx; a file system that cannot answer them all without the
// times is asked with stat.
CxError Facts(int dir, const char* name, int flags, CxFileFactsRecord* facts) {
    struct statx sx {};
    if (statx(dir, name, flags, kFactsMask, &sx) != 0) return CxErrorRuntime(errno);
    if ((sx.stx_mask & kFactsMask) == kFactsMask) {
        facts->regular = S_ISREG(sx.stx_mode);
        facts->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        facts->inode = sx.stx_ino;
        facts->size = static_cast<int64_t>(sx.stx_size);
        return CxErrorOk();
    }
    struct stat st {};
    if (fstatat(dir, name, &st, flags) != 0) return CxErrorRuntime(errno);
    facts->regular = S_ISREG(st.st_mode);
    facts->device = static_cast<uint64_t>(st.st_dev);
    facts->inode = static_cast<uint64_t>(st.st_ino);
    facts->size = static_cast<int64_t>(st.st_size);
    return CxErrorOk();
}

}  // namespace

CxError CxFileFacts(int file, CxFileFactsRecord* facts) {
    if (facts == nullptr) return CxErrorRuntime(kEinval);
    if (file < 0) return CxErrorRuntime(EBADF);
    return Facts(file, "", AT_EMPTY_PATH, facts);
}

CxError CxFileEnd(int file, int64_t* size) {
    if (size == nullptr) return CxErrorRuntime(kEinval);
    off_t end = lseek(file, 0, SEEK_END);
    if (end < 0) return CxErrorRuntime(errno);
    *size = static_cast<int64_t>(end);
    return CxErrorOk();
}

CxError CxFileFactsByName(const char* name, CxFileFactsRecord* facts) {
    if (name == nullptr || facts == nullptr || *name == '\0') return CxErrorRuntime(kEinval);
    return Facts(AT_FDCWD, name, 0, facts);
}

CxError CxFileFlush(int file) {
    if (fcntl(file, F_GETFD) < 0) return CxErrorRuntime(EBADF);
    if (fsync(file) != 0) return CxErrorSystem(errno);
    return CxErrorOk();
}

CxError CxFileClose(int* file) {
    if (file == nullptr) return CxErrorRuntime(kEinval);
    int fd = *file;
    *file = -1;
    // Retrying close after EINTR could close a descriptor another thread
    // has just been given, so one attempt it is.
    if (close(fd) != 0) return CxErrorRuntime(errno);
    return CxErrorOk();
}

CxError CxFileSizeByName(const char* name, int64_t* size) {
    if (name == nullptr || size == nullptr) return CxErrorRuntime(kEinval);
    struct stat st{};
    if (stat(name, &st) != 0) return CxErrorRuntime(errno);
    *size = static_cast<int64_t>(st.st_size);
    return CxErrorOk();
}

CxError CxFileDelete(const char* name) {
    char native[4096];
    if (!CxFileNativePath(name, native, sizeof native)) return CxErrorRuntime(kEinval);
    if (unlink(native) != 0) return CxErrorSystem(errno);
    return CxErrorOk();
}

CxError CxFileRename(const char* oldName, const char* newName) {
    char from[4096];
    char to[4096];
    if (!CxFileNativePath(oldName, from, sizeof from) || !CxFileNativePath(newName, to, sizeof to))
        return CxErrorRuntime(kEinval);
    if (rename(from, to) != 0) return CxErrorSystem(errno);
    return CxErrorOk();
}

CxError CxFileStat(CxFileStatRecord* status, const char* name) {
    if (status == nullptr || name == nullptr || *name == '\0') return CxErrorRuntime(kEinval);
    struct stat st{};
    if (stat(name, &st) != 0) return CxErrorRuntime(errno);
    status->size = static_cast<int64_t>(st.st_size);
    status->changeTime = static_cast<int64_t>(st.st_ctime);
    status->modifyTime = static_cast<int64_t>(st.st_mtime);
    status->accessTime = static_cast<int64_t>(st.st_atime);
    return CxErrorOk();
}

}  // namespace fyrccl
