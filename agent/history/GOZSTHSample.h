// The base of every statistics sample: when it was taken and whether the
// framework's history collection has taken it. Samples have identity only
// and belong to exactly one statistics entry.
#ifndef HISTORY_GOZSTHSAMPLE_H
#define HISTORY_GOZSTHSAMPLE_H

#include <cstdint>
#include <ctime>

#include "foundation/PZMemoryManager.h"

struct GOZStatsSettings;

class GOZSTHSample : public PZMemoryManager {
 public:
  // Sample time := settings' now; taken by history := 0 with HISTORY YES,
  // 1 with HISTORY NO (without history collection every sample counts as
  // taken).
  explicit GOZSTHSample(const GOZStatsSettings& settings);
  GOZSTHSample(const GOZSTHSample&) = delete;
  GOZSTHSample& operator=(const GOZSTHSample&) = delete;
  virtual ~GOZSTHSample();

  int TakenByHistory() const { return takenByHistory_; }
  void SetTakenByHistory() { takenByHistory_ = 1; }
  std::time_t SampleTime() const { return sampleTime_; }
  // The clock was set back behind the sample: it counts as taken at `now`.
  void NotAfter(std::time_t now) {
    if (sampleTime_ > now) sampleTime_ = now;
  }

 private:
  int takenByHistory_;      // 1 once the history collection took the sample
  std::time_t sampleTime_;  // creation, whole seconds
};

#endif  // HISTORY_GOZSTHSAMPLE_H
