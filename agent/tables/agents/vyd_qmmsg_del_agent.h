// QMMSG_DEL: a sample deletes the one message its index names (with its
// group), or purges the queue when the message id is a purge keyword, and
// answers with one row whose status tells the outcome.
#pragma once

#include "tables/common/MessageActionCommon.h"
#include "tables/gen/vyd_qmmsg_del.h"

class vyd_qmmsg_del_agent : public vyd_qmmsg_del_base {
 public:
  vyd_qmmsg_del_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmmsg_del_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  MessageActionRequest request_;
};
