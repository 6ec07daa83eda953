// The queue-manager and queue tables show what the queue manager reports
// for an object of each kind, also after the queue manager changed: a
// cluster queue with its cluster type and stamps, the version of a queue
// manager that now runs at another command level.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "live_sample_fixture.h"
#include "tables/gen/vyd_qmanager.h"
#include "tables/gen/vyd_qmch_def.h"
#include "tables/gen/vyd_qmq_data.h"
#include "tables/gen/vyd_qmq_def.h"
#include "tables/gen/vyd_qmqueue.h"
#include "zbm/control.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;
using vog::Cond;

class DefinitionTruthRows : public livetest::LiveSample {};

TEST_F(DefinitionTruthRows, cluster_queue_shows_its_cluster_type_and_stamps) {
  // A queue that the hosting queue manager QMA advertises as an alias.
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Queue, "CLUS.ORDERS",
                              {{20, 7}, {59, 2}, {2029, std::string("CLUS1")}, {2031, std::string("QMA")}}),
            0);
  StopServing();
  Pass();
  StartServing();
  const std::string zeros(16, '0');
  auto data = Sample("QMQ_DATA", {Cond("QNAME", IntfOper_EQ, "CLUS.ORDERS")});
  ASSERT_EQ(data.size(), 1u);
  const auto& d = As<vyd_qmq_data_row>(data[0]);
  EXPECT_EQ(d.qtype, 7);
  EXPECT_EQ(d.clqtype, 2);
  EXPECT_EQ(d.qdeftype, -1) << "a cluster queue has no definition type";
  EXPECT_EQ(d.qtrigg, -1) << "nor triggering";
  EXPECT_EQ(std::string(d.qcrdat_tim, 16), zeros);
  EXPECT_NE(std::string(d.cldat_tim, 16), zeros);

  bool listed = false;
  for (const std::string& bytes : Sample("QMQUEUE")) {
    const auto& q = As<vyd_qmqueue_row>(bytes);
    if (Col(q.qname) != "CLUS.ORDERS") continue;
    listed = true;
    EXPECT_EQ(q.clqtype, 2);
    EXPECT_NE(std::string(q.cldat_tim, 16), zeros);
  }
  EXPECT_TRUE(listed);

  // The cluster queue type row of the definition table.
  std::string clusterType = "<none>";
  for (const std::string& bytes : Sample("QMQ_DEF", {Cond("CLUSQMGR", IntfOper_EQ, "QMA")})) {
    const auto& r = As<vyd_qmq_def_row>(bytes);
    if (r.parm_name == 44) clusterType = Col(r.parm_value);
  }
  EXPECT_EQ(clusterType, "2");
}

// A definition the queue manager cannot read is answered with its name and
// a failure alone: the definition tables show no attribute of it (their
// zeros would read as type 0, priority 0, put enabled), and the other
// objects of the same answer keep their rows.
TEST_F(DefinitionTruthRows, damaged_definitions_show_no_attributes) {
  for (const char* q : {"DMG.A", "DMG.B", "DMG.C"}) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q, 5000, {{6, 7}}), 0);
  for (const char* c : {"DMG.CH1", "DMG.CH2"})
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, c, {{1511, 1}}), 0);
  ASSERT_EQ(zbm::SetObjectDamaged(kQmgr, zbm::ObjectKind::Queue, "DMG.B", true), 0);
  ASSERT_EQ(zbm::SetObjectDamaged(kQmgr, zbm::ObjectKind::Channel, "DMG.CH2", true), 0);

  std::map<std::string, std::string> priorities;
  for (const std::string& bytes : Sample("QMQ_DEF")) {
    const auto& r = As<vyd_qmq_def_row>(bytes);
    if (Col(r.qname).rfind("DMG.", 0) == 0 && r.parm_name == 7) priorities[Col(r.qname)] = Col(r.parm_value);
  }
  EXPECT_EQ(priorities, (std::map<std::string, std::string>{{"DMG.A", "7"}, {"DMG.C", "7"}}));
  EXPECT_TRUE(Sample("QMQ_DEF", {Cond("QNAME", IntfOper_EQ, "DMG.B")}).empty());

  std::map<std::string, std::string> types;
  for (const std::string& bytes : Sample("QMCH_DEF")) {
    const auto& r = As<vyd_qmch_def_row>(bytes);
    if (Col(r.chname).rfind("DMG.", 0) == 0 && r.parm_name == 2) types[Col(r.chname)] = Col(r.parm_value);
  }
  EXPECT_EQ(types, (std::map<std::string, std::string>{{"DMG.CH1", "1"}}));
  EXPECT_TRUE(Sample("QMCH_DEF", {Cond("CHNAME", IntfOper_EQ, "DMG.CH2")}).empty());
}

TEST_F(DefinitionTruthRows, qmanager_version_follows_the_command_level) {
  auto version = [] {
    auto rows = Sample("QMANAGER");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? std::string() : Col(As<vyd_qmanager_row>(rows[0]).zb_version);
  };
  EXPECT_EQ(version(), "9.1.0");
  // The queue manager comes back at a later release.
  for (const auto& [level, text] : {std::pair<int32_t, const char*>{920, "9.2.0"}, {1001, "1.0.01"}}) {
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 31, level), 0);
    StopServing();
    Pass();
    StartServing();
    EXPECT_EQ(version(), text) << level;
  }
}

}  // namespace
