#include "foundation/OutsideFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win/regular_file.h"

int OpenOutsideFd(const char* path, int flags, mode_t createMode) {
  return win::OpenRegularFile(path, flags, createMode);
}

FILE* OpenOutsideFile(const char* path, const char* mode) { return win::OpenRegularStream(path, mode); }

bool CanReadOutsideFile(const char* path) {
  int fd = OpenOutsideFd(path, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int ReadOutsideFile(const char* path, std::size_t limit, std::string* text) {
  return win::ReadRegularFile(path, limit, text);
}

const char* OutsideFileError(int err) {
  if (err == kNotRegularFile) return "not a regular file";
  return std::strerror(err);
}
