// ASCII character classes, independent of the locale.
#pragma once

namespace fyrccl {

inline bool CxCharsIsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool CxCharsIsDecimalDigit(int c) { return static_cast<unsigned>(c - '0') <= 9u; }
inline bool CxCharsIsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace fyrccl
