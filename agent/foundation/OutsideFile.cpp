#include "foundation/OutsideFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win/regular_file.h"

int OpenOutsideFd(const char* path, int flags, mode_t createMode) {
  return win::OpenRegularFile(path, flags, createMode);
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
