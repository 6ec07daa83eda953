// QMQUEUES: every queue's newest statistics sample with its definition
// summary, rates, fill level and times until empty or full, in the order
// of the statistics list; first-n and last-n answers.
#pragma once

#include "tables/gen/vyd_qmqueues.h"

class VYD_Originnode_Data;
struct VYD_GetQueueStatistics_Data;
struct VYD_QueueStats;

class vyd_qmqueues_agent : public vyd_qmqueues_base {
 public:
  vyd_qmqueues_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmqueues_agent() override;
  void TakeSample() override;

  // The record's columns (all but the origin columns and the sample ones).
  static void FillRecord(vyd_qmqueues_row& row, const VYD_GetQueueStatistics_Data& record, int platform,
                         int ccsid);
  // The sample columns from one sample, or the empty-row values for null.
  static void FillSample(vyd_qmqueues_row& row, const VYD_GetQueueStatistics_Data& record,
                         const VYD_QueueStats* sample);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  int firstN_ = 0;
  int lastN_ = 0;
  int sampleType_ = 0;
};
