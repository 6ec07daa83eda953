// End to end: the monitored manager runs two collection passes against the
// stand-in queue manager while an application puts and gets messages; then
// QMQ_SH answers with the counts it saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/agents/vyd_qmq_sh_agent.h"
#include "tables/tests/pay_manager_fixture.h"
#include "vog/harness.h"

namespace {

using paytest::Workload;

class ShEndToEnd : public paytest::PayManagerTest {
 protected:
  void SetUp() override {
    PayManagerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vyd_qmq_sh_init(), 0u);
  }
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
