// QMCONNOBJ: the objects the connections hold open, one row per handle.
// One plain "CONNID equal" condition narrows the inquiry to that
// connection; any other selection on CONNID inquires every connection and
// leaves the choice to the framework's filter, so "CONNID NE x" answers
// with every other connection's handles.
#pragma once

#include "tables/gen/vyd_qmconnobj.h"

class VYD_Originnode_Data;

class vyd_qmconnobj_agent : public vyd_qmconnobj_base {
 public:
  vyd_qmconnobj_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmconnobj_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char connId_[49] = {0};                  // the connection inquired; "*" for all
};
