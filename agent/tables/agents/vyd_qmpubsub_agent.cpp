#include "tables/agents/vyd_qmpubsub_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetSubInfo.h"

RAS1_UNIT("vyd_qmpubsub_agent");

void vyd_qmpubsub_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmpubsub_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  int count = 0;
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (!IsFilterOn(info, "PSTYPE")) continue;
    ++count;
    // Only a plain "equal" names the one type to ask for: "PSTYPE NE 2"
    // asking for type 2 alone would leave the filter nothing to keep.
    if (IsPrefilterEqual(info) && groups.MayNarrow(info))
      FilterInteger(info, &psType_);
    else
      ++count;  // cannot narrow: ask for every type
  }
  if (count > 1) psType_ = 0;
}

void vyd_qmpubsub_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmpubsub_agent::TakeSampleDestructor"); }

void vyd_qmpubsub_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmpubsub_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmpubsub_row row;
  std::memset(&row, 0, sizeof row);
  // The reply names its own queue manager.
  row.SetOriginColumns(origin_->OriginNode(), nullptr, origin_->HostName());
  DemandRequest* request = nullptr;
  while (VYD_GetPubSubStatusInfo(&row, &request, psType_, origin_->QMgrName()) != 0)
    AddData(reinterpret_cast<char*>(&row), 1);
}
