/*
 * Either reads stored statistics rows back or collects new ones and appends them to the history,
 * depending on whether the situation name marks the framework's historical collection. Both paths
 * use the pre-filters that TakeSampleConstructor leaves in the members; the time bounds serve
 * reading alone. Collected rows are first built in the short-history layout by
 * vyd_qmch_sh_agent::FillRow and then widened by FromShortHistory, so the two tables share one way
 * of filling columns.
 */
#include "tables/agents/vyd_qmch_lh_agent.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "history/ChannelHistoryFiles.h"
#include "history/HistoryCollectionFiles.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetChannelStatistics.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmch_sh_agent.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/HistoryDictionary.h"
#include "tables/common/ResourceLockHold.h"
#include "tables/common/TableAgentCommon.h"
#include "vog/goz.h"

RAS1_UNIT("vyd_qmch_lh_agent");

namespace {

// The long-history row is the short-history row with the interval text
// inserted after the interval.
constexpr std::size_t kHead = offsetof(vyd_qmch_sh_row, locladdr);
constexpr std::size_t kTail = sizeof(vyd_qmch_sh_row) - kHead;
// FromShortHistory copies raw bytes in two blocks, which works only while both layouts agree:
// equal heads, a gap exactly as wide as int_timec, and tails that end together. If a changed
// column breaks this, the build stops here instead of values landing in the wrong columns.
static_assert(kHead == offsetof(vyd_qmch_lh_row, int_timec));
static_assert(offsetof(vyd_qmch_lh_row, locladdr) == kHead + sizeof(vyd_qmch_lh_row::int_timec));
static_assert(offsetof(vyd_qmch_lh_row, locladdr) + kTail == sizeof(vyd_qmch_lh_row));

}  // namespace

void vyd_qmch_lh_agent::FromShortHistory(vyd_qmch_lh_row& row, const vyd_qmch_sh_row& shortRow) {
  const char* from = reinterpret_cast<const char*>(&shortRow);
  char* to = reinterpret_cast<char*>(&row);
  std::memcpy(to, from, kHead);
  std::memcpy(to + offsetof(vyd_qmch_lh_row, locladdr), from + kHead, kTail);
  // Comes after the copies, because int_time arrives with the head block.
  IntervalText(row.int_timec, row.int_time);
}

void vyd_qmch_lh_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmch_lh_agent::TakeSampleConstructor");
  history_ = !IsHistoricalCollection(SituationName());
  origin_ = VYD_FindOriginNode(DestinationNode());
  const FilterGroups groups(*this);
  SingleNamePrefilter name(groups, "CHNAME", chname_, sizeof chname_),
      conn(groups, "CHCONNAM", chconnam_, sizeof chconnam_), job(groups, "MCAJOBNM", mcajobnm_, sizeof mcajobnm_);
  TimeBounds bounds;
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    // Only a plain "equal" narrows the reading: "CHNAME NE X" must not read
    // X alone (the framework's filter would then drop every row).
    if (name.Take(info) || conn.Take(info) || job.Take(info)) continue;
    bounds.Take(info, "SDATE_TIME", false, groups);
  }
  name.Finish();
  conn.Finish();
  job.Finish();
  bounds.Finish();
  // A timestamp is 16 characters, and the 17th byte of each field is set to zero below so that the
  // bounds can be passed on as strings.
  std::memcpy(lower_, bounds.lower, 16);
  bounds.ReadingUpper(upper_);
  lower_[16] = upper_[16] = '\0';
}

void vyd_qmch_lh_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmch_lh_agent::TakeSampleDestructor"); }

void vyd_qmch_lh_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmch_lh_agent::TakeSample");
  if (origin_ == nullptr) return;
  if (history_) {
    ReadHistory();
  } else {
    CollectHistory();
  }
}

void vyd_qmch_lh_agent::ReadHistory() {
  if (chname_[0] == '\0') {
    if (g_log != nullptr) g_log->LogMessage(61, "vyd_qmch_lh_agent");
    return;
  }
  char originNode[129];
  GOZ_CopyUnpad(originNode, origin_->OriginNode(), 128);
  std::unique_ptr<ChannelHistoryFiles> reader(
      new ChannelHistoryFiles(originNode, chname_, chconnam_, mcajobnm_, lower_, upper_));
  if (!reader) {
    if (g_log != nullptr) g_log->LogMessage(3, "ChannelHistoryFiles");
    return;
  }
  for (int i = 0; i < reader->Count(); ++i) {
    vyd_qmch_lh_row row;
    // The stored bytes are taken as a finished row, so a history record must have the layout of
    // vyd_qmch_lh_row. AddData gets a local copy, not the reader's own storage.
    std::memcpy(&row, reader->Row(i)->data, sizeof row);
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}

void vyd_qmch_lh_agent::CollectHistory() {
  VYD_GetChannelStatistics_Data* record = nullptr;
  DataIterator* iterator = nullptr;
  // All calls share record and iterator: mode 1 starts the walk, 2 moves to the next record and 3
  // ends it. A null record means there are no more.
  auto cursor = [&](int mode) {
    VYD_GetChannelStatistics(chname_, chconnam_, origin_->QMgrName(), &record, 2, &iterator, mode, nullptr);
  };
  std::vector<vyd_qmch_lh_row> accepted;
  {
    ResourceLockHold lock(VYD_StatisticsManager());
    cursor(1);
    vyd_qmch_sh_row shortRow;
    // Cleared and given its origin columns once, before the walk; FromShortHistory then carries
    // them into each long row.
    std::memset(&shortRow, 0, sizeof shortRow);
    shortRow.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
    vyd_qmch_lh_row row;
    while (record != nullptr) {
      for (const VYD_ChanStats* entry = record->rows; entry != nullptr; entry = entry->next) {
        vyd_qmch_sh_agent::FillRow(shortRow, *record, *entry);
        FromShortHistory(row, shortRow);
        AddData(reinterpret_cast<char*>(&row), 1);
        // The samples this row totals are taken now: a row the framework
        // could not store (no room for it) is still the history's, or it
        // would be lost for good.
        if (CheckForException(reinterpret_cast<char*>(&row)) != 0) accepted.push_back(row);
      }
      cursor(2);
    }
  }
  if (iterator != nullptr) cursor(3);
  // The rows this collection handed over are what the history keeps; the
  // file is written after the lock is released.
  if (accepted.empty()) return;
  // Built once, from the description seen by the first collection that has rows, and reused by
  // later ones in the process.
  static const std::string dictionary = HistoryDictionary(Description());
  // The vector goes over as one contiguous block, so kRowSize has to equal the size of
  // vyd_qmch_lh_row.
  HistoryCollectionFiles::Append(kTable, static_cast<int>(kRowSize), dictionary,
                                 reinterpret_cast<const char*>(accepted.data()), static_cast<int>(accepted.size()));
}
