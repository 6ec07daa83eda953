// One thread's shared hold of a PZLock: its thread identifier and its
// recursion depth in shared mode. Allocated through the counted memory
// manager by the lock when the thread first shares a lock; when the hold
// ends or is upgraded the record is kept as the thread's spare for its next
// shared hold (of any lock), and freed when the thread ends.
#pragma once

#include <cstdint>

#include "foundation/PZMemoryManager.h"

class LockHolder : public PZMemoryManager {
 public:
  explicit LockHolder(std::uint32_t threadId) : threadId_(threadId), count_(1) {}

  // Equal when both are holder records of the same thread.
  bool isEqual(const LockHolder* other) const {
    return other != nullptr && other->threadId_ == threadId_;
  }

  std::uint32_t threadId() const { return threadId_; }
  int count() const { return count_; }
  int increment() { return ++count_; }
  int decrement() { return --count_; }
  // Makes a kept record a fresh hold of depth 1 again.
  void restart() { count_ = 1; }

 private:
  std::uint32_t threadId_;  // the sharing thread
  int count_;               // its shared depth, 1 when made
};
