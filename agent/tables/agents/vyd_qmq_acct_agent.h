// QMQ_ACCT: queue accounting, one row per queue of an accounting record, from
// the accounting container; APP_NAME and QNAME select.
// Query types 0 (newest record), 1 (newest records up to the keep count) and
// 2 (every record history has not taken); a historical collection request
// always reads with 2.
#pragma once

#include <cstdint>

#include "tables/gen/vyd_qmq_acct.h"

class VYD_Originnode_Data;

class vyd_qmq_acct_agent : public vyd_qmq_acct_base {
 public:
  vyd_qmq_acct_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmq_acct_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  std::int32_t queryType_ = 0;
  char qname_[49] = {0};     // 48 characters; empty = every queue
  char applName_[29] = {0};  // 28 characters; empty = every application
  std::int32_t historical_ = 0;
};
