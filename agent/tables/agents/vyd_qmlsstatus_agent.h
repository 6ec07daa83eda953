// QMLSSTATUS: the listeners of the queue manager: first every listener that
// has a status, then every other defined listener with status 0; a
// listener named by both inquiries is reported once, from its status.
#pragma once

#include "tables/gen/vyd_qmlsstatus.h"

class VYD_Originnode_Data;

class vyd_qmlsstatus_agent : public vyd_qmlsstatus_base {
 public:
  vyd_qmlsstatus_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmlsstatus_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
};
