// CircularBuffer: the ring of rows behind a first-n or last-n answer.
//
// Holds up to `capacity` rows of `rowSize` bytes; once full, each Put
// overwrites the oldest row. Lives within one TakeSample. The object and its
// row block come from PZMemoryManager; a failed row allocation leaves the
// buffer invalid (valid() == 0) and writes Log message 3 with "pstRecords".
#pragma once

#include <cstddef>

#include "foundation/PZMemoryManager.h"

class CircularBuffer : public PZMemoryManager {
 public:
  CircularBuffer(unsigned capacity, unsigned rowSize);
  ~CircularBuffer();
  CircularBuffer(const CircularBuffer&) = delete;
  CircularBuffer& operator=(const CircularBuffer&) = delete;

  int valid() const { return valid_; }
  unsigned count() const { return count_; }
  // Copies one row in, dropping the oldest when full. Nothing when invalid.
  void Put(const char* row);
  // The oldest row, or null when empty. It stays inside the buffer and is
  // good until the next Put.
  char* Get();
  // (i + 1) modulo capacity.
  unsigned next(unsigned i) const { return capacity_ == 0 ? 0 : (i + 1) % capacity_; }

 private:
  char* rows_;          // capacity_ * rowSize_ bytes, one block
  unsigned capacity_;
  unsigned count_;      // rows held
  int valid_;           // 1 when rows_ was allocated
  unsigned head_;       // index of the oldest row
  unsigned tail_;       // index of the newest row
  int empty_;           // 1 after construction and after the last Get
  unsigned rowSize_;    // bytes per row
  std::size_t blockSize_;  // bytes of rows_, for the sized release
};
