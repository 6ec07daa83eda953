// QMCONNAPP: the connections applications hold to the queue manager, one
// row per connection, from an inquiry of every connection each sample. A
// condition on a column selects rows through the framework's filter only.
#pragma once

#include "tables/gen/vyd_qmconnapp.h"

class VYD_Originnode_Data;

class vyd_qmconnapp_agent : public vyd_qmconnapp_base {
 public:
  vyd_qmconnapp_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmconnapp_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
};
