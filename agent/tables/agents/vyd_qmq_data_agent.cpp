#include "tables/agents/vyd_qmq_data_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetQueueInfo.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmq_data_agent");

namespace {

// Whether a condition on the current depth rules out every depth below 1
// (0, and the -1 of queue types without a depth): "greater or equal" than at
// least 1, "greater than" at least 0, or "equal" to at least 1. Conditions
// that 0 or -1 can satisfy leave those queues in.
bool ExcludesEmpty(const FLT1_FILTERINFO* info) {
  std::int32_t v = 0;
  if (!FilterInteger(info, &v)) return false;
  switch (info->compareCode) {
    case IntfOper_GE: return v >= 1;
    case IntfOper_GT: return v >= 0;
    case IntfOper_EQ: return v >= 1;
    default: return false;
  }
}

}  // namespace

void vyd_qmq_data_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmq_data_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  nonEmptyOnly_ = 0;
  int depthConditions = 0;
  bool depthExcludesEmpty = false;
  const FilterGroups groups(*this);
  SingleNamePrefilter name(groups, "QNAME", qname_, sizeof qname_);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (IsFilterOn(info, "QCURDEP")) {
      ++depthConditions;
      depthExcludesEmpty = ExcludesEmpty(info) && groups.MayNarrow(info);
      continue;
    }
    name.Take(info);
  }
  name.Finish();
  // With a second depth condition an empty queue may still match: only a
  // single one that excludes 0 and binds every row may narrow the inquiry.
  nonEmptyOnly_ = depthConditions == 1 && depthExcludesEmpty ? 1 : 0;
}

void vyd_qmq_data_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmq_data_agent::TakeSampleDestructor"); }

void vyd_qmq_data_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmq_data_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmq_data_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  const char* name = qname_[0] != '\0' ? qname_ : "*";
  DemandRequest* request = nullptr;
  while (VYD_GetQueueInfo(&row, &request, name, origin_->QMgrName(), nonEmptyOnly_, nullptr) == 1) {
    char description[64];
    std::memcpy(description, row.uqdesc, sizeof description);
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd68agt -> TakeSample(): CCSID=%d\n", origin_->CCSID());
    DescriptionUtf8(row.uqdesc, sizeof row.uqdesc, description, sizeof description, origin_->CCSID());
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}
