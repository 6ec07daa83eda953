// The sorted vector of owned pointers behind MonitoredResourceQueue and
// ResourceMaskQueue. Elements are kept in ascending order of T::operator<;
// equal elements stay in insertion order. The probe of a search is the left
// operand of every comparison, the element is the left operand while
// stepping (the resources' comparisons are not symmetric: a resource with a
// subtype weighs it, one without does not).
//
// Capacity starts at 64 slots and grows by 64 when an insertion finds it
// full; clearing returns a larger capacity to 64.
#ifndef ENGINE_SORTEDPOINTERVECTOR_H
#define ENGINE_SORTEDPOINTERVECTOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T>
class SortedPointerVector {
 public:
  static constexpr std::int32_t kGrowth = 64;

  SortedPointerVector() : capacity_(kGrowth) { items_.reserve(kGrowth); }
  SortedPointerVector(const SortedPointerVector&) = delete;
  SortedPointerVector& operator=(const SortedPointerVector&) = delete;
  ~SortedPointerVector() { clearAndDestroy(); }

  std::int32_t entries() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t capacity() const { return capacity_; }
  // Null outside 0..entries()-1, so a caller's slip never reads past the end.
  T* at(std::int32_t index) const {
    return index < 0 || index >= entries() ? nullptr : items_[static_cast<std::size_t>(index)];
  }

  // Position of the first element equal to `probe`, or -1.
  std::int32_t index(const T& probe) const {
    std::int32_t p = 0;
    if (!Search(probe, &p)) return -1;
    while (p > 0 && *at(p - 1) == probe) --p;
    return p;
  }

  // Places `element` after every equal one and takes ownership.
  void insert(T* element) {
    if (element == nullptr) return;
    std::int32_t p = 0;
    if (Search(*element, &p)) {
      while (p < entries() && *at(p) == *element) ++p;
    } else {
      while (p < entries() && *at(p) < *element) ++p;
    }
    if (entries() == capacity_) {
      capacity_ += kGrowth;
      items_.reserve(static_cast<std::size_t>(capacity_));
    }
    items_.insert(items_.begin() + p, element);
  }

  // Takes element `index` out without deleting it; null when out of range.
  T* removeAt(std::int32_t index) {
    T* element = at(index);
    if (element != nullptr) items_.erase(items_.begin() + index);
    return element;
  }

  void clearAndDestroy() {
    for (T* element : items_) delete element;
    items_.clear();
    if (capacity_ > kGrowth) {
      std::vector<T*>().swap(items_);
      items_.reserve(kGrowth);
      capacity_ = kGrowth;
    }
  }

 private:
  // Binary search: *position is where the search ended; true when the
  // element there equals the probe. An empty vector finds nothing at 0.
  bool Search(const T& probe, std::int32_t* position) const {
    std::int32_t low = 0;
    std::int32_t high = entries() - 1;
    while (low < high) {
      std::int32_t mid = (low + high) / 2;
      const T& element = *at(mid);
      if (probe == element) {
        *position = mid;
        return true;
      }
      if (probe < element) {
        high = mid == 0 ? 0 : mid - 1;
      } else {
        low = mid + 1;
      }
    }
    *position = low;
    return low < entries() && probe == *at(low);
  }

  std::vector<T*> items_;   // owned, sorted
  std::int32_t capacity_;   // slots reserved, a multiple of 64
};

#endif  // ENGINE_SORTEDPOINTERVECTOR_H
