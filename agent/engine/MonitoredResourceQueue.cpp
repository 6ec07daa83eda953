#include "engine/MonitoredResourceQueue.h"

#include <cstring>

MonitoredResource* MonitoredResourceQueue::find(const MonitoredResource& probe) const {
  return at(index(probe));
}

MonitoredResource* MonitoredResourceQueue::Find(const char* name, std::int32_t length, std::int32_t subtype) const {
  if (name == nullptr) return nullptr;
  for (std::int32_t i = 0; i < entries(); ++i) {
    MonitoredResource* element = at(i);
    const char* key = element->Name();
    bool keyMatches;
    if (length > 0 && std::strlen(key) >= static_cast<std::size_t>(length)) {
      keyMatches = std::strncmp(key, name, static_cast<std::size_t>(length)) == 0;
    } else {
      keyMatches = std::strcmp(key, name) == 0;
    }
    if (keyMatches && (subtype == 0 || element->SubType() == subtype)) return element;
  }
  return nullptr;
}
