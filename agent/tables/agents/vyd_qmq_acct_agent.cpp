/*
 * Reads the query type and name filters from the request, then has the accounting container answer
 * it, passing this agent and a row that already carries the origin columns.
 */
#include "tables/agents/vyd_qmq_acct_agent.h"
#include <cstring>

#include "engine/collection/GOZZBManagerResource.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/ASTableAgentCommon.h"

RAS1_UNIT("vyd_qmq_acct_agent");

void vyd_qmq_acct_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmq_acct_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  historical_ = ASHistoricalRequest(*this) ? 1 : 0;
  ASFilterWalk walk;
  // The targets are registered first, since Walk is what runs over the request; each text buffer
  // has one byte beyond its 28 or 48 characters.
  walk.Int("QUERYTYPE", &queryType_, 0, "QueryType is [%d]");
  walk.Text("APP_NAME", applName_, sizeof applName_, 28, "ApplicationName is [%s]");
  walk.Text("QNAME", qname_, sizeof qname_, 48, "QName is [%s]");
  walk.Walk(*this);
}

void vyd_qmq_acct_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmq_acct_agent::TakeSampleDestructor"); }

void vyd_qmq_acct_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmq_acct_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmq_acct_row row;
  char* t = reinterpret_cast<char*>(&row);
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  GOZZBManagerResource* resource = ASMonitoredResource();
  if (resource == nullptr) return;
  ASExclusiveHold hold(resource->AccountingLock());
  // Replaces a QUERYTYPE taken from the request: a historical request with 1 still reads with 2.
  if (historical_ != 0) queryType_ = 2;  // for the life of the request
  resource->AccountingContainer().GetQueueAccounting(this, t, queryType_, applName_, qname_);
}
