// QMSUBST: the status of subscriptions, one row each: connection, message
// count and the times of the last message and the last resume.
#pragma once

#include "tables/common/PubSubTableCommon.h"
#include "tables/gen/vyd_qmsubst.h"

class VYD_Originnode_Data;

class vyd_qmsubst_agent : public vyd_qmsubst_base {
 public:
  vyd_qmsubst_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmsubst_agent() override;
  void TakeSample() override;

  const char* NamePattern() const { return subName_.value; }

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; null: no rows
  PubSubTextFilter<256> subName_;
  PubSubTextFilter<48> subId_;
};
