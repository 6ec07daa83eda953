#include "engine/ResourceMaskQueue.h"

#include <cstring>
#include <string>

void ResourceMaskQueue::Collect(MonitoredResourceQueue& collection, ZBManagerResource& manager) {
  for (std::int32_t i = 0; i < entries(); ++i) at(i)->Collect(collection, manager);
}

void ResourceMaskQueue::TestSuperceded() {
  for (std::int32_t i = 0; i < entries(); ++i) at(i)->TestSuperceded3(*this);
}

bool ResourceMaskQueue::Covers(const ResourceMask& mask) const {
  const char* text = mask.MaskName();
  const std::int32_t n = entries();
  std::string prefix;
  for (std::size_t j = 0;; ++j) {
    // Another text covers this one when it first differs at j with a '*';
    // where this text itself has a '*' the two cannot differ.
    if (text[j] != '*') {
      prefix.assign(text, j);
      prefix.push_back('*');
      std::int32_t low = 0, high = n;
      while (low < high) {
        const std::int32_t mid = low + (high - low) / 2;
        if (std::strcmp(at(mid)->MaskName(), prefix.c_str()) < 0)
          low = mid + 1;
        else
          high = mid;
      }
      if (low < n && std::strncmp(at(low)->MaskName(), prefix.c_str(), prefix.size()) == 0) return true;
    }
    if (text[j] == '\0') return false;
  }
}
