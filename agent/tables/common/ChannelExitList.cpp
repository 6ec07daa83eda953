#include "tables/common/ChannelExitList.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/TextHelpers.h"

int SplitExitList(const char* field, int fieldLength, int width,
                  const std::function<void(const char* text, int length)>& emit) {
  if (width < 16) width = 16;
  int length = 0;
  if (field != nullptr && fieldLength > 0) {
    const void* end = std::memchr(field, '\0', static_cast<std::size_t>(fieldLength));
    length = end != nullptr ? static_cast<int>(static_cast<const char*>(end) - field) : fieldLength;
  }
  length = static_cast<int>(VYDTrimmedLength(field, static_cast<std::size_t>(length)));
  if (length <= width) {
    emit(field != nullptr ? field : "", length);
    return 1;
  }
  std::vector<char> piece(static_cast<std::size_t>(width) + 1);
  int pieces = 0;
  int position = 0;  // start of the rest of the list
  while (position < length) {
    const int rest = length - position;
    char prefix[16];
    const int prefixLength = std::snprintf(prefix, sizeof prefix, "(%d) ", pieces + 1);
    const int room = width - prefixLength;
    int chunk = rest;
    int skip = 0;  // the comma after the chunk
    if (rest > room) {
      // The last comma at or before the first character that does not fit.
      int cut = room;
      while (cut > 0 && field[position + cut] != ',') --cut;
      if (cut > 0) {
        chunk = cut;
        skip = 1;
      } else {
        chunk = room;  // one item longer than a piece: cut it where the piece is full
      }
    }
    std::memcpy(piece.data(), prefix, static_cast<std::size_t>(prefixLength));
    std::memcpy(piece.data() + prefixLength, field + position, static_cast<std::size_t>(chunk));
    piece[static_cast<std::size_t>(prefixLength + chunk)] = '\0';
    emit(piece.data(), prefixLength + chunk);
    ++pieces;
    position += chunk + skip;
  }
  return pieces;
}
