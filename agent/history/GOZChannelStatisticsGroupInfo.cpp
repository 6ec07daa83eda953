/*
 * Holds one channel's figures from a statistics message and writes them into a row. parseGroupPCF
 * walks the group and ParseParameter stores each value by its parameter number; a figure the
 * message does not carry keeps its initial -1. GetData passes the counts through helpers that take
 * the interval, while minimum, average and maximum values are copied as they stand.
 */
#include "history/GOZChannelStatisticsGroupInfo.h"

#include "juv/ras1.h"
#include "tables/rows/vyd_qmch_stat_asrow.h"
#include "tables/rows/vyd_qmzbimdet_asrow.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZChannelStatisticsGroupInfo");

// The handle is drawn once per group, so repeated GetData calls give rows with the same handle.
GOZChannelStatisticsGroupInfo::GOZChannelStatisticsGroupInfo(std::int32_t index)
    : sampleHandle_(NextSampleHandle()), index_(index) {}

int GOZChannelStatisticsGroupInfo::parseGroupPCF(const PCFMessageIterator& it) {
  // An unknown parameter is no error: it is traced at detail level and the walk goes on.
  WalkGroup(it, [this](const PCFMessageIterator& inner) {
    if (!ParseParameter(inner) && (RAS1_FLAGS() & RAS1_DETAIL)) {
      RAS1_PRINTF("UnParsed PCF parameter is [%d]", inner.Parameter());
    }
  });
  return 1;
}

bool GOZChannelStatisticsGroupInfo::ParseParameter(const PCFMessageIterator& it) {
  switch (it.Parameter()) {
    // Text limits are one less than their buffers (20 of 21, 48 of 49, 264 of 265), which leaves
    // room for the terminator.
    case 3501: TakeText(it, channelName_, 20); return true;
    case 1511: TakeInt(it, &channelType_); return true;
    case 2017: TakeText(it, remoteQmgr_, 48); return true;
    case 3506: TakeText(it, connectionName_, 264); return true;
    case 728: TakeInt(it, &messages_); return true;
    // A bytes value of another type keeps "absent" (-1) rather than a
    // misread number.
    case 746: TakeInt64(it, &bytes_); return true;
    case 731: TakeInt(it, &netTimeMin_); return true;
    case 729: TakeInt(it, &netTimeAverage_); return true;
    case 730: TakeInt(it, &netTimeMax_); return true;
    case 719: TakeInt(it, &exitTimeMin_); return true;
    case 717: TakeInt(it, &exitTimeAverage_); return true;
    case 718: TakeInt(it, &exitTimeMax_); return true;
    case 720: TakeInt(it, &fullBatches_); return true;
    case 726: TakeInt(it, &incompleteBatches_); return true;
    case 702: TakeInt(it, &averageBatchSize_); return true;
    case 738: TakeInt(it, &putRetries_); return true;
    default: return false;
  }
}

int GOZChannelStatisticsGroupInfo::GetData(vyd_qmch_stat_asrow* row, std::int32_t interval) const {
  row->samphdl = sampleHandle_;
  CopyColumn(row->chname, sizeof row->chname, channelName_);
  row->chtype = channelType_;
  CopyColumn(row->rmt_qmgr, sizeof row->rmt_qmgr, remoteQmgr_);
  CopyColumn(row->conn_name, sizeof row->conn_name, connectionName_);
  SumColumns(&messages_, 1, interval, &row->msg_r, &row->msg_c);
  // Total64Columns takes a pair of values; a channel has a single byte figure, so the second is 0.
  const std::int64_t bytes[2] = {bytes_, 0};
  Total64Columns(bytes, interval, &row->byte_r, row->byte_s);
  row->nettm_min = netTimeMin_;
  row->nettm_avg = netTimeAverage_;
  row->nettm_max = netTimeMax_;
  row->exittm_min = exitTimeMin_;
  row->exittm_avg = exitTimeAverage_;
  row->exittm_max = exitTimeMax_;
  SumColumns(&fullBatches_, 1, interval, &row->full_bat_r, &row->full_bat_c);
  SumColumns(&incompleteBatches_, 1, interval, &row->incm_bat_r, &row->incm_bat_c);
  row->avg_bs = averageBatchSize_;
  SumColumns(&putRetries_, 1, interval, &row->put_rtr_r, &row->put_rtr_c);
  return 1;
}

void GOZChannelStatisticsGroupInfo::Print() const {
  // The cast makes the argument match %lld where int64_t is a plain long.
  RAS1_PRINTF("channel [%s] index [%d] samphdl [%d] type [%d] rqmgr [%s] conname [%s] msgs [%d] bytes [%lld]",
              channelName_, index_, sampleHandle_, channelType_, remoteQmgr_, connectionName_, messages_,
              static_cast<long long>(bytes_));
}
