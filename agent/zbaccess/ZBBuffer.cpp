/*
 * Keeps one block with two lengths: capacity_ is what the caller asked for, size_ what the block
 * really holds, so a later growth may need no copy. ReAllocate1 frees the old block before taking
 * a new one, ReAllocate2 takes the new one first and copies, and ReAssignBuffer hands the block
 * over uncopied. Release clears all three fields, so they are set after it.
 */
#include "zbaccess/ZBBuffer.h"

#include <algorithm>
#include <cstring>

#include "foundation/TolvaExceptionHandler.h"

ZBBuffer::ZBBuffer(std::int32_t capacity) { ReAllocate1(capacity); }

ZBBuffer::~ZBBuffer() { Release(); }

unsigned char* ZBBuffer::Alloc(std::int32_t size) {
  if (size <= 0) return nullptr;
  auto* block = static_cast<unsigned char*>(PZMemoryManager::operator new(static_cast<std::size_t>(size)));
  if (block == nullptr) TolvaExceptionHandler::Get()->TerminateOnNoMemory("ZBBuffer::Alloc");
  return block;
}

void ZBBuffer::Release() {
  // Passes size_, not capacity_: a grown block can be larger than its capacity.
  if (data_ != nullptr) PZMemoryManager::operator delete(data_, size_);
  data_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

unsigned char* ZBBuffer::ReAllocate1(std::int32_t capacity) {
  Release();
  data_ = Alloc(capacity);
  if (data_ != nullptr) {
    capacity_ = capacity;
    size_ = static_cast<std::size_t>(capacity);
  }
  return data_;
}

unsigned char* ZBBuffer::ReAllocate2(std::int32_t capacity, std::int32_t keep) {
  // Growing within the block: the kept bytes are where they are.
  if (data_ != nullptr && capacity >= capacity_ && static_cast<std::size_t>(capacity) <= size_) {
    capacity_ = capacity;
    return data_;
  }
  if (capacity <= 0) return nullptr;
  std::size_t granted = static_cast<std::size_t>(capacity);
  unsigned char* block;
  if (capacity > capacity_) {
    block = static_cast<unsigned char*>(PZMemoryManager::AllocateGrowing(granted, &granted));
    if (block == nullptr) TolvaExceptionHandler::Get()->TerminateOnNoMemory("ZBBuffer::Alloc");
  } else {
    block = Alloc(capacity);
  }
  if (block == nullptr) return nullptr;
  // With keep 50, old capacity 100 and new capacity 20, 20 bytes are copied. Without an old block
  // capacity_ is 0, so null is never read.
  std::int32_t n = std::max<std::int32_t>(0, std::min({keep, capacity, capacity_}));
  if (n > 0) std::memcpy(block, data_, static_cast<std::size_t>(n));
  Release();
  data_ = block;
  capacity_ = capacity;
  size_ = granted;
  return data_;
}

void ZBBuffer::ReAssignBuffer(ZBBuffer& other) {
  if (&other == this) return;
  other.Release();
  other.data_ = data_;
  other.capacity_ = capacity_;
  other.size_ = size_;
  data_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}
