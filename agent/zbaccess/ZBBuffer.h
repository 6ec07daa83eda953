// A growable block of bytes from the counted memory manager: the data part of
// every message the agent gets or puts.
#ifndef ZBACCESS_ZBBUFFER_H
#define ZBACCESS_ZBBUFFER_H

#include <cstdint>

#include "foundation/PZMemoryManager.h"

class ZBBuffer : public PZMemoryManager {
 public:
  // A block of `capacity` bytes, or none for 0. When no block can be had the
  // buffer stays empty and the handler's out-of-memory stop runs.
  explicit ZBBuffer(std::int32_t capacity = 0);
  ~ZBBuffer();
  ZBBuffer(const ZBBuffer&) = delete;
  ZBBuffer& operator=(const ZBBuffer&) = delete;

  // Takes a block of `size` bytes (none for 0 or less); null when none was
  // given. Does not touch this buffer.
  static unsigned char* Alloc(std::int32_t size);

  // Releases the block and takes a fresh one of `capacity` bytes (none for
  // 0); the contents are lost. Gives the new block (null when none).
  unsigned char* ReAllocate1(std::int32_t capacity);
  // Takes a new block, keeps the first `keep` bytes of the old one (at most
  // the smaller capacity), releases the old block. When no new block can be
  // had the old one stays and null is returned. A growing buffer may be given
  // a block larger than asked; the capacity is still `capacity`, and a later
  // growth within the block only raises the capacity.
  unsigned char* ReAllocate2(std::int32_t capacity, std::int32_t keep);
  // Moves this block and its capacity into `other`, whose own block is
  // released first; this buffer is left with none.
  void ReAssignBuffer(ZBBuffer& other);

  unsigned char* Data() { return data_; }
  const unsigned char* Data() const { return data_; }
  std::int32_t Capacity() const { return capacity_; }

 private:
  void Release();

  unsigned char* data_ = nullptr;  // owned, counted with size_ as its size
  std::int32_t capacity_ = 0;      // bytes of data_ in use, 0 when there is none
  std::size_t size_ = 0;           // size of the block, >= capacity_
};

#endif  // ZBACCESS_ZBBUFFER_H
