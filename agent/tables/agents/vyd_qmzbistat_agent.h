// QMZBISTAT: the queue manager's ZB API statistics, one row per statistics
// interval, from the statistics container.
// Query types 0 (newest record), 1 (newest records up to the keep count) and
// 2 (every record history has not taken); a historical collection request
// always reads with 2.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmzbistat.h"

class VYD_Originnode_Data;

class vyd_qmzbistat_agent : public vyd_qmzbistat_base {
 public:
  vyd_qmzbistat_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmzbistat_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  std::int32_t queryType_ = 0;
  std::int32_t historical_ = 0;
};
