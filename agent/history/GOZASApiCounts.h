// The API counts that ZB API accounting (167) and ZB API statistics (164)
// records share: calls by object type, puts, gets, browses with their bytes
// and failures, and units of work; their parameters, their main-row columns
// and their message-detail (metrics 0-6) and call-detail (0-7) rows.
#ifndef HISTORY_GOZASAPICOUNTS_H
#define HISTORY_GOZASAPICOUNTS_H

#include <cstdint>

#include "history/GOZASInfoBase.h"

class GOZAccountStatisticsBase;

struct GOZASApiCounts {
  std::int32_t opens[kASObjectTypes] = {};
  std::int32_t openFailures[kASObjectTypes] = {};
  std::int32_t closes[kASObjectTypes] = {};
  std::int32_t closeFailures[kASObjectTypes] = {};
  std::int32_t inquires[kASObjectTypes] = {};
  std::int32_t inquireFailures[kASObjectTypes] = {};
  std::int32_t sets[kASObjectTypes] = {};
  std::int32_t setFailures[kASObjectTypes] = {};
  std::int32_t puts[2] = {};
  std::int32_t putFailures = 0;
  std::int32_t put1s[2] = {};
  std::int32_t put1Failures = 0;
  std::int64_t putBytes[2] = {};
  std::int32_t gets[2] = {};
  std::int32_t getFailures = 0;
  std::int64_t getBytes[2] = {};
  std::int32_t browses[2] = {};
  std::int32_t browseFailures = 0;
  std::int64_t browseBytes[2] = {};
  std::int32_t commits = 0;
  std::int32_t commitFailures = 0;
  std::int32_t backouts = 0;

  // Takes the parameter at the cursor when it is one of these; false else.
  bool Parse(const PCFMessageIterator& it);
  // Writes the counts to the program trace.
  void Print() const;

  // The main-row columns shared by QMZBIACCT and QMZBISTAT.
  template <class Row>
  void Fill(Row* row, std::int32_t interval) const {
    using B = GOZASInfoBase;
    B::SumColumns(opens, kASObjectTypes, interval, &row->opn_r, &row->opn_c);
    B::SumColumns(openFailures, kASObjectTypes, interval, &row->ofl_r, &row->ofl_c);
    B::SumColumns(closes, kASObjectTypes, interval, &row->cls_r, &row->cls_c);
    B::SumColumns(closeFailures, kASObjectTypes, interval, &row->cfl_r, &row->cfl_c);
    B::SumColumns(inquires, kASObjectTypes, interval, &row->inq_r, &row->inq_c);
    B::SumColumns(inquireFailures, kASObjectTypes, interval, &row->ifl_r, &row->ifl_c);
    B::SumColumns(sets, kASObjectTypes, interval, &row->set_r, &row->set_c);
    B::SumColumns(setFailures, kASObjectTypes, interval, &row->sfl_r, &row->sfl_c);
    B::SumColumns(puts, 2, interval, &row->put_r, &row->put_c);
    B::SumColumns(&putFailures, 1, interval, &row->put_fail_r, &row->put_fail_c);
    B::SumColumns(put1s, 2, interval, &row->put1_r, &row->put1_c);
    B::SumColumns(&put1Failures, 1, interval, &row->put1_fl_r, &row->put1_fl_c);
    B::Total64Columns(putBytes, interval, &row->put_b_r, row->put_b_cs);
    B::SumColumns(gets, 2, interval, &row->get_r, &row->get_c);
    B::SumColumns(&getFailures, 1, interval, &row->get_fl_r, &row->get_fl_c);
    B::Total64Columns(getBytes, interval, &row->get_b_r, row->get_b_cs);
    B::SumColumns(browses, 2, interval, &row->brws_r, &row->brws_c);
    B::SumColumns(&browseFailures, 1, interval, &row->brws_fl_r, &row->brws_fl_c);
    B::Total64Columns(browseBytes, interval, &row->brws_b_r, row->brws_b_cs);
    B::SumColumns(&commits, 1, interval, &row->commit_r, &row->commit_c);
    B::SumColumns(&commitFailures, 1, interval, &row->cmmt_fl_r, &row->cmmt_fl_c);
    B::SumColumns(&backouts, 1, interval, &row->backout_r, &row->backout_c);
  }

  // The seven message-detail rows (metrics 0-6) and the eight call-detail
  // rows (0-7) of a record, each handed to the agent; `record` gives the
  // interval and timestamps.
  void MessageRows(wygoz* agent, const char* templateRow, std::int32_t sampleHandle,
                   const GOZAccountStatisticsBase& record) const;
  void CallRows(wygoz* agent, const char* templateRow, std::int32_t sampleHandle,
                const GOZAccountStatisticsBase& record) const;
};

#endif  // HISTORY_GOZASAPICOUNTS_H
