/*
 * Lists namelists by calling one inquiry repeatedly, each successful call yielding one row that is
 * finished here and added; a return other than 1 ends the sample.
 */
#include "tables/agents/vyd_qmnamels_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetNamelistInfo.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmnamels_agent");

void vyd_qmnamels_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmnamels_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  TakeSingleNamePrefilter(*this, "NAMELIST", namelist_, sizeof namelist_);
}

void vyd_qmnamels_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmnamels_agent::TakeSampleDestructor"); }

void vyd_qmnamels_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmnamels_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmnamels_row row;
  // Cleared and given its origin columns once, ahead of the loop, because the same row is reused;
  // clearing it inside would wipe those columns.
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  const char* name = namelist_[0] != '\0' ? namelist_ : "*";
  // Passed to each call, so it must outlive the loop body; a new one per call would lose what the
  // inquiry keeps between rows.
  VYD_NamelistState state{nullptr, nullptr, 0};
  while (VYD_GetNamelistInfo(&row, &state, name, origin_->QMgrName()) == 1) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd47agt -> TakeSample(): CCSID=%d\n", origin_->CCSID());
    DescriptionUtf8(row.unldesc, sizeof row.unldesc, row.nldesc, sizeof row.nldesc, origin_->CCSID());
    // Trailing blanks become zero bytes, every one of them.
    for (std::size_t n = sizeof row.unldesc; n > 0 && (row.unldesc[n - 1] == ' ' || row.unldesc[n - 1] == '\0'); --n)
      row.unldesc[n - 1] = '\0';
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}
