// Current events through the running cycle: a queue-full event opens one,
// and once a later sample shows the queue has room the agent switches the
// queue's full event on again and closes it.
#include <variant>

#include "cycle_fixture.h"
#include "history/CurrentEventProcessor.h"
#include "history/GOZCurEvent.h"
#include "zbm/pcf.h"

namespace cycletest {
namespace {

const char* const kEventQueues[] = {"SYSTEM.ADMIN.QMGR.EVENT",   "SYSTEM.ADMIN.CHANNEL.EVENT",
                                    "SYSTEM.ADMIN.PERFM.EVENT",  "SYSTEM.ADMIN.LOGGER.EVENT",
                                    "SYSTEM.ADMIN.CONFIG.EVENT", "SYSTEM.ADMIN.COMMAND.EVENT"};
constexpr std::int32_t kQDepthMaxEvent = 42;

std::string Pad48(const std::string& s) {
  std::string out = s;
  out.resize(48, ' ');
  return out;
}

zbm::pcf::Message QueueFullEvent(const std::string& queue) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = 45;
  m.header.compCode = 1;
  m.header.reason = 2053;
  m.params = {zbm::pcf::Param::Str(2015, Pad48(kQmgr)), zbm::pcf::Param::Str(2016, Pad48(queue))};
  return m;
}

class CycleCurrentEvents : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    for (const char* q : kEventQueues) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
  }
  // Open current events as a table reader sees them; -1 without processor.
  int OpenEvents() {
    manager_->ResourceLock().get(1, 0);
    CurrentEventProcessor* p = manager_->GetCurrentEventProcessor();
    const int n = p ? p->Count() : -1;
    manager_->ResourceLock().release(1);
    return n;
  }
  int QDepthMaxEvent(const char* queue) {
    auto attrs = zbm::ObjectAttributes(kQmgr, zbm::ObjectKind::Queue, queue);
    if (!attrs || !attrs->count(kQDepthMaxEvent)) return -1;
    const auto* v = std::get_if<int32_t>(&attrs->at(kQDepthMaxEvent));
    return v ? *v : -1;
  }
};

TEST_F(CycleCurrentEvents, queue_full_event_opens_and_a_queue_with_room_closes_it) {
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.ONE", kQDepthMaxEvent, int32_t{0}), 0);
  Make();
  Configure("SET MANAGER NAME(QM1) EVENTS(REMOVE)\nPERFORM STARTMON SAMPINT(60)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1; }));
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT", QueueFullEvent("APP.ONE")), 0);
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 1; }));
  manager_->ResourceLock().get(1, 0);
  const GOZCurEvent* event = manager_->GetCurrentEventProcessor()->Event(0);
  EXPECT_EQ(event->EventData().iReason, 2053);
  EXPECT_EQ(event->ClearingReason(), CurrentEventProcessor::kQueueNotFull);
  EXPECT_STREQ(event->EventData().szResourceName, "APP.ONE");
  manager_->ResourceLock().release(1);
  // The next pass sees the queue empty: the full event is switched on again
  // and its confirmation closes the current event.
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 0; }));
  EXPECT_EQ(QDepthMaxEvent("APP.ONE"), 1);
}

// A burst of events larger than one pass reads (32 MiB) is read on at the
// next turn, not at the next event pass: at that pace the event queue would
// fill and the queue manager would drop the events behind.
TEST_F(CycleCurrentEvents, a_pass_cut_at_its_read_bound_reads_on_at_the_next_turn) {
  constexpr int kEvents = 40;
  const char* const queue = "SYSTEM.ADMIN.CONFIG.EVENT";
  for (int i = 0; i < kEvents; ++i) {
    zbm::pcf::Message m = QueueFullEvent("APP.ONE");
    m.header.reason = 2367;  // a configuration event: no current event
    m.params.push_back(zbm::pcf::Param::Bytes(9999, std::string(1024 * 1024, 'x')));
    ASSERT_EQ(zbm::PutEventMessage(kQmgr, queue, m), 0);
  }
  OpenQueue inquire(queue, ZBOO_INQUIRE);
  auto depth = [&] {
    ZBLONG selector = ZBIA_CURRENT_Q_DEPTH, value = -1, cc = 0, rc = 0;
    ZBINQ(inquire.hc, inquire.h, 1, &selector, 1, &value, 0, nullptr, &cc, &rc);
    return value;
  };
  // In real time: at the fixture's pace the event interval is shorter
  // than a pass of 32 MiB under the sanitizers, and cannot be told from it.
  static ScaledClockAt<1> realTime;  // outlives the fixture's use of it
  InstallScaledTiming(realTime);
  Make();
  Configure("SET MANAGER NAME(QM1) EVENTS(REMOVE)\nPERFORM STARTMON SAMPINT(600)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return depth() < kEvents; }));
  const double firstPass = RealSeconds();
  ASSERT_TRUE(WaitFor([&] { return depth() == 0; }, 30));
  EXPECT_LT(RealSeconds() - firstPass, 8) << "the next event pass, 10 s on, not the next turn";
}

TEST_F(CycleCurrentEvents, depth_low_event_closes_the_open_depth_high_event_of_its_queue_only) {
  Make();
  Configure("SET MANAGER NAME(QM1) EVENTS(REMOVE)\nPERFORM STARTMON SAMPINT(600)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1; }));
  zbm::pcf::Message high = QueueFullEvent("APP.TWO");
  high.header.reason = 2224;
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT", high), 0);
  zbm::pcf::Message otherHigh = QueueFullEvent("APP.ONE");
  otherHigh.header.reason = 2224;
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT", otherHigh), 0);
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 2; }));
  zbm::pcf::Message low = QueueFullEvent("APP.TWO");
  low.header.reason = 2225;
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT", low), 0);
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 1; }));
  manager_->ResourceLock().get(1, 0);
  EXPECT_STREQ(manager_->GetCurrentEventProcessor()->Event(0)->EventData().szResourceName, "APP.ONE");
  manager_->ResourceLock().release(1);
}

}  // namespace
}  // namespace cycletest
