#include "foundation/PZLock.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "juv/ras1.h"
#include "win/thread.h"

RAS1_UNIT("PZLock");

namespace {
enum { kOpen = -1 };

// Exclusive holds in the agent are short, so a caller that finds the lock
// held exclusively watches it for a while before it queues a waiter, which
// costs a sleep and a wake-up: first with pauses that double up to
// kMaxPauses while kPauseBudget lasts, then giving its processor away (the
// owner may be waiting for one) for up to kYieldTime.
constexpr int kPauseBudget = 4000;
constexpr int kMaxPauses = 64;
constexpr std::chrono::microseconds kYieldTime{2000};

class Watch {
 public:
  // Waits while busy() says so, or until the watch is over.
  template <typename Busy>
  void wait(Busy busy) {
    for (int pauses = 1; busy(); pauses = std::min(pauses * 2, kMaxPauses)) {
      if (pausesLeft_ > 0) {
        for (int i = 0; i < pauses; ++i) PZCpuPause();
        pausesLeft_ -= pauses;
        continue;
      }
      auto now = std::chrono::steady_clock::now();
      if (!yielding_) {
        yielding_ = true;
        yieldEnd_ = now + kYieldTime;
      } else if (now >= yieldEnd_) {
        over_ = true;
        return;
      }
      std::this_thread::yield();
    }
  }
  bool over() const { return over_; }

 private:
  int pausesLeft_ = kPauseBudget;
  bool yielding_ = false;
  bool over_ = false;
  std::chrono::steady_clock::time_point yieldEnd_;
};

// The platform's thread id, asked once per thread: re-entry must cost no
// more than reading it.
std::uint32_t SelfId() {
  thread_local std::uint32_t id = 0;
  if (id == 0) id = GetCurrentThreadId();
  return id;
}
}  // namespace

PZLock::PZLock() : sharedCount_(0), exclusiveDepth_(0), owner_(0), valid_(mutex_.isValid()) {}

PZLock::~PZLock() {
  // Records still listed belong to threads that hold the lock, which is a
  // misuse; they are dropped from the lists, not freed.
  waiters_.clear();
  holders_.clear();
}

LockHolder* PZLock::findHolder(std::uint32_t threadId) const {
  LockHolder probe(threadId);
  for (LockHolder* h : holders_)
    if (h->isEqual(&probe)) return h;
  return nullptr;
}

void PZLock::removeHolder(LockHolder* holder) {
  holders_.erase(std::find(holders_.begin(), holders_.end(), holder));
  --sharedCount_;
  delete holder;
}

int PZLock::sharedCount() const {
  mutex_.get();
  int n = sharedCount_;
  mutex_.release();
  return n;
}

int PZLock::waiterCount() const {
  mutex_.get();
  int n = static_cast<int>(waiters_.size());
  mutex_.release();
  return n;
}

int PZLock::get(int mode, int noWait) {
  if (!valid_) return 1;
  const std::uint32_t self = SelfId();
  // Re-entry by the exclusive owner: no mutex, any mode adds a level.
  if (exclusiveDepth_.load(std::memory_order_relaxed) != 0 &&
      owner_.load(std::memory_order_relaxed) == self) {
    // Only the owner writes the depth while it holds the lock.
    exclusiveDepth_.store(exclusiveDepth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return 0;
  }

  int result = kOpen;
  // A woken waiter is kept until the guarding mutex is retaken: its poster
  // signals it under that mutex, so the event is no longer in use then.
  std::optional<LockWaiter> waiter;
  Watch watch;
  while (result == kOpen) {
    // Watch an exclusive hold, and the guarding mutex, without taking it:
    // otherwise every watcher queues on the mutex behind the thread that
    // wins the lock, and the owner's release waits behind them all. Each
    // failed look waits longer before the next, so the watchers leave the
    // lock's cache line to the threads that take and give it back.
    if (noWait != 1 && !watch.over())
      watch.wait([this] { return exclusiveDepth_.load(std::memory_order_relaxed) != 0 || !mutex_.looksFree(); });
    mutex_.get();
    waiter.reset();
    if (mode == 1 && sharedCount_ != 0) {
      LockHolder* mine = findHolder(self);
      if (mine != nullptr) {
        if (sharedCount_ == 1) {
          // Upgrade of the only sharer: its shared levels become exclusive.
          int depth = mine->count() + 1;
          removeHolder(mine);
          owner_.store(self, std::memory_order_relaxed);
          exclusiveDepth_.store(depth, std::memory_order_relaxed);
          result = 0;
        } else {
          result = 5;
        }
        mutex_.release();
        break;
      }
    }

    bool busy = exclusiveDepth_.load(std::memory_order_relaxed) != 0 ||
                (sharedCount_ != 0 && mode == 1);
    if (busy && noWait == 1) {
      mutex_.release();
      result = 4;
    } else if (busy && !watch.over() && exclusiveDepth_.load(std::memory_order_relaxed) != 0) {
      // Not queued: a thread watching the lock is like one that has not
      // arrived yet, and competes when it comes back.
      mutex_.release();
    } else if (busy) {
      waiter.emplace();
      waiters_.push_back(&*waiter);
      mutex_.release();
      // The releaser takes the waiter off the list before posting it.
      waiter->wait();
    } else if (mode == 1) {
      owner_.store(self, std::memory_order_relaxed);
      exclusiveDepth_.store(1, std::memory_order_relaxed);
      result = 0;
      mutex_.release();
    } else {
      LockHolder* mine = findHolder(self);
      if (mine != nullptr) {
        mine->increment();
        result = 0;
      } else {
        mine = new LockHolder(self);
        if (mine == nullptr) {
          // No memory for the record: the hold cannot be kept track of.
          RAS1_PRINTF("PZLock::get no memory for a holder record");
          result = 1;
        } else {
          holders_.push_back(mine);
          ++sharedCount_;
          result = 0;
        }
      }
      mutex_.release();
    }
  }
  return result;
}

void PZLock::release(int mode) {
  const std::uint32_t self = SelfId();
  const int depthNow = exclusiveDepth_.load(std::memory_order_relaxed);
  if (mode == 1 && depthNow == 0) return;
  // The owner dropping an inner level changes nothing anyone else can see
  // and wakes nobody, so it skips the mutex like the re-entry in get does.
  if (mode != 2 && depthNow > 1 && owner_.load(std::memory_order_relaxed) == self) {
    exclusiveDepth_.store(depthNow - 1, std::memory_order_relaxed);
    return;
  }

  mutex_.get();
  bool wasOwner = false;
  int depth = exclusiveDepth_.load(std::memory_order_relaxed);
  if (depth != 0) {
    if (owner_.load(std::memory_order_relaxed) == self) {
      wasOwner = true;
      depth = mode == 2 ? 0 : depth - 1;
      exclusiveDepth_.store(depth, std::memory_order_relaxed);
      if (depth == 0) owner_.store(0, std::memory_order_relaxed);
    }
  } else {
    LockHolder* mine = findHolder(self);
    if (mine != nullptr) {
      int left = mode == 2 ? 0 : mine->decrement();
      if (mode == 2 || left == 0) removeHolder(mine);
    }
  }

  if (exclusiveDepth_.load(std::memory_order_relaxed) == 0 && sharedCount_ == 0) {
    // The end of an exclusive hold wakes everyone; the last sharer only the
    // oldest waiter.
    size_t n = waiters_.size();
    for (size_t i = 0; i < n; ++i) {
      LockWaiter* w = waiters_.front();
      waiters_.pop_front();
      w->post();
      if (!wasOwner) break;
    }
  }
  mutex_.release();
}
