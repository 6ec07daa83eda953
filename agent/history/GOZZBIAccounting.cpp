/*
 * Turns one accounting record into table rows. ParseParameter keeps the connection's identity and
 * times and passes other parameters on to the counts object. Parsed then assigns the sample
 * handle, which has to happen before rows are built, because the main, message and call rows are
 * all given that handle. For history requests each of the three row methods emits once per record,
 * tracked by a flag of its own.
 */
#include "history/GOZZBIAccounting.h"

#include <cstring>
#include <iterator>

#include "juv/ras1.h"
#include "tables/rows/vyd_qmzbicdet_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "tables/rows/vyd_qmzbiacct_asrow.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZZBIAccounting");

bool GOZZBIAccounting::ParseParameter(PCFMessageIterator& it) {
  // The text lengths are one less than the members' sizes, for example 28 for the 29-byte
  // appName_, which leaves a byte for the terminating zero. Changing one means changing the other.
  switch (it.Parameter()) {
    case 7006: TakeConnectionId(it, connectionId_); return true;
    case 1079: TakeInt(it, &sequence_); return true;
    case 3024: TakeText(it, appName_, 28); return true;
    case 1024: TakeInt(it, &pid_); return true;
    case 1025: TakeInt(it, &tid_); return true;
    case 3025: TakeText(it, userId_, 12); return true;
    case 2703: TakeText(it, connectDate_, 12); return true;
    case 2704: TakeText(it, connectTime_, 8); return true;
    case 3506: TakeText(it, connectionName_, 264); return true;
    case 3501: TakeText(it, channelName_, 20); return true;
    case 2705: TakeText(it, disconnectDate_, 12); return true;
    case 2706: TakeText(it, disconnectTime_, 8); return true;
    case 716: TakeInt(it, &disconnectType_); return true;
    // An id listed above never reaches the counts; for the others their answer becomes this
    // method's result.
    default: return counts_.Parse(it);
  }
}

void GOZZBIAccounting::Parsed() {
  // Assigned before Print, so that the trace shows the handle the rows will carry.
  sampleHandle_ = NextSampleHandle();
  if (RAS1_FLAGS() & RAS1_DETAIL) Print();
}

void GOZZBIAccounting::Print() {
  GOZAccountStatisticsBase::Print();
  RAS1_PRINTF("samphdl [%d] connid [%s] seq [%d] appl [%s] pid [%d] tid [%d] user [%s]", sampleHandle_,
              connectionId_, sequence_, appName_, pid_, tid_, userId_);
  RAS1_PRINTF("conn [%s %s] conname [%s] channel [%s] disc [%s %s] type [%d]", connectDate_, connectTime_,
              connectionName_, channelName_, disconnectDate_, disconnectTime_, disconnectType_);
  counts_.Print();
}

int GOZZBIAccounting::GetData(wygoz* agent, const char* templateRow, int history) {
  // Requests with another history value neither test nor set the flag, so they can read the record
  // repeatedly and leave it unread for history.
  if (history == 1) {
    // A repeated history read also returns 1, so the result does not tell whether a row was
    // emitted.
    if (mainRead) return 1;
    mainRead = 1;
  }
  vyd_qmzbiacct_asrow row;
  // Reads a full row's length from the template, so the caller must pass a row of this table's
  // layout.
  std::memcpy(&row, templateRow, sizeof row);
  InitRow(reinterpret_cast<char*>(&row), vyd_qmzbiacct_asrow_columns, std::size(vyd_qmzbiacct_asrow_columns),
          {"originnode", "qmname", "host_name", "querytype"});
  row.samphdl = sampleHandle_;
  FillTimestamps(row.intst_dttm, row.inted_dttm);
  row.cmd_level = CommandLevel();
  CopyColumn(row.connid, sizeof row.connid, connectionId_);
  row.seq_num = sequence_;
  CopyColumn(row.app_name, sizeof row.app_name, appName_);
  row.app_pid = pid_;
  row.app_tid = tid_;
  CopyColumn(row.user_id, sizeof row.user_id, userId_);
  FormatTimestamp(row.conn_dttm, connectDate_, connectTime_);
  CopyColumn(row.conn_name, sizeof row.conn_name, connectionName_);
  CopyColumn(row.chname, sizeof row.chname, channelName_);
  FormatTimestamp(row.disc_dttm, disconnectDate_, disconnectTime_);
  row.disc_type = disconnectType_;
  counts_.Fill(&row, Interval());
  row.intrvl_tm = Interval();
  Emit(agent, &row);
  return 1;
}

int GOZZBIAccounting::GetMessageData(wygoz* agent, const char* templateRow, int history) {
  // Separate from mainRead: reading the main row does not use up the message rows, and the order
  // of the reads does not matter.
  if (history == 1) {
    if (messageDetailRead) return 1;
    messageDetailRead = 1;
  }
  counts_.MessageRows(agent, templateRow, sampleHandle_, *this);
  return 1;
}

int GOZZBIAccounting::GetCallData(wygoz* agent, const char* templateRow, int history) {
  if (history == 1) {
    if (callDetailRead) return 1;
    callDetailRead = 1;
  }
  counts_.CallRows(agent, templateRow, sampleHandle_, *this);
  return 1;
}
