#include "foundation/PZLock.h"

#include <algorithm>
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

// A thread's holder record kept from its last shared hold, so that the next
// one allocates nothing. The pointer is a plain thread-local (read without
// a call); the cleaner that frees the record when the thread ends is made
// on the first keep. After that the thread keeps no spare.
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

LockHolder* TakeHolder(std::uint32_t self) {
  LockHolder* h = t_spare;
  if (h != nullptr) {
    t_spare = nullptr;
    h->restart();
    return h;
  }
  return new LockHolder(self);
}

// Called by the record's own thread.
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
}  // namespace

// The watch of one get: sleeps on the lock word while the lock is held
// exclusively, until a sleep runs to its time-out.
class PZLock::Watch {
 public:
  Watch(PZLock& lock, int mode) : lock_(lock), mark_(mode == 1 ? kWatched : kSharedWatched) {}

  // One sleep on the word, last seen as `w` and held exclusively; then `w`
  // is the word as it is.
  void sleep(std::uint32_t& w) {
    // The mark tells the owner's release to wake watchers.
    if (!(w & mark_)) {
      if (!lock_.word_.compare_exchange_weak(w, w | mark_, std::memory_order_relaxed)) return;
      w |= mark_;
    }
    slept_ = true;
    // A watcher woken by releases that others then win goes on watching;
    // one whose hold does not end within a sleep queues a waiter.
    if (PZFutexWait(&lock_.word_, w, kWatchTime)) over_ = true;
    w = lock_.word_.load(std::memory_order_relaxed);
  }

  // Sleeps while the lock is held exclusively, until the watch is over.
  void waitWhileHeld() {
    std::uint32_t w = lock_.word_.load(std::memory_order_relaxed);
    while ((w & kHeld) && !over_) sleep(w);
  }

  // The exclusive get through the word alone, sleeping while it is held:
  // 0 when taken, kBusy when the guarded path is needed.
  int takeWord(std::uint32_t self) {
    std::uint32_t w = lock_.word_.load(std::memory_order_relaxed);
    for (;;) {
      if (w & kSlow) return kBusy;
      if (!(w & kHeld)) {
        if (lock_.word_.compare_exchange_weak(w, w | kHeld | carried(), std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
          lock_.becameOwner(self, 1);
          return 0;
        }
        continue;
      }
      if (over_) return kBusy;
      sleep(w);
    }
  }

  // The mark a hold got after a sleep keeps: this watcher may have been
  // woken in place of others that still sleep, and its release wakes the
  // next. A caller that got the lock at once leaves marking to the
  // watchers, so a lock one thread takes again and again makes no system
  // call for each release.
  std::uint32_t carried() const { return slept_ ? kWatched : 0; }

  // Called when this watcher stops watching without the lock: the wake-up
  // it may have had goes to the next sleeper.
  void passOn() {
    if (!slept_) return;
    slept_ = false;
    PZFutexWake(&lock_.word_, 1);
  }

  bool slept() const { return slept_; }
  bool over() const { return over_; }

 private:
  PZLock& lock_;
  const std::uint32_t mark_;  // kWatched or kSharedWatched, by the mode asked for
  bool slept_ = false;        // slept on the word since it last had the lock or passed on
  bool over_ = false;         // a sleep ran to its time-out
};

PZLock::PZLock()
    : word_(0), exclusiveDepth_(0), owner_(0), sharedCount_(0), valid_(mutex_.isValid()) {
  // The inline get needs a clear word, so a lock that is not valid sends
  // every get to the path that says so.
  if (!valid_) word_.store(kSlow, std::memory_order_relaxed);
}

PZLock::~PZLock() {
  // Records still listed belong to threads that hold the lock, which is a
  // misuse; they are dropped from the lists, not freed.
  waiters_.clear();
  holders_.clear();
}

std::uint32_t PZLock::learnSelfId() {
  t_selfId = GetCurrentThreadId();
  return t_selfId;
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
  GiveHolder(holder);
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

void PZLock::updateSlow() {
  bool slow = sharedCount_ != 0 || !waiters_.empty();
  std::uint32_t w = word_.load(std::memory_order_relaxed);
  if (slow && !(w & kSlow))
    word_.fetch_or(kSlow, std::memory_order_relaxed);
  else if (!slow && (w & kSlow))
    word_.fetch_and(~kSlow, std::memory_order_relaxed);
}

int PZLock::takeLocked(int mode, std::uint32_t self, bool slept) {
  const std::uint32_t carried = slept ? kWatched : 0;
  if (mode == 1 && sharedCount_ != 0) {
    LockHolder* mine = findHolder(self);
    if (mine == nullptr) return kBusy;
    if (sharedCount_ != 1) return 5;
    // Upgrade of the only sharer: its shared levels become exclusive. No
    // one else can hold the lock exclusively while it shares.
    int depth = mine->count() + 1;
    removeHolder(mine);
    word_.fetch_or(kHeld | carried, std::memory_order_acquire);
    updateSlow();
    becameOwner(self, depth);
    return 0;
  }
  std::uint32_t w = word_.load(std::memory_order_acquire);
  if (mode == 1) {
    // A get on the word alone may race for it.
    do {
      if (w & kHeld) return kBusy;
    } while (!word_.compare_exchange_weak(w, w | kHeld | carried, std::memory_order_acquire,
                                          std::memory_order_acquire));
    if (w & kSlow) updateSlow();  // left over from sharers that are gone
    becameOwner(self, 1);
    return 0;
  }
  // Shared: kSlow keeps gets on the word alone out once the word is free.
  while (!(w & kSlow)) {
    if (w & kHeld) return kBusy;
    if (word_.compare_exchange_weak(w, w | kSlow, std::memory_order_acquire, std::memory_order_acquire)) break;
  }
  if (w & kHeld) return kBusy;
  LockHolder* mine = findHolder(self);
  if (mine != nullptr) {
    mine->increment();
    return 0;
  }
  mine = TakeHolder(self);
  if (mine == nullptr) {
    // No memory for the record: the hold cannot be kept track of.
    RAS1_PRINTF("PZLock::get no memory for a holder record");
    updateSlow();
    return 1;
  }
  holders_.push_back(mine);
  ++sharedCount_;
  return 0;
}

int PZLock::getSlow(int mode, int noWait) {
  if (!valid_) return 1;
  const std::uint32_t self = selfId();
  Watch watch(*this, mode);
  // Held exclusively with nobody sharing or queued: watch it without the
  // guarding mutex, whose cache line the owner's release would otherwise
  // share with every contender.
  if (mode == 1 && noWait != 1 && watch.takeWord(self) == 0) return 0;
  mutex_.get();
  int result = takeLocked(mode, self, watch.slept());
  if (result == kBusy && noWait != 1) return waitGuarded(mode, self, watch);
  mutex_.release();
  if (result != 0) watch.passOn();
  return result == kBusy ? 4 : result;
}

int PZLock::waitGuarded(int mode, std::uint32_t self, Watch& watch) {
  // A woken waiter is kept until the guarding mutex is retaken: its poster
  // signals it under that mutex, so the event is no longer in use then.
  std::optional<LockWaiter> waiter;
  for (;;) {
    std::uint32_t w = word_.load(std::memory_order_relaxed);
    bool held = (w & kHeld) != 0;
    bool queue = false;
    if (held && !watch.over()) {
      // Not queued: a thread watching the lock is like one that has not
      // arrived yet, and competes when it comes back. It watches without
      // the guarding mutex, so the owner's release does not wait behind
      // the watchers.
      mutex_.release();
      watch.waitWhileHeld();
      // The hold ended: try the word first, as a caller that just arrived.
      std::uint32_t now = word_.load(std::memory_order_relaxed);
      if (mode == 1 && !(now & (kHeld | kSlow)) &&
          word_.compare_exchange_strong(now, now | kHeld | watch.carried(), std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        becameOwner(self, 1);
        return 0;
      }
      mutex_.get();
    } else if (held) {
      // Queued only while the hold lasts: kSlow sends its release to the
      // guarded path, which posts the waiters.
      while ((w & kHeld) && !queue)
        queue = word_.compare_exchange_weak(w, w | kSlow, std::memory_order_relaxed);
    } else {
      queue = mode == 1 && sharedCount_ != 0;  // sharers in the way; kSlow is set
    }
    if (queue) {
      // Off the word now: the next sleeper there watches in its place.
      watch.passOn();
      waiter.emplace();
      waiters_.push_back(&*waiter);
      mutex_.release();
      // The releaser takes the waiter off the list before posting it.
      waiter->wait();
      mutex_.get();
      waiter.reset();
    }
    int result = takeLocked(mode, self, watch.slept());
    if (result != kBusy) {
      mutex_.release();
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
  while (!waiters_.empty()) {
    LockWaiter* waiter = waiters_.front();
    waiters_.pop_front();
    waiter->post();
  }
  updateSlow();
  mutex_.release();
  wakeWatchers(w);
}

void PZLock::releaseSlow(int mode) {
  // Not the exclusive owner: there is no exclusive level of the caller's.
  if (mode == 1) return;
  const std::uint32_t self = selfId();
  mutex_.get();
  if (!(word_.load(std::memory_order_relaxed) & kHeld)) {
    LockHolder* mine = findHolder(self);
    if (mine != nullptr) {
      int left = mode == 2 ? 0 : mine->decrement();
      if (mode == 2 || left == 0) removeHolder(mine);
    }
    // The last sharer wakes the oldest waiter only. kSlow may stay set
    // after the last sharer: the next exclusive get on the guarded path
    // clears it, and a shared get does not pay for setting it again.
    if (sharedCount_ == 0 && !waiters_.empty()) {
      LockWaiter* waiter = waiters_.front();
      waiters_.pop_front();
      waiter->post();
    }
  }
  mutex_.release();
}
