// The base of every statistics entry: one monitored object (a queue, a
// channel or one instance of a receiving channel) with its samples, oldest
// first. An entry belongs to exactly one statistics list.
#ifndef HISTORY_GOZSTATS_H
#define HISTORY_GOZSTATS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "foundation/PZMemoryManager.h"
#include "history/GOZSTHSample.h"

class MonitoredResource;
struct GOZStatsSettings;

// Asks the processor for every cache line of the `bytes` from `start`, to be
// read, or written with `forWrite`. A hint only, so any address will do: a
// pass asks for what it reaches next while it works on the present entry.
inline void GOZPrefetchLines(const void* start, std::size_t bytes, bool forWrite = false) {
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  for (std::uintptr_t line = first & ~std::uintptr_t{63}; line < first + bytes; line += 64) {
    if (forWrite)
      __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
    else
      __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}

// How much of a reply's data (`dataLength` bytes) a pass reads, and so asks
// the cache for: a reply is some hundreds of bytes; of a larger one, its
// start.
inline std::size_t GOZReplyBytesRead(std::int32_t dataLength) {
  return std::min<std::size_t>(1024, static_cast<std::size_t>(std::max(dataLength, 0)));
}

class GOZStats : public PZMemoryManager {
 public:
  // Name := the resource's latest sample's name, trailing blanks removed, at
  // most 48 characters; last sample time := now. `settings` belongs to the
  // owning list and must outlive the entry.
  GOZStats(MonitoredResource& resource, const GOZStatsSettings& settings);
  GOZStats(const GOZStats&) = delete;
  GOZStats& operator=(const GOZStats&) = delete;
  // Deletes the samples and the spare.
  virtual ~GOZStats();

  // Names equal (byte comparison up to the terminator).
  virtual bool operator==(const GOZStats& other) const;
  // This name sorts before the other's (byte comparison).
  virtual bool operator<(const GOZStats& other) const;
  // Records that the object stopped; nothing in the base and for queues.
  virtual void SetStopped();
  // True for an entry that has no samples of its own (an alias queue).
  virtual bool IsVirtualResource() const;

  const char* Name() const { return name_; }
  std::int32_t LastCycle() const { return lastCycle_; }
  void SetLastCycle(std::int32_t cycle) { lastCycle_ = cycle; }
  std::time_t LastSampleTime() const { return lastSampleTime_; }
  int NewSinceHistory() const { return newSinceHistory_; }
  void ClearNewSinceHistory() { newSinceHistory_ = 0; }
  int Superseded() const { return superseded_; }
  void SetSuperseded() { superseded_ = 1; }

  // Samples, oldest first.
  std::size_t SampleCount() const { return count_; }
  GOZSTHSample* SampleAt(std::size_t i) const { return ring_[Slot(i)].get(); }
  GOZSTHSample* NewestSample() const { return count_ == 0 ? nullptr : ring_[Slot(count_ - 1)].get(); }
  // Takes ownership of `sample` and appends it (the newest).
  void AppendSample(GOZSTHSample* sample);
  // Drops the oldest sample; nothing when there is none. The entry keeps the
  // last one dropped as its spare, for NewSample to build the next sample in.
  void RemoveOldestSample();

  // The clock was set back behind stamps of this entry: they count as taken
  // at `now`. So what history has not taken yet is not judged ancient, and
  // ages again from the set-back on, instead of staying (with a sample more
  // every pass) until the clock has caught up hours or days later.
  void ClockSetBack(std::time_t now);

  // Prefetch hints for a pass, which walks the entries in order and so can
  // ask a few entries ahead; each reads only the entry itself, which must
  // have been asked for an iteration before (GOZStatsQueue::PrefetchEntry).
  // The ring slots the next append and the next drop touch, and the spare
  // the next sample is built in (its first `sampleBytes`).
  void PrefetchSlots(std::size_t sampleBytes) const;
  // The oldest sample, once its slot was asked for by PrefetchSlots.
  void PrefetchOldest() const;

 protected:
  // Copies the name of a probe that is not made from a resource (tests and
  // lookups build entries by name).
  GOZStats(const char* name, const GOZStatsSettings& settings);
  // Replaces the name (trailing blanks removed, at most 48 characters).
  void SetName(const char* name);

  // A new sample of type S made from `args`, built in the spare when there
  // is one (the caller owns it either way; nil when memory ran out). A pass
  // drops one sample and adds one per entry: reusing the block spares the
  // allocator a free and a malloc on memory that is cold by then. Only for
  // an entry whose samples are all of type S, as each kind's are.
  template <class S, class... Args>
  S* NewSample(Args&&... args) {
    if (spare_ == nullptr) return new S(std::forward<Args>(args)...);
    S* block = static_cast<S*>(spare_.release());
    block->S::~S();
    return ::new (static_cast<void*>(block)) S(std::forward<Args>(args)...);
  }

  const GOZStatsSettings& settings_;  // the owning list's settings
  std::int32_t lastCycle_ = 0;        // manager cycle of the last data
  std::time_t lastSampleTime_;        // time of the newest sample, creation at first
  int firstSample_ = 1;               // 1 until the first sample was added
  int newSinceHistory_ = 0;           // a sample arrived since the last history read
  int superseded_ = 0;                // a stopped duplicate receiver instance

 private:
  // Ring position of the i-th oldest sample.
  std::size_t Slot(std::size_t i) const { return (head_ + i) & (ring_.size() - 1); }

  char name_[49];  // the list's key
  // Owned samples in a ring whose size is 0 or a power of two: the i-th
  // oldest at Slot(i). A full ring doubles; in the steady state, one sample
  // in and one out per pass, it never reallocates.
  std::vector<std::unique_ptr<GOZSTHSample>> ring_;
  std::size_t head_ = 0;   // slot of the oldest sample
  std::size_t count_ = 0;  // samples held
  std::unique_ptr<GOZSTHSample> spare_;  // the last sample dropped, or nil
};

#endif  // HISTORY_GOZSTATS_H
