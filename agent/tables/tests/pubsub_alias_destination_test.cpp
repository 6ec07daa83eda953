// A subscription whose destination is an alias queue: the queue manager
// takes it and delivers its publications to the alias's base queue, and the
// subscriber tree draws a destination of a type other than local as the
// tree draws a remote one, without the fill of a queue it cannot see.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../requests/tests/demand_fixture.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/agents/vyd_qmtpcsub_agent.h"
#include "vog/harness.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/pubsub.h"
#include "zbm/zbm.h"

namespace {

using demandtest::Col;
using demandtest::kQmgr;

// Subscribes with an alias queue as the destination, publishes one message, and checks both where
// it lands and how the QMTPCSUB table shows the topic's tree. The connection opened in SetUp
// serves the subscription and the publication, while the table request relies on the origin node,
// the registered table and the serving started last. TearDown stops the serving before it takes
// these away.
class AliasDestination : public demandtest::DemandFixture {
 protected:
  void SetUp() override {
    DemandFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "BASE.Q"), 0);
    ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "ALIAS.Q", "BASE.Q"), 0);
    char name[48];
    zbm::SetField(name, kQmgr);
    ZBLONG cc = 0, reason = 0;
    ZBCONN(name, &hconn_, &cc, &reason);
    ASSERT_EQ(reason, 0);
    origin_ = std::make_unique<VYD_Originnode_Data>(kQmgr, "host01", 11, 1, 1208);
    VYD_SetOriginNode(origin_.get());
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmtpcsub_init(), 0u);
    StartServing();
  }
  void TearDown() override {
    StopServing();
    vog::ResetForTest();
    // The global holds a plain pointer to what origin_ owns, so it is cleared before the fixture's
    // members are destroyed.
    VYD_SetOriginNode(nullptr);
    ZBLONG cc = 0, reason = 0;
    // TearDown also runs when SetUp stopped early, and the handle is then still 0.
    if (hconn_ != 0) ZBDISC(&hconn_, &cc, &reason);
    DemandFixture::TearDown();
  }

  ZBHCONN hconn_ = 0;
  std::unique_ptr<VYD_Originnode_Data> origin_;
};

TEST_F(AliasDestination, publications_reach_the_base_queue_and_the_tree_draws_the_alias) {
  zbm::SubscriptionSpec spec;
  spec.name = "VIA.ALIAS";
  spec.topicString = "alias/t";
  spec.destination = "ALIAS.Q";
  ASSERT_EQ(zbm::Subscribe(hconn_, spec), 0);
  std::int32_t delivered = 0;
  ASSERT_EQ(zbm::Publish(hconn_, "", "alias/t", "x", {}, &delivered), 0);
  EXPECT_EQ(delivered, 1);
  const auto contents = zbm::QueueContents(kQmgr, "BASE.Q");
  ASSERT_TRUE(contents.has_value());
  EXPECT_EQ(contents->size(), 1u) << "delivered to the base queue";

  vog::TestRequest::Options options;
  options.conditions = {vog::Cond("UTOPICSTR", IntfOper_EQ, "alias/t")};
  vog::TestRequest request("QMTPCSUB", options);
  ASSERT_TRUE(request.ok());
  std::vector<std::string> types;
  const vyd_qmtpcsub_row* destination = nullptr;
  // Kept in a named vector because destination points into its bytes and is read after the loop.
  const std::vector<std::string> raw = request.Sample();
  for (const std::string& bytes : raw) {
    const auto* row = reinterpret_cast<const vyd_qmtpcsub_row*>(bytes.data());
    types.push_back(Col(row->nodetype));
    if (Col(row->conntype) == "vyd.DestinationConn") destination = row;
  }
  // The order of the rows counts as well as their types. The alias has to appear as
  // vyd.RemoteDestinationNode.
  EXPECT_EQ(types, (std::vector<std::string>{"vyd.TopicNode", "vyd.DurableSubNode", "vyd.RemoteDestinationNode",
                                             "vyd.ApplicationNode"}));
  ASSERT_NE(destination, nullptr);
  EXPECT_EQ(Col(destination->nodename), "ALIAS.Q");
  // BASE.Q holds one message at this point, yet the alias must show -1, not a percentage taken
  // from its base queue.
  EXPECT_EQ(destination->qdepthrpct, -1);
}

}  // namespace
