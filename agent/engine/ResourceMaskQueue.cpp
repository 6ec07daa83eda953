#include "engine/ResourceMaskQueue.h"

void ResourceMaskQueue::Collect(MonitoredResourceQueue& collection, ZBManagerResource& manager) {
  for (std::int32_t i = 0; i < entries(); ++i) at(i)->Collect(collection, manager);
}

void ResourceMaskQueue::TestSuperceded() {
  for (std::int32_t i = 0; i < entries(); ++i) at(i)->TestSuperceded3(*this);
}
