// Inquire Queue over a cluster queue: the reply carries what the cluster
// knows of the queue, not the attributes of a queue defined here.
#include <gtest/gtest.h>

#include "admin_client.h"
#include "zbm/control.h"

using zbm::pcf::Param;

namespace {

const char* const kQm = "QMC";

class ClusterQueueReply : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    zbm::QueueManagerOptions options;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQm, options), 0);
    ASSERT_EQ(zbm::DefineObject(kQm, zbm::ObjectKind::Queue, "CLUS.ORDERS",
                                {{20, 7}, {2029, std::string("CLUS1")}, {2031, std::string("QMA")}}),
              0);
    ASSERT_EQ(zbm::DefineObject(kQm, zbm::ObjectKind::Queue, "CLUS.ALIAS",
                                {{20, 7}, {2029, std::string("CLUS1")}, {2031, std::string("QMB")}, {59, 2}}),
              0);
  }
  void TearDown() override { zbm::Reset(); }
};

TEST_F(ClusterQueueReply, carries_cluster_stamps_and_type_and_no_local_queue_attributes) {
  AdminClient c(kQm);
  struct Case {
    const char* queue;
    const char* host;
    int32_t clusterType;
  } cases[] = {{"CLUS.ORDERS", "QMA", 1}, {"CLUS.ALIAS", "QMB", 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.queue);
    auto r = c.Ask(Command(13, {Param::Str(2016, k.queue), Param::Int(20, 7)}));
    ASSERT_EQ(r.size(), 1u);
    const auto& m = r[0].msg;
    EXPECT_EQ(IntOf(m, 20), 7);
    EXPECT_EQ(TextOf(m, 2031), k.host);
    EXPECT_EQ(IntOf(m, 59), k.clusterType);
    EXPECT_EQ(TextOf(m, 2037).size(), 10u);  // cluster date
    EXPECT_EQ(TextOf(m, 2038).size(), 8u);   // cluster time
    // Definition type, backout threshold and requeue queue, initiation
    // queue, process, trigger control and creation stamps belong to a
    // queue defined on this queue manager.
    for (int32_t id : {7, 22, 24, 2004, 2005, 2008, 2012, 2019, 2030}) EXPECT_EQ(m.Find(id), nullptr) << id;
  }
}

}  // namespace
