/*
 * Turns one queue statistics record into table rows. Parsing stores the object count and appends
 * one owned group per queue. GetData then emits a row for each group that passes the queue filter,
 * and GetMessageData emits metric rows, for all groups on a history read or for the one group
 * whose sample handle is asked for. A history read of either kind yields rows only once, because
 * each has its own mark, which is set on first use.
 */
#include "history/GOZQueueStatistics.h"

#include <cstring>
#include <iterator>
#include <new>

#include "history/GOZASGroups.h"
#include "juv/ras1.h"
#include "tables/rows/vyd_qmq_stat_asrow.h"
#include "tables/rows/vyd_qmzbicdet_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZQueueStatistics");

namespace {
constexpr std::int32_t kQueueGroup = 8011;
}  // namespace

GOZQueueStatistics::GOZQueueStatistics() { callDetailRead = 1; }

std::size_t GOZQueueStatistics::Footprint() const { return sizeof *this + GOZASGroupBytes(groups_); }

GOZQueueStatistics::~GOZQueueStatistics() {
  for (GOZQueueStatisticsGroupInfo* g : groups_) delete g;
}

bool GOZQueueStatistics::ParseParameter(PCFMessageIterator& it) {
  switch (it.Parameter()) {
    case 732: TakeInt(it, &objectCount_); return true;
    // The parameter repeats, once per queue, and each occurrence adds a group to groups_.
    case kQueueGroup:
      NoteGroup(GOZASAppendGroup(it, groups_), "queue statistics");
      return true;
    default: return false;
  }
}

void GOZQueueStatistics::Parsed() {
  if (RAS1_FLAGS() & RAS1_DETAIL) Print();
}

void GOZQueueStatistics::Print() {
  GOZAccountStatisticsBase::Print();
  RAS1_PRINTF("objects [%d] groups [%d]", objectCount_, static_cast<int>(groups_.size()));
  for (const GOZQueueStatisticsGroupInfo* g : groups_) g->Print();
}

int GOZQueueStatistics::GetData(wygoz* agent, const char* templateRow, int history, const char* queueFilter) {
  if (history == 1) {
    if (mainRead) return 1;
    mainRead = 1;
  }
  int added = 0;
  for (const GOZQueueStatisticsGroupInfo* group : groups_) {
    vyd_qmq_stat_asrow row;
    std::memcpy(&row, templateRow, sizeof row);
    InitRow(reinterpret_cast<char*>(&row), vyd_qmq_stat_asrow_columns, std::size(vyd_qmq_stat_asrow_columns),
            {"originnode", "qmname", "host_name", "querytype"});
    if (queueFilter != nullptr && queueFilter[0] != '\0' && std::strcmp(queueFilter, group->QueueName()) != 0) {
      continue;
    }
    // The group writes its own queue's columns; the lines after it add the interval and record
    // values, which are the same in every row.
    group->GetData(&row, Interval());
    FillTimestamps(row.intst_dttm, row.inted_dttm);
    row.cmd_level = CommandLevel();
    row.obj_count = objectCount_;
    row.intrvl_tm = Interval();
    Emit(agent, &row);
    ++added;
  }
  // A history read that finds its mark set returns 1 above, so 0 means that this call added no
  // row.
  return added > 0 ? 1 : 0;
}

int GOZQueueStatistics::GetMessageData(wygoz* agent, const char* templateRow, std::int32_t sampleHandle,
                                       int history) {
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("SampleHandle is [%d], _bHisAccess is [%d]", sampleHandle, history);
  if (history == 1) {
    if (messageDetailRead) return 1;
    messageDetailRead = 1;
    for (const GOZQueueStatisticsGroupInfo* group : groups_) GetMessageDetailData(agent, templateRow, group);
    return 1;
  }
  for (const GOZQueueStatisticsGroupInfo* group : groups_) {
    // GetMessageDetailData returns 1 for any non-null group, so the first group with the handle
    // ends the search.
    if (group->SampleHandle() == sampleHandle && GetMessageDetailData(agent, templateRow, group)) return 1;
  }
  return 0;
}

int GOZQueueStatistics::GetMessageDetailData(wygoz* agent, const char* templateRow,
                                             const GOZQueueStatisticsGroupInfo* group) {
  if (group == nullptr) return 0;
  vyd_qmzbimdet_asrow base;
  std::memcpy(&base, templateRow, sizeof base);
  for (std::int32_t metric = 0; metric <= 15; ++metric) {  // the group answers 0 for 7-12, 14, 15
    vyd_qmzbimdet_asrow row = base;
    InitRow(reinterpret_cast<char*>(&row), vyd_qmzbimdet_asrow_columns, std::size(vyd_qmzbimdet_asrow_columns),
            {"originnode", "samptype"});
    // Skipped metrics emit nothing: with 0 for 7 to 12, 14 and 15, a group gives eight rows, for
    // metrics 0 to 6 and 13.
    if (!group->GetMessageDetailData(&row, metric, Interval())) continue;
    row.intrvl_tm = Interval();
    FillTimestamps(row.intst_dttm, row.inted_dttm);
    Emit(agent, &row);
  }
  return 1;
}
