// A recursive mutex with a depth count (kept for diagnosis). Never throws:
// when the mutex cannot be made the object is invalid and every operation
// returns at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "win/types.h"

class PZMutex {
 public:
  PZMutex();
  ~PZMutex();
  PZMutex(const PZMutex&) = delete;
  PZMutex& operator=(const PZMutex&) = delete;

  // Waits without limit for the mutex; the holder may get it again, and each
  // get needs its release.
  void get();
  // Releases one level; the calling thread must hold the mutex.
  void release();

  int isValid() const { return valid_; }
  std::uint32_t lastError() const { return lastError_; }
  // Levels currently held, over all threads.
  int depth() const { return depth_.load(std::memory_order_relaxed); }

 private:
  HANDLE handle_;               // platform mutex, null when making it failed
  std::atomic<int> depth_;      // changed only by the holder; read for diagnosis
  int valid_;                   // 1 when the mutex was made
  std::uint32_t lastError_;     // platform error when making the mutex failed
};
