// One thread's shared hold of a PZLock: the lock, the sharing thread's
// identifier and its recursion depth in shared mode. The sharing thread
// keeps its records itself, in a list of the locks it shares (the lock only
// counts its sharers), so that a shared get or release touches the lock
// once. Allocated through the counted memory manager the first time a
// thread needs one; when the hold ends or is upgraded the record is kept as
// the thread's spare for its next shared hold (of any lock), and freed when
// the thread ends.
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
  // Makes a kept record a fresh hold of depth 1 of `lock`.
  void restart(const void* lock) {
    lock_ = lock;
    count_ = 1;
  }
  const void* lock() const { return lock_; }
  LockHolder* next() const { return next_; }
  void setNext(LockHolder* next) { next_ = next; }

 private:
  std::uint32_t threadId_;       // the sharing thread
  int count_;                    // its shared depth, 1 when made
  const void* lock_ = nullptr;   // the lock it shares
  LockHolder* next_ = nullptr;   // the thread's next record in its list
};
