#include "foundation/PZLock.h"

#include <climits>
#include <optional>

#include "juv/ras1.h"
#include "win/thread.h"

RAS1_UNIT("PZLock");

namespace {
enum { kBusy = -1 };

// Exclusive holds in the agent are short, so a caller that finds the lock
// held exclusively watches it before it queues a waiter, which costs an
// event, and a wake-up of every waiter at the release: it sleeps on the lock
// word, which the release wakes one watcher from, and queues only when one
// sleep of kWatchTime passes with no release. It does not spin: the owner
// may have lost its processor, and a spinner would keep it from getting one
// back.
constexpr long kWatchTime = 2000000;  // nanoseconds

// The calling thread's shared holds, one record per lock it shares (a
// thread shares few locks at once, so a list is quick to search), and a
// record kept from its last shared hold, so that the next one allocates
// nothing. The pointers are plain thread-locals (read without a call); the
// cleaner that frees the records when the thread ends is made on the first
// keep. After that the thread keeps no spare.
thread_local LockHolder* t_holds = nullptr;
thread_local LockHolder* t_spare = nullptr;
thread_local bool t_spareGone = false;
thread_local bool t_cleanerMade = false;
struct SpareCleaner {
  ~SpareCleaner() {
    delete t_spare;
    t_spare = nullptr;
    t_spareGone = true;
  }
};
thread_local SpareCleaner t_cleaner;

LockHolder* FindHold(const PZLock* lock) {
  for (LockHolder* h = t_holds; h != nullptr; h = h->next())
    if (h->lock() == lock) return h;
  return nullptr;
}

// A record for a new hold of `lock`, not yet listed; null when no memory.
LockHolder* TakeHolder(const PZLock* lock, std::uint32_t self) {
  LockHolder* h = t_spare;
  if (h != nullptr)
    t_spare = nullptr;
  else if ((h = new LockHolder(self)) == nullptr)
    return nullptr;
  h->restart(lock);
  return h;
}

// Called by the record's own thread, with the record out of its list.
void GiveHolder(LockHolder* h) {
  if (t_spare != nullptr || t_spareGone) {
    delete h;
    return;
  }
  if (!t_cleanerMade) {
    t_cleanerMade = true;
    static_cast<void>(&t_cleaner);  // made here, so it runs when the thread ends
  }
  t_spare = h;
}

void ListHold(LockHolder* h) {
  h->setNext(t_holds);
  t_holds = h;
}

// Takes `h`, which is listed, out of the list and gives it back.
void DropHold(LockHolder* h) {
  if (t_holds == h) {
    t_holds = h->next();
  } else {
    LockHolder* before = t_holds;
    while (before->next() != h) before = before->next();
    before->setNext(h->next());
  }
  GiveHolder(h);
}
}  // namespace

// The watch of one get: sleeps on the lock word while the lock is held
// exclusively, until a sleep runs to its time-out.
class PZLock::Watch {
 public:
  Watch(PZLock& lock, int mode) : lock_(lock), mark_(mode == 1 ? kWatched : kSharedWatched) {}

  // Sleeps while the lock is held exclusively, until the watch is over.
  void waitWhileHeld() {
    std::uint32_t w = lock_.word_.load(std::memory_order_relaxed);
    while ((w & kHeld) && !over_) {
      // The mark tells the owner's release to wake watchers.
      if (!(w & mark_)) {
        if (!lock_.word_.compare_exchange_weak(w, w | mark_, std::memory_order_relaxed)) continue;
        w |= mark_;
      }
      slept_ = true;
      // A watcher woken by releases that others then win goes on watching;
      // one whose hold does not end within a sleep queues a waiter.
      if (PZFutexWait(&lock_.word_, w, kWatchTime)) over_ = true;
      w = lock_.word_.load(std::memory_order_relaxed);
    }
  }

  // Called when this watcher stops watching without the lock: the wake-up
  // it may have had goes to the next sleeper.
  void passOn() {
    if (!slept_) return;
    slept_ = false;
    PZFutexWake(&lock_.word_, 1);
  }

  // Slept on the word since it last passed on: it may have been woken in
  // place of others that still sleep, so an exclusive hold it gets keeps
  // the mark and its release wakes the next. A caller that got the lock at
  // once leaves marking to the watchers, so a lock one thread takes again
  // and again makes no system call for each release.
  bool slept() const { return slept_; }
  bool over() const { return over_; }

 private:
  PZLock& lock_;
  const std::uint32_t mark_;  // kWatched or kSharedWatched, by the mode asked for
  bool slept_ = false;
  bool over_ = false;         // a sleep ran to its time-out
};

PZLock::PZLock() : word_(0), exclusiveDepth_(0), owner_(0), valid_(mutex_.isValid()) {
  // The inline get needs a clear word, so a lock that is not valid sends
  // every get to the path that says so.
  if (!valid_) word_.store(kSlow, std::memory_order_relaxed);
}

PZLock::~PZLock() {
  // Waiters still listed belong to threads that wait for the lock, which is
  // a misuse; they are dropped from the list.
  firstWaiter_ = lastWaiter_ = nullptr;
  waiterCount_ = 0;
}

int PZLock::sharedCount() const { return static_cast<int>(word_.load(std::memory_order_relaxed) / kShareUnit); }

int PZLock::waiterCount() const {
  mutex_.get();
  int n = waiterCount_;
  mutex_.release();
  return n;
}

void PZLock::updateSlow() {
  bool slow = firstWaiter_ != nullptr;
  std::uint32_t w = word_.load(std::memory_order_relaxed);
  if (slow && !(w & kSlow))
    word_.fetch_or(kSlow, std::memory_order_relaxed);
  else if (!slow && (w & kSlow))
    word_.fetch_and(~kSlow, std::memory_order_relaxed);
}

void PZLock::queueWaiter(LockWaiter* waiter) {
  waiter->setNext(nullptr);
  if (lastWaiter_ != nullptr)
    lastWaiter_->setNext(waiter);
  else
    firstWaiter_ = waiter;
  lastWaiter_ = waiter;
  ++waiterCount_;
}

LockWaiter* PZLock::takeOldestWaiter() {
  LockWaiter* waiter = firstWaiter_;
  if (waiter == nullptr) return nullptr;
  firstWaiter_ = waiter->next();
  if (firstWaiter_ == nullptr) lastWaiter_ = nullptr;
  waiter->setNext(nullptr);
  --waiterCount_;
  return waiter;
}

int PZLock::take(int mode, std::uint32_t self, bool slept) {
  std::uint32_t w = word_.load(std::memory_order_relaxed);
  if (mode == 1) {
    const std::uint32_t carried = slept ? kWatched : 0;
    do {
      if (w & (kHeld | kSharers)) return kBusy;
    } while (!word_.compare_exchange_weak(w, w | kHeld | carried, std::memory_order_acquire,
                                          std::memory_order_relaxed));
    becameOwner(self, 1);
    return 0;
  }
  // Sharers get in past queued waiters while nobody holds the lock
  // exclusively.
  do {
    if (w & kHeld) return kBusy;
  } while (!word_.compare_exchange_weak(w, w + kShareUnit, std::memory_order_acquire, std::memory_order_relaxed));
  // The record after the word: the atomic operation need not wait for its
  // stores.
  LockHolder* mine = TakeHolder(this, self);
  if (mine == nullptr) {
    // No memory for the record: the hold cannot be kept track of.
    RAS1_PRINTF("PZLock::get no memory for a holder record");
    dropShare();
    return 1;
  }
  ListHold(mine);
  return 0;
}

void PZLock::dropShare() {
  // The last sharer wakes the oldest waiter only.
  std::uint32_t was = word_.fetch_sub(kShareUnit, std::memory_order_release);
  if ((was & kSharers) == kShareUnit && (was & kSlow)) postOldest();
}

int PZLock::upgrade(LockHolder* mine, std::uint32_t self) {
  // Nobody holds the lock exclusively while the caller shares it.
  std::uint32_t w = word_.load(std::memory_order_relaxed);
  do {
    if ((w & kSharers) != kShareUnit) return 5;
  } while (!word_.compare_exchange_weak(w, (w - kShareUnit) | kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed));
  // Its shared levels become exclusive.
  int depth = mine->count() + 1;
  DropHold(mine);
  becameOwner(self, depth);
  return 0;
}

int PZLock::getSlow(int mode, int noWait) {
  if (!valid_) return 1;
  const std::uint32_t self = PZSelfThreadId();
  LockHolder* mine = FindHold(this);
  if (mine != nullptr) {
    if (mode == 1) return upgrade(mine, self);
    mine->increment();
    return 0;
  }
  int result = take(mode, self, false);
  if (result != kBusy) return result;
  if (noWait == 1) return 4;
  Watch watch(*this, mode);
  return waitBusy(mode, self, watch);
}

int PZLock::waitBusy(int mode, std::uint32_t self, Watch& watch) {
  // A woken waiter is kept until the guarding mutex is retaken: its poster
  // signals it under that mutex, so the event is no longer in use then.
  std::optional<LockWaiter> waiter;
  for (;;) {
    std::uint32_t w = word_.load(std::memory_order_relaxed);
    if ((w & kHeld) && !watch.over()) {
      // Not queued: a thread watching the lock is like one that has not
      // arrived yet, and competes when it comes back.
      watch.waitWhileHeld();
    } else {
      // Queued only while the lock stays busy for the caller: kSlow sends
      // the release that ends the hold, or the last shared one, to the
      // mutex, which posts the waiters.
      const std::uint32_t busy = mode == 1 ? kHeld | kSharers : kHeld;
      mutex_.get();
      w = word_.load(std::memory_order_relaxed);
      bool queue = false;
      while ((w & busy) && !queue) queue = word_.compare_exchange_weak(w, w | kSlow, std::memory_order_relaxed);
      if (queue) {
        // Off the word now: the next sleeper there watches in its place.
        watch.passOn();
        waiter.emplace();
        queueWaiter(&*waiter);
        mutex_.release();
        // The releaser takes the waiter off the list before posting it.
        waiter->wait();
        mutex_.get();
        waiter.reset();
      }
      mutex_.release();
    }
    int result = take(mode, self, watch.slept());
    if (result != kBusy) {
      if (result != 0) watch.passOn();
      return result;
    }
  }
}

void PZLock::wakeWatchers(std::uint32_t w) {
  // One watcher can take the lock exclusively; sharers can all get in.
  if (w & kSharedWatched)
    PZFutexWake(&word_, INT_MAX);
  else if (w & kWatched)
    PZFutexWake(&word_, 1);
}

void PZLock::releaseMarked(std::uint32_t w) {
  // Watchers and no waiters: no need for the mutex.
  while (!(w & kSlow)) {
    if (word_.compare_exchange_weak(w, w & ~(kHeld | kMarks), std::memory_order_release,
                                    std::memory_order_relaxed)) {
      wakeWatchers(w);
      return;
    }
  }
  // Waiters are queued: the end of an exclusive hold wakes them all.
  mutex_.get();
  w = word_.fetch_and(~(kHeld | kMarks), std::memory_order_release);
  while (LockWaiter* waiter = takeOldestWaiter()) waiter->post();
  updateSlow();
  mutex_.release();
  wakeWatchers(w);
}

void PZLock::postOldest() {
  mutex_.get();
  // A sharer that came since, or an exclusive owner, posts at its own end.
  if (!(word_.load(std::memory_order_relaxed) & (kHeld | kSharers)) && firstWaiter_ != nullptr) {
    takeOldestWaiter()->post();
    updateSlow();
  }
  mutex_.release();
}

void PZLock::releaseSlow(int mode) {
  // Not the exclusive owner: there is no exclusive level of the caller's.
  if (mode == 1) return;
  LockHolder* mine = FindHold(this);
  if (mine == nullptr) return;  // holds nothing
  if (mode != 2 && mine->decrement() != 0) return;
  dropShare();
  DropHold(mine);
}
