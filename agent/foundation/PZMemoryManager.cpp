#include "foundation/PZMemoryManager.h"

#include <atomic>
#include <cstdlib>

#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"

RAS1_UNIT("PZMemoryManager");

namespace {

// Diagnosis counters, updated from every thread without a lock.
std::atomic<std::uint32_t> g_inUse{0};
std::atomic<std::uint32_t> g_highWater{0};
std::atomic<std::uint32_t> g_topicInUse{0};
std::atomic<std::uint32_t> g_topicHighWater{0};
// Allocations still to let through, then to fail on purpose (tests only).
std::atomic<unsigned> g_skipCount{0};
std::atomic<unsigned> g_failCount{0};

void add(std::atomic<std::uint32_t>& count, std::atomic<std::uint32_t>& high, std::size_t size) {
  std::uint32_t now = count.fetch_add(static_cast<std::uint32_t>(size)) +
                      static_cast<std::uint32_t>(size);
  std::uint32_t seen = high.load();
  while (now > seen && !high.compare_exchange_weak(seen, now)) {
  }
}

// Lowers `count` by `size`, clamping at 0 instead of wrapping.
void subtract(std::atomic<std::uint32_t>& count, std::size_t size) {
  std::uint32_t seen = count.load();
  std::uint32_t next;
  do {
    next = seen > size ? seen - static_cast<std::uint32_t>(size) : 0;
  } while (!count.compare_exchange_weak(seen, next));
}

bool injectFailure() {
  if (g_failCount.load() == 0) return false;
  unsigned skip = g_skipCount.load();
  while (skip > 0) {
    if (g_skipCount.compare_exchange_weak(skip, skip - 1)) return false;
  }
  unsigned n = g_failCount.load();
  while (n > 0) {
    if (g_failCount.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

}  // namespace

void* PZMemoryManager::operator new(std::size_t size) noexcept {
  void* block = injectFailure() ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    RAS1_PRINTF("Error - Memory not available for %d byte request", static_cast<int>(size));
    // Registered here so that every caller's stop or handling finds it,
    // whether or not the caller remembers to; a second failure keeps the
    // one registration.
    TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
    handler->Create2(handler->OutOfMemory());
  }
  add(g_inUse, g_highWater, size);
  return block;
}

void PZMemoryManager::operator delete(void* block, std::size_t size) noexcept {
  std::free(block);
  subtract(g_inUse, size);
}

void PZMemoryManager::displayMemoryUse() {
  RAS1_PRINTF("The current amount of memory in use is %i", static_cast<int>(g_inUse.load()));
  RAS1_PRINTF("The high water amount of memory used is %i", static_cast<int>(g_highWater.load()));
}

std::uint32_t PZMemoryManager::inUse() { return g_inUse.load(); }
std::uint32_t PZMemoryManager::highWater() { return g_highWater.load(); }

void PZMemoryManager::failNextAllocations(unsigned count, unsigned skip) {
  g_skipCount.store(skip);
  g_failCount.store(count);
}

void PZMemoryManager::resetCounters() {
  g_inUse = 0;
  g_highWater = 0;
  g_topicInUse = 0;
  g_topicHighWater = 0;
}

void* PZMemoryManager_Topic::operator new(std::size_t size) noexcept {
  void* block = PZMemoryManager::operator new(size);
  add(g_topicInUse, g_topicHighWater, size);
  return block;
}

void PZMemoryManager_Topic::operator delete(void* block, std::size_t size) noexcept {
  PZMemoryManager::operator delete(block, size);
  subtract(g_topicInUse, size);
}

void PZMemoryManager_Topic::displayMemoryUse() {
  RAS1_PRINTF("The current amount of memory in use for topicstr cache is %i",
              static_cast<int>(g_topicInUse.load()));
  RAS1_PRINTF("The high water amount of memory used for topicstr cache is %i",
              static_cast<int>(g_topicHighWater.load()));
}

std::uint32_t PZMemoryManager_Topic::inUse() { return g_topicInUse.load(); }
std::uint32_t PZMemoryManager_Topic::highWater() { return g_topicHighWater.load(); }
