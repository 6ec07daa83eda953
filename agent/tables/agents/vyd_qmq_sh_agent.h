// QMQ_SH: the short statistics history of one queue: a summary row, then one
// row per kept sample, newest first. A request for an alias queue answers
// with its base queue's history under the alias's name.
#pragma once

#include <cstddef>

#include "tables/gen/vyd_qmq_sh.h"

class VYD_Originnode_Data;
struct VYD_GetQueueStatistics_Data;
struct VYD_QueueStats;

class vyd_qmq_sh_agent : public vyd_qmq_sh_base {
 public:
  vyd_qmq_sh_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmq_sh_agent() override;
  void TakeSample() override;

  // Fills the record and entry columns and the derived columns of one row
  // (the origin columns are the caller's). `aliasName` (48 characters), when
  // not null, replaces the queue name.
  static void FillRow(vyd_qmq_sh_row& row, const VYD_GetQueueStatistics_Data& record,
                      const VYD_QueueStats& entry, const char* aliasName);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // Every queue's history, for requests whose QNAME conditions cannot
  // narrow the fetch (the framework's filter selects).
  void SampleAllQueues(vyd_qmq_sh_row& row);
  // One record's rows to AddData.
  void AddRecordRows(vyd_qmq_sh_row& row, const VYD_GetQueueStatistics_Data& record, const char* aliasName);

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char qname_[49] = {0};                   // queue pre-filter; empty = none
  int qnameConditions_ = 0;                // conditions on QNAME
};
