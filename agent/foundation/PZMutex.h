// A recursive mutex with a depth count, over the platform's own atomics and
// futex rather than a kernel-object handle: it guards short critical
// sections (the lists of PZLock and PZThreadManager), so taking and giving
// it back uncontended must cost no more than one atomic operation.
#pragma once

#include <atomic>
#include <cstdint>

// Tells the processor the caller is spinning on a word another thread writes.
inline void PZCpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Sleeps while *word holds `expected`, for at most `nanoseconds`; returns
// at once when it does not. True when the sleep ran to its time-out; any
// other outcome (a wake-up, a changed word, a signal) gives false, and
// callers look at the word again either way.
bool PZFutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, long nanoseconds);
// Wakes up to `count` threads asleep on *word.
void PZFutexWake(std::atomic<std::uint32_t>* word, int count);

// The calling thread's platform identifier, which tells the holders of the
// locks apart: no later thread is given it, where the address of a
// thread-local would be handed to a later thread once its own has ended,
// and that thread would then pass for the holder of what the ended one
// still held. Asked once per thread, so that a get or an owner's release
// makes no call.
std::uint32_t PZLearnSelfThreadId();
inline thread_local std::uint32_t t_pzSelfThreadId = 0;  // 0: not asked yet
inline std::uint32_t PZSelfThreadId() {
  const std::uint32_t id = t_pzSelfThreadId;
  return id != 0 ? id : PZLearnSelfThreadId();
}

class PZMutex {
 public:
  PZMutex();
  ~PZMutex() = default;
  PZMutex(const PZMutex&) = delete;
  PZMutex& operator=(const PZMutex&) = delete;

  // Waits without limit for the mutex; the holder may get it again, and each
  // get needs its release.
  void get() {
    if (!valid_) return;
    const std::uint32_t self = PZSelfThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++count_;
    } else {
      std::uint32_t free = 0;
      if (!state_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
        getContended();
      owner_.store(self, std::memory_order_relaxed);
      count_ = 1;
    }
    // Only the holder changes the depth, so no read-modify-write is needed.
    depth_.store(depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // Releases one level; a thread that does not hold the mutex changes
  // nothing.
  void release() {
    if (!valid_ || owner_.load(std::memory_order_relaxed) != PZSelfThreadId()) return;
    depth_.store(depth_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    if (--count_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    state_.store(0, std::memory_order_release);
    if (sleepers_.load(std::memory_order_relaxed) != 0) wakeOne();
  }

  // A hint for spinning callers: nobody held the mutex at the moment of the
  // look.
  bool looksFree() const { return state_.load(std::memory_order_relaxed) == 0; }

  int isValid() const { return valid_; }
  std::uint32_t lastError() const { return lastError_; }
  // Levels currently held, over all threads.
  int depth() const { return depth_.load(std::memory_order_relaxed); }

 private:
  void getContended();
  void wakeOne();

  std::atomic<std::uint32_t> state_;     // 0 free, 1 held
  std::atomic<std::uint32_t> sleepers_;  // threads asleep on state_, or about to be
  std::atomic<std::uint32_t> owner_;     // the holder's PZSelfThreadId, 0 when free
  int count_;                            // the holder's levels
  std::atomic<int> depth_;               // changed only by the holder; read for diagnosis
  int valid_;                            // 1: nothing can fail in making it
  std::uint32_t lastError_;              // kept for callers that report it; always 0
};
