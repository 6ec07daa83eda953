/*
 * Matches fixed-width row columns, which need no terminator, against NUL-terminated request
 * values, bounding each read by a width.
 */
#include "history/HistoryRowCopies.h"

#include <cstring>

namespace history_filter {

bool Equal(const char* column, const char* value, std::size_t width) {
  // Looking one byte past the width tells a value that just fills the column from a longer one,
  // which cannot match.
  const std::size_t length = value != nullptr ? strnlen(value, width + 1) : 0;
  if (length > width) return false;
  if (length > 0 && std::memcmp(column, value, length) != 0) return false;
  for (std::size_t i = length; i < width; ++i)
    if (column[i] != ' ' && column[i] != '\0') return false;
  return true;
}

bool BeginsWith(const char* column, const char* value, std::size_t width) {
  if (value == nullptr) return true;
  const std::size_t length = strnlen(value, width);
  return std::memcmp(column, value, length) == 0;
}

int CompareTime(const char* column, const char* value) {
  char padded[16];
  // A short value is filled up with '0': "12" compares as "1200000000000000", and null as sixteen
  // zeros.
  std::memset(padded, '0', sizeof padded);
  if (value != nullptr) std::memcpy(padded, value, strnlen(value, sizeof padded));
  const int c = std::memcmp(column, padded, sizeof padded);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace history_filter
