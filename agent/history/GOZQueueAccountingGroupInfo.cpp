/*
 * Holds one connection's figures for one queue and writes them into rows. parseGroupPCF walks the
 * group and passes each parameter to ParseParameter, which stores it in the matching field;
 * GetData and GetMessageDetailData then read those fields and change nothing. GetData condenses
 * each pair into a single total, extreme or average, whereas GetMessageDetailData hands the pair
 * itself over, one metric per call. In the pairs, element 0 is for nonpersistent messages and
 * element 1 for persistent ones.
 */
#include "history/GOZQueueAccountingGroupInfo.h"

#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "tables/rows/vyd_qmq_acct_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZQueueAccountingGroupInfo");

namespace {

// Takes the greater of the two classes: {0, 500} gives 500. No message counts are needed here,
// since a class without messages holds 0 and cannot beat a real size or time.
std::int32_t Larger(const std::int32_t* pair) { return pair[0] > pair[1] ? pair[0] : pair[1]; }

}  // namespace

// Each group draws a handle of its own when built; GetData and GetMessageDetailData both write it,
// so a reader can go from a queue's row to its metric rows.
GOZQueueAccountingGroupInfo::GOZQueueAccountingGroupInfo(std::int32_t index)
    : index_(index), sampleHandle_(NextSampleHandle()) {}

int GOZQueueAccountingGroupInfo::parseGroupPCF(const PCFMessageIterator& it) {
  WalkGroup(it, [this](const PCFMessageIterator& inner) {
    // An unknown parameter is skipped, and traced only at detail level, so a record with extra
    // parameters still parses and the result stays 1.
    if (!ParseParameter(inner) && (RAS1_FLAGS() & RAS1_DETAIL)) {
      RAS1_PRINTF("UnParsed PCF parameter is [%d]", inner.Parameter());
    }
  });
  return 1;
}

bool GOZQueueAccountingGroupInfo::ParseParameter(const PCFMessageIterator& it) {
  switch (it.Parameter()) {
    case 2016: TakeText(it, queueName_, 48); return true;
    case 2004: TakeText(it, createDate_, 12); return true;
    case 2005: TakeText(it, createTime_, 8); return true;
    case 20: TakeInt(it, &queueType_); return true;
    case 7: TakeInt(it, &definitionType_); return true;
    case 733: TakeInt(it, &opens_); return true;
    case 2709: TakeText(it, openDate_, 12); return true;
    case 2710: TakeText(it, openTime_, 8); return true;
    case 709: TakeInt(it, &closes_); return true;
    case 2701: TakeText(it, closeDate_, 12); return true;
    case 2702: TakeText(it, closeTime_, 8); return true;
    // Paired parameters are read with a limit of 2, the size of the arrays, while single counters
    // use TakeInt.
    case 735: TakeList(it, puts_, 2); return true;
    case 754: TakeInt(it, &putFailures_); return true;
    case 734: TakeList(it, put1s_, 2); return true;
    case 755: TakeInt(it, &put1Failures_); return true;
    case 748: TakeList64(it, putBytes_, 2); return true;
    case 737: TakeList(it, putMin_, 2); return true;
    case 736: TakeList(it, putMax_, 2); return true;
    case 722: TakeList(it, gets_, 2); return true;
    case 725: TakeInt(it, &getFailures_); return true;
    case 747: TakeList64(it, getBytes_, 2); return true;
    case 724: TakeList(it, getMin_, 2); return true;
    case 723: TakeList(it, getMax_, 2); return true;
    case 705: TakeList(it, browses_, 2); return true;
    case 708: TakeInt(it, &browseFailures_); return true;
    case 745: TakeList64(it, browseBytes_, 2); return true;
    case 707: TakeList(it, browseMin_, 2); return true;
    case 706: TakeList(it, browseMax_, 2); return true;
    case 721: TakeInt(it, &generated_); return true;
    case 743: TakeList(it, timeMin_, 2); return true;
    case 741: TakeList(it, timeAverage_, 2); return true;
    case 742: TakeList(it, timeMax_, 2); return true;
    default: return false;
  }
}

int GOZQueueAccountingGroupInfo::GetData(vyd_qmq_acct_asrow* row, std::int32_t interval) const {
  row->samphdl = sampleHandle_;
  CopyColumn(row->qname, sizeof row->qname, queueName_);
  // Both parts are needed to form a timestamp. When either is missing, the column keeps what the
  // caller's row already held; the open and close times below work alike.
  if (createDate_[0] != '\0' && createTime_[0] != '\0') {
    VYD_FormatDateTime(row->crt_dttm, VYD_DT_PCF, createDate_, createTime_);
  }
  row->qtype = queueType_;
  row->defin_type = definitionType_;
  // A single counter is passed as a list of one, so it goes through the same rate and count code
  // as the pairs.
  SumColumns(&opens_, 1, interval, &row->open_r, &row->open_c);
  if (openDate_[0] != '\0' && openTime_[0] != '\0') {
    VYD_FormatDateTime(row->open_dttm, VYD_DT_PCF, openDate_, openTime_);
  }
  SumColumns(&closes_, 1, interval, &row->close_r, &row->close_c);
  if (closeDate_[0] != '\0' && closeTime_[0] != '\0') {
    VYD_FormatDateTime(row->close_dttm, VYD_DT_PCF, closeDate_, closeTime_);
  }
  // A size or time of a persistence class that had no message is 0, no
  // measure: minimums and the average take the classes that had messages.
  const std::int32_t nonPersistentPuts[2] = {puts_[0], put1s_[0]};
  const std::int32_t persistentPuts[2] = {puts_[1], put1s_[1]};
  // Put and put1 share one set of size fields, so their counts are joined per class: puts {3, 0}
  // with put1s {2, 0} give {5, 0}. With putMin_ {200, 0} the minimum is then 200, as the empty
  // class is left out.
  const std::int64_t putCounts[2] = {CountSum(nonPersistentPuts, 2), CountSum(persistentPuts, 2)};
  const std::int64_t getCounts[2] = {CountOf(gets_[0]), CountOf(gets_[1])};
  const std::int64_t browseCounts[2] = {CountOf(browses_[0]), CountOf(browses_[1])};
  SumColumns(puts_, 2, interval, &row->put_r, &row->put_c);
  SumColumns(&putFailures_, 1, interval, &row->put_fail_r, &row->put_fail_c);
  SumColumns(put1s_, 2, interval, &row->put1_r, &row->put1_c);
  SumColumns(&put1Failures_, 1, interval, &row->put1_fl_r, &row->put1_fl_c);
  Total64Columns(putBytes_, interval, &row->put_b_r, row->put_b_cs);
  row->put_min_b = PairMinimum(putMin_, putCounts);
  row->put_max_b = Larger(putMax_);
  SumColumns(gets_, 2, interval, &row->get_r, &row->get_c);
  SumColumns(&getFailures_, 1, interval, &row->get_fl_r, &row->get_fl_c);
  Total64Columns(getBytes_, interval, &row->get_b_r, row->get_b_cs);
  row->get_min_b = PairMinimum(getMin_, getCounts);
  row->get_max_b = Larger(getMax_);
  SumColumns(browses_, 2, interval, &row->brws_r, &row->brws_c);
  SumColumns(&browseFailures_, 1, interval, &row->brws_fl_r, &row->brws_fl_c);
  Total64Columns(browseBytes_, interval, &row->brws_b_r, row->brws_b_cs);
  row->brw_min_b = PairMinimum(browseMin_, browseCounts);
  row->brw_max_b = Larger(browseMax_);
  // Time on queue is measured for the messages got.
  row->qtim_avg = PairAverage(timeAverage_, getCounts);
  // Example: gets {0, 4} and timeMin_ {0, 70} give 70, because nothing nonpersistent was got.
  row->qtim_min = PairMinimum(timeMin_, getCounts);
  row->qtim_max = Larger(timeMax_);
  SumColumns(&generated_, 1, interval, &row->gen_msg_r, &row->gen_msg_c);
  return 1;
}

int GOZQueueAccountingGroupInfo::GetMessageDetailData(vyd_qmzbimdet_asrow* row, std::int32_t metric,
                                                      std::int32_t interval) const {
  // Metrics 0 to 3 are message counts, 4 to 6 are 64-bit byte totals and 7 to 15 are sizes and
  // times, which pass the extra true argument. The caller loops from 0 to 15, so a new metric
  // needs that bound raised too.
  switch (metric) {
    case 0: MessageDetail(row, metric, puts_, interval); break;
    case 1: MessageDetail(row, metric, put1s_, interval); break;
    case 2: MessageDetail(row, metric, gets_, interval); break;
    case 3: MessageDetail(row, metric, browses_, interval); break;
    case 4: MessageDetail64(row, metric, putBytes_, interval); break;
    case 5: MessageDetail64(row, metric, getBytes_, interval); break;
    case 6: MessageDetail64(row, metric, browseBytes_, interval); break;
    case 7: MessageDetail(row, metric, putMin_, interval, true); break;
    case 8: MessageDetail(row, metric, putMax_, interval, true); break;
    case 9: MessageDetail(row, metric, getMin_, interval, true); break;
    case 10: MessageDetail(row, metric, getMax_, interval, true); break;
    case 11: MessageDetail(row, metric, browseMin_, interval, true); break;
    case 12: MessageDetail(row, metric, browseMax_, interval, true); break;
    case 13: MessageDetail(row, metric, timeAverage_, interval, true); break;
    case 14: MessageDetail(row, metric, timeMin_, interval, true); break;
    case 15: MessageDetail(row, metric, timeMax_, interval, true); break;
    // Returns before the handle is set, leaving the row untouched; the caller skips such a row.
    default: return 0;
  }
  row->samphdl = sampleHandle_;
  return 1;
}

void GOZQueueAccountingGroupInfo::Print() const {
  RAS1_PRINTF("queue [%s] index [%d] samphdl [%d] type [%d] deftype [%d] opens [%d] closes [%d]", queueName_, index_,
              sampleHandle_, queueType_, definitionType_, opens_, closes_);
  RAS1_PRINTF("puts [%d,%d] fail [%d] put1 [%d,%d] gets [%d,%d] fail [%d] browses [%d,%d] generated [%d]", puts_[0],
              puts_[1], putFailures_, put1s_[0], put1s_[1], gets_[0], gets_[1], getFailures_, browses_[0],
              browses_[1], generated_);
}
