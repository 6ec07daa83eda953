#include "tables/agents/vyd_qmtpcst_agent.h"

#include <cstring>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetTopicInfo.h"

RAS1_UNIT("vyd_qmtpcst_agent");

void vyd_qmtpcst_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmtpcst_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (IsFilterOn(info, "UTOPICSTR")) {
      topic_.TakeTopic(info, &groups);
    } else if (IsFilterOn(info, "UQUERYSTR")) {
      if (info->compareCode != IntfOper_EQ) continue;
      ++query_.count;
      if (!groups.MayNarrow(info)) ++query_.count;  // cannot narrow: no query text
      if (IsEqualWithValue(info)) {
        query_.Copy(info);
        std::strncpy(filterText_.value, query_.value, kPubSubFilterTextCapacity);
      }
    } else if (IsFilterOn(info, "MAXROW")) {
      TakeEqualInteger(info, &groups, &maxRow_);
    } else {
      filterText_.Take(info);
    }
  }
  topic_.Finish();
  if (query_.count > 1) {
    query_.value[0] = '\0';
    filterText_.value[0] = '\0';
  }
  filterText_.Finish();
}

void vyd_qmtpcst_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmtpcst_agent::TakeSampleDestructor"); }

void vyd_qmtpcst_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmtpcst_agent::TakeSample");
  // A filter text or topic string too long to carry selects no topic.
  if (origin_ == nullptr || !LimitAllowsRows(maxRow_) || filterText_.Refused() || topic_.Refused()) return;
  vyd_qmtpcst_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  PadColumn(row.uquerystr, sizeof row.uquerystr, query_.value);
  row.status = 0;
  row.maxrow = maxRow_;
  LimitFromFilterText(filterText_.value, &maxRow_);
  // Without a topic or a filter: the first level of the tree; topics named
  // in a way that cannot narrow the inquiry: every topic, or those below the
  // first level would be lost.
  if (!topic_.IsSet() && (!filterText_.IsSet() || filterText_.value[0] == ' ')) topic_.Set(topic_.TreeToAsk());
  const char* topic = topic_.value;

  RowLimit limit(maxRow_);
  bool added = false;
  DemandRequest* request = nullptr;
  while (VYD_GetTopicStatusInfo1(&row, &request, topic, origin_->QMgrName(), statusType_, filterText_.value,
                                 maxRow_) != 0) {
    if (!limit.Take()) continue;
    AddData(reinterpret_cast<char*>(&row), 1);
    added = true;
  }
  // The first level hangs below the root, which no reply names.
  if (limit.HasRoom() && added && std::strcmp(topic_.value, "+") == 0) {
    PadColumn(row.utopicstr, sizeof row.utopicstr, "/");
    for (char* text : {row.adminnode, row.mdurmdl, row.mndurmdl}) PadColumn(text, 48, "n/a");
    PadColumn(row.topicid, sizeof row.topicid, nullptr);
    for (std::int32_t* number : {&row.defprty, &row.defpresp, &row.defpsist, &row.dursub, &row.pubenbl,
                                 &row.subenbl, &row.pmsgdlv, &row.npmsgdlv, &row.retained, &row.pubcount,
                                 &row.subcount, &row.pubscope, &row.subscope})
      *number = -1;
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}
