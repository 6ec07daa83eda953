// The status tables as a large, busy queue manager answers them: thousands
// of handles, channel instances and listeners, answers of thousands of
// replies, instances that come and go while an answer is made, and one
// damaged object among many. Every row that stood through the answer must
// come once, none lost or doubled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "live_sample_fixture.h"
#include "tables/gen/vyd_qmchan_st.h"
#include "tables/gen/vyd_qmconnapp.h"
#include "tables/gen/vyd_qmconnobj.h"
#include "tables/gen/vyd_qmlsstatus.h"
#include "tables/gen/vyd_qmnamels.h"
#include "tables/gen/vyd_qmq_hdl_st.h"
#include "tables/gen/vyd_qmq_qu_st.h"
#include "zbm/admin.h"
#include "zbm/control.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;
using vog::Cond;

using StatusVolume = livetest::LiveSample;

// Many connections, each holding one queue through many handles: the
// handle tables show every handle once, the connection table every
// connection once.
TEST_F(StatusVolume, every_handle_of_many_connections_once) {
  constexpr int kConnections = 60;
  constexpr int kHandles = 25;
  const std::vector<std::pair<std::string, ZBLONG>> opens(kHandles, {"APP.IN", ZBOO_BROWSE});
  std::set<std::string> ids;
  for (int i = 0; i < kConnections; ++i) ids.insert(StartApp("hoarder", opens));

  std::map<std::string, int> perConnection;
  for (const auto& b : Sample("QMCONNOBJ")) {
    const auto& r = As<vyd_qmconnobj_row>(b);
    if (ids.count(Col(r.connid)) != 0 && Col(r.objname) == "APP.IN") ++perConnection[Col(r.connid)];
  }
  EXPECT_EQ(perConnection.size(), std::size_t(kConnections));
  for (const auto& [id, n] : perConnection) EXPECT_EQ(n, kHandles) << id;

  int handles = 0;
  for (const auto& b : Sample("QMQ_HDL_ST", {Cond("QNAME", IntfOper_EQ, "APP.IN")})) {
    const auto& r = As<vyd_qmq_hdl_st_row>(b);
    if (Col(r.appltag) == "hoarder") {
      ++handles;
      EXPECT_EQ(r.obrowse, 1);
    }
  }
  EXPECT_EQ(handles, kConnections * kHandles);

  int connections = 0;
  for (const auto& b : Sample("QMCONNAPP"))
    if (ids.count(Col(As<vyd_qmconnapp_row>(b).connid)) != 0) ++connections;
  EXPECT_EQ(connections, kConnections);
}

// Handle status of every queue: each handle once, under the queue it is
// open on, whatever the number of queues.
TEST_F(StatusVolume, handle_status_of_all_queues) {
  constexpr int kQueues = 200;
  std::vector<std::pair<std::string, ZBLONG>> opens;
  for (int i = 0; i < kQueues; ++i) {
    const std::string name = "BUSY.Q" + std::to_string(i);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, name), 0);
    opens.emplace_back(name, ZBOO_OUTPUT);
  }
  StartApp("spread", opens);
  StartApp("spread", opens);
  std::map<std::string, int> perQueue;
  for (const auto& b : Sample("QMQ_HDL_ST")) {
    const auto& r = As<vyd_qmq_hdl_st_row>(b);
    if (Col(r.appltag) == "spread") ++perQueue[Col(r.qname)];
  }
  EXPECT_EQ(perQueue.size(), std::size_t(kQueues));
  for (const auto& [q, n] : perQueue) EXPECT_EQ(n, 2) << q;
}

// Thousands of channel instances: one row each, in the order the queue
// manager holds them.
TEST_F(StatusVolume, thousands_of_channel_instances_once_each) {
  constexpr int kInstances = 3000;
  ASSERT_EQ(zbm::ClearChannelStatus(kQmgr), 0);
  for (int i = 0; i < kInstances; ++i)
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("CLIENTS")},
                                            {3506, "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                                            {1527, 3}}),
              0);
  std::set<std::string> seen;
  int rows = 0;
  for (const auto& b : Sample("QMCHAN_ST")) {
    ++rows;
    seen.insert(Col(As<vyd_qmchan_st_row>(b).connam));
  }
  EXPECT_EQ(rows, kInstances);
  EXPECT_EQ(seen.size(), std::size_t(kInstances));
}

// Instances that end and start while the queue manager makes its answer:
// an instance that runs through the whole answer is shown once, however
// many that went before it in the list ended meanwhile.
TEST_F(StatusVolume, instances_that_stay_are_shown_once_while_others_come_and_go) {
  constexpr int kChurning = 300;
  constexpr int kStaying = 600;
  ASSERT_EQ(zbm::ClearChannelStatus(kQmgr), 0);
  auto instance = [](const std::string& channel, const std::string& conname) {
    return zbm::AttrMap{{3501, channel}, {3506, conname}, {1527, 3}};
  };
  // The channels that come and go started first: each end moves the
  // instances that stay.
  for (int i = 0; i < kChurning; ++i)
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, instance("SHORT." + std::to_string(i), "short")), 0);
  for (int i = 0; i < kStaying; ++i)
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, instance("STAYS", "stays." + std::to_string(i))), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> ended{0};
  std::thread churn([&] {
    // Until the answer is made, however long a loaded machine takes to
    // make it: churn that ended first would leave nothing to test.
    for (int round = 0; !stop; round = (round + 1) % kChurning) {
      const std::string channel = "SHORT." + std::to_string(round);
      zbm::ClearChannelStatus(kQmgr, channel);
      zbm::AddChannelStatus(kQmgr, instance(channel, "short"));
      ++ended;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const int endedBefore = ended.load();
  std::map<std::string, int> stays;
  for (const auto& b : Sample("QMCHAN_ST", {Cond("CHNAME", IntfOper_EQ, "STAYS")}))
    ++stays[Col(As<vyd_qmchan_st_row>(b).connam)];
  const int endedDuring = ended.load() - endedBefore;
  stop = true;
  churn.join();
  EXPECT_GT(endedDuring, 0) << "nothing ended while the answer was made";
  EXPECT_EQ(stays.size(), std::size_t(kStaying));
  for (const auto& [c, n] : stays) EXPECT_EQ(n, 1) << c;
}

// Many listeners, some running: each definition once, the running ones with
// their status.
TEST_F(StatusVolume, many_listeners_each_once) {
  constexpr int kListeners = 300;
  std::set<std::string> running;
  for (int i = 0; i < kListeners; ++i) {
    const std::string name = "LS." + std::to_string(i);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Listener, name, {{1501, 2}, {1522, 2000 + i}}), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(zbm::StartListener(kQmgr, name), 0);
      running.insert(name);
    }
  }
  std::map<std::string, int> rows;
  std::set<std::string> shownRunning;
  for (const auto& b : Sample("QMLSSTATUS")) {
    const auto& r = As<vyd_qmlsstatus_row>(b);
    const std::string name = Col(r.lsname);
    if (name.rfind("LS.", 0) != 0) continue;
    ++rows[name];
    if (r.status > 0) shownRunning.insert(name);
  }
  EXPECT_EQ(rows.size(), std::size_t(kListeners));
  for (const auto& [n, c] : rows) EXPECT_EQ(c, 1) << n;
  EXPECT_EQ(shownRunning, running);
}

// One damaged object among many: the queue manager answers an error for it
// and ends the set with a failure, but the status of every other object is
// still shown, and the damaged one gets no row of defaults.
TEST_F(StatusVolume, one_damaged_object_does_not_empty_the_answer) {
  std::vector<std::pair<std::string, ZBLONG>> opens;
  for (const char* q : {"DMG.A", "DMG.B", "DMG.C"}) {
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    opens.emplace_back(q, ZBOO_INPUT_SHARED);
  }
  StartApp("reader", opens);
  for (const char* c : {"DMG.CH1", "DMG.CH2"}) {
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, c, {{1511, 7}}), 0);
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string(c)}, {1527, 3}}), 0);
  }
  ASSERT_EQ(zbm::SetObjectDamaged(kQmgr, zbm::ObjectKind::Queue, "DMG.B", true), 0);
  ASSERT_EQ(zbm::SetObjectDamaged(kQmgr, zbm::ObjectKind::Channel, "DMG.CH2", true), 0);
  for (const char* n : {"DMG.NL1", "DMG.NL2", "DMG.NL3"})
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, n,
                                {{2020, std::vector<std::string>{"DMG.A", "DMG.C"}}}),
              0);
  ASSERT_EQ(zbm::SetObjectDamaged(kQmgr, zbm::ObjectKind::Namelist, "DMG.NL2", true), 0);

  std::multiset<std::string> handles;
  for (const auto& b : Sample("QMQ_HDL_ST")) {
    const auto& r = As<vyd_qmq_hdl_st_row>(b);
    if (Col(r.qname).rfind("DMG.", 0) == 0) handles.insert(Col(r.qname) + ":" + Col(r.appltag));
  }
  EXPECT_EQ(handles, (std::multiset<std::string>{"DMG.A:reader", "DMG.C:reader"}));

  std::multiset<std::string> queues;
  for (const auto& b : Sample("QMQ_QU_ST", {Cond("QNAME", IntfOper_NE, "NONE")})) {
    const auto& r = As<vyd_qmq_qu_st_row>(b);
    if (Col(r.qname).rfind("DMG.", 0) == 0) queues.insert(Col(r.qname) + ":" + std::to_string(r.ninput));
  }
  EXPECT_EQ(queues, (std::multiset<std::string>{"DMG.A:1", "DMG.C:1"}));

  std::multiset<std::string> channels;
  for (const auto& b : Sample("QMCHAN_ST")) {
    const auto& r = As<vyd_qmchan_st_row>(b);
    if (Col(r.chname).rfind("DMG.", 0) == 0) channels.insert(Col(r.chname) + ":" + std::to_string(r.status));
  }
  EXPECT_EQ(channels, (std::multiset<std::string>{"DMG.CH1:3"}));

  std::multiset<std::string> namelists;
  for (const auto& b : Sample("QMNAMELS")) {
    const auto& r = As<vyd_qmnamels_row>(b);
    if (Col(r.namelist).rfind("DMG.", 0) == 0) namelists.insert(Col(r.namelist) + ":" + std::to_string(r.nlcount));
  }
  EXPECT_EQ(namelists, (std::multiset<std::string>{"DMG.NL1:2", "DMG.NL3:2"}));
}

}  // namespace
