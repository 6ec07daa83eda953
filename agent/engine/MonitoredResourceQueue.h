// An ordered collection of owned monitored resources: a sorted vector kept
// in ascending order of MonitoredResource::operator<, with elements that
// compare equal kept in insertion order. Lookups by key use binary search;
// Find searches the run of keys that share the looked-for prefix, for prefix and
// subtype lookups.
//
// Capacity starts at 64 and grows by 64 whenever an insertion finds it full;
// clearing returns a larger capacity to 64. No lock of its own (see
// MonitoredResource.h).
#ifndef ENGINE_MONITOREDRESOURCEQUEUE_H
#define ENGINE_MONITOREDRESOURCEQUEUE_H

#include <cstdint>

#include "engine/MonitoredResource.h"
#include "engine/SortedPointerVector.h"
#include "foundation/PZMemoryManager.h"

class MonitoredResourceQueue : public PZMemoryManager {
 public:
  static constexpr std::int32_t kGrowth = SortedPointerVector<MonitoredResource>::kGrowth;

  MonitoredResourceQueue() = default;
  MonitoredResourceQueue(const MonitoredResourceQueue&) = delete;
  MonitoredResourceQueue& operator=(const MonitoredResourceQueue&) = delete;
  // Deletes every element.
  ~MonitoredResourceQueue() = default;

  // Number of elements.
  std::int32_t entries() const { return items_.entries(); }
  // Slots available before the next growth.
  std::int32_t capacity() const { return items_.capacity(); }
  // Element `index`, 0 <= index < entries() (null otherwise); the
  // collection keeps ownership.
  MonitoredResource* at(std::int32_t index) const { return items_.at(index); }
  MonitoredResource* operator[](std::int32_t index) const { return at(index); }

  // Places `resource` by the ordering rule (after every equal element) and
  // takes ownership. Null is ignored.
  void insert(MonitoredResource* resource) { items_.insert(resource); }
  // The first element equal to `probe` (probe as left operand of the
  // search), or null. The probe is only compared, never kept.
  MonitoredResource* find(const MonitoredResource& probe) const;
  // Position of find's result, or -1.
  std::int32_t index(const MonitoredResource& probe) const { return items_.index(probe); }
  // Takes element `index` out without deleting it and returns it; the
  // caller owns it then. Null when the index is out of range.
  MonitoredResource* removeAt(std::int32_t index) { return items_.removeAt(index); }
  // Deletes every element; count 0, capacity back to 64.
  void clearAndDestroy() { items_.clearAndDestroy(); }

  // The first element, in order, whose key matches `name` and whose SubType
  // is `subtype` (any when 0). With length non-zero and a key at least that
  // long, the first `length` bytes are compared; otherwise the whole key must
  // equal `name` (a terminated text). Null when none qualifies.
  MonitoredResource* Find(const char* name, std::int32_t length, std::int32_t subtype) const;

 private:
  SortedPointerVector<MonitoredResource> items_;  // owned, sorted
};

#endif  // ENGINE_MONITOREDRESOURCEQUEUE_H
