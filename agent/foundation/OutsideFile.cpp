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
  const std::size_t most = room <= 0 ? 0 : std::min(size - 1, static_cast<std::size_t>(room));
  int c = 0;
  while (in != nullptr && n < most && (c = std::getc(in)) != EOF) {
    piece[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  piece[n] = '\0';
  if (taken != nullptr) *taken += static_cast<long>(n);
  return n;
}

bool IsCommandWordSeparator(int c) {
  return c != '\0' && c != EOF && std::strchr(kCommandWordSeparators, c) != nullptr;
}

std::vector<std::string> CommandWords(const char* line) {
  std::vector<std::string> words;
  for (const char* p = line; *p;) {
    p += std::strspn(p, kCommandWordSeparators);
    const std::size_t n = std::strcspn(p, kCommandWordSeparators);
    if (n == 0) break;
    words.emplace_back(p, n);
    p += n;
  }
  return words;
}

std::size_t ReadCommandPiece(FILE* in, char* piece, std::size_t size, long limit, long* taken, bool* inWord) {
  *inWord = false;
  const std::size_t n = ReadOutsidePiece(in, piece, size, limit, taken);
  if (n > 0 && piece[n - 1] != '\n' && !IsCommandWordSeparator(static_cast<unsigned char>(piece[n - 1]))) {
    const int following = std::getc(in);
    if (following != EOF) {
      std::ungetc(following, in);
      *inWord = !IsCommandWordSeparator(following);
    }
  }
  return n;
}

std::size_t DropByteOrderMark(char* piece, std::size_t n) {
  if (n < 3 || std::memcmp(piece, "\xEF\xBB\xBF", 3) != 0) return n;
  std::memmove(piece, piece + 3, n - 3 + 1);
  return n - 3;
}

const char* OutsideFileError(int err) {
  if (err == kNotRegularFile) return "not a regular file";
  return std::strerror(err);
}
