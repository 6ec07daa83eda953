#include "tables/agents/vyd_qmq_lh_agent.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ZBManagerResource.h"
#include "foundation/Log.h"
#include "history/GOZQueueStatsQueue.h"
#include "history/HistoryCollectionFiles.h"
#include "history/QueueHistoryFiles.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetQueueStatistics.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/common/HistoryDictionary.h"
#include "tables/common/QueueStatisticsRow.h"
#include "tables/common/ResourceLockHold.h"
#include "tables/common/TableAgentCommon.h"
#include "vog/goz.h"

RAS1_UNIT("vyd_qmq_lh_agent");

void vyd_qmq_lh_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmq_lh_agent::TakeSampleConstructor");
  history_ = IsHistoricalCollection(SituationName()) ? 0 : 1;
  origin_ = VYD_FindOriginNode(DestinationNode());
  const FilterGroups groups(*this);
  SingleNamePrefilter name(groups, "QNAME", qname_, sizeof qname_);
  TimeBounds bounds;
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (name.Take(info)) continue;
    // Only "greater or equal" and "less or equal" bound the file read; the
    // strict forms are left to the request's filter.
    bounds.Take(info, "SDATE_TIME", false, groups);
  }
  name.Finish();
  bounds.Finish();
  std::memcpy(lower_, bounds.lower, sizeof lower_);
  bounds.ReadingUpper(upper_);
  lower_[16] = upper_[16] = '\0';
}

void vyd_qmq_lh_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmq_lh_agent::TakeSampleDestructor"); }

void vyd_qmq_lh_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmq_lh_agent::TakeSample");
  if (origin_ == nullptr) return;
  if (history_ == 0)
    CollectHistory();
  else
    ReadHistory();
}

void vyd_qmq_lh_agent::ReadHistory() {
  if (qname_[0] == '\0') {
    if (g_log != nullptr) g_log->LogMessage(61, "vyd_qmq_lh_agent");
    return;
  }
  // An alias reads its base queue's history; the stored pre-filter keeps
  // the name the request gave.
  char queue[49];
  char aliasName[48];
  const bool alias = StatisticsQueueOf(qname_, queue, aliasName);
  // The origin-node name is a fixed field of 128 characters; the reader
  // takes a terminated text.
  char originNode[129];
  std::memcpy(originNode, origin_->OriginNode(), 128);
  originNode[128] = '\0';
  // Counted allocation: null when it fails.
  std::unique_ptr<QueueHistoryFiles> reader(new QueueHistoryFiles(originNode, queue, lower_, upper_));
  if (reader == nullptr) {
    if (g_log != nullptr) g_log->LogMessage(3, "QueueHistoryFiles");
    return;
  }
  // The reader keeps every queue whose name begins with the one asked for;
  // only the base queue itself may appear under the alias's name.
  char baseName[48];
  std::memset(baseName, ' ', sizeof baseName);
  std::memcpy(baseName, queue, strnlen(queue, sizeof baseName));
  vyd_qmq_lh_row row;
  for (int i = 0; i < reader->Count(); ++i) {
    std::memcpy(&row, reader->Row(i)->data, sizeof row);
    if (alias) {
      if (std::memcmp(row.qname, baseName, sizeof baseName) != 0) continue;
      std::memcpy(row.qname, aliasName, sizeof row.qname);
    }
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}

void vyd_qmq_lh_agent::CollectHistory() {
  ZBManagerResource* manager = VYD_StatisticsManager();
  if (manager == nullptr) return;
  std::vector<vyd_qmq_lh_row> accepted;
  VYD_GetQueueStatistics_Data* record = nullptr;
  DataIterator* iterator = nullptr;
  {
    ResourceLockHold lock(manager);
    vyd_qmq_lh_row row;
    std::memset(&row, 0, sizeof row);
    row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
    VYD_GetQueueStatistics(qname_, origin_->QMgrName(), &record, 2, &iterator, 1, nullptr);
    while (record != nullptr) {
      for (const VYD_QueueStats* entry = record->rows; entry != nullptr; entry = entry->next) {
        FillQueueStatisticsRow(row, *record, *entry, nullptr);
        IntervalText(row.int_timec, entry->interval);
        AddData(reinterpret_cast<char*>(&row), 1);
        if (CheckForException(reinterpret_cast<char*>(&row)) != 0) accepted.push_back(row);
      }
      VYD_GetQueueStatistics(qname_, origin_->QMgrName(), &record, 2, &iterator, 2, nullptr);
    }
  }
  if (iterator != nullptr) VYD_GetQueueStatistics(qname_, origin_->QMgrName(), &record, 2, &iterator, 3, nullptr);
  // What the collection returned is kept for later requests; the file is
  // written after the lock is released.
  if (accepted.empty()) return;
  static const std::string dictionary = HistoryDictionary(Description());
  HistoryCollectionFiles::Append("QMQ_LH", static_cast<int>(sizeof(vyd_qmq_lh_row)), dictionary,
                                 reinterpret_cast<const char*>(accepted.data()), static_cast<int>(accepted.size()));
}
