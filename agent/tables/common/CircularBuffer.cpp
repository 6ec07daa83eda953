#include "tables/common/CircularBuffer.h"

#include <algorithm>
#include <cstring>

#include "foundation/Log.h"

namespace {

// Rows allocated at first; the block doubles from here as rows arrive.
constexpr unsigned kFirstSlots = 16;

}  // namespace

CircularBuffer::CircularBuffer(unsigned capacity, unsigned rowSize)
    : rows_(nullptr),
      capacity_(capacity),
      count_(0),
      valid_(0),
      head_(0),
      tail_(0),
      empty_(1),
      rowSize_(rowSize),
      slots_(0),
      blockSize_(0) {
  if (capacity_ == 0 || rowSize_ == 0 || !Grow(std::min(capacity_, kFirstSlots))) {
    if (g_log != nullptr) g_log->LogMessage(3, "pstRecords");
    return;
  }
  valid_ = 1;
}

CircularBuffer::~CircularBuffer() {
  if (rows_ != nullptr) PZMemoryManager::operator delete(rows_, blockSize_);
}

bool CircularBuffer::Grow(unsigned slots) {
  std::size_t size = static_cast<std::size_t>(slots) * rowSize_;
  char* block = static_cast<char*>(PZMemoryManager::operator new(size));
  if (block == nullptr) {
    // The allocator counts a request even when it fails; nothing is held.
    PZMemoryManager::operator delete(nullptr, size);
    return false;
  }
  // Oldest first, so the ring restarts at index 0.
  for (unsigned i = 0, at = head_; i < count_; ++i, at = next(at))
    std::memcpy(block + static_cast<std::size_t>(i) * rowSize_, rows_ + static_cast<std::size_t>(at) * rowSize_,
                rowSize_);
  if (rows_ != nullptr) PZMemoryManager::operator delete(rows_, blockSize_);
  rows_ = block;
  blockSize_ = size;
  slots_ = slots;
  head_ = 0;
  tail_ = count_ == 0 ? 0 : count_ - 1;
  return true;
}

void CircularBuffer::Put(const char* row) {
  if (valid_ == 0 || row == nullptr) return;
  if (!empty_) tail_ = next(tail_);
  std::memcpy(rows_ + static_cast<std::size_t>(tail_) * rowSize_, row, rowSize_);
  if (count_ < slots_) ++count_;
  if (empty_) {
    empty_ = 0;
  } else if (head_ == tail_) {
    // The oldest row was just overwritten.
    head_ = next(head_);
  }
  // Room for the next row now, so capacity() already tells a first-n walk
  // when no more rows can be kept.
  if (count_ == slots_ && slots_ < capacity_) {
    unsigned wanted = slots_ > capacity_ / 2 ? capacity_ : slots_ * 2;
    if (!Grow(wanted)) {
      capacity_ = slots_;  // from here on the newest rows win
      if (g_log != nullptr) g_log->LogMessage(3, "pstRecords");
    }
  }
}

char* CircularBuffer::Get() {
  if (count_ == 0) return nullptr;
  char* row = rows_ + static_cast<std::size_t>(head_) * rowSize_;
  --count_;
  if (count_ > 0) {
    head_ = next(head_);
  } else {
    head_ = 0;
    tail_ = 0;
    empty_ = 1;
  }
  return row;
}
