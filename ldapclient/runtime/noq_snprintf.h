// Bounded formatter used for every fixed-size text the library builds
// (paths, host:port texts, port numbers, DNS names).
//
// It follows the POSIX printf rules, including the numbered forms %n$ and
// *m$, and never writes more than `size` bytes (NUL included). Supported
// conversions: d i o u x X c C s S p e E f F g G a A and %%; flags - + blank
// # 0 and ' (accepted, no digit grouping); length modifiers h, l, ll (also
// written L or q). %n and any unknown conversion make the call fail.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into buf (may be null when size is 0). Returns the number of
// characters the complete text needs, without the NUL, or -1 for a malformed
// format, a wide character that cannot be converted, or memory shortage.
// A format that mixes numbered and unnumbered conversions is malformed, and
// so is one that leaves a position below its highest unused or uses one
// position as two types. Widths and precisions up to INT_MAX are counted
// without being rendered past the buffer.
int noq_snprintf(char* buf, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// The same with an argument list; `ap` is consumed as by vsnprintf.
int noq_vsnprintf(char* buf, std::size_t size, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
