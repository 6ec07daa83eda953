// The message-statistics samples kept for one queue manager's history
// collection, oldest first, until the history request takes them. The
// history holds at most kMaxSamples: when the request stops taking them the
// oldest go first, so an abandoned history cannot grow without end.
// Not locked itself: the collector's lock guards it.
#ifndef HISTORY_VYD_MESSAGESTATISTICSHISTORY_H
#define HISTORY_VYD_MESSAGESTATISTICSHISTORY_H

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "foundation/PZMemoryManager.h"
#include "history/VYD_MessageStatisticsSample.h"

class MessageStatisticsAgent;

class VYD_MessageStatisticsHistory : public PZMemoryManager {
 public:
  static constexpr int kClassId = 0x7FEB;
  static constexpr std::size_t kMaxSamples = 10000;

  VYD_MessageStatisticsHistory(const std::string& qmgr, int interval) : qmgr_(qmgr), interval_(interval) {}
  VYD_MessageStatisticsHistory(const VYD_MessageStatisticsHistory&) = delete;
  VYD_MessageStatisticsHistory& operator=(const VYD_MessageStatisticsHistory&) = delete;

  void setInterval(int interval) { interval_ = interval; }
  int Interval() const { return interval_; }
  const std::string& QueueManager() const { return qmgr_; }
  std::size_t Size() const { return samples_.size(); }
  // How many samples were dropped to keep the bound.
  std::size_t Dropped() const { return dropped_; }

  // Takes `sample` (null is ignored); the oldest goes when the history is full.
  void addSample(VYD_MessageStatisticsSample* sample);
  // Every kept sample of `queue` (every sample for null or empty), oldest
  // first, to the agent; the samples stay.
  void reportHistory(const char* queue, MessageStatisticsAgent* agent) const;
  // Every kept sample to the agent, oldest first, each removed.
  void returnHistory(MessageStatisticsAgent* agent);

  bool isEqual(const VYD_MessageStatisticsHistory& other) const { return qmgr_ == other.qmgr_; }

 private:
  struct Release {
    void operator()(VYD_MessageStatisticsSample* s) const { delete s; }
  };
  std::string qmgr_;
  int interval_;
  std::deque<std::unique_ptr<VYD_MessageStatisticsSample, Release>> samples_;
  std::size_t dropped_ = 0;
};

#endif  // HISTORY_VYD_MESSAGESTATISTICSHISTORY_H
