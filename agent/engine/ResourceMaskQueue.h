// An ordered collection of owned masks: a sorted vector in ascending order
// of the mask text, equal texts in insertion order, capacity 64 growing by
// 64 (cleared back to 64), as MonitoredResourceQueue.
#ifndef ENGINE_RESOURCEMASKQUEUE_H
#define ENGINE_RESOURCEMASKQUEUE_H

#include <cstdint>

#include "engine/ResourceMask.h"
#include "engine/SortedPointerVector.h"
#include "foundation/PZMemoryManager.h"

class MonitoredResourceQueue;
class ZBManagerResource;

class ResourceMaskQueue : public PZMemoryManager {
 public:
  static constexpr std::int32_t kGrowth = SortedPointerVector<ResourceMask>::kGrowth;

  ResourceMaskQueue() = default;
  ResourceMaskQueue(const ResourceMaskQueue&) = delete;
  ResourceMaskQueue& operator=(const ResourceMaskQueue&) = delete;
  // Releases every mask.
  ~ResourceMaskQueue() = default;

  std::int32_t entries() const { return items_.entries(); }
  std::int32_t capacity() const { return items_.capacity(); }
  // Mask `index`, 0 <= index < entries() (null otherwise); the collection
  // keeps ownership.
  ResourceMask* at(std::int32_t index) const { return items_.at(index); }
  ResourceMask* operator[](std::int32_t index) const { return at(index); }

  // Places `mask` after every mask of equal text and takes ownership. Null
  // is ignored.
  void insert(ResourceMask* mask) { items_.insert(mask); }
  // The first mask whose text equals `probe`'s, or null; its position, -1.
  ResourceMask* find(const ResourceMask& probe) const { return at(index(probe)); }
  std::int32_t index(const ResourceMask& probe) const { return items_.index(probe); }
  // Takes mask `index` out without releasing it; the caller owns it then.
  ResourceMask* removeAt(std::int32_t index) { return items_.removeAt(index); }
  // Releases every mask; count 0, capacity back to 64.
  void clearAndDestroy() { items_.clearAndDestroy(); }

  // True when another mask of the collection covers `mask` (see
  // ResourceMask::TestSuperceded1). The collection is sorted by text, so
  // the masks that could cover it are found by binary search: for each
  // position of its text, one that begins with the text so far and a '*'.
  // The cost grows with the text's length and the log of the count, so
  // marking thousands of masks does not cost their square.
  bool Covers(const ResourceMask& mask) const;

  // Collect of every mask, in order (see ResourceMask::Collect).
  void Collect(MonitoredResourceQueue& collection, ZBManagerResource& manager);
  // TestSuperceded3 of every mask, in order.
  void TestSuperceded();

 private:
  SortedPointerVector<ResourceMask> items_;  // owned, sorted by text
};

#endif  // ENGINE_RESOURCEMASKQUEUE_H
