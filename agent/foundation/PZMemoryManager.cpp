#include "foundation/PZMemoryManager.h"

#include <malloc.h>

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

// Adds `size` to `count` and raises `high` to the new count. The sum is taken
// wide and capped at the counter's range: a request of any size_t (a failed
// one of a size read from outside included) can only pin the count at its
// top, never wrap it back to a small number.
void add(std::atomic<std::uint32_t>& count, std::atomic<std::uint32_t>& high, std::size_t size) {
  constexpr std::uint64_t kTop = UINT32_MAX;
  const std::uint64_t wide = size < kTop ? size : kTop;
  std::uint32_t seen = count.load();
  std::uint32_t now;
  do {
    const std::uint64_t sum = seen + wide;
    now = static_cast<std::uint32_t>(sum < kTop ? sum : kTop);
  } while (!count.compare_exchange_weak(seen, now));
  std::uint32_t highest = high.load();
  while (now > highest && !high.compare_exchange_weak(highest, now)) {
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

// Large blocks (the buffers of big replies, grown by doubling) are kept by
// the thread that freed them and handed out again for the next request of a
// fitting size: a fresh block that large is mapped anew and faulted in page
// by page on every reply. Trivially destructible, so that frees made while
// the thread's other objects are destroyed still find it; KeptBlocksReaper
// returns the blocks when the thread ends.
constexpr std::size_t kLargeBlock = 64 * 1024;
constexpr int kKeptSlots = 8;
constexpr std::size_t kKeptBytes = 16 * 1024 * 1024;

struct KeptBlocks {
  void* block[kKeptSlots];
  std::size_t usable[kKeptSlots];
  std::size_t total;
  bool closed;  // the thread is ending: nothing more is kept
};
thread_local KeptBlocks t_kept{};

struct KeptBlocksReaper {
  ~KeptBlocksReaper() {
    t_kept.closed = true;
    for (int i = 0; i < kKeptSlots; ++i) {
      std::free(t_kept.block[i]);
      t_kept.block[i] = nullptr;
    }
    t_kept.total = 0;
  }
};

// The smallest kept block that holds `size` bytes without wasting more than
// as much again; null when none fits.
void* takeKept(std::size_t size) {
  KeptBlocks& k = t_kept;
  int best = -1;
  for (int i = 0; i < kKeptSlots; ++i)
    if (k.block[i] != nullptr && k.usable[i] >= size && k.usable[i] / 2 <= size &&
        (best < 0 || k.usable[i] < k.usable[best]))
      best = i;
  if (best < 0) return nullptr;
  void* block = k.block[best];
  k.block[best] = nullptr;
  k.total -= k.usable[best];
  return block;
}

// The largest kept block that holds `size` bytes; null when none does.
void* takeLargestKept(std::size_t size, std::size_t* usable) {
  KeptBlocks& k = t_kept;
  int best = -1;
  for (int i = 0; i < kKeptSlots; ++i)
    if (k.block[i] != nullptr && k.usable[i] >= size && (best < 0 || k.usable[i] > k.usable[best])) best = i;
  if (best < 0) return nullptr;
  void* block = k.block[best];
  *usable = k.usable[best];
  k.block[best] = nullptr;
  k.total -= k.usable[best];
  return block;
}

// True when `block` is one this thread keeps: it was released already.
bool isKept(const void* block) {
  for (int i = 0; i < kKeptSlots; ++i)
    if (t_kept.block[i] == block) return true;
  return false;
}

// Keeps a large freed block, dropping a smaller kept one when the slots or
// the byte budget are used up; false when the caller must free it.
bool keep(void* block) {
  static thread_local KeptBlocksReaper reaper;
  KeptBlocks& k = t_kept;
  if (k.closed) return false;
  (void)reaper;
  std::size_t usable = malloc_usable_size(block);
  if (usable > kKeptBytes) return false;
  for (;;) {
    int empty = -1, smallest = -1;
    for (int i = 0; i < kKeptSlots; ++i) {
      if (k.block[i] == nullptr) {
        if (empty < 0) empty = i;
      } else if (smallest < 0 || k.usable[i] < k.usable[smallest]) {
        smallest = i;
      }
    }
    if (empty >= 0 && k.total + usable <= kKeptBytes) {
      k.block[empty] = block;
      k.usable[empty] = usable;
      k.total += usable;
      return true;
    }
    if (smallest < 0 || k.usable[smallest] >= usable) return false;
    std::free(k.block[smallest]);
    k.block[smallest] = nullptr;
    k.total -= k.usable[smallest];
  }
}

}  // namespace

namespace {

// Accounting and failure report shared by the allocating operators.
void* counted(void* block, std::size_t size) {
  if (block == nullptr) {
    RAS1_PRINTF("Error - Memory not available for %zu byte request", size);
    // Registered here so that every caller's stop or handling finds it,
    // whether or not the caller remembers to; a second failure keeps the
    // one registration.
    TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
    handler->Create2(handler->OutOfMemory());
  }
  add(g_inUse, g_highWater, size);
  return block;
}

}  // namespace

void* PZMemoryManager::operator new(std::size_t size) noexcept {
  void* block = nullptr;
  if (!injectFailure()) {
    if (size >= kLargeBlock) block = takeKept(size);
    if (block == nullptr) block = std::malloc(size == 0 ? 1 : size);
  }
  return counted(block, size);
}

void* PZMemoryManager::AllocateGrowing(std::size_t least, std::size_t* granted) noexcept {
  void* block = nullptr;
  *granted = least;
  if (!injectFailure()) {
    if (least >= kLargeBlock) block = takeLargestKept(least, granted);
    if (block == nullptr) block = std::malloc(least == 0 ? 1 : least);
  }
  return counted(block, *granted);
}

void PZMemoryManager::operator delete(void* block, std::size_t size) noexcept {
  // A kept block released again would be kept twice and handed to two
  // owners; the second release is refused and its size not counted twice.
  if (block != nullptr && size >= kLargeBlock && isKept(block)) {
    RAS1_PRINTF("Error - Block %p of %zu bytes released twice", block, size);
    return;
  }
  if (block != nullptr && !(size >= kLargeBlock && keep(block))) std::free(block);
  subtract(g_inUse, size);
}

void PZMemoryManager::displayMemoryUse() {
  // Unsigned: a count past 2 GB is shown as it is, not as a negative number.
  RAS1_PRINTF("The current amount of memory in use is %u", static_cast<unsigned>(g_inUse.load()));
  RAS1_PRINTF("The high water amount of memory used is %u", static_cast<unsigned>(g_highWater.load()));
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
  RAS1_PRINTF("The current amount of memory in use for topicstr cache is %u",
              static_cast<unsigned>(g_topicInUse.load()));
  RAS1_PRINTF("The high water amount of memory used for topicstr cache is %u",
              static_cast<unsigned>(g_topicHighWater.load()));
}

std::uint32_t PZMemoryManager_Topic::inUse() { return g_topicInUse.load(); }
std::uint32_t PZMemoryManager_Topic::highWater() { return g_topicHighWater.load(); }
