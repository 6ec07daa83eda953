// The iterator of the cached lists' first/next walks: how many elements of
// the underlying list it has stepped over. Each cached list derives its own
// iterator with a Next that returns the element at the position and
// advances, or nil at the end; the list's length is read afresh every call.
#ifndef REQUESTS_DATAITERATOR_H
#define REQUESTS_DATAITERATOR_H

#include <cstdint>

#include "foundation/PZMemoryManager.h"

class DataIterator : public PZMemoryManager {
 public:
  DataIterator() = default;
  virtual ~DataIterator() = default;

  std::uint32_t Position() const { return position_; }

 protected:
  // Returns the current position and advances when it is below `count`;
  // returns -1 (and stays) otherwise.
  std::int64_t Step(std::uint32_t count) {
    if (position_ >= count) return -1;
    return position_++;
  }

 private:
  std::uint32_t position_ = 0;  // elements already stepped over
};

#endif  // REQUESTS_DATAITERATOR_H
