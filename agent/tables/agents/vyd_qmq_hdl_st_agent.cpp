/*
 * Runs a fresh queue-handle inquiry for each sample and passes every row it yields to AddData. The
 * name condition is read from the request once and reused by each sample.
 */
#include "tables/agents/vyd_qmq_hdl_st_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetQueueStatus.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmq_hdl_st_agent");

void vyd_qmq_hdl_st_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmq_hdl_st_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  TakeSingleNamePrefilter(*this, "QNAME", qname_, sizeof qname_);
}

void vyd_qmq_hdl_st_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmq_hdl_st_agent::TakeSampleDestructor"); }

void vyd_qmq_hdl_st_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmq_hdl_st_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmq_hdl_st_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  const char* name = qname_[0] != '\0' ? qname_ : "*";
  DemandRequest* request = nullptr;
  // One buffer serves the whole loop, so a row has to be added before the next call refills it.
  // The origin columns are set only once, above.
  while (VYD_GetQueueHandleStatus(&row, &request, name, origin_->QMgrName()) == 1)
    AddData(reinterpret_cast<char*>(&row), 1);
}
