/*
 * Loads the queue-manager event rows of one origin node, chosen by event id and time or by a time
 * range. The constructor hands ReadAll a row filter and EventRowContinues, and both address
 * columns in raw row bytes through the offsets below.
 */
#include "history/EventHistoryFiles.h"

#include <cstddef>
#include <cstring>

#include "history/VYD_PureEventRows.h"

namespace {
constexpr std::size_t kOriginNode = offsetof(VYD_QMEventHRow, originnode), kOriginNodeWidth = 128;
constexpr std::size_t kEventTime = offsetof(VYD_QMEventHRow, evdat_time), kEventTimeWidth = 16;
constexpr std::size_t kEventId = offsetof(VYD_QMEventHRow, event_id), kEventIdWidth = 8;
static_assert(sizeof(VYD_QMEventHRow::originnode) == kOriginNodeWidth &&
                  sizeof(VYD_QMEventHRow::evdat_time) == kEventTimeWidth &&
                  sizeof(VYD_QMEventHRow::event_id) == kEventIdWidth,
              "event-log key columns");
}  // namespace

// Compares full column widths, so bytes behind a terminator count too.
bool EventRowContinues(const char* before, const char* row) {
  return std::memcmp(before + kOriginNode, row + kOriginNode, kOriginNodeWidth) == 0 &&
         std::memcmp(before + kEventId, row + kEventId, kEventIdWidth) == 0 &&
         std::memcmp(before + kEventTime, row + kEventTime, kEventTimeWidth) == 0;
}

EventHistoryFiles::EventHistoryFiles(const char* originNode, const char* eventId, const char* first,
                                     const char* second)
    : HistoryFiles("QMEVENTH") {
  using namespace history_filter;
  // A null or empty id selects the time range, inclusive at both ends; with an id, the time must
  // equal `first` and `second` is ignored.
  const bool byId = eventId != nullptr && eventId[0] != '\0';
  rows_.ReadAll(*this, "EVHRow", [&](const char* row) {
    if (!Equal(row + kOriginNode, originNode, kOriginNodeWidth)) return false;
    if (byId) return Equal(row + kEventId, eventId, kEventIdWidth) && CompareTime(row + kEventTime, first) == 0;
    return CompareTime(row + kEventTime, first) >= 0 && CompareTime(row + kEventTime, second) <= 0;
  }, EventRowContinues);
}
