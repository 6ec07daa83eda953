/*
 * Lists cached queue definitions, one row per definition. The constructor step reads the sample
 * type and the first and last row limits; TakeSample then hands a cursor to CachedListSample,
 * which drives it against the statistics manager. For each record the cursor calls FillRow, which
 * maps the definition to columns according to queue type, and offers the result to the sample.
 * Cursor and sample share one row buffer owned by TakeSample.
 */
#include "tables/agents/vyd_qmqueue_agent.h"

#include <cstring>

#include "engine/MonitoredResourceQueue.h"
#include "engine/ZBManagerResource.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetQueueDefinitions.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/common/CachedListSample.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmqueue_agent");

namespace {

// The cached queue definitions, in list order.
class QueueDefinitionsWalk : public CachedListCursor {
 public:
  // Only references are kept, so the origin and the row must outlive the walk; in TakeSample both
  // do.
  QueueDefinitionsWalk(const VYD_Originnode_Data& origin, vyd_qmqueue_row& row) : origin_(origin), row_(row) {}
  bool First() override { return Call(1); }
  bool Next() override { return Call(2); }
  void Close() override {
    // With neither an iterator nor a record held there is nothing to end, so the closing call is
    // skipped.
    if (iterator_ != nullptr || record_ != nullptr) Call(3);
  }
  void Rows(CachedListSample& sample) override {
    // Dereferences record_ unchecked, so it may run only after First or Next has returned true.
    vyd_qmqueue_agent::FillRow(row_, *record_, origin_.Platform(), origin_.CCSID());
    sample.Offer(reinterpret_cast<char*>(&row_));
  }

 private:
  // Kind 1 starts the walk, 2 advances it and 3 ends it. After kind 3 the result is false whatever
  // record_ holds.
  bool Call(int kind) {
    VYD_GetQueueDefinitions("", origin_.QMgrName(), "", "", &record_, nullptr, &iterator_, kind, nullptr);
    return record_ != nullptr && kind != 3;
  }

  const VYD_Originnode_Data& origin_;
  vyd_qmqueue_row& row_;
  VYD_GetQueueDefinitions_Data* record_ = nullptr;
  DataIterator* iterator_ = nullptr;
};

bool LocalOrModel(std::int32_t type) { return type == 1 || type == 2; }

}  // namespace

void vyd_qmqueue_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmqueue_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  sampleType_ = _get_sampletype();
  ZBManagerResource* manager = VYD_StatisticsManager();
  ReadCachedListRequest(*this, sampleType_, &firstN_, &lastN_, manager,
                        [manager] { return static_cast<int>(manager->Queues().entries()); });
}

void vyd_qmqueue_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmqueue_agent::TakeSampleDestructor"); }

// The row still holds the previous queue's values on entry, so every type test needs its else
// branch: without it a column would show data from another queue.
void vyd_qmqueue_agent::FillRow(vyd_qmqueue_row& row, const VYD_GetQueueDefinitions_Data& r, int platform,
                                int ccsid) {
  const std::int32_t type = r.queueType;
  std::memcpy(row.qname, r.qName, 48);
  std::memcpy(row.qdesc, r.description, 64);
  // The record has one creation date for two columns: types 1 and 2 show it here, type 7 in
  // cldat_tim below, and the column that does not apply gets a zero timestamp.
  if (LocalOrModel(type))
    DateTimeColumn(row.qcrdat_tim, r.creationDate, sizeof r.creationDate, r.creationTime, sizeof r.creationTime);
  else
    ZeroTimestamp(row.qcrdat_tim);
  row.qtype = type;
  row.qusage = LocalOrModel(type) ? r.usage : -1;
  row.qput_inh = r.inhibitPut;
  row.qdeftype = LocalOrModel(type) ? r.definitionType : -1;
  row.qdefstate = r.seenThisCycle ? 1 : 0;
  row.qdefper = r.defaultPersistence;
  row.qdefprio = r.defaultPriority;
  std::memcpy(row.qcluster, r.clusterName, 48);
  std::memcpy(row.qclusnl, r.clusterNamelist, 48);
  if (type == 7)
    std::memcpy(row.qclusqmgr, r.clusterQmgrName, 48);
  else
    BlankColumn(row.qclusqmgr, 48);
  // definitionType is shared in the same way. With a value of 1, a type 7 queue gets qdeftype -1
  // and clqtype 1, while a type 1 queue gets qdeftype 1 and clqtype 255.
  row.clqtype = type == 7 ? r.definitionType : 255;
  DateTimeColumn(row.altdat_tim, r.alterationDate, sizeof r.alterationDate, r.alterationTime,
                 sizeof r.alterationTime);
  if (type == 7)
    DateTimeColumn(row.cldat_tim, r.creationDate, sizeof r.creationDate, r.creationTime, sizeof r.creationTime);
  else
    ZeroTimestamp(row.cldat_tim);
  // The queue-sharing-group values belong to the mainframe platform; the
  // cached definitions never carry them, so there they stay zero bytes.
  if (platform == 1) {
    std::memset(row.qsgname, 0, 4);
    std::memset(row.strname, 0, 12);
    row.qsgdisp = 0;
  } else {
    BlankColumn(row.qsgname, 4);
    BlankColumn(row.strname, 12);
    row.qsgdisp = -2;
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd05agt -> TakeSample(): CCSID=%d\n", ccsid);
  DescriptionUtf8(row.uqdesc, sizeof row.uqdesc, r.description, sizeof r.description, ccsid);
  // baseOrRemoteQmgr changes meaning with the type: for type 3 it is the target queue shown in
  // trqname, for type 6 the queue manager shown in rqmname, with remoteQueue as the target. Other
  // types leave both columns blank.
  if (type == 3)
    std::memcpy(row.trqname, r.baseOrRemoteQmgr, 48);
  else if (type == 6)
    std::memcpy(row.trqname, r.remoteQueue, 48);
  else
    BlankColumn(row.trqname, 48);
  if (type == 6)
    std::memcpy(row.rqmname, r.baseOrRemoteQmgr, 48);
  else
    BlankColumn(row.rqmname, 48);
}

void vyd_qmqueue_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmqueue_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmqueue_row row;
  std::memset(&row, 0, sizeof row);
  // Set once before the run, because FillRow never writes the origin columns.
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  QueueDefinitionsWalk walk(*origin_, row);
  CachedListSample sample(*this, firstN_, lastN_, sizeof row);
  sample.Run(VYD_StatisticsManager(), walk);
}
