// Publish/subscribe inquiries of a large queue manager: tens of thousands of
// topic objects, a level with thousands of children, thousands of
// subscriptions on one topic and a tree far deeper than any real one. One
// topic-status answer must cost about as much as the nodes it walks, and
// still name for each node the nearest topic object above it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "admin_client.h"
#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/installation.h"
#include "zbm/pubsub.h"

using zbm::pcf::Param;

namespace {

const char* const kQm = "SAMPLE.QM";

Param IntFilter(int32_t id, int32_t value, int32_t op) {
  Param p;
  p.type = zbm::pcf::kIntegerFilter;
  p.id = id;
  p.value = op;
  p.filterValue = value;
  return p;
}

class PubSubVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    win::registry_reset();
    std::string err;
    ASSERT_EQ(zbm::StartInstallation(&err), 0) << err;
    client_ = std::make_unique<AdminClient>(kQm);
    ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "VOL.Q"));
  }
  void TearDown() override {
    client_.reset();
    zbm::Reset();
  }
  void Subscribe(const std::string& name, const std::string& topic) {
    zbm::SubscriptionSpec spec;
    spec.name = name;
    spec.topicString = topic;
    spec.destination = "VOL.Q";
    ASSERT_EQ(0, zbm::Subscribe(client_->Hconn(), spec)) << name;
  }
  std::unique_ptr<AdminClient> client_;
};

// 20,000 children of one level, each its own topic object, 2,000
// subscriptions on one of them and a chain 150 levels deep. Looking up the
// objects above each node by scanning every object, and counting each
// node's subscribers by scanning every subscription, took minutes here.
TEST_F(PubSubVolumeTest, topic_status_over_a_wide_and_deep_tree_stays_linear) {
  constexpr int kChildren = 20000;
  ASSERT_EQ(0, zbm::DefineObject(kQm, zbm::ObjectKind::Topic, "VOL", {{2094, std::string("vol")}, {6, int32_t(7)}}));
  for (int i = 0; i < kChildren; ++i)
    ASSERT_EQ(0, zbm::DefineObject(kQm, zbm::ObjectKind::Topic, "VOL." + std::to_string(i),
                                   {{2094, "vol/" + std::to_string(i)}, {6, int32_t(i % 2 ? -2 : 3)}}));
  for (int i = 0; i < 2000; ++i) Subscribe("MANY." + std::to_string(i), "vol/17");
  Subscribe("ONE.EVEN", "vol/42/below");
  ASSERT_EQ(0, zbm::DefineObject(kQm, zbm::ObjectKind::Topic, "DEEP", {{2094, std::string("deep/d")}}));
  std::string deep = "deep";
  for (int i = 0; i < 150; ++i) deep += "/d";
  Subscribe("DEEP.LEAF", deep);

  const auto start = std::chrono::steady_clock::now();
  // Every node is walked; only those with subscribers are answered.
  auto replies = client_->Ask(Command(183, {Param::Str(2094, "#"), Param::Int(1302, 1295), IntFilter(204, 0, 4)}),
                              120000);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 60) << "one answer over " << kChildren << " nodes";

  std::map<std::string, const zbm::pcf::Message*> byTopic;
  for (const auto& r : replies) byTopic[TextOf(r.msg, 2094)] = &r.msg;
  ASSERT_EQ(1u, byTopic.count("vol/17"));
  ASSERT_EQ(1u, byTopic.count("vol/42/below"));
  ASSERT_EQ(1u, byTopic.count(deep));
  EXPECT_EQ(0u, byTopic.count("vol/18")) << "no subscriber, filtered out";
  // Its own object says "as parent": the priority comes from "vol".
  EXPECT_EQ("VOL.17", TextOf(*byTopic["vol/17"], 2105));
  EXPECT_EQ(7, IntOf(*byTopic["vol/17"], 6));
  EXPECT_EQ(2000, IntOf(*byTopic["vol/17"], 204));
  // No object of its own: the nearest above, with its priority.
  EXPECT_EQ("VOL.42", TextOf(*byTopic["vol/42/below"], 2105));
  EXPECT_EQ(3, IntOf(*byTopic["vol/42/below"], 6));
  EXPECT_EQ(1, IntOf(*byTopic["vol/42/below"], 204));
  EXPECT_EQ("DEEP", TextOf(*byTopic[deep], 2105));
  EXPECT_EQ(1, IntOf(*byTopic[deep], 204));
}

// Subscriptions at the longest topic strings a queue manager holds, every
// level one character: thousands of nodes, each nearly as long as the
// string. Splitting each node into copied levels and copying every prefix
// again took seconds per chain; a narrow pattern must cost little more than
// reading the nodes.
TEST_F(PubSubVolumeTest, chains_of_the_longest_topic_strings_answer_a_narrow_pattern_quickly) {
  constexpr int kChains = 4;
  for (int c = 0; c < kChains; ++c) {
    std::string topic = "c" + std::to_string(c);
    while (topic.size() + 2 <= 10240) topic += "/a";
    Subscribe("CHAIN." + std::to_string(c), topic);
  }
  const auto start = std::chrono::steady_clock::now();
  auto replies = client_->Ask(Command(183, {Param::Str(2094, "c2/a/+"), Param::Int(1302, 1295)}), 120000);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 40) << kChains << " chains of 10240 characters";
  ASSERT_EQ(1u, replies.size());
  EXPECT_EQ("c2/a/a", TextOf(replies[0].msg, 2094));
  EXPECT_EQ(0, IntOf(replies[0].msg, 204));
}

}  // namespace
