#include "engine/MonitoredResourceQueue.h"

#include <algorithm>
#include <cstring>

MonitoredResource* MonitoredResourceQueue::find(const MonitoredResource& probe) const {
  return at(index(probe));
}

MonitoredResource* MonitoredResourceQueue::Find(const char* name, std::int32_t length, std::int32_t subtype) const {
  if (name == nullptr) return nullptr;
  // Every key that can match starts with the name's first `length` bytes (or
  // the whole name), and the elements are in strcmp order of their keys, so
  // the candidates are one run that starts where that prefix would sort.
  const std::size_t nameLength = std::strlen(name);
  const std::size_t prefix =
      length > 0 ? std::min(nameLength, static_cast<std::size_t>(length)) : nameLength;
  std::int32_t low = 0, high = entries();
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (std::strncmp(at(middle)->Name(), name, prefix) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  for (std::int32_t i = low; i < entries(); ++i) {
    MonitoredResource* element = at(i);
    const char* key = element->Name();
    if (std::strncmp(key, name, prefix) != 0) break;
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
