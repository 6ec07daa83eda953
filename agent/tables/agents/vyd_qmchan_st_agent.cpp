/*
 * Drives a live channel-status inquiry as a pull loop: starting from a null request handle, each
 * call fills the one shared row, which is added before the next call, until a call returns 0.
 */
#include "tables/agents/vyd_qmchan_st_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetChannelStatus.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmchan_st_agent");

void vyd_qmchan_st_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmchan_st_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  TakeSingleNamePrefilter(*this, "CHNAME", chname_, sizeof chname_);
}

void vyd_qmchan_st_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmchan_st_agent::TakeSampleDestructor"); }

void vyd_qmchan_st_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmchan_st_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmchan_st_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  // Without a name from the request the inquiry asks for all channels; the replacement stays in
  // the field for later samples.
  if (chname_[0] == '\0') std::strcpy(chname_, "*");
  DemandRequest* request = nullptr;
  while (VYD_GetChannelStatus(&row, &request, chname_, origin_->QMgrName()) != 0) {
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}
