// QMCURSTAT: the queue manager's current status as it reports it itself,
// one row per reply of a status inquiry; when the queue manager cannot
// answer, one placeholder row whose status says why.
#pragma once

#include "tables/gen/vyd_qmcurstat.h"

class VYD_Originnode_Data;

class vyd_qmcurstat_agent : public vyd_qmcurstat_base {
 public:
  vyd_qmcurstat_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmcurstat_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
};
