// QMEVENTC: the open current events of the monitored queue manager, one row
// per event the current-event processor holds open, in list order.
#pragma once

#include "tables/gen/vyd_qmeventc.h"

class VYD_Originnode_Data;
class VYD_GetCurrentEvents_Data;

class vyd_qmeventc_agent : public vyd_qmeventc_base {
 public:
  vyd_qmeventc_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmeventc_agent() override;
  void TakeSample() override;

  // Every column of the row from one current-event record; sys_name only on
  // the mainframe platform (1), blanks elsewhere.
  static void FillRow(vyd_qmeventc_row& row, const VYD_Originnode_Data& origin,
                      const VYD_GetCurrentEvents_Data& record);

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
};
