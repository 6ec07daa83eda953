/*
 * Gathers the groups of one channel statistics message while it is parsed and later turns them
 * into table rows. ParseParameter fills the object count and the group vector, and GetData walks
 * that vector, combining each group's own columns with the values shared by the whole record.
 */
#include "history/GOZChannelStatistics.h"

#include <cstring>
#include <iterator>
#include <new>

#include "history/GOZASGroups.h"
#include "juv/ras1.h"
#include "tables/rows/vyd_qmch_stat_asrow.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZChannelStatistics");

namespace {
constexpr std::int32_t kChannelGroup = 8012;
}  // namespace

GOZChannelStatistics::GOZChannelStatistics() {
  // There are no detail rows to give, so both detail marks start out as if those rows had been
  // read.
  messageDetailRead = 1;
  callDetailRead = 1;
}

std::size_t GOZChannelStatistics::Footprint() const { return sizeof *this + GOZASGroupBytes(groups_); }

GOZChannelStatistics::~GOZChannelStatistics() {
  for (GOZChannelStatisticsGroupInfo* g : groups_) delete g;
}

bool GOZChannelStatistics::ParseParameter(PCFMessageIterator& it) {
  switch (it.Parameter()) {
    case 732: TakeInt(it, &objectCount_); return true;
    case kChannelGroup:
      NoteGroup(GOZASAppendGroup(it, groups_), "channel statistics");
      return true;
    default: return false;
  }
}

void GOZChannelStatistics::Print() {
  GOZAccountStatisticsBase::Print();
  RAS1_PRINTF("objects [%d] groups [%d]", objectCount_, static_cast<int>(groups_.size()));
  for (const GOZChannelStatisticsGroupInfo* g : groups_) g->Print();
}

int GOZChannelStatistics::GetData(wygoz* agent, const char* templateRow, int history, const char* channelFilter) {
  // A history caller gets the rows once: the first call sets the mark, and later ones return 1
  // without emitting anything.
  if (history == 1) {
    if (mainRead) return 1;
    mainRead = 1;
  }
  int added = 0;
  for (const GOZChannelStatisticsGroupInfo* group : groups_) {
    vyd_qmch_stat_asrow row;
    // Each group starts from a fresh copy of the template, so no column carries over from the
    // group before.
    std::memcpy(&row, templateRow, sizeof row);
    InitRow(reinterpret_cast<char*>(&row), vyd_qmch_stat_asrow_columns, std::size(vyd_qmch_stat_asrow_columns),
            {"originnode", "qmname", "host_name", "querytype"});
    if (channelFilter != nullptr && channelFilter[0] != '\0' &&
        std::strcmp(channelFilter, group->ChannelName()) != 0) {
      continue;
    }
    group->GetData(&row, Interval());
    FillTimestamps(row.intst_dttm, row.inted_dttm);
    row.cmd_level = CommandLevel();
    row.obj_count = objectCount_;
    row.intrvl_tm = Interval();
    Emit(agent, &row);
    ++added;
  }
  return added > 0 ? 1 : 0;
}
