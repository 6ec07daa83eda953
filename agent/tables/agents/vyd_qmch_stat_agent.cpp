/*
 * Answers a channel statistics request out of the statistics container of the monitored resource.
 * The request's filters are read into a query type and a channel name, and each sample hands both
 * to the container together with a row that already carries the origin columns. No row is added
 * here, so the container gets the agent itself as well.
 */
#include "tables/agents/vyd_qmch_stat_agent.h"
#include <cstring>

#include "engine/collection/GOZZBManagerResource.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/ASTableAgentCommon.h"

RAS1_UNIT("vyd_qmch_stat_agent");

void vyd_qmch_stat_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmch_stat_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  historical_ = ASHistoricalRequest(*this) ? 1 : 0;
  ASFilterWalk walk;
  walk.Int("QUERYTYPE", &queryType_, 0, "QUERYTYPE is [%d]");
  walk.Text("CHNAME", chname_, sizeof chname_, 20, "CHNAME is [%s]");
  walk.Walk(*this);
}

void vyd_qmch_stat_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmch_stat_agent::TakeSampleDestructor"); }

void vyd_qmch_stat_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmch_stat_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmch_stat_row row;
  char* t = reinterpret_cast<char*>(&row);
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  GOZZBManagerResource* resource = ASMonitoredResource();
  if (resource == nullptr) return;
  ASExclusiveHold hold(resource->StatisticsLock());
  // Written to the field, so a QUERYTYPE of 0 or 1 in a historical request gives way to 2.
  if (historical_ != 0) queryType_ = 2;  // for the life of the request
  resource->StatisticsContainer().GetData_Channel(this, t, queryType_, chname_);
}
