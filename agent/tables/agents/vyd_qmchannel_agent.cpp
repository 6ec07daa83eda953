/*
 * Turns the cached channel definitions into rows. The request is read first, giving the row limits
 * and a selection that says whether cluster entries take part. Each sample then sets the origin
 * columns in one row and gives a cursor over the definitions to CachedListSample, which works
 * under those limits. The cursor refills that same row through FillRow for each record and offers
 * it, so FillRow has to set every other column each time.
 */
#include "tables/agents/vyd_qmchannel_agent.h"

#include <cstring>

#include "engine/MonitoredResourceQueue.h"
#include "engine/ZBManagerResource.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetChannelDefinitions.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/common/CachedListSample.h"
#include "tables/common/ChannelTableCommon.h"
#include "tables/common/DerivedColumns.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_qmchannel_agent");

namespace {

// A text field holds something besides blanks and zero bytes.
bool HasText(const char* field, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    if (field[i] != ' ' && field[i] != '\0') return true;
  return false;
}

}  // namespace

void vyd_qmchannel_agent::FillRow(vyd_qmchannel_row& row, const VYD_GetChannelDefinitions_Data& record,
                                  const VYD_Originnode_Data& origin) {
  std::memcpy(row.chname, record.channelName, sizeof row.chname);
  // The connection name up to its first zero byte, on blanks.
  std::memset(row.chconnam, ' ', sizeof row.chconnam);
  // The length is bounded by the field's width, so a name that fills the field without a zero byte
  // is still copied whole and nothing beyond it is read.
  const std::size_t connection = strnlen(record.connectionName, sizeof record.connectionName);
  std::memcpy(row.chconnam, record.connectionName, connection);
  std::memcpy(row.chdesc, record.description, sizeof row.chdesc);
  // A cluster queue-manager entry (its reply names the cluster queue
  // manager) is reported as such even when its reply also carries the
  // channel's type: "CHTYPE EQ 254" walks exactly these entries, and its
  // rows must then say 254, as the live channel data do.
  row.chtype = HasText(record.clusterQmgrName, sizeof record.clusterQmgrName) ? kChannelTypeClusterEntry
                                                                               : record.channelType;
  // These are plain copies, so a value the record holds from its last reply is reported unchanged.
  row.chtrtype = record.transportType;
  row.chbatsize = record.batchSize;
  row.chmaxml = record.maximumMessageLength;
  row.chdefstate = record.seenThisCycle != 0 ? 1 : 0;
  std::memcpy(row.cluster, record.clusterName, sizeof row.cluster);
  std::memcpy(row.clusnl, record.clusterNamelist, sizeof row.clusnl);
  std::memcpy(row.clusqmgr, record.clusterQmgrName, sizeof row.clusqmgr);
  row.clqmtype = record.clusterQmgrType;
  row.cldeftype = record.clusterQmgrDefinitionType;
  DateTimeColumn(row.altdat_tim, record.alterationDate, sizeof record.alterationDate, record.alterationTime,
                 sizeof record.alterationTime);
  DateTimeColumn(row.cldat_tim, record.clusterDate, sizeof record.clusterDate, record.clusterTime,
                 sizeof record.clusterTime);
  row.suspend = record.suspended;
  // The queue-sharing-group columns carry the record's values on platform 1; elsewhere they are
  // set to blanks and -2, whatever the record holds.
  if (origin.Platform() == 1) {
    std::memcpy(row.qsgname, record.qsgName, sizeof row.qsgname);
    row.qsgdisp = record.qsgDisposition;
  } else {
    std::memset(row.qsgname, ' ', sizeof row.qsgname);
    row.qsgdisp = -2;
  }
  const int ccsid = origin.CCSID();
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd09agt -> TakeSample(): CCSID=%d\n", ccsid);
  // The description is reported twice: as the raw bytes above, and here as UTF-8, for which the
  // conversion needs the queue manager's own character set.
  DescriptionUtf8(row.uchdesc, sizeof row.uchdesc, record.description, sizeof record.description, ccsid);
}

void vyd_qmchannel_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmchannel_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  firstN_ = lastN_ = selection_ = 0;
  const int sampleType = _get_sampletype();
  int typeCount = 0;
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  // A filter entry that ReadParma takes is a row limit and is done with; of the rest, CHTYPE
  // conditions alone matter here, and each is folded into the selection reached so far.
  while (GetFilterInfo(&info) == 0) {
    if (ReadParma(info, sampleType, &firstN_, &lastN_)) continue;
    if (IsFilterOn(info, "CHTYPE")) {
      ++typeCount;
      selection_ = ChannelTypeSelection(groups, info, selection_);
    }
  }
  // One selection value cannot stand for several CHTYPE conditions, so two or more fall back to 0
  // and the walk covers all entries, cluster entries included.
  if (typeCount > 1) selection_ = 0;
  // The count is passed as a function that looks the manager up itself when called and answers 0
  // when there is none.
  RaiseAllocationDefault(*this, sampleType, firstN_, lastN_, VYD_StatisticsManager(), [] {
    ZBManagerResource* manager = VYD_StatisticsManager();
    return manager != nullptr ? manager->Channels().entries() : 0;
  });
}

void vyd_qmchannel_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmchannel_agent::TakeSampleDestructor"); }

namespace {

// The monitored channel list, cluster entries by the selection.
class DefinitionsWalk : public CachedListCursor {
 public:
  // Keeps references to the origin and the row, so both must outlive the walk; TakeSample holds
  // the row on its stack for that long.
  DefinitionsWalk(const VYD_Originnode_Data& origin, int selection, vyd_qmchannel_row& row)
      : origin_(origin), selection_(selection), row_(row) {}
  // Mode 1 opens the cursor at the first record, 2 moves it on and 3 closes it; record and
  // iterator are carried between the calls in the two fields below.
  bool First() override { return Call(1); }
  bool Next() override { return Call(2); }
  void Close() override {
    // A null iterator means no cursor is open, so there is nothing to close.
    if (iterator_ != nullptr) Call(3);
  }
  void Rows(CachedListSample& sample) override {
    vyd_qmchannel_agent::FillRow(row_, *record_, origin_);
    sample.Offer(reinterpret_cast<char*>(&row_));
  }

 private:
  bool Call(int mode) {
    VYD_GetChannelDefinitions("", origin_.QMgrName(), 0, selection_, "", "", &record_, nullptr, &iterator_, mode,
                              nullptr);
    // A null record is the end of the list, or an empty one when it comes from First.
    return record_ != nullptr;
  }

  const VYD_Originnode_Data& origin_;
  int selection_;
  vyd_qmchannel_row& row_;
  VYD_GetChannelDefinitions_Data* record_ = nullptr;  // the cursor's record
  DataIterator* iterator_ = nullptr;                  // open cursor, or null
};

}  // namespace

void vyd_qmchannel_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmchannel_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmchannel_row row;
  std::memset(&row, 0, sizeof row);
  // Set once before the walk, as FillRow leaves the origin columns alone and they carry over into
  // each row offered.
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  DefinitionsWalk walk(*origin_, selection_, row);
  CachedListSample sample(*this, firstN_, lastN_, sizeof row);
  sample.Run(VYD_StatisticsManager(), walk);
}
