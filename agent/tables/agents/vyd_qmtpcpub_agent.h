// QMTPCPUB: the publishers of a topic, one row each. Without a topic, those
// of the first level of the topic tree ("+"); a topic may also be named by
// the id under which the topic-string collection keeps it.
#pragma once

#include <cstdint>

#include "tables/common/PubSubTableCommon.h"
#include "tables/gen/vyd_qmtpcpub.h"

class VYD_Originnode_Data;

class vyd_qmtpcpub_agent : public vyd_qmtpcpub_base {
 public:
  vyd_qmtpcpub_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmtpcpub_agent() override;
  void TakeSample() override;

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; null: no rows
  TopicStringFilter topic_;
  PubSubTextFilter<48> topicId_;
  std::int32_t statusType_ = 1297;         // publishers
};
