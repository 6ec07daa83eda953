// QMMSG_SUM: the messages on one queue, one row per message, browsed (never
// removed) through message manipulation under the requesting user's
// queue-access rules. Without a queue name the dead-letter queue is listed.
// A sample that cannot list every message ends with a status row that says
// why: the browse's failure, an empty queue (2033), or the row cap.
#pragma once

#include <cstdint>

#include "tables/common/TableAgentCommon.h"
#include "tables/gen/vyd_qmmsg_sum.h"

class VYD_Originnode_Data;
class ZBMessage;

class vyd_qmmsg_sum_agent : public vyd_qmmsg_sum_base {
 public:
  // Most message rows one sample answers (rows the request's filter passes),
  // with or without first-n or last-n (a larger n does not make the ring
  // hold more: a deep queue must not fill memory with rows no answer can
  // carry).
  static constexpr int kRowCap = 18155;
  // Status of the row that follows kRowCap message rows when a further
  // message would have passed the filter, or more passed it than a last-n
  // beyond the cap could keep.
  static constexpr std::int32_t kRowCapReached = kVYD_AnswerCut;
  // The ring buffer behind first-n or last-n could not be made.
  static constexpr std::int32_t kNoRingBuffer = 9005;

  vyd_qmmsg_sum_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmmsg_sum_agent() override;
  void TakeSample() override;

  // Fills the message columns (msgid to chcorrelid) of a row from a browsed
  // message; the data is read only as far as the message holds it.
  static void FillMessageColumns(vyd_qmmsg_sum_row& row, const ZBMessage& message);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // Sets the allocation default from the monitored depth of the queue (an
  // alias counts its base queue's).
  void ApplyDepthDefault();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char qname_[49] = {0};                   // the queue; the dead-letter queue once taken as default
  RequestingUser user_;                    // JYXUID as received
  int firstN_ = 0;                         // ROWLIM, or PARMA's first-n
  int lastN_ = 0;
  int sampleType_ = 0;
  int rowLimit_ = 0;                       // ROWLIM at construction
};
