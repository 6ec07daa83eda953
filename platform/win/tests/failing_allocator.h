// For a test program that shows what memory running out does: replaces the
// global allocation functions so that a test can make them fail on its own
// thread. Include it in one file of the program only (it defines them).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_allocator {
// Allocations of at least this many bytes fail on this thread; 0 = none do.
inline thread_local std::size_t t_fail_from = 0;
// Counted down by each allocation on this thread; the one that takes it to
// 0 fails. 0 = none does.
inline thread_local long t_fail_at = 0;

inline void* allocate(std::size_t n) {
  if (t_fail_from && n >= t_fail_from) return nullptr;
  if (t_fail_at && --t_fail_at == 0) return nullptr;
  return std::malloc(n ? n : 1);
}
}  // namespace failing_allocator

void* operator new(std::size_t n) {
  if (void* p = failing_allocator::allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return failing_allocator::allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return failing_allocator::allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Makes every C++ allocation of at least `from` bytes fail on this thread
// while it lives.
class NoMemory {
 public:
  explicit NoMemory(std::size_t from) { failing_allocator::t_fail_from = from; }
  ~NoMemory() { failing_allocator::t_fail_from = 0; }
  NoMemory(const NoMemory&) = delete;
  NoMemory& operator=(const NoMemory&) = delete;
};
