#include "tables/agents/vyd_qmmsg_stat_agent.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "requests/VYD_MessageStatisticsCollector.h"
#include "requests/VYD_MsgManipulate.h"
#include "history/VYD_MessageStatisticsSample.h"
#include "juv/ras1.h"
#include "vog/goz.h"
#include "engine/VYD_FindOriginNode.h"
#include "engine/VYD_Originnode_Data.h"

RAS1_UNIT("vyd_qmmsg_stat_agent");

namespace {

constexpr unsigned kRowDumpFlag = 0x04;

// The collections of one sample share the collector's bound of group rows;
// each adds at most one row for its further groups. That row grows with the
// request's groups of conditions, not with the queue, so what must fit one
// answer is the group rows and one such row.
static_assert((VYD_MessageStatisticsCollector::kMaxGroups + 1) * sizeof(vyd_qmmsg_stat_row) <= kVYD_AnswerBytes,
              "the group rows and the row of the further groups must fit one answer");

// An age in hundredths as a column value: -1 when it does not fit.
std::int32_t AgeColumn(double age) {
  if (age > 2147483647.0) return -1;
  return static_cast<std::int32_t>(age);
}

std::int32_t IntegerValue(const FLT1_FILTERINFO* info) {
  std::int32_t v = 0;
  FilterInteger(info, &v);
  return v;
}

}  // namespace

void vyd_qmmsg_stat_agent::CloseGroup(int qnameConditions, bool latencyNamed) {
  VYD_IndexFilters& f = *filters_.back();
  if (qnameConditions > 1) f.queueName[0] = '\0';
  // The rows show the latency threshold they were counted with: a group
  // that compares LATENCY in any way gets either its own "equal" or the
  // default, never an age standing in for it that its comparison may drop.
  if (latencyNamed) f.oldMessageAge = 0;
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Query filters:QNAME=%s,REQTYPE=%d,GROUPMECH=%d,LATENCY=%d", f.queueName, f.requestType,
                f.groupingMechanism, f.latency);
}

void vyd_qmmsg_stat_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmmsg_stat_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  std::memset(qmgr_, 0, sizeof qmgr_);
  if (origin_ != nullptr) GOZ_CopyUnpad(qmgr_, origin_->QMgrName(), 48);
  historical_ = historyInterval_ = situation_ = 0;
  situationName_[0] = '\0';
  const char* situation = SituationName();
  if (IsHistoricalCollection(situation)) {
    historical_ = 1;
    historyInterval_ = Interval();
    if (g_messageStatistics != nullptr)
      g_messageStatistics->setHistoryOn(origin_ != nullptr ? qmgr_ : nullptr, historyInterval_);
  } else if (situation != nullptr && situation[0] != ' ' && situation[0] != '\0') {
    situation_ = 1;
    std::strncpy(situationName_, situation, sizeof situationName_ - 1);
    situationName_[sizeof situationName_ - 1] = '\0';
  }
  user_.Clear();

  filters_.push_back(std::make_unique<VYD_IndexFilters>());
  int qnameConditions = 0;
  bool latencyNamed = false;
  bool first = true;
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    // A condition that opens a group of its own starts the next filter.
    if (!first && info->logicalConnector == FLT1_OR) {
      CloseGroup(qnameConditions, latencyNamed);
      qnameConditions = 0;
      latencyNamed = false;
      filters_.push_back(std::make_unique<VYD_IndexFilters>());
    }
    first = false;
    if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("FilterInfo:Column=%s,Compare=%d,Logical=%d,Function=%d",
                  info->attributeName != nullptr ? info->attributeName : "", info->compareCode,
                  info->logicalConnector, static_cast<int>(info->functionCode));
    VYD_IndexFilters& f = *filters_.back();
    if (IsFilterOn(info, "QNAME")) {
      ++qnameConditions;
      if (info->compareCode == IntfOper_EQ && info->functionCode == 0)
        CopyFilterValue(f.queueName, sizeof f.queueName, info);
    } else if (user_.Take(info, "USERID")) {
    } else if (IsFilterOn(info, "GROUPMECH")) {
      // The rows show the grouping, latency and request type they were made
      // with: only an "equal" may choose them ("GROUPMECH NE 1" grouping by
      // correlation id would give rows the group's filter drops).
      TakeEqualInteger(info, nullptr, &f.groupingMechanism);
    } else if (IsFilterOn(info, "LATENCY")) {
      latencyNamed = true;
      TakeEqualInteger(info, nullptr, &f.latency);
    } else if (IsFilterOn(info, "REQTYPE")) {
      TakeEqualInteger(info, nullptr, &f.requestType);
    } else if (IsFilterOn(info, "MSGOLD")) {
      if (info->compareCode == IntfOper_GE || info->compareCode == IntfOper_GT) f.oldMessageAge = IntegerValue(info);
    }
  }
  CloseGroup(qnameConditions, latencyNamed);
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Request detail:Situation=%s,Userid=%.16s", situationName_, user_.bytes);
}

void vyd_qmmsg_stat_agent::TakeSampleDestructor() {
  RAS1_ENTRY("vyd_qmmsg_stat_agent::TakeSampleDestructor");
  filters_.clear();
  if (historical_ && origin_ != nullptr && g_messageStatistics != nullptr) g_messageStatistics->setHistoryOff(qmgr_);
}

namespace {

// What one index filter asks of the collector. Groups of conditions that ask
// the same thing (or a report of every queue's kept samples beside one of a
// single queue's) would hand the same samples over again: each call is made
// once per sample.
struct CollectorCall {
  enum Kind { kCollect, kReportHistory, kReturnHistory } kind;
  std::string queue;
  std::int32_t mechanism;
  std::int32_t latency;
  bool operator==(const CollectorCall&) const = default;
};

}  // namespace

void vyd_qmmsg_stat_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmmsg_stat_agent::TakeSample");
  // The browse checks the user's rights, so it gets the user as text on
  // every path.
  char user[17];
  user_.ToUnpaddedText(user);
  // A report of every queue's kept samples holds each single queue's.
  bool reportsAllKept = false;
  if (!situation_ && !historical_)
    for (const auto& filter : filters_) reportsAllKept = reportsAllKept || filter->queueName[0] == '\0';
  rowsAdded_ = 0;
  std::vector<CollectorCall> made;
  auto firstTime = [&made](CollectorCall call) {
    for (const CollectorCall& m : made)
      if (m == call) return false;
    made.push_back(std::move(call));
    return true;
  };
  for (const auto& filter : filters_) {
    const VYD_IndexFilters& f = *filter;
    if (situation_ && f.queueName[0] == '\0') {
      if (g_log != nullptr) g_log->LogMessage(109, situationName_);
      continue;
    }
    VYD_MessageStatisticsCollector* collector = g_messageStatistics;
    if (collector == nullptr || origin_ == nullptr) continue;
    rowRequestType_ = f.requestType;
    if (situation_) {
      if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Situation Processing");
      if (!firstTime({CollectorCall::kCollect, f.queueName, f.groupingMechanism, f.EffectiveLatency()})) continue;
      collector->collectStatistics(qmgr_, f.queueName, user, f.groupingMechanism, f.EffectiveLatency(), 1, origin_,
                                   this);
    } else if (historical_) {
      if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("History Processing");
      if (!firstTime({CollectorCall::kReturnHistory, "", 0, 0})) continue;
      collector->returnHistory(qmgr_, this);
    } else {
      if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Report Processing");
      if (RAS1_FLAGS() & RAS1_DETAIL)
        RAS1_PRINTF("Userid: Scrambled = %.16s, Unscrambled=%16s", user_.bytes, user);
      if (f.queueName[0] == '\0' || f.requestType != 0) {
        const char* queue = reportsAllKept ? "" : f.queueName;
        if (firstTime({CollectorCall::kReportHistory, queue, 0, 0})) {
          // Kept samples were browsed under whoever ran the situation: the
          // requester sees only those of queues it may list itself.
          keptFor_ = user;
          judgeKept_ = true;
          collector->ReportHistory(qmgr_, queue, this);
          judgeKept_ = false;
        }
      } else if (firstTime({CollectorCall::kCollect, f.queueName, f.groupingMechanism, f.EffectiveLatency()})) {
        collector->collectStatistics(qmgr_, f.queueName, user, f.groupingMechanism, f.EffectiveLatency(), 0,
                                     origin_, this);
      }
    }
  }
}

std::size_t vyd_qmmsg_stat_agent::GroupRoom() const {
  const std::size_t cap = VYD_MessageStatisticsCollector::kMaxGroups;
  return rowsAdded_ >= cap ? 0 : cap - rowsAdded_;
}

void vyd_qmmsg_stat_agent::returnSample(const VYD_MessageStatisticsSample& sample) {
  if (judgeKept_ && !VYD_MayListMessages(sample.QueueName().c_str(), sample.ReachedQueues(), keptFor_.c_str())) return;
  ++rowsAdded_;
  vyd_qmmsg_stat_row row;
  std::memset(&row, 0, sizeof row);
  if (origin_ != nullptr) row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  std::memcpy(row.userid, user_.bytes, sizeof row.userid);
  row.reqtype = historical_ ? 1 : rowRequestType_;
  sample.getQueueName(row.qname, sizeof row.qname);
  sample.getGroupIdentifier(row.groupid, sizeof row.groupid);
  VYD_HexToChars(row.groupidhex, reinterpret_cast<const unsigned char*>(row.groupid), sizeof row.groupidhex,
                 sizeof row.groupid, 1);
  row.groupmech = sample.GroupingMechanism();
  row.latency = sample.Latency();
  const int total = sample.MessageCount();
  row.msgtotal = total;
  row.msgdelay = sample.OverLatency();
  row.pctdelay = total != 0 ? static_cast<std::int32_t>(sample.OverLatency() * 1000.0 / total) : 0;
  row.msgold = AgeColumn(sample.LongestAge());
  row.msgavg = total != 0 ? AgeColumn(sample.TotalAge() / total) : 0;
  row.msgnew = AgeColumn(sample.ShortestAge());
  row.msghigh = AgeColumn(sample.LongestAgeAtHighestPriority());
  std::int32_t* priorities[10] = {&row.msgpri0, &row.msgpri1, &row.msgpri2, &row.msgpri3, &row.msgpri4,
                                  &row.msgpri5, &row.msgpri6, &row.msgpri7, &row.msgpri8, &row.msgpri9};
  for (int p = 0; p < 10; ++p) *priorities[p] = sample.CountByPriority(p);
  ZeroTimestamp(row.sdate_time);
  convertToWYTime(sample.SampleTime(), row.sdate_time, sizeof row.sdate_time);
  row.msglarge = sample.LargestMessageSize();
  AddData(reinterpret_cast<char*>(&row), 1);
  if (RAS1_FLAGS() & kRowDumpFlag) SnapHex(&row, static_cast<int>(sizeof row), "Next vyd_qmmsg_stat record emitted follows: ");
}
