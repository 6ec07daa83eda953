/*
 * Answers a request for administrative topic objects. The request's conditions are sorted once
 * into a topic string, an object name, a row limit and a remaining filter text. TakeSample hands
 * these to SampleTopicRows with two callbacks: one fetches a reply into the shared row, the other
 * finishes a row and adds it.
 */
#include "tables/agents/vyd_qmtpcdef_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetTopicInfo.h"

RAS1_UNIT("vyd_qmtpcdef_agent");

void vyd_qmtpcdef_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmtpcdef_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (IsFilterOn(info, "UTOPICSTR")) {
      topic_.TakeExact(info, &groups);
    } else if (IsFilterOn(info, "TPCNAME")) {
      topicName_.TakeName(info, &groups);
    } else if (IsFilterOn(info, "MAXROW")) {
      TakeEqualInteger(info, &groups, &maxRow_);
    } else {
      // Conditions on all other columns end up in the filter text, so a column needing its own
      // handling must be tested before this branch.
      filterText_.Take(info);
    }
  }
  topic_.Finish();
  topicName_.Finish();
  filterText_.Finish();
}

void vyd_qmtpcdef_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmtpcdef_agent::TakeSampleDestructor"); }

void vyd_qmtpcdef_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmtpcdef_agent::TakeSample");
  SampleTimer timer;
  // A filter text or topic string too long to carry selects no topic object.
  if (origin_ != nullptr && LimitAllowsRows(maxRow_) && !filterText_.Refused() && !topic_.Refused()) {
    vyd_qmtpcdef_row row;
    std::memset(&row, 0, sizeof row);
    row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
    row.status = 0;
    // Set before LimitFromFilterText gets the chance to change maxRow_, so the column keeps the
    // earlier value.
    row.maxrow = maxRow_;
    LimitFromFilterText(filterText_.value, &maxRow_);
    // Without a name only the queue manager's own topic objects.
    if (!topicName_.IsSet()) topicName_.Set("SYSTEM*");
    SampleTopicRows(
        topic_, maxRow_, row, &vyd_qmtpcdef_row::tpcname,
        [&](const char* topic, std::int32_t replyLimit, DemandRequest** request) {
          return VYD_GetTopicInfo(&row, request, topicName_.value, topic, origin_->QMgrName(), filterText_.value,
                                  replyLimit);
        },
        [&](vyd_qmtpcdef_row& shown) {
          // Trailing blanks are padding, not text: converting them could make
          // a description with a non-ASCII character too long for the column.
          char description[sizeof shown.utpcdesc + 1];
          // The text is copied out first because Utf8Column writes back into the column it came
          // from; the extra byte holds the terminator.
          ColumnText(shown.utpcdesc, sizeof shown.utpcdesc, description, sizeof description);
          Utf8Column(shown.utpcdesc, sizeof shown.utpcdesc, description, origin_->CCSID());
          AddData(reinterpret_cast<char*>(&shown), 1);
        });
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd83agt takesample costs %.2f seconds\n", timer.Seconds());
}
