// QMANAGER: the monitored queue manager in one row a sample, from a copy of
// the manager record: identity, start and alteration times, counts of its
// queues and channels, and the values only the mainframe platform has.
#pragma once

#include "tables/gen/vyd_qmanager.h"

class VYD_GetManager_Data;
class VYD_Originnode_Data;

class vyd_qmanager_agent : public vyd_qmanager_base {
 public:
  vyd_qmanager_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmanager_agent() override;
  void TakeSample() override;

  // The whole row from the origin node and one manager record. The
  // mainframe-only columns are filled only for platform code 1.
  static void FillRow(vyd_qmanager_row& row, const VYD_Originnode_Data& origin, const VYD_GetManager_Data& record);

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
};
