// QMACTLOG: the action log. The action-log collector pushes one row per
// action the agent carries out (take action, automation, message delete,
// purge, retry, forward) to every open request; the table keeps no rows and
// a sample gets none.
#pragma once

#include "tables/gen/vyd_qmactlog.h"

class vyd_qmactlog_agent : public vyd_qmactlog_base {
 public:
  vyd_qmactlog_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmactlog_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();
};
