/*
 * Answers a request for ZB API accounting rows. The filters are read once into members; each
 * sample prepares a row with the origin columns and hands it, with the agent itself, to the
 * accounting container, which is read under its lock. Without an origin or a monitored resource
 * the sample ends with no rows.
 */
#include "tables/agents/vyd_qmzbiacct_agent.h"
#include <cstring>

#include "engine/collection/GOZZBManagerResource.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/ASTableAgentCommon.h"

RAS1_UNIT("vyd_qmzbiacct_agent");

void vyd_qmzbiacct_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmzbiacct_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  historical_ = ASHistoricalRequest(*this) ? 1 : 0;
  ASFilterWalk walk;
  walk.Int("QUERYTYPE", &queryType_, 0, "QueryType is [%d]");
  walk.Text("APP_NAME", applName_, sizeof applName_, 28, "ApplName is [%s]");
  // Both targets must be registered before this call, which is what reads the filters into them.
  walk.Walk(*this);
}

void vyd_qmzbiacct_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmzbiacct_agent::TakeSampleDestructor"); }

void vyd_qmzbiacct_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmzbiacct_agent::TakeSample");
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("QueryType is :%d", queryType_);
  if (origin_ == nullptr) return;
  vyd_qmzbiacct_row row;
  char* t = reinterpret_cast<char*>(&row);
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  GOZZBManagerResource* resource = ASMonitoredResource();
  if (resource == nullptr) return;
  ASExclusiveHold hold(resource->AccountingLock());
  if (historical_ != 0) queryType_ = 2;  // for the life of the request
  resource->AccountingContainer().GetZBIAccounting(this, t, queryType_, applName_);
}
