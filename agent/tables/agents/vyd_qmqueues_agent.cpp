/*
 * Turns the cached queue statistics into table rows for one request. The origin node and the
 * first-n and last-n limits are read from the request beforehand; TakeSample then gives
 * CachedListSample a cursor over the statistics list and takes no part in the walk itself. For
 * each record the cursor fills the queue's columns once, then the sample columns for each chained
 * sample, offering the same row buffer every time. Without an origin node there are no rows.
 */
#include "tables/agents/vyd_qmqueues_agent.h"

#include <cstring>

#include "engine/ZBManagerResource.h"
#include "foundation/CounterArithmetic.h"
#include "history/GOZQueueStatsQueue.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetQueueStatistics.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/common/CachedListSample.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/QueueStatisticsRow.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmqueues_agent");

namespace {

// Marks an alias queue whose target is not a queue: it has no row.
constexpr std::int32_t kAliasOfNoQueue = 999;

// The statistics entries, newest sample of each.
class QueueStatisticsWalk : public CachedListCursor {
 public:
  explicit QueueStatisticsWalk(const VYD_Originnode_Data& origin) : origin_(origin) {}
  // Kinds 1, 2 and 3 start, advance and end one walk. All three share record_ and iterator_, so
  // First must come before Next, and Close last.
  bool First() override { return Call(1); }
  bool Next() override { return Call(2); }
  void Close() override {
    // Both pointers start null, so closing a walk that was never opened makes no call.
    if (iterator_ != nullptr || record_ != nullptr) Call(3);
  }
  void Rows(CachedListSample& sample) override {
    if (record_->definitionType == kAliasOfNoQueue) return;
    // Every row starts from zero bytes, so nothing of the previous queue
    // reaches the request's filter.
    std::memset(&row_, 0, sizeof row_);
    row_.SetOriginColumns(origin_.OriginNode(), origin_.QMgrName(), origin_.HostName());
    vyd_qmqueues_agent::FillRecord(row_, *record_, origin_.Platform(), origin_.CCSID());
    // A queue without samples still gets one row, with the placeholder values of FillSample.
    if (record_->rows == nullptr) {
      vyd_qmqueues_agent::FillSample(row_, *record_, nullptr);
      sample.Offer(reinterpret_cast<char*>(&row_));
      return;
    }
    // The columns from FillRecord stay in row_ between passes. A refused offer ends this queue's
    // rows at once.
    for (const VYD_QueueStats* s = record_->rows; s != nullptr; s = s->next) {
      vyd_qmqueues_agent::FillSample(row_, *record_, s);
      if (!sample.Offer(reinterpret_cast<char*>(&row_))) return;
    }
  }

 private:
  bool Call(int kind) {
    VYD_GetQueueStatistics("", origin_.QMgrName(), &record_, 0, &iterator_, kind, nullptr);
    // Kind 3 reports no record whatever the pointer holds, so a closed walk never looks
    // positioned.
    return record_ != nullptr && kind != 3;
  }

  const VYD_Originnode_Data& origin_;
  vyd_qmqueues_row row_;
  VYD_GetQueueStatistics_Data* record_ = nullptr;
  DataIterator* iterator_ = nullptr;
};

}  // namespace

void vyd_qmqueues_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmqueues_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  sampleType_ = _get_sampletype();
  GOZQueueStatsQueue* list = VYD_QueueStatisticsList();
  // The entry count is passed as a callable, evaluated by ReadCachedListRequest; a missing list
  // counts as 0 entries.
  ReadCachedListRequest(*this, sampleType_, &firstN_, &lastN_, VYD_StatisticsManager(),
                        [list] { return list != nullptr ? static_cast<int>(list->entries()) : 0; });
}

void vyd_qmqueues_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmqueues_agent::TakeSampleDestructor"); }

void vyd_qmqueues_agent::FillRecord(vyd_qmqueues_row& row, const VYD_GetQueueStatistics_Data& r, int platform,
                                    int ccsid) {
  std::memcpy(row.qname, r.queueName, 48);
  row.qtype = r.queueType;
  // Type 0 is shown as -1; other values pass unchanged, so 3 stays 3.
  row.qdeftype = r.definitionType == 0 ? -1 : r.definitionType;
  row.qdefstate = r.current;
  row.qdepthresh = r.depthHighLimit;
  row.qmaxdep = r.maxDepth;
  std::memcpy(row.process, r.processName, 48);
  std::memcpy(row.initq, r.initQueueName, 48);
  row.qdepthrpct = counters::PercentInTenths(r.depthHighLimit);
  // These columns carry data on platform 1 only. The other branch must still write them, because
  // the row arrives as zero bytes, not blanks.
  if (platform == 1) {
    std::memcpy(row.stg_class, r.storageClass, 8);
    PageSetText(row.pageset_id, r.pageSet);
    PageSetText(row.pool_id, r.bufferPool);
    std::memcpy(row.qsgname, r.qsgName, 4);
    std::memcpy(row.strname, r.structureName, 12);
    row.qsgdisp = r.qsgDisposition;
  } else {
    BlankColumn(row.stg_class, 8);
    BlankColumn(row.pageset_id, 4);
    BlankColumn(row.pool_id, 4);
    BlankColumn(row.qsgname, 4);
    BlankColumn(row.strname, 12);
    row.qsgdisp = -2;
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd15agt -> TakeSample(): CCSID=%d\n", ccsid);
  DescriptionUtf8(row.uqdesc, sizeof row.uqdesc, r.description, sizeof r.description, ccsid);
}

void vyd_qmqueues_agent::FillSample(vyd_qmqueues_row& row, const VYD_GetQueueStatistics_Data& r,
                                    const VYD_QueueStats* s) {
  // Codes become -1, counts and rates 0, and the two time estimates -4. Usage is -1 here too,
  // although the record has one: it is shown only beside a sample.
  if (s == nullptr) {
    ZeroTimestamp(row.qcrdat_tim);
    row.qusage = row.qput_inh = row.qget_inh = -1;
    row.qopopens = row.qipopens = row.qtopens = row.qcurdep = row.qhighdep = 0;
    row.qretintex = -1;
    row.qpctfull = 0;
    row.qtrigg = row.qttype = -1;
    row.qtdepth = row.qtmsgpri = row.int_time = 0;
    row.msgsput = row.msgsread = row.qreadrate = row.qputrate = 0;
    row.qtimezero = row.qtimefull = -4;
    ZeroTimestamp(row.qlastread);
    ZeroTimestamp(row.qlastput);
    return;
  }
  row.qusage = r.usage;
  FillQueueEntryColumns(row, r, *s);
}

void vyd_qmqueues_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmqueues_agent::TakeSample");
  if (origin_ == nullptr) return;
  QueueStatisticsWalk walk(*origin_);
  // Rows travel as plain bytes, so the size given here must be that of the row type the walk
  // offers.
  CachedListSample sample(*this, firstN_, lastN_, sizeof(vyd_qmqueues_row));
  sample.Run(VYD_StatisticsManager(), walk);
}
