// QMSUBDEF: the subscriptions defined on the monitored queue manager, one row
// each. In destination-event mode (the request filters on DESTEVENT) only
// the subscriptions whose destination queue has an open queue-depth-high or
// queue-full event, once per such event, with its reason in DESTEVENT.
#pragma once

#include <cstdint>

#include "tables/common/PubSubTableCommon.h"
#include "tables/gen/vyd_qmsubdef.h"

class VYD_Originnode_Data;

class vyd_qmsubdef_agent : public vyd_qmsubdef_base {
 public:
  // One open queue-depth-high or queue-full event of a destination queue.
  struct DestQueueEvent {
    char qmgrName[49];   // terminated, no trailing blanks
    char queueName[49];  // terminated, no trailing blanks
    std::int32_t reason;
    DestQueueEvent* next;
  };

  vyd_qmsubdef_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmsubdef_agent() override;
  void TakeSample() override;

  // Fills the event list from the open current events of the queue manager
  // (names compared over 48 characters at most), under the resource lock.
  void BuildDestQEventList(const char* qmgrName);
  // Frees every record; the list becomes empty.
  void ClearDestQEventList();
  // Puts a record at the front unless an equal one (reason and both names)
  // is already listed.
  void AppendQueueEvent(const char* qmgrName, const char* queueName, std::int32_t reason);
  // The list, newest first (for tests).
  const DestQueueEvent* DestQEvents() const { return destQEvents_; }

  bool DestEventMode() const { return destEventMode_; }
  std::int32_t RowLimitValue() const { return maxRow_; }
  const char* NamePattern() const { return subName_.value; }

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  void SampleDestEvents();
  void SampleNormal();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; null: no rows
  PubSubTextFilter<256> subName_;          // name or pattern; "*" suffix for a prefix
  PubSubTextFilter<48> subId_;             // 48 hexadecimal characters
  TopicStringFilter topic_;
  PubSubTextFilter<48> dest_;
  PubSubTextFilter<48> destQmgr_;
  PubSubFilterText filterText_;
  std::int32_t subType_ = -1;              // -1: every type
  int subTypeCount_ = 0;
  std::int32_t maxRow_ = 2000;             // -1: no limit
  bool destEventMode_ = false;
  DestQueueEvent* destQEvents_ = nullptr;  // owned; lives within one sample
};
