// What an application with put access may put to an event queue, read by
// the running collection cycle: messages that are no events in front of
// real ones (the events behind them must not be held back, whether the
// cycle removes or browses), and events whose texts nobody can convert
// (logged, but opening no current event under a name nobody can read).
#include <cstring>
#include <string>
#include <vector>

#include "event_queue_cycle.h"
#include "tables/agents/vyd_qmeventh_agent.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/pcf.h"

namespace cycletest {
namespace {

const char* const kEventQueue = "SYSTEM.ADMIN.PERFM.EVENT";

zbm::pcf::Message QueueFullEvent(const std::string& queue) {
  zbm::pcf::Message m;
  m.header = {zbm::pcf::kEvent, 36, 1, 45, 1, 1, 1, 2053, 0};
  m.params = {zbm::pcf::Param::Str(2015, "QM1"), zbm::pcf::Param::Str(2016, queue)};
  return m;
}

class OddEventQueueMessages : public EventQueueCycle {
 protected:
  OddEventQueueMessages() : EventQueueCycle("APP.EVT") {}
  void SetUp() override {
    EventQueueCycle::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vyd_qmeventh_init(), 0u);
    ASSERT_EQ(vyd_qmeventc_init(), 0u);
  }
  std::vector<std::string> LoggedQueues(std::int32_t reason = 2053) {
    std::vector<std::string> names;
    for (const std::string& r : Sample("QMEVENTH"))
      if (H(r).event_name == reason) names.push_back(Text(H(r).ev_resrc, sizeof H(r).ev_resrc));
    return names;
  }
};

class StrayEventQueueMessages : public OddEventQueueMessages, public ::testing::WithParamInterface<const char*> {};

TEST_P(StrayEventQueueMessages, events_behind_them_are_read_in_the_same_pass) {
  Make();
  g_GOZZBManagerResource = manager_;
  Configure(std::string("SET MANAGER NAME(QM1) EVENTS(") + GetParam() + ")\nPERFORM STARTMON SAMPINT(60)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1; }));

  constexpr int kStray = 200;  // one a pass would take 200 passes
  ASSERT_EQ(PutMessages(kEventQueue, kStray), 0);
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, kEventQueue, QueueFullEvent("PAY.IN")), 0);
  ASSERT_EQ(PutMessages(kEventQueue, 3), 0);
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, kEventQueue, QueueFullEvent("PAY.OUT")), 0);

  // Two passes begun after the puts read everything there is.
  const int cycles = Cycles();
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= cycles + 2; }));
  EXPECT_EQ(LoggedQueues(), (std::vector<std::string>{"PAY.IN", "PAY.OUT"}));
  EXPECT_EQ(Count("VYDMI206W"), kStray + 3);
  // Nothing read twice in later passes.
  const int later = Cycles();
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= later + 2; }));
  EXPECT_EQ(LoggedQueues().size(), 2u);
  EXPECT_EQ(Count("VYDMI206W"), kStray + 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, StrayEventQueueMessages, ::testing::Values("REMOVE", "BROWSE"));

// A depth-high event with big-endian integers and UTF-16 texts, carrying a
// structure the queue manager's converter does not know, so that it is
// handed over as it was put and the agent cannot read its texts either.
std::string UnreadableDepthHigh(const std::string& queue) {
  auto wide = [](const std::string& s) {
    std::string out;
    for (char c : s) out += std::string{'\0', c};
    return out;
  };
  zbm::pcf::Message m;
  m.header = {zbm::pcf::kEvent, 36, 1, 45, 1, 1, 1, 2224, 0};
  m.params = {zbm::pcf::Param::Str(2015, wide("QM1")), zbm::pcf::Param::Str(2016, wide(queue))};
  std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m, true);
  for (std::uint32_t word : {99u, 16u, 9999u, 0u})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * (3 - i))));
  bytes[35] = 3;  // ParameterCount
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(OddEventQueueMessages, unreadable_events_are_logged_but_open_no_current_event) {
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());
  for (const char* queue : {"PAY.A", "PAY.B"}) {
    ZBMD md = zbm::NewMD();
    md.Encoding = 273;
    md.CodedCharSetId = 1200;
    std::memcpy(md.Format, ZBFMT_EVENT, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, kEventQueue, md, UnreadableDepthHigh(queue)), 0);
  }
  zbm::pcf::Message readable = QueueFullEvent("APP.EVT");
  readable.header.reason = 2224;
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, kEventQueue, readable), 0);

  ASSERT_TRUE(WaitFor([&] { return LoggedQueues(2224).size() == 3; })) << LoggedQueues(2224).size();
  const int cycles = Cycles();
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= cycles + 2; }));
  std::vector<std::string> open;
  for (const std::string& r : Sample("QMEVENTC")) open.push_back(Text(C(r).ev_resrc, sizeof C(r).ev_resrc));
  EXPECT_EQ(open, std::vector<std::string>{"APP.EVT"});
}

}  // namespace
}  // namespace cycletest
