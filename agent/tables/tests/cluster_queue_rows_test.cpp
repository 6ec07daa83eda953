// QMQ_DEF shows cluster queues only to a request that asks about their
// cluster queue manager. A request that names two of them, or compares the
// name another way, asks about cluster queues too: their rows must reach
// the framework's filter, which keeps those the request wants.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "live_sample_fixture.h"
#include "tables/gen/vyd_qmq_def.h"
#include "zbm/control.h"

namespace {

std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

using vog::Cond;
using vog::OrCond;

class ClusterQueueRows : public livetest::LiveSample {
 protected:
  void SetUp() override {
    LiveSample::SetUp();
    if (HasFatalFailure()) return;
    // Cluster queues hosted by two other queue managers of the cluster.
    for (const auto& [queue, host] : {std::pair<const char*, const char*>{"CLUS.ORDERS", "QMA"},
                                      {"CLUS.PRICES", "QMB"}, {"CLUS.AUDIT", "QMC"}})
      ASSERT_EQ(zbm::DefineObject(livetest::kQmgr, zbm::ObjectKind::Queue, queue,
                                  {{20, 7}, {2029, std::string("CLUS1")}, {2031, std::string(host)}}),
                0);
  }
  // The queue names of the answer with its cluster queue manager.
  static std::set<std::string> ClusterQueues(std::vector<RequestCondition> conditions) {
    std::set<std::string> names;
    for (const std::string& bytes : Sample("QMQ_DEF", std::move(conditions))) {
      const auto& row = *reinterpret_cast<const vyd_qmq_def_row*>(bytes.data());
      const std::string host = Text(row.clusqmgr, sizeof row.clusqmgr);
      if (!host.empty()) names.insert(Text(row.qname, sizeof row.qname) + "@" + host);
    }
    return names;
  }
};

TEST_F(ClusterQueueRows, every_comparison_on_the_cluster_queue_manager_reaches_cluster_queues) {
  ASSERT_EQ(ClusterQueues({Cond("CLUSQMGR", IntfOper_EQ, "QMA")}), (std::set<std::string>{"CLUS.ORDERS@QMA"}));
  EXPECT_TRUE(ClusterQueues({}).empty()) << "no cluster queues unless asked for";
  struct Case {
    const char* what;
    std::vector<RequestCondition> conditions;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"two alternatives",
       {Cond("CLUSQMGR", IntfOper_EQ, "QMA"), OrCond("CLUSQMGR", IntfOper_EQ, "QMB")},
       {"CLUS.ORDERS@QMA", "CLUS.PRICES@QMB"}},
      {"not equal", {Cond("CLUSQMGR", IntfOper_NE, "QMB")}, {"CLUS.ORDERS@QMA", "CLUS.AUDIT@QMC"}},
      {"a bound", {Cond("CLUSQMGR", IntfOper_GE, "QMB")}, {"CLUS.PRICES@QMB", "CLUS.AUDIT@QMC"}},
      {"the equal beside another comparison",
       {Cond("CLUSQMGR", IntfOper_EQ, "QMA"), Cond("CLUSQMGR", IntfOper_NE, "QMB")},
       {"CLUS.ORDERS@QMA"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ClusterQueues(c.conditions), c.expected) << c.what;
}

}  // namespace
