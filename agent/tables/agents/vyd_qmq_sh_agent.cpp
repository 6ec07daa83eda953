/*
 * Turns stored queue statistics into table rows, one for each entry in a record's list. TakeSample
 * chooses between three paths: no rows, a walk over all queues, or a fetch for one name that may
 * first be translated from an alias to its base queue. Both fetching paths meet in AddRecordRows
 * and share one row buffer whose origin columns are set beforehand.
 */
#include "tables/agents/vyd_qmq_sh_agent.h"

#include <cstdio>
#include <cstring>

#include "foundation/Conversions.h"
#include "history/GOZQueueStatsQueue.h"
#include "juv/ras1.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetQueueStatistics.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/common/QueueStatisticsRow.h"
#include "tables/common/StatisticsWalk.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmq_sh_agent");

void vyd_qmq_sh_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmq_sh_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  qnameConditions_ = TakeSingleNamePrefilter(*this, "QNAME", qname_, sizeof qname_);
}

void vyd_qmq_sh_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmq_sh_agent::TakeSampleDestructor"); }

void vyd_qmq_sh_agent::FillRow(vyd_qmq_sh_row& row, const VYD_GetQueueStatistics_Data& record,
                               const VYD_QueueStats& entry, const char* aliasName) {
  FillQueueStatisticsRow(row, record, entry, aliasName);
}

void vyd_qmq_sh_agent::AddRecordRows(vyd_qmq_sh_row& row, const VYD_GetQueueStatistics_Data& record,
                                     const char* aliasName) {
  // The same buffer is refilled for each entry, so AddData must follow FillRow inside the loop.
  // Columns that FillRow does not write, such as the origin columns, carry over from one row to
  // the next.
  for (const VYD_QueueStats* entry = record.rows; entry != nullptr; entry = entry->next) {
    FillRow(row, record, *entry, aliasName);
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}

void vyd_qmq_sh_agent::SampleAllQueues(vyd_qmq_sh_row& row) {
  // The walk supplies the mode and keeps the record and iterator between calls; the second
  // function sees one record at a time. The null alias leaves each row its own queue name.
  VYD_WalkStatistics<VYD_GetQueueStatistics_Data>(
      [&](VYD_GetQueueStatistics_Data** record, DataIterator** iterator, int mode) {
        VYD_GetQueueStatistics("", origin_->QMgrName(), record, 1, iterator, mode, nullptr);
      },
      [&](const VYD_GetQueueStatistics_Data& record) { AddRecordRows(row, record, nullptr); });
}

void vyd_qmq_sh_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmq_sh_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmq_sh_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());

  if (qname_[0] == '\0') {
    // No QNAME condition: nothing asked for. Conditions that cannot name
    // one queue: every queue, and the framework's filter selects.
    if (qnameConditions_ > 0) SampleAllQueues(row);
    return;
  }

  // An alias answers with its base queue's history; the stored pre-filter
  // keeps the name the request gave.
  char queue[49];
  char aliasName[48];
  const bool alias = StatisticsQueueOf(qname_, queue, aliasName);

  VYD_GetQueueStatistics_Data* records = nullptr;
  // Without an iterator the records come back as one list linked through next, and this method has
  // to release it.
  VYD_GetQueueStatistics(queue, origin_->QMgrName(), &records, 1, nullptr, 0, nullptr);
  for (VYD_GetQueueStatistics_Data* record = records; record != nullptr; record = record->next)
    AddRecordRows(row, *record, alias ? aliasName : nullptr);
  // The rows are built straight from the records, so the list may be freed only after the loop.
  VYD_FreeData4(records);
}
