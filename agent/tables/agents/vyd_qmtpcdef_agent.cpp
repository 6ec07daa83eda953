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
    row.maxrow = maxRow_;
    LimitFromFilterText(filterText_.value, &maxRow_);
    // Without a name only the queue manager's own topic objects.
    if (!topicName_.IsSet()) topicName_.Set("SYSTEM*");
    // The column shows a long topic string's end: when the value may be
    // such an end and no topic is the value itself, every topic string of
    // the name is asked and the rows that end so pass the filter.
    const char* asks[2];
    const int count = topic_.Asks(sizeof row.utopicstr, asks);
    RowLimit limit(maxRow_);
    int answered = 0;
    for (int ask = 0; ask < count && answered == 0; ++ask) {
      DemandRequest* request = nullptr;
      while (VYD_GetTopicInfo(&row, &request, topicName_.value, asks[ask], origin_->QMgrName(), filterText_.value,
                              maxRow_) != 0) {
        ++answered;
        if (!limit.Take()) continue;
        // Trailing blanks are padding, not text: converting them could make
        // a description with a non-ASCII character too long for the column.
        char description[sizeof row.utpcdesc + 1];
        ColumnText(row.utpcdesc, sizeof row.utpcdesc, description, sizeof description);
        Utf8Column(row.utpcdesc, sizeof row.utpcdesc, description, origin_->CCSID());
        AddData(reinterpret_cast<char*>(&row), 1);
      }
    }
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd83agt takesample costs %.2f seconds\n", timer.Seconds());
}
