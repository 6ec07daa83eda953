// The process-wide message-statistics collector: message counts per queue
// as the message-manipulation requests and the collection passes report
// them. Made once by start-up and never deleted. Thread-safe.
#ifndef HISTORY_VYD_MESSAGESTATISTICSCOLLECTOR_H
#define HISTORY_VYD_MESSAGESTATISTICSCOLLECTOR_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "foundation/PZMemoryManager.h"

class VYD_MessageStatisticsCollector : public PZMemoryManager {
 public:
  struct Counts {
    std::int64_t put = 0;
    std::int64_t got = 0;
    std::int64_t browsed = 0;
  };

  VYD_MessageStatisticsCollector() = default;
  VYD_MessageStatisticsCollector(const VYD_MessageStatisticsCollector&) = delete;
  VYD_MessageStatisticsCollector& operator=(const VYD_MessageStatisticsCollector&) = delete;

  // Adds to the counts of `queue` (trailing blanks are not part of a name).
  void Record(const char* queue, std::int64_t put, std::int64_t got, std::int64_t browsed);
  // The counts of `queue` so far (zero when never recorded).
  Counts Get(const char* queue) const;
  // Drops every count.
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Counts> counts_;  // by trimmed queue name
};

// The process-wide collector; null until start-up made it.
extern VYD_MessageStatisticsCollector* g_messageStatistics;

#endif  // HISTORY_VYD_MESSAGESTATISTICSCOLLECTOR_H
