// The topic-status table of a large queue manager, through the framework
// stand-in's harness: a level with tens of thousands of children, each its
// own topic object, answered over as many reply messages. Every child comes
// back exactly once with its own administrative node, and the row limit cuts
// the answer at exactly its value.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../requests/tests/demand_fixture.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/agents/vyd_qmtpcst_agent.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/zbm.h"

namespace {

using demandtest::Col;
using demandtest::kQmgr;

constexpr int kChildren = 20000;

class PubSubVolumeTables : public demandtest::DemandFixture {
 protected:
  void SetUp() override {
    DemandFixture::SetUp();
    // A site this large sizes the agent's reply queue for its answers.
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Queue, demandtest::kReplyQueue,
                                {{ZBIA_MAX_Q_DEPTH, int32_t(kChildren * 2)}}, true),
              0);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "VOL", {{2094, std::string("vol")}}), 0);
    for (int i = 0; i < kChildren; ++i)
      ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "VOL." + std::to_string(i),
                                  {{2094, "vol/" + std::to_string(i)}}),
                0);
    // The answer takes a moment to make under load: a reply wait runs empty
    // only after a generous real wait.
    QueueMessageProcessorClock::Install(&patientClock_);
    origin_ = std::make_unique<VYD_Originnode_Data>(kQmgr, "host01", 11, 1, ManagerCcsid());
    VYD_SetOriginNode(origin_.get());
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmtpcst_init(), 0u);
    StartServing();
  }
  void TearDown() override {
    StopServing();
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    QueueMessageProcessorClock::Install(&clock_);
    DemandFixture::TearDown();
  }

  std::vector<vyd_qmtpcst_row> Sample(std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request("QMTPCST", options);
    EXPECT_TRUE(request.ok());
    std::vector<vyd_qmtpcst_row> rows;
    for (const std::string& raw : request.Sample()) {
      EXPECT_EQ(raw.size(), sizeof(vyd_qmtpcst_row));
      rows.emplace_back();
      std::memcpy(&rows.back(), raw.data(), sizeof(vyd_qmtpcst_row));
    }
    return rows;
  }

  ManualProcessorClock patientClock_{1000000, 60000};
  std::unique_ptr<VYD_Originnode_Data> origin_;
};

// "vol+" asks for every topic one level below "vol".
TEST_F(PubSubVolumeTables, every_child_of_a_wide_level_once_with_its_own_object) {
  const auto rows = Sample({vog::Cond("UQUERYSTR", IntfOper_EQ, "vol+"), vog::Cond("MAXROW", IntfOper_EQ, "-1")});
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kChildren));
  std::set<std::string> seen;
  for (const auto& r : rows) {
    const std::string topic = Col(r.utopicstr);
    ASSERT_EQ(topic.compare(0, 4, "vol/"), 0) << topic;
    EXPECT_TRUE(seen.insert(topic).second) << "doubled: " << topic;
    EXPECT_EQ(Col(r.adminnode), "VOL." + topic.substr(4)) << "the nearest object is the child's own";
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kChildren));

  const auto limited = Sample({vog::Cond("UQUERYSTR", IntfOper_EQ, "vol+"), vog::Cond("MAXROW", IntfOper_EQ, "1500")});
  EXPECT_EQ(limited.size(), 1500u);
}

}  // namespace
