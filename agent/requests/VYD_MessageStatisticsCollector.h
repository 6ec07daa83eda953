// The process-wide message-statistics collector: browses one queue through
// message manipulation (start, next, end browse), counts its messages as a
// whole or per group (correlation id, putting application, message group)
// and hands every sample to the table agent. For the framework's history
// collection it keeps the samples of situation evaluations per queue
// manager until the history request takes them.
//
// Made once by start-up and deleted at shutdown; called on framework
// threads. The lock guards the history switch, its interval and the
// histories; a browse never runs under it.
#ifndef REQUESTS_VYD_MESSAGESTATISTICSCOLLECTOR_H
#define REQUESTS_VYD_MESSAGESTATISTICSCOLLECTOR_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/PZLock.h"
#include "foundation/PZMemoryManager.h"
#include "history/VYD_MessageStatisticsHistory.h"
#include "history/VYD_MessageStatisticsSample.h"

class MessageStatisticsAgent;
class VYD_Originnode_Data;

class VYD_MessageStatisticsCollector : public PZMemoryManager {
 public:
  // Most groups one grouped browse keeps a sample of. Any application sets
  // the correlation id, group id or its own name, so a deep queue may hold
  // as many groups as messages: past this many, every message of a group
  // not yet seen counts in one further sample, whose group identifier is
  // kFurtherGroups, and the samples' totals stay the queue's.
  static constexpr std::size_t kMaxGroups = 31535;
  // Longer than any group key (at most 28 bytes), so no group of messages
  // can be mistaken for it.
  static constexpr const char* kFurtherGroups = "*FURTHER GROUPS, TOO MANY TO LIST ONE BY ONE*";

  VYD_MessageStatisticsCollector() = default;
  ~VYD_MessageStatisticsCollector();
  VYD_MessageStatisticsCollector(const VYD_MessageStatisticsCollector&) = delete;
  VYD_MessageStatisticsCollector& operator=(const VYD_MessageStatisticsCollector&) = delete;

  // Browses `queue` once under `userId`'s message access and reports the
  // samples (one for the whole queue, or one per group up to kMaxGroups, or
  // up to the agent's GroupRoom when that is smaller, and then one for the
  // rest, reported last; one empty sample when a grouped browse counted
  // nothing) to `agent`. With
  // `recordInHistory` (situation evaluations) the samples are also kept in
  // the queue manager's history when history collection is on. A failed
  // browse reports nothing.
  void collectStatistics(const char* qmgr, const char* queue, const char* userId, int mechanism, int latency,
                         int recordInHistory, VYD_Originnode_Data* origin, MessageStatisticsAgent* agent);
  // The kept samples of `qmgr` for `queue` (all queues for null or empty),
  // left in place.
  void ReportHistory(const char* qmgr, const char* queue, MessageStatisticsAgent* agent);
  // Every kept sample of `qmgr`, each removed.
  void returnHistory(const char* qmgr, MessageStatisticsAgent* agent);
  // History keeping on (with a name: that history is made or given the
  // interval) and off (that history is deleted with its samples).
  void setHistoryOn(const char* qmgr, int interval);
  void setHistoryOff(const char* qmgr);

  // Tests and diagnosis.
  int HistorySwitch();
  int HistoryInterval();
  // Samples kept for `qmgr`; -1 when it has no history.
  long HistorySize(const char* qmgr);

 private:
  struct Release {
    void operator()(VYD_MessageStatisticsHistory* h) const { delete h; }
  };
  // Caller holds lock_.
  VYD_MessageStatisticsHistory* Find(const std::string& qmgr) const;

  PZLock lock_;
  int historySwitch_ = 0;
  int historyInterval_ = 0;
  std::vector<std::unique_ptr<VYD_MessageStatisticsHistory, Release>> histories_;
};

// The process-wide collector; null until start-up made it.
extern VYD_MessageStatisticsCollector* g_messageStatistics;

#endif  // REQUESTS_VYD_MESSAGESTATISTICSCOLLECTOR_H
