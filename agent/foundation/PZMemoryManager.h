// Counted allocation for the program's own objects, records and rows.
//
// Derive a class from PZMemoryManager (an empty base) and `new`/`delete` of
// it go through the counted allocator; a failed allocation makes the new
// expression yield null (no exception), so callers test the pointer. Raw
// blocks: PZMemoryManager::operator new(size) and
// PZMemoryManager::operator delete(block, size). There is no per-block
// header: every release must state the size that was allocated.
#pragma once

#include <cstddef>
#include <cstdint>

class PZMemoryManager {
 public:
  // Returns a block of `size` bytes, or null when no memory is left (a trace
  // line names the size, and the calling thread gets the out-of-memory
  // exception registered with the exception handler). The size is counted
  // even when the block is null.
  static void* operator new(std::size_t size) noexcept;
  // Releases `block` (null allowed) and lowers the in-use count by `size`,
  // never below 0. A large block released a second time while this thread
  // still keeps it for reuse is refused (and traced), not kept twice.
  static void operator delete(void* block, std::size_t size) noexcept;
  // For a buffer that is growing and will likely grow further: a block of
  // at least `least` bytes, which may be a larger block this thread released
  // before (already in memory, so handing it out whole costs nothing and
  // spares the copies of the growth steps to come). Its size is stored in
  // *granted, counted, and must be stated when it is released. Null as for
  // operator new.
  static void* AllocateGrowing(std::size_t least, std::size_t* granted) noexcept;

  // Writes the in-use and high-water counts to the program trace.
  static void displayMemoryUse();

  // Bytes currently counted as in use, and the highest count seen; both stop
  // at UINT32_MAX rather than wrap.
  static std::uint32_t inUse();
  static std::uint32_t highWater();

  // Test support: after `skip` more allocations succeed, the next `count`
  // fail as if memory ran out.
  static void failNextAllocations(unsigned count, unsigned skip = 0);
  // Test support: sets every counter (main and topic) back to 0.
  static void resetCounters();
};

// The topic-string cache's allocator: counted in the main counters and in a
// second pair of its own.
class PZMemoryManager_Topic {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size) noexcept;
  // Writes the topic in-use and high-water counts to the program trace.
  static void displayMemoryUse();
  static std::uint32_t inUse();
  static std::uint32_t highWater();
};
