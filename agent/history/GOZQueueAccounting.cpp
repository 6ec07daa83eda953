/*
 * Turns one queue accounting record into table rows. Parsing fills the connection fields and
 * appends one owned group per queue; after that the two row paths read those groups without
 * changing them. GetData joins each group's figures with the record's connection columns, while
 * GetMessageData hands groups to GetMessageDetailData, which makes a row per metric. Both paths
 * keep a mark for history reads, so a record gives its rows to history once, while other reads can
 * repeat.
 */
#include "history/GOZQueueAccounting.h"

#include <cstring>
#include <iterator>
#include <new>

#include "history/GOZASGroups.h"
#include "juv/ras1.h"
#include "tables/rows/vyd_qmq_acct_asrow.h"
#include "tables/rows/vyd_qmzbicdet_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZQueueAccounting");

namespace {
constexpr std::int32_t kQueueGroup = 8010;
}  // namespace

// This record has no call-detail rows, so their mark starts set, as though that read were done.
GOZQueueAccounting::GOZQueueAccounting() { callDetailRead = 1; }

std::size_t GOZQueueAccounting::Footprint() const { return sizeof *this + GOZASGroupBytes(groups_); }

GOZQueueAccounting::~GOZQueueAccounting() {
  for (GOZQueueAccountingGroupInfo* g : groups_) delete g;
}

bool GOZQueueAccounting::ParseParameter(PCFMessageIterator& it) {
  switch (it.Parameter()) {
    case 7006: TakeConnectionId(it, connectionId_); return true;
    case 1079: TakeInt(it, &sequence_); return true;
    // The limit of 28 is one less than the size of appName_, which leaves a byte for the
    // terminator; the other text cases follow the same rule.
    case 3024: TakeText(it, appName_, 28); return true;
    case 1024: TakeInt(it, &pid_); return true;
    case 1025: TakeInt(it, &tid_); return true;
    case 3025: TakeText(it, userId_, 12); return true;
    case 732: TakeInt(it, &objectCount_); return true;
    case kQueueGroup:
      NoteGroup(GOZASAppendGroup(it, groups_), "queue accounting");
      return true;
    default: return false;
  }
}

void GOZQueueAccounting::Parsed() {
  if (RAS1_FLAGS() & RAS1_DETAIL) Print();
}

void GOZQueueAccounting::Print() {
  GOZAccountStatisticsBase::Print();
  RAS1_PRINTF("connid [%s] seq [%d] appl [%s] pid [%d] tid [%d] user [%s] objects [%d] groups [%d]", connectionId_,
              sequence_, appName_, pid_, tid_, userId_, objectCount_, static_cast<int>(groups_.size()));
  for (const GOZQueueAccountingGroupInfo* g : groups_) g->Print();
}

int GOZQueueAccounting::GetData(wygoz* agent, const char* templateRow, const char* queueFilter, int history) {
  // The mark is set before any row is made, so a later history read returns 1 and adds nothing.
  // Other reads neither test nor set it.
  if (history == 1) {
    if (mainRead) return 1;
    mainRead = 1;
  }
  int added = 0;
  for (const GOZQueueAccountingGroupInfo* group : groups_) {
    vyd_qmq_acct_asrow row;
    std::memcpy(&row, templateRow, sizeof row);
    InitRow(reinterpret_cast<char*>(&row), vyd_qmq_acct_asrow_columns, std::size(vyd_qmq_acct_asrow_columns),
            {"originnode", "qmname", "host_name", "querytype"});
    // The whole name must match, case included; there are no wildcards.
    if (queueFilter != nullptr && queueFilter[0] != '\0' && std::strcmp(queueFilter, group->QueueName()) != 0) {
      continue;
    }
    group->GetData(&row, Interval());
    FillTimestamps(row.intst_dttm, row.inted_dttm);
    row.cmd_level = CommandLevel();
    CopyColumn(row.connid, sizeof row.connid, connectionId_);
    row.seq_num = sequence_;
    CopyColumn(row.app_name, sizeof row.app_name, appName_);
    row.app_pid = pid_;
    row.app_tid = tid_;
    CopyColumn(row.user_id, sizeof row.user_id, userId_);
    row.obj_count = objectCount_;
    row.intrvl_tm = Interval();
    Emit(agent, &row);
    ++added;
  }
  return added > 0 ? 1 : 0;
}

int GOZQueueAccounting::GetMessageData(wygoz* agent, const char* templateRow, std::int32_t sampleHandle,
                                       int history) {
  // The history path returns 1 even for a record with no groups; only the lookup by handle below
  // can return 0.
  if (history == 1) {
    if (messageDetailRead) return 1;
    messageDetailRead = 1;
    for (const GOZQueueAccountingGroupInfo* group : groups_) GetMessageDetailData(agent, templateRow, group);
    return 1;
  }
  for (const GOZQueueAccountingGroupInfo* group : groups_) {
    if (group->SampleHandle() == sampleHandle) {
      GetMessageDetailData(agent, templateRow, group);
      return 1;
    }
  }
  return 0;
}

int GOZQueueAccounting::GetMessageDetailData(wygoz* agent, const char* templateRow,
                                             const GOZQueueAccountingGroupInfo* group) {
  if (group == nullptr) return 0;
  vyd_qmzbimdet_asrow base;
  std::memcpy(&base, templateRow, sizeof base);
  for (std::int32_t metric = 0; metric <= 15; ++metric) {
    // Each metric starts from a fresh copy, so nothing set for one metric shows up in the next
    // row.
    vyd_qmzbimdet_asrow row = base;
    InitRow(reinterpret_cast<char*>(&row), vyd_qmzbimdet_asrow_columns, std::size(vyd_qmzbimdet_asrow_columns),
            {"originnode", "samptype"});
    if (!group->GetMessageDetailData(&row, metric, Interval())) continue;
    row.intrvl_tm = Interval();
    FillTimestamps(row.intst_dttm, row.inted_dttm);
    Emit(agent, &row);
  }
  return 1;
}
