#include "foundation/PZMutex.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "win/thread.h"

namespace {

// A waiter first watches the word for about as long as a short critical
// section lasts; only then does it sleep.
constexpr int kSpins = 1000;

// A release is a plain store followed by a look at the sleeper count, and
// the processor may make the look before the store is seen. A thread that
// goes to sleep in that instant misses its wake-up, so every sleep is
// bounded and the sleeper tries again when it ends.
constexpr long kSleepNanoseconds = 1000000;

}  // namespace

PZMutex::PZMutex() : state_(0), sleepers_(0), owner_(0), count_(0), depth_(0), valid_(1), lastError_(0) {}

void PZMutex::getContended() {
  for (;;) {
    for (int spin = 0; spin < kSpins; ++spin) {
      std::uint32_t free = 0;
      if (state_.load(std::memory_order_relaxed) == 0 &&
          state_.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return;
      PZCpuPause();
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    // Returns at once when the word is no longer 1; every outcome is
    // answered by trying again.
    if (state_.load(std::memory_order_seq_cst) != 0) PZFutexWait(&state_, 1u, kSleepNanoseconds);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
}

std::uint32_t PZLearnSelfThreadId() {
  t_pzSelfThreadId = GetCurrentThreadId();
  return t_pzSelfThreadId;
}

void PZMutex::wakeOne() { PZFutexWake(&state_, 1); }

bool PZFutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, long nanoseconds) {
  timespec limit{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, &limit, nullptr,
                 0) == -1 &&
         errno == ETIMEDOUT;
}

void PZFutexWake(std::atomic<std::uint32_t>* word, int count) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}
