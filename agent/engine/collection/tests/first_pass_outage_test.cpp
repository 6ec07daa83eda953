// The first sample pass of the agent is measured to fit the sample interval
// to the queue manager. A first pass that the queue manager left without
// answers measures the outage, not the pass: it must neither raise the
// interval for the rest of the run nor use up the measurement.
#include <atomic>

#include "cycle_fixture.h"

namespace cycletest {
namespace {

std::atomic<GOZZBManagerResource*> g_manager{nullptr};
std::atomic<bool> g_silenced{false};

// The scaled clock; the first time the first pass starts its stopwatch (the
// command server verified, no pass counted yet) the command server is told
// to drop the pass's first command, so that pass runs into its time-out.
double SilencingClock() {
  GOZZBManagerResource* m = g_manager.load();
  if (m && !g_silenced.load() && m->CommandServerVerified() && m->CycleCount() == 0) {
    g_silenced = true;
    zbm::SilenceNextCommand(kQmgr);
  }
  return ScaledNow();
}

class FirstPassOutage : public CycleFixture {
 protected:
  void TearDown() override {
    Stop();
    g_manager = nullptr;
    CycleFixture::TearDown();
  }
};

TEST_F(FirstPassOutage, an_unanswered_first_pass_does_not_raise_the_sample_interval) {
  Make();
  Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(30)\n");
  g_silenced = false;
  g_manager = manager_;
  GOZZBManagerResource::Timing().now = &SilencingClock;
  Start();
  // The silenced pass, the command server verified again, and a pass that
  // got all its answers.
  ASSERT_TRUE(WaitFor([&] { return g_silenced.load() && Verified(2) && Cycles() >= 3 && manager_->Status() == 1; }, 60))
      << LogText();
  ASSERT_TRUE(WaitFor([&] { return !GOZZBManagerResource::FirstCycle().load(); }));
  EXPECT_EQ(Count("VYDMI207W"), 0) << LogText();
  EXPECT_EQ(manager_->SampleInterval(), 30);
  EXPECT_EQ(container_->iSampInt, 30);
  EXPECT_EQ(manager_->ManagerInquiryTimeout(), 30);
}

}  // namespace
}  // namespace cycletest
