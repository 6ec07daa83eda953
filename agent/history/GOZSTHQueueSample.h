// One queue statistics sample: the sample base and one VYD_QueueStats row.
#ifndef HISTORY_GOZSTHQUEUESAMPLE_H
#define HISTORY_GOZSTHQUEUESAMPLE_H

#include "history/GOZSTHSample.h"
#include "history/VYD_QueueStats.h"

class QueueResource;

class GOZSTHQueueSample : public GOZSTHSample {
 public:
  // Fills the row from the queue's latest inquiry reply and its accumulated
  // reset-statistics counters, then resets those counters, so each sample
  // carries what was counted since the previous one.
  GOZSTHQueueSample(const GOZStatsSettings& settings, QueueResource& queue);
  ~GOZSTHQueueSample() override;

  VYD_QueueStats& Row() { return row_; }
  const VYD_QueueStats& Row() const { return row_; }

 private:
  VYD_QueueStats row_;
};

#endif  // HISTORY_GOZSTHQUEUESAMPLE_H
