// Fixed-width field copies shared by the record wrappers (internal).
#ifndef ZBACCESS_FIELDCOPY_H
#define ZBACCESS_FIELDCOPY_H

#include <cstddef>
#include <cstring>

namespace zbaccess_detail {

// Blank-fills `width` characters of `field`, then copies at most `count`
// characters (stopping at a terminator when `terminated`).
inline void BlankCopy(char* field, std::size_t width, const char* src, std::size_t count) {
  std::memset(field, ' ', width);
  if (src == nullptr) return;
  std::size_t n = 0;
  while (n < count && n < width && src[n] != '\0') ++n;
  std::memcpy(field, src, n);
}

inline void BlankCopyText(char* field, std::size_t width, const char* text) {
  BlankCopy(field, width, text, width);
}

// Copies `count` characters regardless of terminators, cut to `width`.
inline void BlankCopyChars(char* field, std::size_t width, const char* chars, int count) {
  std::memset(field, ' ', width);
  if (chars == nullptr || count <= 0) return;
  std::size_t n = static_cast<std::size_t>(count) < width ? static_cast<std::size_t>(count) : width;
  std::memcpy(field, chars, n);
}

}  // namespace zbaccess_detail

#endif  // ZBACCESS_FIELDCOPY_H
