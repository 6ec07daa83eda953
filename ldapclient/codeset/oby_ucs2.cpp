// UCS-2 text functions of the code-set library.
#include "codeset/oby.h"

namespace {

// The zero that ends the set is never compared, so a zero unit is never a member.
bool in_set(uint16_t c, const uint16_t* set) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

}  // namespace

std::size_t oby_ucslen(const uint16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The bound is tested before the unit is read, so a text of max units needs no terminator.
std::size_t oby_ucsnlen(const uint16_t* s, std::size_t max) {
  std::size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

uint16_t* oby_ucscat(uint16_t* dst, const uint16_t* src) {
  oby_ucscpy(dst + oby_ucslen(dst), src);
  return dst;
}

// Writes up to n units and then a zero, so dst needs room for its own text plus n + 1 units.
uint16_t* oby_ucsncat(uint16_t* dst, const uint16_t* src, std::size_t n) {
  uint16_t* d = dst + oby_ucslen(dst);
  while (n-- && *src) *d++ = *src++;
  *d = 0;
  return dst;
}

uint16_t* oby_ucscpy(uint16_t* dst, const uint16_t* src) {
  uint16_t* d = dst;
  while ((*d++ = *src++)) {
  }
  return dst;
}

// Exactly n units are written: with n = 4, "ab" gives a, b, 0, 0, but "abcd" leaves dst without a
// terminator.
uint16_t* oby_ucsncpy(uint16_t* dst, const uint16_t* src, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

int oby_ucsncmp(const uint16_t* a, const uint16_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) break;
  }
  return 0;
}

uint16_t* oby_ucschr(const uint16_t* s, uint16_t c) {
  for (;; ++s) {
    // Tested before the end check, so searching for 0 gives the terminator's address, not null.
    if (*s == c) return const_cast<uint16_t*>(s);
    if (!*s) return nullptr;
  }
}

uint16_t* oby_ucsrchr(const uint16_t* s, uint16_t c) {
  const uint16_t* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return const_cast<uint16_t*>(found);
  }
}

uint16_t* oby_ucspbrk(const uint16_t* s, const uint16_t* set) {
  for (; *s; ++s)
    if (in_set(*s, set)) return const_cast<uint16_t*>(s);
  return nullptr;
}

std::size_t oby_ucsspn(const uint16_t* s, const uint16_t* set) {
  std::size_t n = 0;
  while (s[n] && in_set(s[n], set)) ++n;
  return n;
}

std::size_t oby_ucscspn(const uint16_t* s, const uint16_t* set) {
  std::size_t n = 0;
  while (s[n] && !in_set(s[n], set)) ++n;
  return n;
}

uint16_t* oby_ucsstr(const uint16_t* s, const uint16_t* sub) {
  std::size_t n = oby_ucslen(sub);
  if (!n) return const_cast<uint16_t*>(s);
  // Near the end of s the comparison stops at its terminator, which differs from any unit of sub.
  for (; *s; ++s)
    if (oby_ucsncmp(s, sub, n) == 0) return const_cast<uint16_t*>(s);
  return nullptr;
}

// Cuts s in place; a null s continues from the position the last call kept. With separator ",",
// "a,,b" gives "a", "b", then null.
uint16_t* oby_ucstok(uint16_t* s, const uint16_t* separators) {
  static uint16_t* next = nullptr;
  if (s) next = s;
  if (!next) return nullptr;
  next += oby_ucsspn(next, separators);
  if (!*next) {
    next = nullptr;
    return nullptr;
  }
  uint16_t* token = next;
  next += oby_ucscspn(next, separators);
  // Overwriting the separator ends the token; at the text's end, null makes the next continuing
  // call return null.
  if (*next)
    *next++ = 0;
  else
    next = nullptr;
  return token;
}
