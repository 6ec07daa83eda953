/*
 * Merges two listener queries into one table. Rows of the status query come first and their names
 * are remembered; the info query then adds the listeners not yet seen, with status 0, so the order
 * matters. If status gives A and info gives A and B, the sample holds A as reported and B with 0.
 */
#include "tables/agents/vyd_qmlsstatus_agent.h"

#include <cstring>
#include <set>
#include <string>

#include "foundation/TextHelpers.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/OriginManagerName.h"
#include "requests/VYD_GetListenerStatus.h"

RAS1_UNIT("vyd_qmlsstatus_agent");

namespace {

// The listener name of a row without trailing blanks.
std::string ListenerName(const vyd_qmlsstatus_row& row) {
  char name[sizeof row.lsname + 1];
  std::memcpy(name, row.lsname, sizeof row.lsname);
  name[sizeof row.lsname] = '\0';
  VYDrtrim(name);
  return name;
}

}  // namespace

void vyd_qmlsstatus_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmlsstatus_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
}

void vyd_qmlsstatus_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmlsstatus_agent::TakeSampleDestructor"); }

void vyd_qmlsstatus_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmlsstatus_agent::TakeSample");
  if (origin_ == nullptr) return;
  std::set<std::string> running;
  vyd_qmlsstatus_row row;
  std::memset(&row, ' ', sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  const OriginManagerName qmgr(*origin_);

  DemandRequest* request = nullptr;
  while (VYD_GetListenerStatus(&row, &request, qmgr.Text()) != 0) {
    AddData(reinterpret_cast<char*>(&row), 1);
    running.insert(ListenerName(row));
  }
  // Back to null so that the info query starts afresh, as the status query did.
  request = nullptr;
  while (VYD_GetListenerInfo(&row, &request, qmgr.Text()) != 0) {
    if (running.count(ListenerName(row)) != 0) continue;
    // Both loops share the row buffer, so it may still hold another listener's status.
    row.status = 0;
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}
