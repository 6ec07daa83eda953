#include "tables/agents/vyd_qmcurstat_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetCurrentQMStatus.h"

RAS1_UNIT("vyd_qmcurstat_agent");

void vyd_qmcurstat_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmcurstat_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
}

void vyd_qmcurstat_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmcurstat_agent::TakeSampleDestructor"); }

void vyd_qmcurstat_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmcurstat_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmcurstat_row row;
  std::memset(&row, ' ', sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  DemandRequest* request = nullptr;
  int answered = 1;
  bool replied = false;
  // One row per reply; a placeholder row ends the walk with answered 0.
  // The queue manager is tested again before each reply is handed out: one
  // that stops or loses its command server once it has answered ends the
  // walk with a placeholder, which would stand beside the row of its own
  // answer as a second, contradicting row for the one queue manager.
  for (;;) {
    const int filled = VYD_GetCurrentQMStatus(&row, &request, &answered);
    if (filled != 0 || (answered == 0 && !replied)) AddData(reinterpret_cast<char*>(&row), 1);
    replied = replied || filled != 0;
    if (filled == 0) break;
  }
}
