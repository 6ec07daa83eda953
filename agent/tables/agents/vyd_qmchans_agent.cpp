/*
 * Reports monitored channel instances from the channel statistics history. A cursor walks the
 * instances; for each one FillRecord writes the identifying columns and FillSample the status
 * columns into one shared row, which is then offered to CachedListSample under the request's row
 * limits. Since that row is reused, both branches of FillSample must write the same columns, or a
 * value of the previous instance would show up in the next one's row.
 */
#include "tables/agents/vyd_qmchans_agent.h"

#include <cstring>

#include "history/GOZChannelStatsQueue.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetChannelStatistics.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/common/CachedListSample.h"
#include "tables/common/ChannelStatisticsRow.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmchans_agent");

namespace {

// Status and in-doubt values for an instance without a usable sample; both are distinct from the 0
// that the plain counters get in that case.
constexpr std::int32_t kNoStatus = 101;
constexpr std::int32_t kNoInDoubt = 255;

}  // namespace

void vyd_qmchans_agent::FillRecord(vyd_qmchans_row& row, const VYD_GetChannelStatistics_Data& record,
                                   std::int32_t platform) {
  if (platform == 1) {
    // The history keeps no queue-sharing group: all bytes 0 on the mainframe.
    std::memset(row.qsgname, 0, sizeof row.qsgname);
    row.qsgdisp = 0;
  } else {
    std::memset(row.qsgname, ' ', sizeof row.qsgname);
    row.qsgdisp = -2;
  }
  std::memcpy(row.chname, record.channelName, sizeof row.chname);
  std::memcpy(row.chconnam, record.connectionName, sizeof row.chconnam);
  row.chdefstate = record.current;
  row.chtype = record.channelType;
  row.chtrtype = record.transportType;
}

void vyd_qmchans_agent::FillSample(vyd_qmchans_row& row, const VYD_GetChannelStatistics_Data& record,
                                   const VYD_ChanStats* sample) {
  // Either condition is enough: a record whose running flag is not 1 gets the fixed values even
  // when a sample is passed in, so an old sample is not shown as current status.
  if (record.running != 1 || sample == nullptr) {
    row.chstatus = kNoStatus;
    row.chindoubt = kNoInDoubt;
    row.chmsgs = row.chrate = row.chbatcmp = 0;
    ZeroTimestamp(row.chsdat_tim);
    BlankColumn(row.chcurluwid, sizeof row.chcurluwid);
    row.chcurmsgs = row.chcurseqno = 0;
    BlankColumn(row.chlstluwid, sizeof row.chlstluwid);
    row.chlstseqno = row.int_time = 0;
    ZeroTimestamp(row.chlm_dttm);
    // The depth comes from the record, not from a sample, so it is still a real value in a row
    // that otherwise says no status.
    row.chxmitqd = record.xmitQueueDepth;
    row.shtretry = row.lngretry = row.timretry = 0;
    BlankColumn(row.locladdr, sizeof row.locladdr);
    BlankColumn(row.rqmname, sizeof row.rqmname);
    BlankColumn(row.mcajobnm, sizeof row.mcajobnm);
    row.chabysnt = row.chabyrcv = row.chabusnt = row.chaburcv = 0;
    // These columns say -1 rather than 0, which keeps a missing measurement apart from one that
    // measured nothing. A new column of this kind belongs in this list too.
    for (std::int32_t* v : {&row.stcomprate, &row.ltcomprate, &row.stcomptime, &row.ltcomptime, &row.stexittime,
                            &row.ltexittime, &row.stnettime, &row.ltnettime, &row.stxqtime, &row.ltxqtime,
                            &row.substate, &row.stbachz, &row.ltbachz, &row.xqmsgsa, &row.sslrkeys,
                            &row.dftcomphdr, &row.lstcomhdr, &row.dftcommsg, &row.lstcommsg, &row.mcastat,
                            &row.stopreq}) {
      *v = -1;
    }
    BlankColumn(row.rappltag, sizeof row.rappltag);
    ZeroTimestamp(row.ssl_d_t);
    BlankColumn(row.chxmitqn, sizeof row.chxmitqn);
    return;
  }
  const VYD_ChanStats& e = *sample;
  FillChannelStatisticsRow(row, e);
  // The retry columns need both sources: the record has the defined retry counts and timers, the
  // sample the retries left. With these arguments the helper works out the retries and the
  // seconds.
  const ChannelRetries retries =
      ChannelRetryCounts(record.transportType, record.shortRetryCount, e.shortRetriesLeft, record.longRetryCount,
                         e.longRetriesLeft, record.shortTimer, record.longTimer);
  row.shtretry = retries.shortRetries;
  row.lngretry = retries.longRetries;
  row.timretry = retries.retrySeconds;
  std::memcpy(row.chxmitqn, e.xmitQueueName, sizeof row.chxmitqn);
}

void vyd_qmchans_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmchans_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  // The function counts the entries of the channel statistics list and answers 0 while there is no
  // list.
  ReadCachedListRequest(*this, _get_sampletype(), &firstN_, &lastN_, VYD_StatisticsManager(), [] {
    GOZChannelStatsQueue* list = VYD_ChannelStatisticsList();
    return list != nullptr ? list->entries() : 0;
  });
}

void vyd_qmchans_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmchans_agent::TakeSampleDestructor"); }

namespace {

// The reported channel instances, newest sample each.
class StatisticsWalk : public CachedListCursor {
 public:
  StatisticsWalk(const VYD_Originnode_Data& origin, vyd_qmchans_row& row) : origin_(origin), row_(row) {}
  bool First() override { return Call(1); }
  bool Next() override { return Call(2); }
  void Close() override {
    if (iterator_ != nullptr) Call(3);
  }
  void Rows(CachedListSample& sample) override {
    vyd_qmchans_agent::FillRecord(row_, *record_, origin_.Platform());
    // An instance without samples still gets its one row, with the no-status values; skipping it
    // would drop the channel from the answer.
    if (record_->rows == nullptr) {
      vyd_qmchans_agent::FillSample(row_, *record_, nullptr);
      sample.Offer(reinterpret_cast<char*>(&row_));
      return;
    }
    // One row is offered for each sample chained to the record, so a chain of one gives one row.
    // The record columns set above stay in place between them.
    for (const VYD_ChanStats* s = record_->rows; s != nullptr; s = s->next) {
      vyd_qmchans_agent::FillSample(row_, *record_, s);
      sample.Offer(reinterpret_cast<char*>(&row_));
    }
  }

 private:
  // The same call opens, advances and closes the cursor by mode 1, 2 or 3. The empty names ask for
  // no particular channel or connection, and a null record afterwards ends the walk.
  bool Call(int mode) {
    VYD_GetChannelStatistics("", "", origin_.QMgrName(), &record_, 0, &iterator_, mode, nullptr);
    return record_ != nullptr;
  }

  const VYD_Originnode_Data& origin_;
  vyd_qmchans_row& row_;
  VYD_GetChannelStatistics_Data* record_ = nullptr;  // the cursor's copy
  DataIterator* iterator_ = nullptr;                 // open cursor, or null
};

}  // namespace

void vyd_qmchans_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmchans_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmchans_row row;
  std::memset(&row, 0, sizeof row);
  // The fill functions do not touch the origin columns, so setting them once before the walk
  // covers all rows of the sample.
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  StatisticsWalk walk(*origin_, row);
  CachedListSample sample(*this, firstN_, lastN_, sizeof row);
  sample.Run(VYD_StatisticsManager(), walk);
}
