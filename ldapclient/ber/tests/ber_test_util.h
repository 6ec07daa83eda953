// Hex helpers and record guards shared by the BER tests.
#pragma once

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "ber/BerElement.h"
#include "ber/ber_classic.h"

// "30 0C 02 01" -> bytes (blanks ignored).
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
inline std::string hex(const std::string& s) { return hex(s.data(), s.size()); }

// Bytes written so far into a record.
inline std::string written(const BerElement* ber) { return hex(ber->ber_buf, static_cast<std::size_t>(ber->ber_ptr - ber->ber_buf)); }

struct FberFree {
  void operator()(BerElement* ber) const { fber_free(ber); }
};
using FberPtr = std::unique_ptr<BerElement, FberFree>;

struct ClassicFree {
  void operator()(BerElement* ber) const { ber_free(ber, 1); }
};
using ClassicPtr = std::unique_ptr<BerElement, ClassicFree>;

// FBER record positioned for reading over the given hex bytes.
inline FberPtr fber_over(const std::string& hexbytes) {
  std::string bytes = unhex(hexbytes);
  berval bv{bytes.size(), bytes.data()};
  return FberPtr(fber_init2(&bv));
}

inline ClassicPtr classic_over(const std::string& hexbytes) {
  std::string bytes = unhex(hexbytes);
  berval bv{bytes.size(), bytes.data()};
  return ClassicPtr(ber_init_classic(&bv));
}
