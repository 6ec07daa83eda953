// The base of every statistics entry: one monitored object (a queue, a
// channel or one instance of a receiving channel) with its samples, oldest
// first. An entry belongs to exactly one statistics list.
#ifndef HISTORY_GOZSTATS_H
#define HISTORY_GOZSTATS_H

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>

#include "foundation/PZMemoryManager.h"
#include "history/GOZSTHSample.h"

class MonitoredResource;
struct GOZStatsSettings;

class GOZStats : public PZMemoryManager {
 public:
  // Name := the resource's latest sample's name, trailing blanks removed, at
  // most 48 characters; last sample time := now. `settings` belongs to the
  // owning list and must outlive the entry.
  GOZStats(MonitoredResource& resource, const GOZStatsSettings& settings);
  GOZStats(const GOZStats&) = delete;
  GOZStats& operator=(const GOZStats&) = delete;
  // Deletes the samples.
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
  std::size_t SampleCount() const { return samples_.size(); }
  GOZSTHSample* SampleAt(std::size_t i) const { return samples_[i].get(); }
  GOZSTHSample* NewestSample() const { return samples_.empty() ? nullptr : samples_.back().get(); }
  // Takes ownership of `sample` and appends it (the newest).
  void AppendSample(GOZSTHSample* sample);
  // Deletes the oldest sample; nothing when there is none.
  void RemoveOldestSample();

 protected:
  // Copies the name of a probe that is not made from a resource (tests and
  // lookups build entries by name).
  GOZStats(const char* name, const GOZStatsSettings& settings);
  // Replaces the name (trailing blanks removed, at most 48 characters).
  void SetName(const char* name);

  const GOZStatsSettings& settings_;  // the owning list's settings
  std::int32_t lastCycle_ = 0;        // manager cycle of the last data
  std::time_t lastSampleTime_;        // time of the newest sample, creation at first
  int firstSample_ = 1;               // 1 until the first sample was added
  int newSinceHistory_ = 0;           // a sample arrived since the last history read
  int superseded_ = 0;                // a stopped duplicate receiver instance

 private:
  char name_[49];                                    // the list's key
  std::deque<std::unique_ptr<GOZSTHSample>> samples_;  // owned, oldest first
};

#endif  // HISTORY_GOZSTATS_H
