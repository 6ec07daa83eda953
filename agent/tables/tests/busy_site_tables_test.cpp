// The connection, topology and listener tables as a busy site makes them:
// one connection holding a queue through many handles, listeners that
// share a port. Each request must answer every link once, and cost
// inquiries in proportion to what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "live_sample_fixture.h"
#include "requests/VYD_GetAppTopData.h"
#include "tables/gen/vyd_qmapptop.h"
#include "tables/gen/vyd_qmlsstatus.h"
#include "zbm/admin.h"
#include "zbm/control.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;
using vog::Cond;

using BusySite = livetest::LiveSample;

// A connection that holds one queue through many handles: mode 2 walks one
// queue node per handle, and mode 4 finds one handle row each. Both show
// each link once, and inquire each queue and each connection once, not
// once a handle (which made the request cost grow with the square of the
// handles).
TEST_F(BusySite, qmapptop_connection_holding_a_queue_through_many_handles) {
  constexpr int kHandles = 40;
  const std::string qm = kQmgr;
  const std::vector<std::pair<std::string, ZBLONG>> opens(kHandles, {"APP.IN", ZBOO_BROWSE});
  const std::string hoarder = StartApp("hoarder", opens);
  const std::string reader = StartApp("reader", {{"APP.IN", ZBOO_INPUT_SHARED}});
  auto picture = [&](const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const auto& b : rows) {
      const auto& r = As<vyd_qmapptop_row>(b);
      const std::string to = Col(r.tonuuid);
      const std::string owner = to == hoarder ? "hoarder" : to == reader ? "reader" : to;
      if (Col(r.ntype) == kAppTopApp) out.push_back("A " + Col(r.nname) + " > " + owner);
      else out.push_back(Col(r.nuuid) + " > " + owner);
    }
    std::sort(out.begin(), out.end());
    return out;
  };

  struct Case {
    const char* what;
    std::vector<RequestCondition> conditions;
    std::vector<std::string> expected;
    std::int64_t mostCommands;
  } cases[] = {
      {"mode 2",
       {Cond("TMODE", IntfOper_EQ, "2"), Cond("CONNID", IntfOper_EQ, hoarder), Cond("MAXROW", IntfOper_EQ, "-1")},
       {"A hoarder > " + qm, "A reader > " + qm, "APP.IN_Queue > hoarder", "APP.IN_Queue > reader",
        qm + " > Root"},
       10},
      {"mode 4",
       {Cond("TMODE", IntfOper_EQ, "4"), Cond("OBJNAME", IntfOper_EQ, "APP.IN"), Cond("MAXROW", IntfOper_EQ, "-1")},
       {"A hoarder > " + qm, "A reader > " + qm, "APP.IN_Queue > hoarder", "APP.IN_Queue > reader"},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t before = zbm::CommandsRead(kQmgr);
    const auto rows = Sample("QMAPPTOP", c.conditions);
    const std::int64_t sent = zbm::CommandsRead(kQmgr) - before;
    EXPECT_EQ(picture(rows), c.expected);
    EXPECT_LE(sent, c.mostCommands);
  }
}

// Listeners that share a TCP port: only one of them can hold it, so only
// one runs and shows a status; the others are listed as defined, stopped.
// A listener on its own port, or the twin once the port is free, runs.
TEST_F(BusySite, qmlsstatus_listeners_on_one_port) {
  using zbm::ObjectKind;
  ASSERT_EQ(zbm::DefineObject(kQmgr, ObjectKind::Listener, "LISTENER.TWIN", {{1501, 2}, {1522, 1414}}), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, ObjectKind::Listener, "LISTENER.ONE.ADDR",
                              {{1501, 2}, {1522, 1414}, {3552, std::string("10.1.2.3")}}),
            0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, ObjectKind::Listener, "LISTENER.OWN", {{1501, 2}, {1522, 1416}}), 0);
  EXPECT_NE(zbm::StartListener(kQmgr, "LISTENER.TWIN"), 0);
  EXPECT_NE(zbm::StartListener(kQmgr, "LISTENER.ONE.ADDR"), 0) << "the running one listens on every address";
  EXPECT_EQ(zbm::StartListener(kQmgr, "LISTENER.OWN"), 0);
  auto running = [] {
    std::vector<std::string> names;
    for (const auto& b : Sample("QMLSSTATUS")) {
      const auto& r = As<vyd_qmlsstatus_row>(b);
      if (r.status > 0) names.push_back(Col(r.lsname) + ":" + std::to_string(r.port));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(running(), (std::vector<std::string>{"LISTENER.OWN:1416", "LISTENER.TCP:1414"}));
  EXPECT_EQ(Sample("QMLSSTATUS").size(), 5u) << "every definition once";

  ASSERT_EQ(zbm::StopListener(kQmgr, "LISTENER.TCP"), 0);
  EXPECT_EQ(zbm::StartListener(kQmgr, "LISTENER.TWIN"), 0);
  EXPECT_EQ(running(), (std::vector<std::string>{"LISTENER.OWN:1416", "LISTENER.TWIN:1414"}));
}

// Port 0 asks the system for a free port, a new one for each listener:
// listeners on port 0 all run and are shown running; the highest port is a
// port like any other.
TEST_F(BusySite, qmlsstatus_listeners_on_port_0_all_run) {
  using zbm::ObjectKind;
  for (const char* name : {"LISTENER.ANY.A", "LISTENER.ANY.B"})
    ASSERT_EQ(zbm::DefineObject(kQmgr, ObjectKind::Listener, name, {{1501, 2}, {1522, 0}}), 0);
  for (const char* name : {"LISTENER.TOP.A", "LISTENER.TOP.B"})
    ASSERT_EQ(zbm::DefineObject(kQmgr, ObjectKind::Listener, name, {{1501, 2}, {1522, 65535}}), 0);
  EXPECT_EQ(zbm::StartListener(kQmgr, "LISTENER.ANY.A"), 0);
  EXPECT_EQ(zbm::StartListener(kQmgr, "LISTENER.ANY.B"), 0);
  EXPECT_EQ(zbm::StartListener(kQmgr, "LISTENER.TOP.A"), 0);
  EXPECT_NE(zbm::StartListener(kQmgr, "LISTENER.TOP.B"), 0) << "65535 is held";
  std::vector<std::string> running;
  for (const auto& b : Sample("QMLSSTATUS")) {
    const auto& r = As<vyd_qmlsstatus_row>(b);
    if (r.status > 0) running.push_back(Col(r.lsname) + ":" + std::to_string(r.port));
  }
  std::sort(running.begin(), running.end());
  EXPECT_EQ(running, (std::vector<std::string>{"LISTENER.ANY.A:0", "LISTENER.ANY.B:0", "LISTENER.TCP:1414",
                                               "LISTENER.TOP.A:65535"}));
}

}  // namespace
