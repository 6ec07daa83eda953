// QMMSG_STAT: message statistics of a queue (counts, ages, latency, spread
// over the priorities, largest message), for the whole queue or per group
// of messages. Each group of the request's conditions becomes one index
// filter and one call of the message-statistics collector, which calls back
// returnSample once per sample: a fresh browse (report or situation), the
// kept samples of a queue (report with a request type; only those of queues
// the requester may list messages of), or the samples kept since the last
// historical collection. A grouped collection of a queue
// holding more groups than one answer carries shows the first
// VYD_MessageStatisticsCollector::kMaxGroups groups, then one row whose
// group identifier is kFurtherGroups and whose figures are those of every
// further message, so that the rows still add up to the queue. Further
// collections of the same sample (other groups of conditions) share that
// room, and once it is spent answer one such row each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "history/MessageStatisticsAgent.h"
#include "tables/common/TableAgentCommon.h"
#include "tables/common/VYD_IndexFilters.h"
#include "tables/gen/vyd_qmmsg_stat.h"

class VYD_Originnode_Data;

class vyd_qmmsg_stat_agent : public vyd_qmmsg_stat_base, public MessageStatisticsAgent {
 public:
  vyd_qmmsg_stat_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmmsg_stat_agent() override;
  void TakeSample() override;

  // One row from one sample of the collector, added to the request.
  void returnSample(const VYD_MessageStatisticsSample& sample) override;
  // The group rows the sample's answer still has room for: every
  // collection of one sample shares the room of one.
  std::size_t GroupRoom() const override;

  // Tests.
  const std::vector<std::unique_ptr<VYD_IndexFilters>>& IndexFilters() const { return filters_; }

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // Closes the current group of conditions after the walk or at the start
  // of the next group.
  void CloseGroup(int qnameConditions, bool latencyNamed);

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  char qmgr_[49] = {0};                    // its queue-manager name, trailing blanks dropped
  int historical_ = 0;                     // 1: the framework's historical collection
  int historyInterval_ = 0;
  int situation_ = 0;                      // 1: a situation other than the historical collection
  char situationName_[36] = {0};
  RequestingUser user_;                    // USERID, as received (scrambled)
  std::vector<std::unique_ptr<VYD_IndexFilters>> filters_;
  // The request type of the group whose collector call is running: its rows
  // show it, so that the group's own REQTYPE condition keeps them.
  std::int32_t rowRequestType_ = 0;
  std::size_t rowsAdded_ = 0;  // rows of the sample under way
  // While a report reads kept samples: each is shown only when the
  // requester (keptFor_, decoded and unpadded) may list its queue.
  bool judgeKept_ = false;
  std::string keptFor_;
};
