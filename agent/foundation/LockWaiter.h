// One blocked caller of PZLock::get. Lives on that caller's stack for the
// length of one wait; the lock posts it when the lock may be free.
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

 private:
  PZEvent event_;  // auto-reset: a post before the wait is not lost
};
