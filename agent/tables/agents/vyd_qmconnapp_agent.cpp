/*
 * Lists application connections by calling the inquiry repeatedly on one shared row and adding
 * that row for as long as the call returns 1.
 */
#include "tables/agents/vyd_qmconnapp_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/OriginManagerName.h"
#include "requests/VYD_GetConnApp.h"

RAS1_UNIT("vyd_qmconnapp_agent");

void vyd_qmconnapp_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmconnapp_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
}

void vyd_qmconnapp_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmconnapp_agent::TakeSampleDestructor"); }

void vyd_qmconnapp_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmconnapp_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmconnapp_row row;
  std::memset(&row, ' ', sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  const OriginManagerName qmgr(*origin_);
  // Starts null and lives outside the loop, because the inquiry gets its address on each call and
  // keeps its place between rows through it.
  DemandRequest* request = nullptr;
  while (VYD_GetConnApp(&row, &request, qmgr.Text()) == 1) AddData(reinterpret_cast<char*>(&row), 1);
}
