/*
 * Lists open object handles: the connection id is settled once when the request is read, and each
 * sample then pulls rows from the inquiry until it returns something other than 1.
 */
#include "tables/agents/vyd_qmconnobj_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/OriginManagerName.h"
#include "requests/VYD_GetConnApp.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmconnobj_agent");

void vyd_qmconnobj_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmconnobj_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  // The buffer takes 48 characters and a zero byte, which fits a 24-byte connection id written as
  // two hex digits per byte.
  TakeSingleNamePrefilter(*this, "CONNID", connId_, sizeof connId_);
  UpperHexDigits(connId_);  // the one form in which ids are compared
  if (connId_[0] == '\0') std::strcpy(connId_, "*");
}

void vyd_qmconnobj_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmconnobj_agent::TakeSampleDestructor"); }

void vyd_qmconnobj_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmconnobj_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmconnobj_row row;
  // Blanks go in before the origin columns, which the fill would otherwise wipe out.
  std::memset(&row, ' ', sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  const OriginManagerName qmgr(*origin_);
  DemandRequest* request = nullptr;
  while (VYD_GetConnObj(&row, &request, qmgr.Text(), connId_) == 1) AddData(reinterpret_cast<char*>(&row), 1);
}
