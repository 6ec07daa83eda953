// QMQUEUE: the monitored queues, one row each in list order, from the
// definitions the collection thread keeps; first-n and last-n answers.
#pragma once

#include "tables/gen/vyd_qmqueue.h"

class VYD_Originnode_Data;
struct VYD_GetQueueDefinitions_Data;

class vyd_qmqueue_agent : public vyd_qmqueue_base {
 public:
  vyd_qmqueue_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmqueue_agent() override;
  void TakeSample() override;

  // Fills every column of the row but the origin columns from one cached
  // definition; `platform` and `ccsid` are the origin node's.
  static void FillRow(vyd_qmqueue_row& row, const VYD_GetQueueDefinitions_Data& record, int platform, int ccsid);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  int firstN_ = 0;
  int lastN_ = 0;
  int sampleType_ = 0;
};
