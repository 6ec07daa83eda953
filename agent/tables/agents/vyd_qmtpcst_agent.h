// QMTPCST: the status of topic nodes of the queue manager's topic tree, one
// row each; for the default query of the first level ("+") a last,
// synthetic row stands for the root "/".
#pragma once

#include <cstdint>

#include "tables/common/PubSubTableCommon.h"
#include "tables/gen/vyd_qmtpcst.h"

class VYD_Originnode_Data;

class vyd_qmtpcst_agent : public vyd_qmtpcst_base {
 public:
  vyd_qmtpcst_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmtpcst_agent() override;
  void TakeSample() override;

  std::int32_t RowLimitValue() const { return maxRow_; }
  const char* TopicString() const { return topic_.value; }
  const char* FilterText() const { return filterText_.value; }

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; null: no rows
  TopicStringFilter topic_;
  PubSubTextFilter<256> query_;            // a query string is a filter text too
  PubSubFilterText filterText_;            // count: "FILTERSTR:" values only
  std::int32_t maxRow_ = 2000;             // -1: no limit
  std::int32_t statusType_ = 1295;         // topic nodes
};
