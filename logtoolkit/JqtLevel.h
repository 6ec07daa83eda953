// Log levels: a higher number is more severe; -9999 means no level is set.
#pragma once

#include <cstdint>

inline constexpr int32_t kJqtLevelFatal = 7000;
inline constexpr int32_t kJqtLevelError = 6000;
inline constexpr int32_t kJqtLevelWarn = 5000;
inline constexpr int32_t kJqtLevelInfo = 4000;
inline constexpr int32_t kJqtLevelDebugMin = 3000;
inline constexpr int32_t kJqtLevelDebugMid = 2000;
inline constexpr int32_t kJqtLevelDebugMax = 1000;
inline constexpr int32_t kJqtLevelAll = 0;
inline constexpr int32_t kJqtLevelOff = 9999;
inline constexpr int32_t kJqtLevelNone = -9999;

namespace fyrccl {

// A decimal number ("%d" reading, blanks only give 0), else the first level
// name the text begins with (letter case ignored), else -9999; null -9999.
int32_t JqtLevelFromString(const char* text);

}  // namespace fyrccl
