/*
 * Gathers the call, message and byte counts of one accounting or statistics message and turns them
 * into detail rows for the agent. Parse is offered one parameter at a time and fills the count
 * fields; Print, MessageRows and CallRows only read them, so parsing has to be finished first.
 * Both row builders start each row from a copy of the caller's template, blank what must not carry
 * over, fill in one metric and hand the row to the agent.
 */
#include "history/GOZASApiCounts.h"

#include <cstring>

#include "history/GOZAccountStatisticsBase.h"
#include "juv/ras1.h"
#include "tables/rows/vyd_qmzbicdet_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZASApiCounts");

namespace {

void PrintList(const char* label, const std::int32_t* v, int n) {
  char text[256] = {};
  int used = 0;
  // Stops once fewer than 17 bytes are left, because one value takes at most 12 characters
  // (",-2147483648") plus the terminator. A full list of 13 such values needs 155 characters, so
  // none is cut off.
  for (int i = 0; i < n && used < static_cast<int>(sizeof text) - 16; ++i) {
    used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), i ? ",%d" : "%d", v[i]);
  }
  RAS1_PRINTF("%s [%s]", label, text);
}

}  // namespace

// True means the parameter id is one of these, not that a value was stored: the Take functions
// leave the field alone when the type differs. A list that comes twice replaces the first, and one
// shorter than its field sets the remaining elements to 0.
bool GOZASApiCounts::Parse(const PCFMessageIterator& it) {
  using B = GOZASInfoBase;
  switch (it.Parameter()) {
    case 733: B::TakeList(it, opens, kASObjectTypes); return true;
    case 751: B::TakeList(it, openFailures, kASObjectTypes); return true;
    case 709: B::TakeList(it, closes, kASObjectTypes); return true;
    case 757: B::TakeList(it, closeFailures, kASObjectTypes); return true;
    case 727: B::TakeList(it, inquires, kASObjectTypes); return true;
    case 752: B::TakeList(it, inquireFailures, kASObjectTypes); return true;
    case 744: B::TakeList(it, sets, kASObjectTypes); return true;
    case 753: B::TakeList(it, setFailures, kASObjectTypes); return true;
    case 735: B::TakeList(it, puts, 2); return true;
    case 754: B::TakeInt(it, &putFailures); return true;
    case 734: B::TakeList(it, put1s, 2); return true;
    case 755: B::TakeInt(it, &put1Failures); return true;
    case 748: B::TakeList64(it, putBytes, 2); return true;
    case 722: B::TakeList(it, gets, 2); return true;
    case 725: B::TakeInt(it, &getFailures); return true;
    case 747: B::TakeList64(it, getBytes, 2); return true;
    case 705: B::TakeList(it, browses, 2); return true;
    case 708: B::TakeInt(it, &browseFailures); return true;
    case 745: B::TakeList64(it, browseBytes, 2); return true;
    case 710: B::TakeInt(it, &commits); return true;
    case 711: B::TakeInt(it, &commitFailures); return true;
    case 704: B::TakeInt(it, &backouts); return true;
    default: return false;
  }
}

void GOZASApiCounts::Print() const {
  PrintList("opens", opens, kASObjectTypes);
  PrintList("open failures", openFailures, kASObjectTypes);
  PrintList("closes", closes, kASObjectTypes);
  PrintList("close failures", closeFailures, kASObjectTypes);
  PrintList("inquires", inquires, kASObjectTypes);
  PrintList("inquire failures", inquireFailures, kASObjectTypes);
  PrintList("sets", sets, kASObjectTypes);
  PrintList("set failures", setFailures, kASObjectTypes);
  RAS1_PRINTF("puts [%d,%d] fail [%d] put1 [%d,%d] fail [%d] bytes [%lld,%lld]", puts[0], puts[1], putFailures,
              put1s[0], put1s[1], put1Failures, static_cast<long long>(putBytes[0]),
              static_cast<long long>(putBytes[1]));
  RAS1_PRINTF("gets [%d,%d] fail [%d] bytes [%lld,%lld] browses [%d,%d] fail [%d] bytes [%lld,%lld]", gets[0],
              gets[1], getFailures, static_cast<long long>(getBytes[0]), static_cast<long long>(getBytes[1]),
              browses[0], browses[1], browseFailures, static_cast<long long>(browseBytes[0]),
              static_cast<long long>(browseBytes[1]));
  RAS1_PRINTF("commits [%d] fail [%d] backouts [%d]", commits, commitFailures, backouts);
}

void GOZASApiCounts::MessageRows(wygoz* agent, const char* templateRow, std::int32_t sampleHandle,
                                 const GOZAccountStatisticsBase& record) const {
  const std::int32_t interval = record.Interval();
  // Metrics 0 to 3 are message counts and 4 to 6 byte totals; the number written to msg_metr tells
  // the rows of one sample handle apart.
  for (std::int32_t metric = 0; metric <= 6; ++metric) {
    vyd_qmzbimdet_asrow row;
    std::memcpy(&row, templateRow, sizeof row);
    // Must run before the columns below are set, since it overwrites every column but the two
    // named here with blanks or -1.
    GOZASInfoBase::InitRow(reinterpret_cast<char*>(&row), vyd_qmzbimdet_asrow_columns,
                           std::size(vyd_qmzbimdet_asrow_columns), {"originnode", "samptype"});
    switch (metric) {
      case 0: GOZASInfoBase::MessageDetail(&row, metric, puts, interval); break;
      case 1: GOZASInfoBase::MessageDetail(&row, metric, put1s, interval); break;
      case 2: GOZASInfoBase::MessageDetail(&row, metric, gets, interval); break;
      case 3: GOZASInfoBase::MessageDetail(&row, metric, browses, interval); break;
      // A byte total too large for the 32-bit count column shows there as -1, while its rate is
      // still given: 3,000,000,000 bytes in 3000 seconds give count -1 and rate 100,000,000.
      case 4: GOZASInfoBase::MessageDetail64(&row, metric, putBytes, interval); break;
      case 5: GOZASInfoBase::MessageDetail64(&row, metric, getBytes, interval); break;
      default: GOZASInfoBase::MessageDetail64(&row, metric, browseBytes, interval); break;
    }
    row.samphdl = sampleHandle;
    row.intrvl_tm = interval;
    record.FillTimestamps(row.intst_dttm, row.inted_dttm);
    GOZASInfoBase::Emit(agent, &row);
  }
}

void GOZASApiCounts::CallRows(wygoz* agent, const char* templateRow, std::int32_t sampleHandle,
                              const GOZAccountStatisticsBase& record) const {
  // The position in this array is the metric number written to call_metr, so reordering it changes
  // the meaning of the rows: index 0 is opens, index 7 set failures.
  const std::int32_t* lists[] = {opens, openFailures, closes, closeFailures,
                                 inquires, inquireFailures, sets, setFailures};
  vyd_qmzbicdet_asrow base;
  std::memcpy(&base, templateRow, sizeof base);
  for (std::int32_t metric = 0; metric <= 7; ++metric) {
    vyd_qmzbicdet_asrow row = base;
    GOZASInfoBase::InitRow(reinterpret_cast<char*>(&row), vyd_qmzbicdet_asrow_columns,
                           std::size(vyd_qmzbicdet_asrow_columns), {"originnode", "samphdl", "samptype"});
    // With 13 elements in each list, only a negative interval is refused here, and then no
    // call-detail row is emitted at all; an interval of 0 counts as 1.
    if (!GOZASInfoBase::BaseGetCallDetail(&row, lists[metric], kASObjectTypes, record.Interval())) continue;
    row.call_metr = metric;
    row.intrvl_tm = record.Interval();
    record.FillTimestamps(row.intst_dttm, row.inted_dttm);
    row.samphdl = sampleHandle;
    GOZASInfoBase::Emit(agent, &row);
  }
}
