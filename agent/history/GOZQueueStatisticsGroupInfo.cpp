/*
 * Turns one queue's group of PCF parameters into table rows. parseGroupPCF walks the group and
 * stores each known parameter in a field; GetData and GetMessageDetailData then copy those fields
 * into rows, so parsing has to come first. A parameter the group lacks leaves its field at the
 * initial value: -1 for the single integers, 0 for the pairs, empty for the texts. The same sample
 * handle goes into both kinds of row and ties the detail rows to their queue's row.
 */
#include "history/GOZQueueStatisticsGroupInfo.h"

#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "tables/rows/vyd_qmq_stat_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZQueueStatisticsGroupInfo");

// The handle is drawn once, at construction, so rows built repeatedly from this group carry the
// same samphdl.
GOZQueueStatisticsGroupInfo::GOZQueueStatisticsGroupInfo(std::int32_t index)
    : index_(index), sampleHandle_(NextSampleHandle()) {}

int GOZQueueStatisticsGroupInfo::parseGroupPCF(const PCFMessageIterator& it) {
  WalkGroup(it, [this](const PCFMessageIterator& inner) {
    // ParseParameter must stay the first operand: it stores the value, and behind the trace test
    // it would run only with detail tracing on. An unknown parameter is skipped and does not fail
    // the group.
    if (!ParseParameter(inner) && (RAS1_FLAGS() & RAS1_DETAIL)) {
      RAS1_PRINTF("UnParsed PCF parameter is [%d]", inner.Parameter());
    }
  });
  return 1;
}

// Returns false only for an id without a case. Text widths are one below the array sizes, 48 for
// queueName_[49], which leaves a byte for the terminating null.
bool GOZQueueStatisticsGroupInfo::ParseParameter(const PCFMessageIterator& it) {
  switch (it.Parameter()) {
    case 2016: TakeText(it, queueName_, 48); return true;
    case 2004: TakeText(it, createDate_, 12); return true;
    case 2005: TakeText(it, createTime_, 8); return true;
    case 20: TakeInt(it, &queueType_); return true;
    case 7: TakeInt(it, &definitionType_); return true;
    case 740: TakeInt(it, &minDepth_); return true;
    case 739: TakeInt(it, &maxDepth_); return true;
    case 703: TakeList(it, timeAverage_, 2); return true;
    case 735: TakeList(it, puts_, 2); return true;
    case 754: TakeInt(it, &putFailures_); return true;
    case 734: TakeList(it, put1s_, 2); return true;
    case 755: TakeInt(it, &put1Failures_); return true;
    case 748: TakeList64(it, putBytes_, 2); return true;
    case 722: TakeList(it, gets_, 2); return true;
    case 725: TakeInt(it, &getFailures_); return true;
    case 747: TakeList64(it, getBytes_, 2); return true;
    case 705: TakeList(it, browses_, 2); return true;
    case 708: TakeInt(it, &browseFailures_); return true;
    case 745: TakeList64(it, browseBytes_, 2); return true;
    case 758: TakeInt(it, &expired_); return true;
    case 759: TakeInt(it, &notQueued_); return true;
    case 760: TakeInt(it, &purges_); return true;
    default: return false;
  }
}

int GOZQueueStatisticsGroupInfo::GetData(vyd_qmq_stat_asrow* row, std::int32_t interval) const {
  row->samphdl = sampleHandle_;
  CopyColumn(row->qname, sizeof row->qname, queueName_);
  // Both parts are needed for a timestamp; when either is empty, crt_dttm is left as the caller
  // set it.
  if (createDate_[0] != '\0' && createTime_[0] != '\0') {
    VYD_FormatDateTime(row->crt_dttm, VYD_DT_PCF, createDate_, createTime_);
  }
  row->qtype = queueType_;
  row->qdef_type = definitionType_;
  row->qmin_dep = minDepth_;
  row->qmax_dep = maxDepth_;
  // Time on queue is measured for the messages got; a class without any
  // reports 0, no measure.
  const std::int64_t getCounts[2] = {CountOf(gets_[0]), CountOf(gets_[1])};
  row->avg_qtm = PairAverage(timeAverage_, getCounts);
  SumColumns(puts_, 2, interval, &row->put_r, &row->put_c);
  // A single counter is passed as an array of one, so the count argument must be 1 here; 2 would
  // read past the field.
  SumColumns(&putFailures_, 1, interval, &row->put_fail_r, &row->put_fail_c);
  SumColumns(put1s_, 2, interval, &row->put1_r, &row->put1_c);
  SumColumns(&put1Failures_, 1, interval, &row->put1_fl_r, &row->put1_fl_c);
  Total64Columns(putBytes_, interval, &row->put_b_r, row->put_b_cs);
  SumColumns(gets_, 2, interval, &row->get_r, &row->get_c);
  SumColumns(&getFailures_, 1, interval, &row->get_fl_r, &row->get_fl_c);
  Total64Columns(getBytes_, interval, &row->get_b_r, row->get_b_cs);
  SumColumns(browses_, 2, interval, &row->brws_r, &row->brws_c);
  SumColumns(&browseFailures_, 1, interval, &row->brws_fl_r, &row->brws_fl_c);
  Total64Columns(browseBytes_, interval, &row->brws_b_r, row->brws_b_cs);
  SumColumns(&expired_, 1, interval, &row->msg_expi_r, &row->msg_expi_c);
  SumColumns(&notQueued_, 1, interval, &row->msg_nq_r, &row->msg_nq_c);
  SumColumns(&purges_, 1, interval, &row->purge_r, &row->purge_c);
  return 1;
}

int GOZQueueStatisticsGroupInfo::GetMessageDetailData(vyd_qmzbimdet_asrow* row, std::int32_t metric,
                                                      std::int32_t interval) const {
  switch (metric) {
    case 0: MessageDetail(row, metric, puts_, interval); break;
    case 1: MessageDetail(row, metric, put1s_, interval); break;
    case 2: MessageDetail(row, metric, gets_, interval); break;
    case 3: MessageDetail(row, metric, browses_, interval); break;
    case 4: MessageDetail64(row, metric, putBytes_, interval); break;
    case 5: MessageDetail64(row, metric, getBytes_, interval); break;
    case 6: MessageDetail64(row, metric, browseBytes_, interval); break;
    // These are averages rather than counts, and this is the only metric that passes the extra
    // true.
    case 13: MessageDetail(row, metric, timeAverage_, interval, true); break;
    default: return 0;
  }
  // Reached only for a supported metric: 7, for example, returns 0 above with the row untouched.
  row->samphdl = sampleHandle_;
  return 1;
}

// A -1 in this trace means the parameter never came, or came as -1; for a pair, 0 may mean either
// absent or zero.
void GOZQueueStatisticsGroupInfo::Print() const {
  RAS1_PRINTF("queue [%s] index [%d] samphdl [%d] type [%d] deftype [%d] depth [%d..%d] qtime [%d,%d]", queueName_,
              index_, sampleHandle_, queueType_, definitionType_, minDepth_, maxDepth_, timeAverage_[0],
              timeAverage_[1]);
  RAS1_PRINTF("puts [%d,%d] fail [%d] gets [%d,%d] fail [%d] browses [%d,%d] expired [%d] nq [%d] purges [%d]",
              puts_[0], puts_[1], putFailures_, gets_[0], gets_[1], getFailures_, browses_[0], browses_[1], expired_,
              notQueued_, purges_);
}
