// On-demand table requests whose replies come disturbed, as from a command
// server restarted in the middle of an answer: a reply put twice, a last
// reply that carries no sequence number. The table a user asks for still
// shows each object once, and at once rather than after the time-out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../../requests/tests/serving_thread.h"
#include "engine/QueueMessageProcessorClock.h"
#include "engine/RequestServer.h"
#include "tables/agents/vyd_qmnamels_agent.h"
#include "tables/tests/pay_manager_fixture.h"
#include "vog/harness.h"
#include "zbm/admin.h"

namespace {

using paytest::kQmgr;

class DemandTableReplies : public paytest::PayManagerTest {
 protected:
  void DefineQueues() override {
    for (const char* name : {"NL.A", "NL.B", "NL.C", "NL.D"})
      ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, name,
                                  {{2020, std::vector<std::string>{"PAY.IN"}}}),
                0);
  }
  void SetUp() override {
    // Time-outs pass at once: a request left waiting shows in the clock
    // instead of holding the test for a minute.
    QueueMessageProcessorClock::Install(&clock_);
    PayManagerTest::SetUp();
    if (HasFatalFailure()) return;
    manager_->SetRequestServer(new RequestServer(manager_));
    manager_->ManagerData().SetStatus(1);
    g_monitoredManager = manager_;
    ASSERT_EQ(vyd_qmnamels_init(), 0u);
    server_.Start(manager_);
  }
  void TearDown() override {
    server_.Stop();
    g_monitoredManager = nullptr;
    PayManagerTest::TearDown();
    QueueMessageProcessorClock::Install(nullptr);
  }

  static std::vector<std::string> Namelists() {
    vog::TestRequest request("QMNAMELS");
    EXPECT_TRUE(request.ok());
    std::vector<std::string> names;
    for (const std::string& bytes : request.Sample()) {
      const auto& row = *reinterpret_cast<const vyd_qmnamels_row*>(bytes.data());
      std::string name(row.namelist, sizeof row.namelist);
      names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
    return names;
  }

  ManualProcessorClock clock_;
  ServingThread server_;
};

struct Disturbance {
  const char* label;
  int repeat;           // sequence number of the reply put twice, 0 none
  bool unnumberedLast;  // the last reply carries sequence number 0
};

void PrintTo(const Disturbance& d, std::ostream* os) { *os << d.label; }

class DisturbedReplies : public DemandTableReplies, public ::testing::WithParamInterface<Disturbance> {};

TEST_P(DisturbedReplies, show_each_object_once_without_waiting_for_the_time_out) {
  const std::vector<std::string> all = {"NL.A", "NL.B", "NL.C", "NL.D"};
  ASSERT_EQ(Namelists(), all);
  ASSERT_EQ(zbm::DisturbNextReplies(kQmgr, GetParam().repeat, GetParam().unnumberedLast), 0);
  const std::int64_t start = clock_.Now();
  EXPECT_EQ(Namelists(), all);
  EXPECT_LT(clock_.Now() - start, 60);
  // The next request, undisturbed, answers as before.
  EXPECT_EQ(Namelists(), all);
}

INSTANTIATE_TEST_SUITE_P(Replies, DisturbedReplies,
                         ::testing::Values(Disturbance{"first_twice", 1, false}, Disturbance{"middle_twice", 3, false},
                                           Disturbance{"last_unnumbered", 0, true}, Disturbance{"both", 2, true}),
                         [](const ::testing::TestParamInfo<Disturbance>& info) { return info.param.label; });

}  // namespace
