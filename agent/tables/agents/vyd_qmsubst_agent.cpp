/*
 * Answers a request for subscription status with one row for each reply of VYD_GetSubStatusInfo.
 * The USUBNAME and SUBID conditions are read once into members, and TakeSample passes them on as
 * the inquiry's selection. Without an origin node no row is added.
 */
#include "tables/agents/vyd_qmsubst_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetSubInfo.h"

RAS1_UNIT("vyd_qmsubst_agent");

void vyd_qmsubst_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmsubst_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  subName_.utf8NameWidth = sizeof vyd_qmsubst_row::usubname;
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (IsFilterOn(info, "USUBNAME")) {
      subName_.TakeExact(info, &groups);
    } else if (IsFilterOn(info, "SUBID")) {
      subId_.TakeEqual(info, &groups);
    }
  }
  subName_.Finish();
  subId_.Finish();
}

void vyd_qmsubst_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmsubst_agent::TakeSampleDestructor"); }

void vyd_qmsubst_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmsubst_agent::TakeSample");
  SampleTimer timer;
  if (origin_ != nullptr) {
    vyd_qmsubst_row row;
    std::memset(&row, 0, sizeof row);
    row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
    // Only when both name and id are missing is the pattern "*" asked for; an id alone goes out
    // with the name left unset.
    if (!subName_.IsSet() && !subId_.IsSet()) subName_.Set("*");
    DemandRequest* request = nullptr;
    while (VYD_GetSubStatusInfo(&row, &request, subName_.value, subId_.value, origin_->QMgrName()) != 0)
      AddData(reinterpret_cast<char*>(&row), 1);
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd86agt takesample costs %.2f seconds\n", timer.Seconds());
}
