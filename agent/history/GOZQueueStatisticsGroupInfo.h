// One queue of a queue statistics record (group 8011): the queue's use over
// one statistics interval. Gives one "QMQ_STAT" row and eight "QMZBIMDET"
// rows (metrics 0-6 and 13).
#ifndef HISTORY_GOZQUEUESTATISTICSGROUPINFO_H
#define HISTORY_GOZQUEUESTATISTICSGROUPINFO_H

#include <cstdint>

#include "history/GOZASInfoBase.h"

struct vyd_qmq_stat_asrow;

class GOZQueueStatisticsGroupInfo : public GOZASInfoBase {
 public:
  explicit GOZQueueStatisticsGroupInfo(std::int32_t index);
  ~GOZQueueStatisticsGroupInfo() override = default;

  // Walks the group's parameters under `it`; 1.
  int parseGroupPCF(const PCFMessageIterator& it);
  // The group's columns of a "QMQ_STAT" row; 1.
  int GetData(vyd_qmq_stat_asrow* row, std::int32_t interval) const;
  // Metric columns and samphdl of a "QMZBIMDET" row for metrics 0-6 and 13;
  // 0 for any other metric.
  int GetMessageDetailData(vyd_qmzbimdet_asrow* row, std::int32_t metric, std::int32_t interval) const;
  void Print() const;

  std::int32_t Index() const { return index_; }
  std::int32_t SampleHandle() const { return sampleHandle_; }
  const char* QueueName() const { return queueName_; }
  const std::int32_t* Puts() const { return puts_; }
  const std::int32_t* Gets() const { return gets_; }

 private:
  bool ParseParameter(const PCFMessageIterator& it);

  std::int32_t index_;
  std::int32_t sampleHandle_;
  char queueName_[49] = {};
  char createDate_[13] = {};
  char createTime_[9] = {};
  std::int32_t queueType_ = -1;
  std::int32_t definitionType_ = -1;
  std::int32_t minDepth_ = -1;
  std::int32_t maxDepth_ = -1;
  std::int32_t timeAverage_[2] = {};
  std::int32_t puts_[2] = {};
  std::int32_t putFailures_ = -1;
  std::int32_t put1s_[2] = {};
  std::int32_t put1Failures_ = -1;
  std::int64_t putBytes_[2] = {};
  std::int32_t gets_[2] = {};
  std::int32_t getFailures_ = -1;
  std::int64_t getBytes_[2] = {};
  std::int32_t browses_[2] = {};
  std::int32_t browseFailures_ = -1;
  std::int64_t browseBytes_[2] = {};
  std::int32_t expired_ = -1;
  std::int32_t notQueued_ = -1;
  std::int32_t purges_ = -1;
};

#endif  // HISTORY_GOZQUEUESTATISTICSGROUPINFO_H
