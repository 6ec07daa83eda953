// QMZBIACCT: ZB API accounting of the connections, one row per accounting
// record, from the accounting container; APP_NAME selects one application.
// Query types 0 (newest record), 1 (newest records up to the keep count) and
// 2 (every record history has not taken); a historical collection request
// always reads with 2.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmzbiacct.h"

class VYD_Originnode_Data;

class vyd_qmzbiacct_agent : public vyd_qmzbiacct_base {
 public:
  vyd_qmzbiacct_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmzbiacct_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  std::int32_t queryType_ = 0;
  char applName_[29] = {0};  // 28 characters; empty = every application
  std::int32_t historical_ = 0;
};
