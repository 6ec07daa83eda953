// Topic strings that reach the topic-string cache through the topic tables:
// what a row's topic id names must be what the cache hands back, and the
// cache's memory count must come back to where it was when the cache goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../requests/tests/demand_fixture.h"
#include "engine/VYD_FindOriginNode.h"
#include "foundation/PZMemoryManager.h"
#include "requests/VYD_TopicString.h"
#include "requests/VYD_TopicStringCollection.h"
#include "tables/agents/vyd_qmtpcst_agent.h"
#include "tables/agents/vyd_qmtpcpub_agent.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/pubsub.h"
#include "zbm/zbm.h"

namespace {

using demandtest::Col;
using demandtest::kQmgr;

class TopicCacheRows : public demandtest::DemandFixture {
 protected:
  void SetUp() override {
    DemandFixture::SetUp();
    origin_ = std::make_unique<VYD_Originnode_Data>(kQmgr, "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_.get());
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmtpcst_init(), 0u);
    ASSERT_EQ(vyd_qmtpcpub_init(), 0u);
    StartServing();
  }
  void TearDown() override {
    StopServing();
    g_topicStrings = nullptr;
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    DemandFixture::TearDown();
  }
  // The topic ids of the first-level topics that QMTPCST shows by default.
  static std::vector<std::string> TopicIds() {
    vog::TestRequest request("QMTPCST", {});
    EXPECT_TRUE(request.ok());
    std::vector<std::string> ids;
    for (const std::string& raw : request.Sample()) {
      vyd_qmtpcst_row row;
      std::memcpy(&row, raw.data(), sizeof row);
      if (!Col(row.topicid).empty()) ids.push_back(Col(row.topicid));
    }
    return ids;
  }

  std::unique_ptr<VYD_Originnode_Data> origin_;
};

// A topic string longer than its column is reported by id. A zero byte
// inside a reply's topic string ends its text: the cache must count and
// release the same bytes, or its memory count drifts for good and the
// recycler trims on a figure that is not there.
TEST_F(TopicCacheRows, a_zero_byte_in_a_long_topic_string_keeps_the_memory_count_true) {
  const std::string head(300, 'x');
  const std::string topics[] = {head + std::string(1, '\0') + "tail", head + std::string(1, '\0') + "other", head};
  for (const std::string& topic : topics) {
    const std::string name = "TOPIC." + std::to_string(topic.size());
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, name, {{2094, topic}}), 0);
  }

  const std::uint32_t before = PZMemoryManager_Topic::inUse();
  {
    VYD_TopicStringCollection cache;
    g_topicStrings = &cache;
    const std::vector<std::string> ids = TopicIds();
    ASSERT_EQ(ids.size(), 3u);
    // Each id names a topic string the cache gives back whole.
    for (const std::string& id : ids) {
      std::vector<char> out(10241);
      std::size_t full = 0;
      EXPECT_EQ(cache.getTopicstrByUUID(id.c_str(), out.data(), out.size(), &full), 1) << id;
      EXPECT_EQ(std::string(out.data()), head) << id;
      EXPECT_EQ(full, head.size()) << id;
    }
    g_topicStrings = nullptr;
  }
  EXPECT_EQ(PZMemoryManager_Topic::inUse(), before) << "the cache released what it counted";
}

// A topic id is read as 40 hexadecimal digits. A text that is none (a
// character that is no digit, one digit too many) names no topic, even
// where its digits read pair by pair would give a cached topic's id: "a/b"
// has the id 3EC69C85A4FF96830024AFEEF2D4E512181C8F7B, and "0G" would read
// as its byte 00.
TEST_F(TopicCacheRows, a_topic_id_text_that_is_no_id_names_no_topic) {
  char name[48];
  zbm::SetField(name, kQmgr);
  ZBHCONN hconn = 0;
  ZBLONG cc = 0, reason = 0;
  ZBCONN(name, &hconn, &cc, &reason);
  ASSERT_EQ(reason, 0);
  // A publisher shows while its connection lasts.
  ASSERT_EQ(zbm::Publish(hconn, "", "a/b", "x"), 0);

  VYD_TopicStringCollection cache;
  g_topicStrings = &cache;
  char id[41] = "";
  cache.insert(VYD_TopicString::CopyTopicString("a/b", 3), id, sizeof id);
  ASSERT_STREQ(id, "3EC69C85A4FF96830024AFEEF2D4E512181C8F7B");
  const struct {
    std::string topicId;
    std::size_t rows;
  } cases[] = {
      {id, 1},
      {"3EC69C85A4FF96830G24AFEEF2D4E512181C8F7B", 0},
      {std::string(id) + "0", 0},
      {std::string(id) + "X", 0},
  };
  for (const auto& c : cases) {
    vog::TestRequest::Options options;
    options.conditions = {vog::Cond("TOPICID", IntfOper_EQ, c.topicId)};
    vog::TestRequest request("QMTPCPUB", options);
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request.Sample().size(), c.rows) << c.topicId;
  }
  g_topicStrings = nullptr;
  ZBDISC(&hconn, &cc, &reason);
}

}  // namespace
