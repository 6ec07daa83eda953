// QMCH_STAT: channel statistics, one row per channel of a statistics record,
// from the statistics container; CHNAME selects (history requests too).
// Query types 0 (newest record), 1 (newest records up to the keep count) and
// 2 (every record history has not taken); a historical collection request
// always reads with 2.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmch_stat.h"

class VYD_Originnode_Data;

class vyd_qmch_stat_agent : public vyd_qmch_stat_base {
 public:
  vyd_qmch_stat_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmch_stat_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  std::int32_t queryType_ = 0;
  char chname_[21] = {0};  // 20 characters; empty = every channel
  std::int32_t historical_ = 0;
};
