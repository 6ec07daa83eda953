// One blocked caller of PZLock::get. Lives on that caller's stack for the
// length of one wait; the lock posts it when the lock may be free. It
// carries its own link in the lock's queue, so queueing a waiter needs no
// memory: a caller that must wait when memory has run out still can.
#pragma once

#include "foundation/PZEvent.h"

class LockWaiter {
 public:
  LockWaiter() = default;
  LockWaiter(const LockWaiter&) = delete;
  LockWaiter& operator=(const LockWaiter&) = delete;

  // Blocks until post() is called (or returns at once when a post is pending).
  void wait() { event_.wait(); }
  void post() { event_.post(); }

  // The next waiter in the lock's queue; changed only under the lock's
  // guarding mutex.
  LockWaiter* next() const { return next_; }
  void setNext(LockWaiter* next) { next_ = next; }

 private:
  PZEvent event_;              // auto-reset: a post before the wait is not lost
  LockWaiter* next_ = nullptr; // later arrival, null for the last
};
