/*
 * Keeps one entry's name and its samples in a growing ring. Entries compare by name, new samples
 * go in behind the newest, and removal moves the oldest into the spare. The first append creates
 * the ring; positions become slots by masking, so its size must stay a power of two.
 */
#include "history/GOZStats.h"

#include <cstdio>
#include <cstring>

#include "engine/MonitoredResource.h"
#include "history/GOZStatsSettings.h"

GOZStats::GOZStats(MonitoredResource& resource, const GOZStatsSettings& settings)
    : settings_(settings), lastSampleTime_(settings.Now()), name_{} {
  resource.CurrentSample().ResourceName(name_, sizeof name_);
}

GOZStats::GOZStats(const char* name, const GOZStatsSettings& settings)
    : settings_(settings), lastSampleTime_(settings.Now()), name_{} {
  SetName(name);
}

// Cuts to the field's size before trimming, so blanks left at the end by the cut go too; a null or
// all-blank name becomes empty.
void GOZStats::SetName(const char* name) {
  std::snprintf(name_, sizeof name_, "%s", name != nullptr ? name : "");
  std::size_t n = std::strlen(name_);
  while (n > 0 && name_[n - 1] == ' ') name_[--n] = '\0';
}

GOZStats::~GOZStats() = default;

bool GOZStats::operator==(const GOZStats& other) const { return std::strcmp(name_, other.name_) == 0; }

bool GOZStats::operator<(const GOZStats& other) const { return std::strcmp(name_, other.name_) < 0; }

void GOZStats::SetStopped() {}

bool GOZStats::IsVirtualResource() const { return false; }

void GOZStats::AppendSample(GOZSTHSample* sample) {
  if (sample == nullptr) return;
  if (count_ == ring_.size()) {
    // Unroll into a ring twice the size, oldest at slot 0.
    std::vector<std::unique_ptr<GOZSTHSample>> grown(ring_.empty() ? 8 : 2 * ring_.size());
    // Slot masks with the old size, so the swap must wait for the end of the loop: with 8 slots
    // and head 3, i = 6 moves slot 1 to slot 6.
    for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(ring_[Slot(i)]);
    ring_.swap(grown);
    head_ = 0;
  }
  ring_[Slot(count_)].reset(sample);
  ++count_;
}

void GOZStats::RemoveOldestSample() {
  if (count_ == 0) return;
  // Deletes the spare held before and leaves the slot empty; with 8 slots, head 7 then wraps to 0.
  spare_ = std::move(ring_[head_]);
  head_ = Slot(1);
  --count_;
}

void GOZStats::ClockSetBack(std::time_t now) {
  if (lastSampleTime_ > now) lastSampleTime_ = now;
  for (std::size_t i = 0; i < count_; ++i) ring_[Slot(i)]->NotAfter(now);
}

void GOZStats::PrefetchSlots(std::size_t sampleBytes) const {
  if (spare_ != nullptr) GOZPrefetchLines(spare_.get(), sampleBytes, true);
  if (ring_.empty()) return;
  __builtin_prefetch(&ring_[Slot(count_)], 1);
  __builtin_prefetch(&ring_[head_]);
}

void GOZStats::PrefetchOldest() const {
  if (count_ > 0) __builtin_prefetch(ring_[head_].get());
}
