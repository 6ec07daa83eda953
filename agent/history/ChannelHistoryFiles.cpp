/*
 * Scans the history once during construction and copies the rows that pass a filter on fixed byte
 * offsets within each row.
 */
#include "history/ChannelHistoryFiles.h"

#include <cstring>

namespace {
constexpr std::size_t kOriginNode = 0, kOriginNodeWidth = 128;
constexpr std::size_t kChannel = 176, kChannelWidth = 20;
constexpr std::size_t kConnection = 196, kConnectionWidth = 264;
constexpr std::size_t kStart = 460;
// The job name takes the rest of the row: 932 - 740 = 192 bytes.
constexpr std::size_t kJobName = 740, kJobNameWidth = sizeof(CLHRow::data) - kJobName;
}  // namespace

ChannelHistoryFiles::ChannelHistoryFiles(const char* originNode, const char* channel, const char* connection,
                                         const char* jobName, const char* start, const char* end)
    : HistoryFiles("QMCH_LH") {
  using namespace history_filter;
  const bool anyConnection = connection == nullptr || connection[0] == '\0';
  rows_.ReadAll(*this, "CLHRow", [&](const char* row) {
    // Every condition must hold, and both time bounds are inclusive. A null or empty connection
    // switches off the connection test alone.
    return Equal(row + kOriginNode, originNode, kOriginNodeWidth) &&
           BeginsWith(row + kChannel, channel, kChannelWidth) &&
           BeginsWith(row + kJobName, jobName, kJobNameWidth) && CompareTime(row + kStart, start) >= 0 &&
           CompareTime(row + kStart, end) <= 0 &&
           (anyConnection || BeginsWith(row + kConnection, connection, kConnectionWidth));
  });
}
