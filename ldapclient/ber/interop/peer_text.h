// Text helpers shared by the liblber peer and the interoperability test: both
// sides must print and read bytes, and build the long test value, the same
// way for their answers to be compared. Standard headers only, since the
// peer includes liblber's headers, not ours.
#pragma once

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

// "30 0C 02 01" -> bytes (anything but hex digits ignored).
inline std::string unhex(const std::string& text) {
  std::string out, digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

// Bytes -> "30 0C 02 01" (upper case, one blank between bytes).
inline std::string hex(const char* p, std::size_t n) {
  std::string out;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", static_cast<unsigned char>(p[i]));
    out += b;
  }
  return out;
}

// printf into a string (at most 2047 characters).
inline std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* f, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// A 300-byte value that needs the long length form.
inline std::string long_value() {
  std::string s(300, '\0');
  for (int i = 0; i < 300; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

inline unsigned checksum(const char* p, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum = sum * 31 + static_cast<unsigned char>(p[i]);
  return sum;
}
