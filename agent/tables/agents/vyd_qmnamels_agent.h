// QMNAMELS: the namelists of the queue manager from a fresh inquiry each
// sample; a namelist whose names do not fit one row continues in the next.
#pragma once

#include "tables/gen/vyd_qmnamels.h"

class VYD_Originnode_Data;

class vyd_qmnamels_agent : public vyd_qmnamels_base {
 public:
  vyd_qmnamels_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmnamels_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char namelist_[49] = {0};                // empty = all namelists
};
