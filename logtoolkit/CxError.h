// Error pairs, platform error texts and the toolkit's memory discipline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fyrccl_types.h"

namespace fyrccl {

inline constexpr char kCxOk = '-';
inline constexpr char kCxRuntime = 'p';  // code is an errno value
inline constexpr char kCxSystem = 'w';   // code is a platform (pthread, OS) code

inline CxError CxErrorOk() { return CxError{kCxOk, 0}; }
inline CxError CxErrorRuntime(int32_t code) { return CxError{kCxRuntime, code}; }
inline CxError CxErrorSystem(int32_t code) { return CxError{kCxSystem, code}; }
inline bool CxErrorIsOk(CxError e) { return e.kind == kCxOk; }

// Message text of a 'p' or 'w' pair, or null for any other kind. The text
// lives in a per-thread buffer until the next call on the same thread.
const char* JqtGetPlatformErrStr(char kind, int32_t code);

// Blocks handed to callers come from malloc and go back through
// YelMemoryFree. Alloc and Calloc give null for a zero size; Realloc to size
// 0 gives null and leaves the old block as it was.
void* CxMemAlloc(size_t size);
void* CxMemCalloc(size_t count, size_t size);
void* CxMemRealloc(void* block, size_t size);
void YelMemoryFree(void* block);

}  // namespace fyrccl
