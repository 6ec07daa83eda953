// A monitored queue. Its key is the queue name blank-padded to 48
// characters; a cluster queue's key goes on with its cluster name and its
// cluster queue-manager name, each padded to 48 (144 characters in all).
// The three counters accumulate reset-statistics replies and queue
// performance events while the statistics flag is set, and are read and
// reset once per pass by the queue statistics history.
#ifndef ENGINE_QUEUERESOURCE_H
#define ENGINE_QUEUERESOURCE_H

#include <cstdint>
#include <string>

#include "engine/MonitoredResource.h"

class Sample;

// What tells one queue from another made later under its name: type,
// definition type and creation date and time. A fact missing (0 or empty)
// on either side says nothing.
struct QueueIdentity {
  std::int32_t type = 0;
  std::int32_t definitionType = 0;
  char created[21] = {};  // creation date and time, blanks left out

  // From an inquire-queue reply (queue type 20, definition type 7, creation
  // date 2004 and time 2005).
  static QueueIdentity Of(Sample& reply);
  bool IsAnotherThan(const QueueIdentity& before) const;
};

class QueueResource : public MonitoredResource {
 public:
  static constexpr int kNameWidth = 48;

  // Names are copied (at most 48 characters each; null counts as empty);
  // counters start at 0. A probe for a lookup passes type 0, definition
  // type 0, empty cluster names, no manager and flag 0.
  QueueResource(const char* queueName, std::int32_t queueType, std::int32_t definitionType,
                const char* clusterName, const char* clusQmgrName, ZBManagerResource* manager,
                std::int32_t statisticsFlag);
  ~QueueResource() override;

  std::int32_t SubType() const override { return queueType_; }
  std::int32_t DefinitionType() const override { return definitionType_; }
  const char* Name() const override { return key_.c_str(); }
  // Appends string 2016 with the queue name.
  void InsertResourceId(PCFMessage* message) override;
  std::int32_t ResourceType() const override { return kResourceTypeQueue; }

  // Store the text and update the key (see the file comment).
  void SetQueueName(const char* name);
  void SetClusterName(const char* name);
  void SetClusQmgrName(const char* name);

  // Enqueue count, dequeue count and high depth := 0.
  void ResetQueueStatistics();
  // With the statistics flag set: integer 36 raises the high depth, 37 adds
  // to the enqueue count, 38 to the dequeue count (read as unsigned 32-bit
  // counts; -1 adds nothing). Null is ignored.
  void ApplyQueueStatistics(PCFMessage* message);

  const char* QueueName() const { return queueName_; }
  const char* ClusterName() const { return clusterName_; }
  const char* ClusQmgrName() const { return clusQmgrName_; }
  std::int32_t GetStatisticsFlag() const { return statisticsFlag_; }
  std::int64_t EnqueueCount() const { return enqueueCount_; }
  std::int64_t DequeueCount() const { return dequeueCount_; }
  std::int32_t HighDepth() const { return highDepth_; }

 private:
  char queueName_[kNameWidth + 1];     // as given, unpadded
  std::int32_t queueType_;             // 1 local, 2 model, 3 alias, 6 remote, 7 cluster
  std::int32_t definitionType_;        // 1 predefined, 2 perm. dynamic, 3 temp. dynamic
  char clusterName_[kNameWidth + 1];   // empty unless a cluster queue
  char clusQmgrName_[kNameWidth + 1];  // empty unless a cluster queue
  std::string key_;                    // 48 or 144 characters
  std::int32_t statisticsFlag_;        // from the mask that selected the queue
  std::int64_t enqueueCount_;          // messages put since the last reset, summed wide
  std::int64_t dequeueCount_;          // messages got since the last reset, summed wide
  std::int32_t highDepth_;             // highest depth since the last reset
};

#endif  // ENGINE_QUEUERESOURCE_H
