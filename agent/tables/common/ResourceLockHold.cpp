#include "tables/common/ResourceLockHold.h"

#include "engine/ZBManagerResource.h"
#include "foundation/PZLock.h"

ResourceLockHold::ResourceLockHold(ZBManagerResource* resource) : resource_(resource) {
  if (resource_ != nullptr) resource_->ResourceLock().get(1, 0);
}

ResourceLockHold::~ResourceLockHold() {
  if (resource_ != nullptr) resource_->ResourceLock().release(1);
}
