// Hex helpers and record guards shared by the BER tests.
#pragma once

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "ber/BerElement.h"
#include "ber/ber_classic.h"
#include "ber/interop/peer_text.h"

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
