/*
 * Passes opens and whole-file reads to the platform's regular-file helpers, and reads bounded line
 * pieces from streams already open.
 */
#include "foundation/OutsideFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win/regular_file.h"

int OpenOutsideFd(const char* path, int flags, mode_t createMode) {
  return win::OpenRegularFileThroughOwnLink(path, flags, createMode);
}

FILE* OpenOutsideFile(const char* path, const char* mode) {
  return win::OpenRegularStreamThroughOwnLink(path, mode);
}

bool CanReadOutsideFile(const char* path) {
  int fd = OpenOutsideFd(path, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int ReadOutsideFile(const char* path, std::size_t limit, std::string* text) {
  return win::ReadRegularFileThroughOwnLink(path, limit, text);
}

std::size_t ReadOutsidePiece(FILE* in, char* piece, std::size_t size, long limit, long* taken) {
  if (piece == nullptr || size == 0) return 0;
  std::size_t n = 0;
  const long room = taken != nullptr ? limit - *taken : limit;
  // A room of zero or less is caught before the cast, which would turn a negative into a huge
  // count. With size 256, limit 1000 and *taken 990, most is 10.
  const std::size_t most = room <= 0 ? 0 : std::min(size - 1, static_cast<std::size_t>(room));
  int c = 0;
  // The bound is tested before getc, so a byte past it stays in the stream.
  while (in != nullptr && n < most && (c = std::getc(in)) != EOF) {
    piece[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  piece[n] = '\0';
  if (taken != nullptr) *taken += static_cast<long>(n);
  return n;
}

const char* OutsideFileError(int err) {
  if (err == kNotRegularFile) return "not a regular file";
  return std::strerror(err);
}
