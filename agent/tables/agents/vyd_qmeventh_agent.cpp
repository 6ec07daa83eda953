#include "tables/agents/vyd_qmeventh_agent.h"

#include <cstring>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "history/EventHistoryFiles.h"
#include "history/HistoryFiles.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmeventh_agent");

void vyd_qmeventh_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmeventh_agent::TakeSampleConstructor");
  collect_ = !IsHistoricalCollection(SituationName());
  origin_ = VYD_FindOriginNode(DestinationNode());
  TimeBounds bounds;
  bounds.Clear();
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) bounds.Take(info, "EVDAT_TIME", true, groups);
  bounds.Finish();
  std::memcpy(lower_, bounds.lower, sizeof lower_);
  bounds.ReadingUpper(upper_);
}

void vyd_qmeventh_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmeventh_agent::TakeSampleDestructor"); }

void vyd_qmeventh_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmeventh_agent::TakeSample");
  if (!collect_ || origin_ == nullptr) return;
  std::unique_ptr<HistoryFiles> reader(new HistoryFiles("QMEVENTH"));
  if (reader == nullptr) {
    if (g_log) g_log->LogMessage(3, "EventHistoryFiles");
    return;
  }
  char previousId[sizeof(vyd_qmeventh_row::event_id)] = {0};
  char previousTime[sizeof(vyd_qmeventh_row::evdat_time)] = {0};
  vyd_qmeventh_row row;
  unsigned status = 0;
  // A log larger than two full ones (written under a larger SIZE, or
  // planted) is read from the first row of an event among its newest rows:
  // read whole, it could hold the request for hours, and a continuation row
  // the bound left alone would be shown as an event.
  reader->SkipToNewestOfTwoFullFiles(static_cast<int>(sizeof row), EventRowContinues);
  // A row longer than ours (a foreign or damaged header) ends the reading
  // inside GetNextRow: nothing is written past the row.
  while (status == 0 && reader->GetNextRow(reinterpret_cast<char*>(&row), sizeof row) == 0) {
    // Agents of other queue managers may share the log, and a row of theirs
    // may fall between the rows of one of our events: their rows are no part
    // of the comparison below.
    if (std::memcmp(row.originnode, origin_->OriginNode(), sizeof row.originnode) != 0) continue;
    // Only the first row of an event written in several rows differs from
    // the one before it in id or time.
    const bool firstOfEvent = std::memcmp(row.event_id, previousId, sizeof previousId) != 0 ||
                              std::memcmp(row.evdat_time, previousTime, sizeof previousTime) != 0;
    const bool qualifies = firstOfEvent && std::memcmp(row.evdat_time, lower_, 16) >= 0 &&
                           std::memcmp(row.evdat_time, upper_, 16) <= 0;
    std::memcpy(previousId, row.event_id, sizeof previousId);
    std::memcpy(previousTime, row.evdat_time, sizeof previousTime);
    if (qualifies) status = AddData(reinterpret_cast<char*>(&row), 1);
  }
}
