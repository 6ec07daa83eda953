// QMPUBSUB: the status of the queue manager's publish/subscribe engine, one
// row per reply of the publish/subscribe status inquiry.
#pragma once

#include <cstdint>

#include "tables/common/PubSubTableCommon.h"
#include "tables/gen/vyd_qmpubsub.h"

class VYD_Originnode_Data;

class vyd_qmpubsub_agent : public vyd_qmpubsub_base {
 public:
  vyd_qmpubsub_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmpubsub_agent() override;
  void TakeSample() override;

  std::int32_t StatusType() const { return psType_; }

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; null: no rows
  std::int32_t psType_ = 0;                // 0 all
};
