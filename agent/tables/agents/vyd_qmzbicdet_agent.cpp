/*
 * Fetches the detail rows belonging to one accounting or statistics record, chosen by sample
 * handle and type. Each sample prepares a row and passes it with the agent to the matching
 * container, under that container's lock. A historical request ignores the type and reads both
 * containers in turn.
 */
#include "tables/agents/vyd_qmzbicdet_agent.h"

#include <cstring>

#include "engine/collection/GOZZBManagerResource.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/ASTableAgentCommon.h"

RAS1_UNIT("vyd_qmzbicdet_agent");

void vyd_qmzbicdet_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmzbicdet_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  historical_ = ASHistoricalRequest(*this) ? 1 : 0;
  ASFilterWalk walk;
  walk.Int("SAMPHDL", &sampleHandle_, 0, "SampleHandle is [%d]");
  walk.Int("SAMPTYPE", &sampleType_, -1, "SampleType is [%d]");
  walk.Walk(*this);
}

void vyd_qmzbicdet_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmzbicdet_agent::TakeSampleDestructor"); }

unsigned vyd_qmzbicdet_agent::AddData(char* rows, int count) {
  // Once an insert of this sample has failed, later rows of the sample are
  // not offered.
  if (insertStatus_ == 0) insertStatus_ = AddRows(rows, count, RAS1__unit);
  return insertStatus_;
}

void vyd_qmzbicdet_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmzbicdet_agent::TakeSample");
  // Without this reset, one failed insert would silence every later sample of the request.
  insertStatus_ = 0;
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("SampleHandle is %d, SampleType is [%d]", sampleHandle_, sampleType_);
  if (origin_ == nullptr) return;
  vyd_qmzbicdet_row row;
  char* t = reinterpret_cast<char*>(&row);
  std::memset(t, 0, sizeof row);
  std::memcpy(row.originnode, origin_->OriginNode(), sizeof row.originnode);
  row.samphdl = sampleHandle_;
  row.samptype = sampleType_;
  GOZZBManagerResource* resource = ASMonitoredResource();
  if (resource == nullptr) return;
  if (historical_ != 0) {
    {
      // The inner block releases the accounting lock before the statistics lock is taken, so the
      // two are never held together here.
      ASExclusiveHold hold(resource->AccountingLock());
      row.samptype = 0;
      resource->AccountingContainer().GetZBIDetail_Call(this, t, sampleHandle_, 1);
    }
    ASExclusiveHold hold(resource->StatisticsLock());
    // The row is shared by both reads, so its type is switched from 0 to 1 to match the second
    // container.
    row.samptype = 1;
    resource->StatisticsContainer().GetZBIDetail_Call(this, t, sampleHandle_, 1);
  } else if (sampleType_ == 0) {
    ASExclusiveHold hold(resource->AccountingLock());
    resource->AccountingContainer().GetZBIDetail_Call(this, t, sampleHandle_, 0);
  } else if (sampleType_ == 1) {
    ASExclusiveHold hold(resource->StatisticsLock());
    resource->StatisticsContainer().GetZBIDetail_Call(this, t, sampleHandle_, 0);
  }
}
