// End to end: the monitored manager runs two collection passes against the
// stand-in queue manager while an application puts and gets messages; then
// QMQ_SH answers with the counts it saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/GOZZBManagerResource.h"
#include "engine/SystemCommandServer.h"
#include "foundation/TolvaExceptionHandler.h"
#include "requests/VYD_FindOriginNode.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmq_sh_agent.h"
#include "vog/harness.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace {

constexpr const char* kQmgr = "QM1";
constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";

// Puts `put` messages on `queue`, then gets `got` of them.
void Workload(const char* queue, int put, int got) {
  char name[48];
  zbm::SetField(name, kQmgr);
  ZBHCONN hconn = 0;
  ZBLONG cc = 0, rc = 0;
  ZBCONN(name, &hconn, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBOD od = zbm::NewOD(ZBOT_Q, queue);
  ZBHOBJ hobj = 0;
  ZBOPEN(hconn, &od, ZBOO_OUTPUT | ZBOO_INPUT_SHARED, &hobj, &cc, &rc);
  ASSERT_EQ(cc, 0);
  for (int i = 0; i < put; ++i) {
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO();
    ZBPUT(hconn, hobj, &md, &pmo, 4, "data", &cc, &rc);
    ASSERT_EQ(cc, 0);
  }
  for (int i = 0; i < got; ++i) {
    ZBMD md = zbm::NewMD();
    ZBGMO gmo = zbm::NewGMO();
    char buffer[16];
    ZBLONG length = 0;
    ZBGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    ASSERT_EQ(cc, 0);
  }
  ZBCLOSE(hconn, &hobj, 0, &cc, &rc);
  ZBDISC(&hconn, &cc, &rc);
}

class ShEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    vog::ResetForTest();
    zbm::QueueManagerOptions options;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReply), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.IN"), 0);
    manager_ = new GOZZBManagerResource(kQmgr, kReply);
    manager_->SetConnection(new ZBInterface(kQmgr));
    manager_->SetCommandServer(
        new SystemCommandServer("SYSTEM.ADMIN.COMMAND.QUEUE", kReply, nullptr, manager_->Connection()));
    ASSERT_TRUE(TolvaExceptionHandler::Get()->NoException());
    manager_->SetCommandLevel(910);
    manager_->SetManagerInquiryTimeout(10);
    manager_->ClearQueueMasks();
    manager_->AddQueueMask("PAY.*", true, false, false, 1);
    g_GOZZBManagerResource = manager_;
    origin_ = new VYD_Originnode_Data(kQmgr, "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    ASSERT_EQ(vyd_qmq_sh_init(), 0u);
  }
  void TearDown() override {
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    delete origin_;
    g_GOZZBManagerResource = nullptr;
    delete manager_;
    TolvaExceptionHandler::Get()->Remove();
    zbm::Reset();
  }
  void Pass() {
    manager_->ResourceLock().get(1, 0);
    manager_->CollectSample();
    manager_->ResourceLock().release(1);
  }

  GOZZBManagerResource* manager_ = nullptr;
  VYD_Originnode_Data* origin_ = nullptr;
};

TEST_F(ShEndToEnd, qmq_sh_counts_the_messages_put_and_got_between_passes) {
  Pass();
  Workload("PAY.IN", 7, 3);
  Pass();
  vog::TestRequest::Options options;
  options.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")};
  vog::TestRequest request("QMQ_SH", options);
  auto rows = request.Sample();
  ASSERT_EQ(rows.size(), 3u) << "summary and two samples";
  const auto& summary = *reinterpret_cast<const vyd_qmq_sh_row*>(rows[0].data());
  const auto& newest = *reinterpret_cast<const vyd_qmq_sh_row*>(rows[1].data());
  EXPECT_EQ(summary.msgsput, 7);
  EXPECT_EQ(summary.msgsread, 3);
  EXPECT_EQ(newest.msgsput, 7);
  EXPECT_EQ(newest.msgsread, 3);
  EXPECT_EQ(newest.qcurdep, 4);
  EXPECT_EQ(std::string(newest.qname, 6), "PAY.IN");
}

}  // namespace
