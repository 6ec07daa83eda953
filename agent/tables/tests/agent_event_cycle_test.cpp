// The event tables against the running collection cycle: a queue of the
// stand-in filled to full and a channel that stops raise real events; the
// current events, the event log and the event details agree on them, and a
// closed event stays answerable from the log alone.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "event_queue_cycle.h"
#include "history/CurrentEventProcessor.h"
#include "history/VYD_PureEvents.h"
#include "tables/agents/vyd_qmev_det_agent.h"
#include "tables/agents/vyd_qmeventc_agent.h"
#include "tables/agents/vyd_qmeventh_agent.h"
#include "tables/agents/vyd_rnodests_agent.h"
#include "tables/common/NodeStatus.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace cycletest {
namespace {

const char* const kQueue = "APP.EVT";

std::vector<std::string> Detail(const std::string& id, const std::string& time) {
  return Sample("QMEV_DET", {vog::Cond("EVENT_ID", IntfOper_EQ, id), vog::Cond("EVDAT_TIME", IntfOper_EQ, time)});
}
// The parameter rows of a detail answer (without the header row) as
// identifier and value.
std::vector<std::pair<std::int32_t, std::string>> Parameters(const std::vector<std::string>& rows) {
  std::vector<std::pair<std::int32_t, std::string>> out;
  for (std::size_t i = 1; i < rows.size(); ++i) out.emplace_back(D(rows[i]).parm_name, Text(D(rows[i]).parm_value, 264));
  return out;
}

class EventTablesCycle : public EventQueueCycle {
 protected:
  EventTablesCycle() : EventQueueCycle(kQueue) {}

  void SetUp() override {
    EventQueueCycle::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vyd_qmeventc_init(), 0u);
    ASSERT_EQ(vyd_qmeventh_init(), 0u);
    ASSERT_EQ(vyd_qmev_det_init(), 0u);
  }
  // The logged event of a reason (first row), or null.
  const vyd_qmeventh_row* Logged(const std::vector<std::string>& rows, std::int32_t reason) {
    for (const std::string& r : rows)
      if (H(r).event_name == reason) return &H(r);
    return nullptr;
  }
};

TEST_F(EventTablesCycle, current_logged_and_detailed_events_agree) {
  ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("TO.QMB")}, {1527, int32_t{3}}}), 0);
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());

  Put(11);  // depth high at 8, then queue full
  ASSERT_EQ(zbm::EndChannelInstances(kQmgr, "TO.QMB", 8, 9550), 0);
  // Depth high, queue full and the stopped channel stay open until cleared.
  ASSERT_TRUE(WaitFor([&] { return Sample("QMEVENTC").size() == 3; })) << Sample("QMEVENTC").size();
  ASSERT_TRUE(WaitFor([&] { return Logged(Sample("QMEVENTH"), 2283) != nullptr; }));

  const auto current = Sample("QMEVENTC");
  ASSERT_EQ(current.size(), 3u);
  std::vector<std::int32_t> reasons;
  for (std::size_t i = 0; i < current.size(); ++i) {
    reasons.push_back(C(current[i]).event_name);
    EXPECT_EQ(Text(C(current[i]).event_id, 8), "C000000" + std::to_string(i));
  }
  std::sort(reasons.begin(), reasons.end());
  EXPECT_EQ(reasons, (std::vector<std::int32_t>{2053, 2224, 2283}));
  const vyd_qmeventc_row* queueFull = nullptr;
  for (const std::string& r : current)
    if (C(r).event_name == 2053) queueFull = &C(r);
  ASSERT_NE(queueFull, nullptr);
  const std::string fullCurrentId(queueFull->event_id, 8);
  EXPECT_EQ(Text(queueFull->ev_resrc, 48), kQueue);
  EXPECT_EQ(std::string(queueFull->orig_host, 48), std::string(queueFull->host_name, 48));
  EXPECT_EQ(std::string(queueFull->sys_name, 4), "    ");
  EXPECT_NE(std::string(queueFull->evdat_time, 16), std::string(16, '0'));

  // The open queue-full event in detail, from the current list.
  const auto open = Sample("QMEV_DET", {vog::Cond("EVENT_ID", IntfOper_EQ, fullCurrentId)});
  ASSERT_GT(open.size(), 1u);
  EXPECT_EQ(D(open[0]).parm_name, 0);
  EXPECT_EQ(Text(D(open[0]).parm_value, 264), "2053");
  EXPECT_STREQ(D(open[0]).parm_type, "QMEV_DET.EVENT");
  EXPECT_EQ(std::string(D(open[0]).evdat_time, 16), std::string(16, '0'));
  const auto openParameters = Parameters(open);
  EXPECT_NE(std::find(openParameters.begin(), openParameters.end(), std::make_pair(2016, std::string(kQueue))),
            openParameters.end());

  // The same event from the log: same time as the current row, same details.
  const auto logged = Sample("QMEVENTH");
  const vyd_qmeventh_row* full = Logged(logged, 2053);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(std::string(full->evdat_time, 16), std::string(queueFull->evdat_time, 16));
  const std::string fullId(full->event_id, 8), fullTime(full->evdat_time, 16);
  EXPECT_EQ(Parameters(Detail(fullId, fullTime)), openParameters);

  // The stopped channel: its name, qualifier and error identifier.
  const vyd_qmeventh_row* stopped = Logged(logged, 2283);
  ASSERT_NE(stopped, nullptr);
  const auto channel = Parameters(Detail(std::string(stopped->event_id, 8), std::string(stopped->evdat_time, 16)));
  EXPECT_NE(std::find(channel.begin(), channel.end(), std::make_pair(3501, std::string("TO.QMB"))), channel.end());
  EXPECT_NE(std::find(channel.begin(), channel.end(), std::make_pair(1020, std::string("8"))), channel.end());

  // Drained: the queue's current events close (the channel's stays); the
  // log still answers for them.
  Drain();
  ASSERT_TRUE(WaitFor([&] { return Sample("QMEVENTC").size() == 1; }));
  EXPECT_EQ(C(Sample("QMEVENTC")[0]).event_name, 2283);
  EXPECT_TRUE(Sample("QMEV_DET", {vog::Cond("EVENT_ID", IntfOper_EQ, fullCurrentId)}).empty());
  EXPECT_EQ(Parameters(Detail(fullId, fullTime)), openParameters);
}

// The node row speaks for the agent, not for the queue manager: it stays
// online while the queue manager stops and starts, and goes offline only
// when the agent stops.
TEST_F(EventTablesCycle, node_row_stays_online_across_a_queue_manager_stop_and_start) {
  Make();
  g_GOZZBManagerResource = manager_;
  ASSERT_EQ(vyd_rnodests_init(), 0u);
  vog::TestRequest node("RNODESTS");
  Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(60)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  auto online = [&] {
    auto rows = node.Sample();
    return rows.size() == 1 && reinterpret_cast<const vyd_rnodests_row*>(rows[0].data())->o4online[0] == 'Y';
  };
  auto connected = [&] {
    manager_->ResourceLock().get(1, 0);
    const bool c = manager_->NeedsInitiation() == 0;
    manager_->ResourceLock().release(1);
    return c;
  };
  EXPECT_TRUE(online());
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
  ASSERT_TRUE(WaitFor([&] { return !connected(); }));
  EXPECT_TRUE(online());
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running), 0);
  ASSERT_TRUE(WaitFor([&] { return connected(); }));
  EXPECT_TRUE(online());
  EXPECT_TRUE(VYD_IsAgentOnline());
  // The agent stops: the row goes out once more, offline.
  EXPECT_EQ(SetOffline(), 0u);
  const auto pushed = node.Pushed();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(reinterpret_cast<const vyd_rnodests_row*>(pushed[0].data())->o4online[0], 'N');
  EXPECT_EQ(reinterpret_cast<const vyd_rnodests_row*>(pushed[0].data())->sampleno, 3u);
}

}  // namespace
}  // namespace cycletest
