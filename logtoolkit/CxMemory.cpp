// The toolkit's own allocation calls, in a file of their own so that a test
// can put allocations that fail in their place without taking the rest of
// the error support with them.
#include <cstdlib>

#include "CxError.h"

namespace fyrccl {

void* CxMemAlloc(size_t size) { return size == 0 ? nullptr : std::malloc(size); }

void* CxMemCalloc(size_t count, size_t size) {
    return (count == 0 || size == 0) ? nullptr : std::calloc(count, size);
}

void* CxMemRealloc(void* block, size_t size) {
    return size == 0 ? nullptr : std::realloc(block, size);
}

void YelMemoryFree(void* block) { std::free(block); }

}  // namespace fyrccl
