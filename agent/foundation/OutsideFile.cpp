#include "foundation/OutsideFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int OpenOutsideFd(const char* path, int flags, mode_t createMode) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return -1;
  }
  const bool truncate = (flags & O_TRUNC) != 0;
  // Non-blocking, so that a FIFO without a peer answers at once; truncation
  // waits until the file is known to be one that may be cut.
  int fd = ::open(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, createMode);
  if (fd < 0) return -1;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (!S_ISREG(st.st_mode))
    err = kNotRegularFile;
  else if (truncate && ::ftruncate(fd, 0) != 0)
    err = errno;
  if (err == 0) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

FILE* OpenOutsideFile(const char* path, const char* mode) {
  if (mode == nullptr || std::strchr("rwa", mode[0]) == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
  }
  int fd = OpenOutsideFd(path, flags);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

bool CanReadOutsideFile(const char* path) {
  int fd = OpenOutsideFd(path, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int ReadOutsideFile(const char* path, std::size_t limit, std::string* text) {
  text->clear();
  int fd = OpenOutsideFd(path, O_RDONLY);
  if (fd < 0) return errno;
  int rc = 0;
  char chunk[8192];
  // One byte past the limit tells a file of exactly `limit` bytes from a
  // larger one; a file that keeps growing is still read no further.
  while (text->size() <= limit) {
    std::size_t want = std::min(sizeof chunk, limit + 1 - text->size());
    ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = errno;
      text->clear();
      break;
    }
    if (n == 0) break;
    text->append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (rc == 0 && text->size() > limit) {
    text->resize(limit);
    rc = EFBIG;
  }
  return rc;
}

const char* OutsideFileError(int err) {
  if (err == kNotRegularFile) return "not a regular file";
  return std::strerror(err);
}
