#include "requests/FillString.h"

#include <algorithm>
#include <cstring>


void FillString(char* destination, const char* source, int width, int sourceLength) {
  int n = 0;
  if (source != nullptr) {
    while (n < width && n < sourceLength && source[n] != '\0') {
      destination[n] = source[n];
      ++n;
    }
  }
  for (; n < width; ++n) destination[n] = ' ';
}

void FillStringList(char* destination, const char* source, int destinationSize, int itemWidth,
                    int count) {
  if (destinationSize <= 0) return;
  if (count <= 1) {
    FillString(destination, source, destinationSize, itemWidth);
    if (destinationSize > itemWidth) destination[itemWidth] = '\0';
    return;
  }
  int position = 0;
  for (int i = 0; i < count; ++i) {
    if (destinationSize - position <= 0) break;
    // Once no separator fits, items without characters change nothing: a
    // list that claims a huge count of them must not keep us walking.
    if (itemWidth <= 0 && position >= destinationSize - 1) break;
    const int start = position;
    const int w = std::min(itemWidth, destinationSize - position);
    FillString(destination + position, source + static_cast<long>(i) * itemWidth, w, w);
    position += w;
    // The item's trailing blanks give their room back.
    while (position > start && destination[position - 1] == ' ') {
      destination[position - 1] = '\0';
      --position;
    }
    if (i + 1 < count && position < destinationSize - 1) destination[position++] = ',';
  }
  if (position < destinationSize - 1) destination[position] = '\0';
}
