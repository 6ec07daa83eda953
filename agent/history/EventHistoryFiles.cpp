#include "history/EventHistoryFiles.h"

namespace {
constexpr std::size_t kOriginNode = 0, kOriginNodeWidth = 128;
constexpr std::size_t kEventTime = 176;
constexpr std::size_t kEventId = 240, kEventIdWidth = 8;
}  // namespace

EventHistoryFiles::EventHistoryFiles(const char* originNode, const char* eventId, const char* first,
                                     const char* second)
    : HistoryFiles("QMEVENTH") {
  using namespace history_filter;
  const bool byId = eventId != nullptr && eventId[0] != '\0';
  rows_.ReadAll(*this, "EVHRow", [&](const char* row) {
    if (!Equal(row + kOriginNode, originNode, kOriginNodeWidth)) return false;
    if (byId) return Equal(row + kEventId, eventId, kEventIdWidth) && CompareTime(row + kEventTime, first) == 0;
    return CompareTime(row + kEventTime, first) >= 0 && CompareTime(row + kEventTime, second) <= 0;
  });
}
