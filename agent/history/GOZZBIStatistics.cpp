/*
 * Turns one queue manager statistics record into table rows. ParseParameter keeps the connection,
 * disconnect, expiry and purge figures and leaves other parameters to the counts object, and
 * Parsed then assigns the sample handle that ties the main, message and call rows together. The
 * three row methods each keep their own read flag, so a history request gets each kind of row once
 * per record.
 */
#include "history/GOZZBIStatistics.h"

#include <cstring>
#include <iterator>

#include "juv/ras1.h"
#include "tables/rows/vyd_qmzbicdet_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "tables/rows/vyd_qmzbistat_asrow.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZZBIStatistics");

bool GOZZBIStatistics::ParseParameter(PCFMessageIterator& it) {
  switch (it.Parameter()) {
    case 712: TakeInt(it, &connections_); return true;
    case 749: TakeInt(it, &connectionFailures_); return true;
    case 713: TakeInt(it, &connectionsHigh_); return true;
    // The limit of 3 matches the size of disconnects_; GetData and Print rely on the order of its
    // elements.
    case 714: TakeList(it, disconnects_, 3); return true;
    case 758: TakeInt(it, &expired_); return true;
    case 760: TakeInt(it, &purges_); return true;
    default: return counts_.Parse(it);
  }
}

void GOZZBIStatistics::Parsed() {
  sampleHandle_ = NextSampleHandle();
  if (RAS1_FLAGS() & RAS1_DETAIL) Print();
}

void GOZZBIStatistics::Print() {
  GOZAccountStatisticsBase::Print();
  // A connection figure absent from the record shows as -1, the value it starts with, while absent
  // disconnects, expiries and purges show as 0.
  RAS1_PRINTF("samphdl [%d] conns [%d] fail [%d] max [%d] disc [%d,%d,%d] expired [%d] purges [%d]", sampleHandle_,
              connections_, connectionFailures_, connectionsHigh_, disconnects_[0], disconnects_[1], disconnects_[2],
              expired_, purges_);
  counts_.Print();
}

int GOZZBIStatistics::GetData(wygoz* agent, const char* templateRow, int history) {
  if (history == 1) {
    // Already given to history: nothing is emitted, yet the result is still 1.
    if (mainRead) return 1;
    mainRead = 1;
  }
  vyd_qmzbistat_asrow row;
  std::memcpy(&row, templateRow, sizeof row);
  InitRow(reinterpret_cast<char*>(&row), vyd_qmzbistat_asrow_columns, std::size(vyd_qmzbistat_asrow_columns),
          {"originnode", "qmname", "host_name", "querytype"});
  // Taken once, so that the figures computed from the interval and the intrvl_tm column agree.
  const std::int32_t interval = Interval();
  row.samphdl = sampleHandle_;
  FillTimestamps(row.intst_dttm, row.inted_dttm);
  row.cmd_level = CommandLevel();
  SumColumns(&connections_, 1, interval, &row.conn_r, &row.conn_c);
  SumColumns(&connectionFailures_, 1, interval, &row.conn_fl_r, &row.conn_fl_c);
  // A peak is not a total over the interval, so it is copied as it stands instead of going through
  // SumColumns.
  row.conn_max = connectionsHigh_;
  // A length of 1 on each element keeps the three kinds of disconnect in column pairs of their own
  // instead of adding them up.
  SumColumns(&disconnects_[0], 1, interval, &row.dsc_nrm_r, &row.dsc_nrm_c);
  SumColumns(&disconnects_[1], 1, interval, &row.dsc_imp_r, &row.dsc_imp_c);
  SumColumns(&disconnects_[2], 1, interval, &row.dsc_qmgr_r, &row.dsc_qmgr_c);
  counts_.Fill(&row, interval);
  SumColumns(&expired_, 1, interval, &row.msg_exp_r, &row.msg_exp_c);
  SumColumns(&purges_, 1, interval, &row.purge_r, &row.purge_c);
  row.intrvl_tm = interval;
  Emit(agent, &row);
  return 1;
}

int GOZZBIStatistics::GetMessageData(wygoz* agent, const char* templateRow, int history) {
  if (history == 1) {
    if (messageDetailRead) return 1;
    messageDetailRead = 1;
  }
  counts_.MessageRows(agent, templateRow, sampleHandle_, *this);
  return 1;
}

int GOZZBIStatistics::GetCallData(wygoz* agent, const char* templateRow, int history) {
  if (history == 1) {
    if (callDetailRead) return 1;
    callDetailRead = 1;
  }
  counts_.CallRows(agent, templateRow, sampleHandle_, *this);
  return 1;
}
