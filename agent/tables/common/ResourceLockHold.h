// The monitored queue manager's resource lock, held by a table agent while
// it walks lists the collection thread maintains under the same lock:
// exclusive and waiting, released by the destructor so no early return can
// keep it. Every agent takes it through this one class.
#pragma once

#include <optional>

#include "foundation/PZLockGuard.h"

class ZBManagerResource;

class ResourceLockHold {
 public:
  // Takes the lock of `resource`; a null resource holds nothing.
  explicit ResourceLockHold(ZBManagerResource* resource);
  ResourceLockHold(const ResourceLockHold&) = delete;
  ResourceLockHold& operator=(const ResourceLockHold&) = delete;

 private:
  std::optional<PZLockGuard> guard_;  // empty for a null resource
};
