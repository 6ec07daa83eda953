// The message statistics of one queue, or of one group of its messages, as
// one browse of the queue found them: counts, ages (hundredths of a second),
// counts by priority and the largest message.
#ifndef HISTORY_VYD_MESSAGESTATISTICSSAMPLE_H
#define HISTORY_VYD_MESSAGESTATISTICSSAMPLE_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/PZMemoryManager.h"

class VYD_MessageStatisticsSample : public PZMemoryManager {
 public:
  static constexpr int kClassId = 0x7FEA;
  static constexpr const char* kClassName = "VYD_MessageStatisticsSample";
  // Grouping mechanisms.
  enum Grouping : int { kWholeQueue = 0, kByCorrelId = 1, kByPutApplName = 2, kByGroupId = 3 };

  VYD_MessageStatisticsSample() = default;
  // `groupId` may hold any bytes; its trailing blanks are dropped.
  VYD_MessageStatisticsSample(const std::string& qmgr, const std::string& queue, const std::string& groupId,
                              int mechanism, int latency, std::time_t sampleTime);
  VYD_MessageStatisticsSample(const VYD_MessageStatisticsSample& other) = default;
  VYD_MessageStatisticsSample& operator=(const VYD_MessageStatisticsSample&) = delete;
  virtual ~VYD_MessageStatisticsSample() = default;

  int ClassId() const { return kClassId; }

  void setQueueManager(const std::string& name) { qmgr_ = name; }
  void setQueueName(const std::string& name) { queue_ = name; }
  void setGroupIdentifier(const std::string& id);
  void setLatency(int latency) { latency_ = latency; }
  void setGroupingMechanism(int mechanism) { mechanism_ = mechanism; }
  void setSampleTime(std::time_t t) { sampleTime_ = t; }
  // Keeps `size` when it is larger than the largest seen.
  void updateMaxMessageSize(std::int32_t size);
  // Counts one message of `age` (hundredths of a second) and `priority`.
  void updateStatistics(double age, std::int32_t priority);

  // The text copied blank-padded to `length` bytes, no terminator.
  void getQueueManager(char* buffer, int length) const;
  void getQueueName(char* buffer, int length) const;
  void getGroupIdentifier(char* buffer, int length) const;

  const std::string& QueueManager() const { return qmgr_; }
  const std::string& QueueName() const { return queue_; }
  // The queues the browse of QueueName() really read (an alias's base), so
  // that who may see the sample later is judged on them too.
  const std::vector<std::string>& ReachedQueues() const { return reached_; }
  void setReachedQueues(const std::vector<std::string>& reached) { reached_ = reached; }
  const std::string& GroupIdentifier() const { return groupId_; }
  int GroupingMechanism() const { return mechanism_; }
  int Latency() const { return latency_; }
  std::time_t SampleTime() const { return sampleTime_; }
  int MessageCount() const { return messageCount_; }
  int OverLatency() const { return overLatency_; }
  int CountByPriority(int priority) const { return priority >= 0 && priority <= 9 ? byPriority_[priority] : 0; }
  int HighestPriority() const { return highestPriority_; }
  double ShortestAge() const { return shortestAge_; }
  double LongestAge() const { return longestAge_; }
  double TotalAge() const { return totalAge_; }
  double LongestAgeAtHighestPriority() const { return longestAgeAtHighest_; }
  std::int32_t LargestMessageSize() const { return largestSize_; }

  // Same class, queue manager, queue and group.
  bool isEqual(const VYD_MessageStatisticsSample& other) const;
  // From the group identifier: its first and last four bytes (little-endian)
  // exclusive-ored; four bytes or fewer in a zeroed word.
  std::uint32_t hash() const;

 private:
  std::string qmgr_;
  std::string queue_;
  std::vector<std::string> reached_;
  std::string groupId_;
  int mechanism_ = 0;
  int latency_ = 0;
  std::time_t sampleTime_ = 0;
  int messageCount_ = 0;
  int overLatency_ = 0;
  int byPriority_[10] = {};
  int highestPriority_ = 0;
  double shortestAge_ = 0.0;
  double longestAge_ = 0.0;
  double totalAge_ = 0.0;
  double longestAgeAtHighest_ = 0.0;
  std::int32_t largestSize_ = 0;
};

#endif  // HISTORY_VYD_MESSAGESTATISTICSSAMPLE_H
