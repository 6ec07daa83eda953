// CircularBuffer: the ring of rows behind a first-n or last-n answer.
//
// Holds up to `capacity` rows of `rowSize` bytes; once full, each Put
// overwrites the oldest row. Lives within one TakeSample. The object and its
// row block come from PZMemoryManager; a failed row allocation leaves the
// buffer invalid (valid() == 0) and writes Log message 3 with "pstRecords".
//
// The capacity comes from the request ("LAST;ROWS;99999999999"), so the row
// block starts small and doubles as rows arrive, up to the capacity: memory
// follows the rows actually kept, never the number asked for. When a larger
// block cannot be had, the ring keeps the one it has (newest rows win) and
// its capacity() shrinks to it. Every failed allocation is taken off the
// counted-memory total again.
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
  // The most rows the ring can hold: the capacity asked for, or less once a
  // larger row block could not be allocated.
  unsigned capacity() const { return capacity_; }
  // Copies one row in, dropping the oldest when full. Nothing when invalid.
  void Put(const char* row);
  // The oldest row, or null when empty. It stays inside the buffer and is
  // good until the next Put.
  char* Get();
  // The newest row, or null when empty; good until the next Put or Get.
  const char* Newest() const {
    return count_ == 0 ? nullptr : rows_ + static_cast<std::size_t>(tail_) * rowSize_;
  }
  // (i + 1) modulo the rows allocated.
  unsigned next(unsigned i) const { return slots_ == 0 ? 0 : (i + 1) % slots_; }

 private:
  // Moves the rows into a block of `slots` rows, oldest first; false (and
  // the count undone) when it cannot be allocated.
  bool Grow(unsigned slots);

  char* rows_;          // slots_ * rowSize_ bytes, one block
  unsigned capacity_;
  unsigned count_;      // rows held
  int valid_;           // 1 when rows_ was allocated
  unsigned head_;       // index of the oldest row
  unsigned tail_;       // index of the newest row
  int empty_;           // 1 after construction and after the last Get
  unsigned rowSize_;    // bytes per row
  unsigned slots_;      // rows allocated, at most capacity_
  std::size_t blockSize_;  // bytes of rows_, for the sized release
};
