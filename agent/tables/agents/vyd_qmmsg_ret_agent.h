// QMMSG_RET: a sample retries the one message its index names: takes it off
// its queue, drops its dead-letter header and puts it to the header's
// destination, or forwards it to the queue the request names. One row
// answers with the outcome.
#pragma once

#include "tables/common/MessageActionCommon.h"
#include "tables/gen/vyd_qmmsg_ret.h"

class vyd_qmmsg_ret_agent : public vyd_qmmsg_ret_base {
 public:
  vyd_qmmsg_ret_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmmsg_ret_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  MessageActionRequest request_;
};
