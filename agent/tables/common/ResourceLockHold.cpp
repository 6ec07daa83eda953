/*
 * Emplaces the guard only for a real resource, so destruction releases nothing otherwise.
 */
#include "tables/common/ResourceLockHold.h"

#include "engine/ZBManagerResource.h"

ResourceLockHold::ResourceLockHold(ZBManagerResource* resource) {
  if (resource != nullptr) guard_.emplace(resource->ResourceLock());
}
