// QMQ_STAT: queue statistics, one row per queue of a statistics record, from
// the statistics container; QNAME selects.
// Query types 0 (newest record), 1 (newest records up to the keep count) and
// 2 (every record history has not taken); a historical collection request
// always reads with 2.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmq_stat.h"

class VYD_Originnode_Data;

class vyd_qmq_stat_agent : public vyd_qmq_stat_base {
 public:
  vyd_qmq_stat_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmq_stat_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  std::int32_t queryType_ = 0;
  char qname_[49] = {0};  // 48 characters; empty = every queue
  std::int32_t historical_ = 0;
};
