// Publish/subscribe requests that end up naming nothing: a topic id the
// topic-string cache no longer holds (recycled, or from before a restart)
// and a subscription asked for without its id. Asked anyway, the queue
// manager would read an empty topic string as every topic and an inquiry
// without a subscription as every subscription, and the rows of all of them
// would go out under the one id the request named. Nor does a topic string
// beside an id that cannot be resolved stand in for it: the rows of that
// topic would go out under an id the user meant for another.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../requests/tests/demand_fixture.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_TopicString.h"
#include "requests/VYD_TopicStringCollection.h"
#include "tables/agents/vyd_qmattr_agent.h"
#include "tables/agents/vyd_qmtpcpub_agent.h"
#include "tables/agents/vyd_qmtpcst_agent.h"
#include "tables/agents/vyd_qmtpcsub_agent.h"
#include "vog/harness.h"
#include "zbm/defaults.h"
#include "zbm/pubsub.h"
#include "zbm/zbm.h"

namespace {

using demandtest::kQmgr;

class PubSubUnnamedRequests : public demandtest::DemandFixture {
 protected:
  void SetUp() override {
    DemandFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "SUB.Q"), 0);
    char name[48];
    zbm::SetField(name, kQmgr);
    ZBLONG cc = 0, reason = 0;
    ZBCONN(name, &hconn_, &cc, &reason);
    ASSERT_EQ(reason, 0);
    // One subscriber and one publisher, each on a topic of its own.
    zbm::SubscriptionSpec spec;
    spec.name = "FLAT.SUB";
    spec.topicString = "flat";
    spec.destination = "SUB.Q";
    ASSERT_EQ(zbm::Subscribe(hconn_, spec), 0);
    ASSERT_EQ(zbm::Publish(hconn_, "", "news/today", "x"), 0);

    origin_ = std::make_unique<VYD_Originnode_Data>(kQmgr, "host01", 11, 1, 1208);
    VYD_SetOriginNode(origin_.get());
    vog::ResetForTest();
    for (auto init : {vyd_qmtpcsub_init, vyd_qmtpcst_init, vyd_qmtpcpub_init, vyd_qmattr_init})
      ASSERT_EQ(init(), 0u);
    StartServing();
  }
  void TearDown() override {
    StopServing();
    g_topicStrings = nullptr;
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    ZBLONG cc = 0, reason = 0;
    if (hconn_ != 0) ZBDISC(&hconn_, &cc, &reason);
    DemandFixture::TearDown();
  }

  static std::size_t Rows(const char* table, std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok()) << table;
    return request.Sample().size();
  }
  static RequestCondition Eq(const char* attribute, const std::string& value) {
    return vog::Cond(attribute, IntfOper_EQ, value);
  }

  ZBHCONN hconn_ = 0;
  std::unique_ptr<VYD_Originnode_Data> origin_;
};

TEST_F(PubSubUnnamedRequests, a_topic_id_no_longer_cached_names_no_topic) {
  VYD_TopicStringCollection cache;
  char flat[41] = "";
  cache.insert(VYD_TopicString::CopyTopicString("flat", 4), flat, sizeof flat);
  char news[41] = "";
  cache.insert(VYD_TopicString::CopyTopicString("news", 4), news, sizeof news);
  char today[41] = "";
  cache.insert(VYD_TopicString::CopyTopicString("news/today", 10), today, sizeof today);
  // The id of a topic the cache once held ("gone") and dropped since.
  const std::string gone = "A0D3B2A1F6C5A7E8F4A1D87C3DCC41A86A1E2D35";
  const struct {
    const char* what;
    bool cacheInstalled;
    const char* table;
    std::vector<RequestCondition> conditions;
    std::size_t rows;
  } cases[] = {
      // Topic node, subscriber, destination and application nodes of "flat".
      {"subscribers by a cached id", true, "QMTPCSUB", {Eq("TOPICID", flat)}, 4},
      {"subscribers by a stale id", true, "QMTPCSUB", {Eq("TOPICID", gone)}, 0},
      // An id the user named that cannot be resolved never widens the
      // answer, whatever stands beside it, in either table.
      {"a stale id beside a topic string", true, "QMTPCSUB", {Eq("TOPICID", gone), Eq("UTOPICSTR", "flat")}, 0},
      {"subscribers by an id without a cache", false, "QMTPCSUB", {Eq("TOPICID", flat)}, 0},
      {"an id without a cache beside a topic string", false, "QMTPCSUB",
       {Eq("TOPICID", flat), Eq("UTOPICSTR", "flat")}, 0},
      {"subscribers by a topic string alone", true, "QMTPCSUB", {Eq("UTOPICSTR", "flat")}, 4},
      {"the first level below a cached id", true, "QMTPCST", {Eq("UQUERYSTR", std::string("+") + news)}, 1},
      {"the first level below a stale id", true, "QMTPCST", {Eq("UQUERYSTR", "+" + gone)}, 0},
      {"every level below a cached id", true, "QMTPCST", {Eq("UQUERYSTR", std::string("#") + flat)}, 1},
      {"publishers by a cached id", true, "QMTPCPUB", {Eq("TOPICID", today)}, 1},
      {"publishers by a stale id", true, "QMTPCPUB", {Eq("TOPICID", gone)}, 0},
      {"publishers by an id without a cache", false, "QMTPCPUB", {Eq("TOPICID", today)}, 0},
      {"a stale id beside a publisher's topic string", true, "QMTPCPUB",
       {Eq("TOPICID", gone), Eq("UTOPICSTR", "news/today")}, 0},
      {"an id without a cache beside a publisher's topic string", false, "QMTPCPUB",
       {Eq("TOPICID", today), Eq("UTOPICSTR", "news/today")}, 0},
      {"publishers by a topic string alone", true, "QMTPCPUB", {Eq("UTOPICSTR", "news/today")}, 1},
      {"topic attributes by a cached id", true, "QMATTR", {Eq("ATTR_TYPE", "1"), Eq("ATTRUID", flat)}, 1},
      {"topic attributes by an id without a cache beside a topic string", false, "QMATTR",
       {Eq("ATTR_TYPE", "1"), Eq("ATTRUID", flat), Eq("UTOPICSTR", "flat")}, 0},
  };
  for (const auto& c : cases) {
    g_topicStrings = c.cacheInstalled ? &cache : nullptr;
    EXPECT_EQ(Rows(c.table, c.conditions), c.rows) << c.what;
  }
  g_topicStrings = nullptr;
}

TEST_F(PubSubUnnamedRequests, subscription_attributes_without_an_id_name_no_subscription) {
  zbm::SubscriptionSpec other;
  other.name = "OTHER.SUB";
  other.topicString = "other";
  other.destination = "SUB.Q";
  ASSERT_EQ(zbm::Subscribe(hconn_, other), 0);
  demandtest::CapturedLog log;
  EXPECT_EQ(Rows("QMATTR", {Eq("ATTR_TYPE", "2")}), 0u);
  EXPECT_EQ(log.Count("VYDMI229E"), 1) << "refused by the queue manager";
}

}  // namespace
