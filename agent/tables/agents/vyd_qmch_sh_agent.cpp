/*
 * Shows channel statistics samples, one row for each entry chained under a channel record. Without
 * a channel name the records come one at a time through a statistics walk; with a name, a whole
 * list is fetched, gone through and freed. Both ways end in AddRecordRows, which reuses one row
 * and fills it through FillRow, the method the long-history agent also calls.
 */
#include "tables/agents/vyd_qmch_sh_agent.h"

#include <cstring>

#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetChannelStatistics.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/ChannelStatisticsRow.h"
#include "tables/common/StatisticsWalk.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmch_sh_agent");

void vyd_qmch_sh_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmch_sh_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  const FilterGroups groups(*this);
  SingleNamePrefilter name(groups, "CHNAME", chname_, sizeof chname_),
      conn(groups, "CHCONNAM", chconnam_, sizeof chconnam_), job(groups, "MCAJOBNM", mcajobnm_, sizeof mcajobnm_);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (name.Take(info) || conn.Take(info)) continue;
    job.Take(info);
  }
  // A name that cannot narrow the fetch to one value fetches all.
  name.Finish();
  conn.Finish();
  job.Finish();
}

void vyd_qmch_sh_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmch_sh_agent::TakeSampleDestructor"); }

void vyd_qmch_sh_agent::FillRow(vyd_qmch_sh_row& row, const VYD_GetChannelStatistics_Data& record,
                                const VYD_ChanStats& e) {
  // The origin columns are not set here, so the caller must have filled them. The copies take the
  // column's full width, which the record's fields must at least match.
  std::memcpy(row.chname, record.channelName, sizeof row.chname);
  std::memcpy(row.chconnam, record.connectionName, sizeof row.chconnam);
  row.chtype = record.channelType;
  row.chdefstate = record.current;

  std::memcpy(row.sdate_time, e.timestamp, 16);
  FillChannelStatisticsRow(row, e);
}

void vyd_qmch_sh_agent::AddRecordRows(vyd_qmch_sh_row& row, const VYD_GetChannelStatistics_Data& record) {
  for (const VYD_ChanStats* entry = record.rows; entry != nullptr; entry = entry->next) {
    FillRow(row, record, *entry);
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}

void vyd_qmch_sh_agent::SampleAllInstances(vyd_qmch_sh_row& row) {
  // The walk supplies record, iterator and mode; the first function only adds the request's
  // values. The empty name asks for all channels, while the connection name is still passed on.
  VYD_WalkStatistics<VYD_GetChannelStatistics_Data>(
      [&](VYD_GetChannelStatistics_Data** record, DataIterator** iterator, int mode) {
        VYD_GetChannelStatistics("", chconnam_, origin_->QMgrName(), record, 1, iterator, mode, nullptr);
      },
      [&](const VYD_GetChannelStatistics_Data& record) { AddRecordRows(row, record); });
}

void vyd_qmch_sh_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmch_sh_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmch_sh_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  if (chname_[0] == '\0') {
    SampleAllInstances(row);
    return;
  }
  VYD_GetChannelStatistics_Data* records = nullptr;
  // Called without an iterator, this gives a complete list linked by next, which this method then
  // has to free.
  VYD_GetChannelStatistics(chname_, chconnam_, origin_->QMgrName(), &records, 1, nullptr, 0, nullptr);
  for (VYD_GetChannelStatistics_Data* record = records; record != nullptr; record = record->next)
    AddRecordRows(row, *record);
  // Must wait until the last record is done, since both the next links and the entries are read
  // from the list. When nothing was found it is called with null.
  VYD_FreeData5(records);
}
