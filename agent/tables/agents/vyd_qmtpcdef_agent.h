// QMTPCDEF: the administrative topic objects of the queue manager, one row
// each, with the description in UTF-8. Without a topic name only the
// queue manager's own objects ("SYSTEM*").
#pragma once

#include <cstdint>

#include "tables/common/PubSubTableCommon.h"
#include "tables/gen/vyd_qmtpcdef.h"

class VYD_Originnode_Data;

class vyd_qmtpcdef_agent : public vyd_qmtpcdef_base {
 public:
  vyd_qmtpcdef_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmtpcdef_agent() override;
  void TakeSample() override;

  std::int32_t RowLimitValue() const { return maxRow_; }
  const char* NamePattern() const { return topicName_.value; }

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; null: no rows
  PubSubTextFilter<48> topicName_;         // name or pattern
  TopicStringFilter topic_;
  PubSubFilterText filterText_;
  std::int32_t maxRow_ = 2000;             // -1: no limit
};
