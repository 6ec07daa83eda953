// QMEVENTC over the running collection cycle while a queue fills, drains
// and fills again: each time it fills up, its queue-full event is open again.
#include <algorithm>
#include <string>
#include <vector>

#include "event_queue_cycle.h"
#include "tables/agents/vyd_qmeventc_agent.h"

namespace cycletest {
namespace {

const char* const kQueue = "APP.REFILL";

class CurrentEventsRefill : public EventQueueCycle {
 protected:
  CurrentEventsRefill() : EventQueueCycle(kQueue) {}

  void SetUp() override {
    EventQueueCycle::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vyd_qmeventc_init(), 0u);
  }
  // The opening reasons of the QMEVENTC rows, sorted.
  static std::vector<std::int32_t> Open() {
    vog::TestRequest request("QMEVENTC");
    EXPECT_TRUE(request.ok());
    std::vector<std::int32_t> reasons;
    for (const std::string& row : request.Sample())
      reasons.push_back(reinterpret_cast<const vyd_qmeventc_row*>(row.data())->event_name);
    std::sort(reasons.begin(), reasons.end());
    return reasons;
  }
};

TEST_F(CurrentEventsRefill, a_queue_full_again_after_draining_shows_its_full_event_again) {
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());
  const std::vector<std::int32_t> full = {2053, 2224};
  for (int round = 0; round < 2; ++round) {
    Put(11);  // depth high at 8, then full
    ASSERT_TRUE(WaitFor([&] { return Open() == full; })) << "round " << round << ": " << Open().size();
    Drain();  // depth low closes both
    ASSERT_TRUE(WaitFor([&] { return Open().empty(); })) << "round " << round;
  }
}

}  // namespace
}  // namespace cycletest
