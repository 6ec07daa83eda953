/*
 * Answers a request with one row per result of a live channel inquiry. The request's conditions
 * are first reduced to a channel name and a choice of inquiry, which stay in the object for
 * sampling. TakeSample then calls VYD_GetChannelInfo until it returns 0; each call fills the same
 * row, whose description column is converted before the row is handed on.
 */
#include "tables/agents/vyd_qmch_data_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetChannelInfo.h"
#include "tables/common/TableAgentCommon.h"
#include "tables/common/ChannelTableCommon.h"
#include "tables/common/DerivedColumns.h"

RAS1_UNIT("vyd_qmch_data_agent");

namespace {
constexpr int kDescriptionLength = 64;
}  // namespace

void vyd_qmch_data_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmch_data_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  selection_ = 0;
  int typeCount = 0;
  const FilterGroups groups(*this);
  SingleNamePrefilter name(groups, "CHNAME", chname_, sizeof chname_);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (name.Take(info)) continue;
    if (IsFilterOn(info, "CHTYPE")) {
      ++typeCount;
      selection_ = ChannelTypeSelection(groups, info, selection_);
    }
  }
  // Two or more CHTYPE conditions give no single choice, so whatever the loop arrived at is
  // dropped and both inquiries run: perhaps more rows than wanted, but none missing.
  if (typeCount > 1) selection_ = 0;
  name.Finish();
}

void vyd_qmch_data_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmch_data_agent::TakeSampleDestructor"); }

void vyd_qmch_data_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmch_data_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmch_data_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  if (chname_[0] == '\0') std::strcpy(chname_, "*");
  VYD_ChannelInquiryState state{};
  while (VYD_GetChannelInfo(&row, &state, chname_, origin_->QMgrName(), selection_) != 0) {
    // The data function leaves the description in the front of the UTF-8
    // column; it is replaced there by its UTF-8 form.
    char description[kDescriptionLength];
    // DescriptionUtf8 writes to the same column the text comes from, so it has to read from a
    // copy. The copy is 64 bytes with no terminator added, which is why its size goes along.
    std::memcpy(description, row.uchdesc, sizeof description);
    const int ccsid = origin_->CCSID();
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd69agt -> TakeSample(): CCSID=%d\n", ccsid);
    DescriptionUtf8(row.uchdesc, sizeof row.uchdesc, description, sizeof description, ccsid);
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}
