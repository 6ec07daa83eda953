#include "tables/common/CircularBuffer.h"

#include <cstring>

#include "foundation/Log.h"

CircularBuffer::CircularBuffer(unsigned capacity, unsigned rowSize)
    : rows_(nullptr),
      capacity_(capacity),
      count_(0),
      valid_(0),
      head_(0),
      tail_(0),
      empty_(1),
      rowSize_(rowSize),
      blockSize_(static_cast<std::size_t>(capacity) * rowSize) {
  if (capacity_ > 0 && rowSize_ > 0) rows_ = static_cast<char*>(PZMemoryManager::operator new(blockSize_));
  if (rows_ == nullptr) {
    blockSize_ = 0;
    if (g_log != nullptr) g_log->LogMessage(3, "pstRecords");
    return;
  }
  valid_ = 1;
}

CircularBuffer::~CircularBuffer() {
  if (rows_ != nullptr) PZMemoryManager::operator delete(rows_, blockSize_);
}

void CircularBuffer::Put(const char* row) {
  if (valid_ == 0 || row == nullptr) return;
  if (!empty_) tail_ = next(tail_);
  std::memcpy(rows_ + static_cast<std::size_t>(tail_) * rowSize_, row, rowSize_);
  if (count_ < capacity_) ++count_;
  if (empty_) {
    empty_ = 0;
  } else if (head_ == tail_) {
    // The oldest row was just overwritten.
    head_ = next(head_);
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
