// One queue of a queue accounting record (group 8010): what one connection
// did with that queue. Gives one "QMQ_ACCT" row and sixteen "QMZBIMDET"
// rows, tied together by its sample handle.
#ifndef HISTORY_GOZQUEUEACCOUNTINGGROUPINFO_H
#define HISTORY_GOZQUEUEACCOUNTINGGROUPINFO_H

#include <cstdint>

#include "history/GOZASInfoBase.h"

struct vyd_qmq_acct_asrow;

class GOZQueueAccountingGroupInfo : public GOZASInfoBase {
 public:
  // `index` is the group's position in its record; the sample handle is the
  // counter's next value.
  explicit GOZQueueAccountingGroupInfo(std::int32_t index);
  ~GOZQueueAccountingGroupInfo() override = default;

  // Walks the group's parameters under `it` (on the group structure); 1.
  int parseGroupPCF(const PCFMessageIterator& it);
  // The group's columns of a "QMQ_ACCT" row; 1.
  int GetData(vyd_qmq_acct_asrow* row, std::int32_t interval) const;
  // The metric columns (0-15) of a "QMZBIMDET" row and samphdl; 0 for an
  // unknown metric.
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
  std::int32_t opens_ = -1;
  char openDate_[13] = {};
  char openTime_[9] = {};
  std::int32_t closes_ = -1;
  char closeDate_[13] = {};
  char closeTime_[9] = {};
  std::int32_t puts_[2] = {};
  std::int32_t putFailures_ = -1;
  std::int32_t put1s_[2] = {};
  std::int32_t put1Failures_ = -1;
  std::int64_t putBytes_[2] = {};
  std::int32_t putMin_[2] = {};
  std::int32_t putMax_[2] = {};
  std::int32_t gets_[2] = {};
  std::int32_t getFailures_ = -1;
  std::int64_t getBytes_[2] = {};
  std::int32_t getMin_[2] = {};
  std::int32_t getMax_[2] = {};
  std::int32_t browses_[2] = {};
  std::int32_t browseFailures_ = -1;
  std::int64_t browseBytes_[2] = {};
  std::int32_t browseMin_[2] = {};
  std::int32_t browseMax_[2] = {};
  std::int32_t generated_ = -1;
  std::int32_t timeMin_[2] = {};
  std::int32_t timeAverage_[2] = {};
  std::int32_t timeMax_[2] = {};
};

#endif  // HISTORY_GOZQUEUEACCOUNTINGGROUPINFO_H
