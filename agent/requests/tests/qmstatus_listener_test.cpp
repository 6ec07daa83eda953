// Queue-manager status and listeners: reply → row tables, and the walks
// against the stand-in while it runs, quiesces, stops or loses its command
// server, with listeners defined, running and stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "demand_fixture.h"
#include "engine/DemandRequest.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetCurrentQMStatus.h"
#include "requests/VYD_GetListenerStatus.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/pcf.h"

namespace {

using demandtest::Col;
using zbm::pcf::Param;

// Checks how queue-manager and listener replies become table rows, first with hand-built replies
// given straight to the parsers, then with walks against a served queue manager. Reply encodes a
// parameter list into message bytes and wraps them in a PCFMessage, so the parsers read encoded
// data. Parser tests fill the row with 'X' beforehand, which exposes a column left unwritten. Walk
// tests call StartServing first, then repeat the call with the same request pointer; a result of 1
// means a row came, and at the end the pointer must be null again.
std::unique_ptr<PCFMessage> Reply(std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kResponse;
  m.params = std::move(params);
  auto bytes = zbm::pcf::Encode(m);
  return std::make_unique<PCFMessage>(ZBMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())));
}

// Sixteen '0' characters stand for "no time" in a timestamp column, so tests compare exactly 16
// bytes.
const std::string kNoTime(16, '0');

TEST(CurrentQMStatusParser, values_markers_and_cut_texts) {
  vyd_qmcurstat_row row;
  std::memset(&row, 'X', sizeof row);
  // The path of 1100 characters is longer than its column, 3072 is sent empty, and 9999 is an id
  // with no column, which must not disturb the others.
  auto reply = Reply({Param::Int(1149, 2), Param::Int(1230, 7), Param::Str(3071, "S0000004.LOG"),
                      Param::Str(3074, std::string(1100, 'p')), Param::Str(3072, ""), Param::Int(1325, 0),
                      Param::Int(9999, 5)});
  ParseCurrentQMStatus(reply.get(), &row);
  EXPECT_EQ(row.qmstatus, 2);
  EXPECT_EQ(row.conns, 7);
  // Numbers missing from the reply become -1, so they cannot be mistaken for a real 0 such as the
  // standby value below.
  EXPECT_EQ(row.chinit, -1);
  EXPECT_EQ(row.cmdserv, -1);
  EXPECT_EQ(row.standby, 0);
  EXPECT_EQ(Col(row.currlog), "S0000004.LOG");
  // The 1100 characters are cut to 1024 and fill the column with no terminator, so the comparison
  // goes by size.
  EXPECT_EQ(std::string(row.logpath, sizeof row.logpath), std::string(1024, 'p'));
  EXPECT_EQ(std::string(row.reclog, sizeof row.reclog), std::string(24, ' '));
  EXPECT_EQ(std::string(row.medialog, sizeof row.medialog), std::string(24, ' '));
  EXPECT_EQ(std::string(row.culogdsn, sizeof row.culogdsn), std::string(44, ' '));
  EXPECT_EQ(row.chcncur, -1);
  EXPECT_EQ(row.chcnact, -1);
  EXPECT_EQ(std::string(row.qmname, 4), "XXXX");  // the caller's columns stay
}

TEST(CurrentQMStatusParser, placeholder_rows_by_reason) {
  // The reason picks the state: 2059 gives 0, 2161 gives 3, 2162 gives 4, and 2543 gives 5 and is
  // the one case that sets standby to 1. Reason 0 with status 9999 leaves the manager at 2 and
  // marks just the command server as 0. An unlisted reason such as 2035 gives -1.
  struct Case {
    std::int32_t reason, status, qmstatus, cmdserv, standby;
  } cases[] = {
      {0, 9999, 2, 0, -1},    {1, 0, 1, -1, -1},      {2059, 9999, 0, 0, -1}, {2161, 9999, 3, 0, -1},
      {2162, 9999, 4, 0, -1}, {2543, 9999, 5, 0, 1},  {2035, 9999, -1, 0, -1},
  };
  for (const Case& c : cases) {
    vyd_qmcurstat_row row;
    std::memset(&row, 'X', sizeof row);
    InsertDummyQMStatus(c.reason, c.status, &row);
    EXPECT_EQ(row.qmstatus, c.qmstatus) << c.reason;
    EXPECT_EQ(row.cmdserv, c.cmdserv) << c.reason;
    EXPECT_EQ(row.standby, c.standby) << c.reason;
    EXPECT_EQ(row.conns, -1);
    EXPECT_EQ(std::string(row.logpath, sizeof row.logpath), std::string(1024, ' '));
  }
}

TEST(ListenerParsers, status_and_definition_columns) {
  // Both parsers get the same parameters, freshly encoded for each call. The temporary reply lives
  // until the end of the calling statement, so the raw pointer from get() stays valid during the
  // parse.
  auto full = [] {
    return Reply({Param::Str(3554, "LSN.ONE"), Param::Int(1501, 2), Param::Int(1522, 1414), Param::Int(1601, 1),
                  Param::Int(1024, 4242), Param::Int(1599, 2), Param::Str(3556, "2026-12-14"),
                  Param::Str(3557, "22.10.05"), Param::Str(3552, "10.0.0.1"), Param::Str(3504, "TP1"),
                  Param::Int(1602, 100)});
  };
  vyd_qmlsstatus_row row;
  std::memset(&row, 'X', sizeof row);
  ParseListenerStatus(full().get(), &row);
  EXPECT_EQ(Col(row.lsname), "LSN.ONE");
  EXPECT_EQ(row.trptype, 2);
  EXPECT_EQ(row.port, 1414);
  EXPECT_EQ(row.control, 1);
  EXPECT_EQ(row.backlog, 100);
  EXPECT_EQ(row.pid, 4242);
  EXPECT_EQ(row.status, 2);
  EXPECT_NE(std::string(row.stdat_tim, 16), kNoTime);
  EXPECT_EQ(Col(row.ipaddr), "10.0.0.1");
  EXPECT_EQ(Col(row.tpname), "TP1");
  // Neither value is in the reply, so both become -1.
  EXPECT_EQ(row.adapter, -1);
  EXPECT_EQ(row.socket, -1);

  // The definition parser never takes what only status has.
  ParseListenerInfo(full().get(), &row);
  // The row still holds 4242 and 2 from the status parse above, so -1 here proves that the
  // definition parser resets these columns and does not merely skip them.
  EXPECT_EQ(row.pid, -1);
  EXPECT_EQ(row.status, -1);
  EXPECT_EQ(std::string(row.stdat_tim, 16), kNoTime);
  EXPECT_EQ(row.port, 1414);

  // A start date without a start time, and no transport type.
  ParseListenerStatus(Reply({Param::Str(3554, "L2"), Param::Str(3556, "2026-12-14"), Param::Str(3557, "        ")}).get(),
                      &row);
  // Eight blanks count as no start time, and a date alone is not enough to fill the timestamp.
  EXPECT_EQ(std::string(row.stdat_tim, 16), kNoTime);
  // An unknown transport type is -2, unlike the -1 used for the other numbers.
  EXPECT_EQ(row.trptype, -2);
  EXPECT_EQ(std::string(row.lsdesc, sizeof row.lsdesc), std::string(256, ' '));
}

// A peer that sends a number as text or as a list: the column keeps the
// value that says "not known" instead of a 0 that reads as a stopped queue
// manager, a stopped listener or port 0.
TEST(ReplyParsers, numbers_of_another_type_stay_unknown) {
  vyd_qmcurstat_row qm;
  std::memset(&qm, 'X', sizeof qm);
  ParseCurrentQMStatus(Reply({Param::Str(1149, "2"), Param::IntList(1233, {2}), Param::Int(1230, 4)}).get(), &qm);
  EXPECT_EQ(qm.qmstatus, -1);
  EXPECT_EQ(qm.cmdserv, -1);
  // A number of the right type after the two bad ones is still taken, so a mismatch does not end
  // the parse.
  EXPECT_EQ(qm.conns, 4);

  vyd_qmlsstatus_row ls;
  std::memset(&ls, 'X', sizeof ls);
  ParseListenerStatus(Reply({Param::Str(3554, "L"), Param::Str(1599, "RUNNING"), Param::Str(1522, "1414"),
                             Param::IntList(1501, {2}), Param::Int(1024, 77)})
                          .get(),
                      &ls);
  EXPECT_EQ(ls.status, -1);
  EXPECT_EQ(ls.port, -1);
  EXPECT_EQ(ls.trptype, -2);
  EXPECT_EQ(ls.pid, 77);
}

TEST(ListenerParsers, description_converted_to_utf8_from_the_managers_code_page) {
  VYD_Originnode_Data origin("QML", "host", 11, 1, 1252);
  // The parser gets no code page argument; it is supplied through this process-wide origin, which
  // must be set before the parse.
  VYD_SetOriginNode(&origin);
  vyd_qmlsstatus_row row;
  std::memset(&row, 'X', sizeof row);
  const std::string e64(64, '\xE9');  // 64 characters "é" in code page 1252
  ParseListenerInfo(Reply({Param::Str(3554, "L"), Param::Str(3555, e64)}).get(), &row);
  std::string expected;
  for (int i = 0; i < 64; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(std::string(row.lsdesc, expected.size()), expected);
  // Each of the 64 input bytes becomes two, so 128 bytes of text are followed by 256 - 128 = 128
  // zero bytes. A missing description is filled with blanks instead.
  EXPECT_EQ(std::string(row.lsdesc + expected.size(), 256 - expected.size()), std::string(128, '\0'));
  // Later tests in this process must not see this origin, which is a local of this test.
  VYD_SetOriginNode(nullptr);
}

class QMStatusWalk : public demandtest::DemandFixture {
 protected:
  // The status call has no separate name argument, so the row itself carries the manager name in,
  // padded with blanks and without a terminator.
  vyd_qmcurstat_row NewRow() {
    vyd_qmcurstat_row row;
    std::memset(&row, ' ', sizeof row);
    std::memcpy(row.qmname, demandtest::kQmgr, std::strlen(demandtest::kQmgr));
    return row;
  }
};

TEST_F(QMStatusWalk, running_manager_gives_its_one_reply_then_ends) {
  StartServing();
  vyd_qmcurstat_row row = NewRow();
  DemandRequest* request = nullptr;
  // Starts at 1 because the call signals a placeholder row by setting it to 0; a real reply must
  // leave it at 1.
  int placeholder = 1;
  ASSERT_EQ(VYD_GetCurrentQMStatus(&row, &request, &placeholder), 1);
  EXPECT_EQ(row.qmstatus, 2);
  EXPECT_EQ(row.cmdserv, 2);
  EXPECT_EQ(row.chinit, 2);
  EXPECT_GE(row.conns, 2);  // the agent's own connection and the command server's
  EXPECT_EQ(Col(row.currlog), "S0000000.LOG");
  EXPECT_NE(Col(row.logpath), "");
  // The second call finds no further reply, returns 0 and clears the request pointer.
  EXPECT_EQ(VYD_GetCurrentQMStatus(&row, &request, &placeholder), 0);
  EXPECT_EQ(placeholder, 1);
  EXPECT_EQ(request, nullptr);
  // The test's own connections leave nothing in the agent's error state.
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(QMStatusWalk, placeholder_rows_when_the_manager_is_not_serving) {
  StartServing();
  // Expected state after each disturbance. With just the command server stopped the manager itself
  // still reports 2, while cmdserv is 0 in all four cases.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::int32_t qmstatus, standby;
  } cases[] = {
      {"command server stopped", [] { zbm::StopCommandServer(demandtest::kQmgr); }, 2, -1},
      {"quiescing", [] { zbm::SetQueueManagerState(demandtest::kQmgr, zbm::QmgrState::Quiescing); }, 3, -1},
      {"standby", [] { zbm::InjectResult(zbm::Call::Conn, 2, 2543, demandtest::kQmgr); }, 5, 1},
      // Last: a stopped manager breaks the connections the others need.
      {"stopped", [] { zbm::SetQueueManagerState(demandtest::kQmgr, zbm::QmgrState::Stopped); }, 0, -1},
  };
  for (const Case& c : cases) {
    // Undoes the previous case, so that each one starts from a running manager with a command
    // server.
    zbm::SetQueueManagerState(demandtest::kQmgr, zbm::QmgrState::Running);
    zbm::StartCommandServer(demandtest::kQmgr);
    vyd_qmcurstat_row row = NewRow();
    DemandRequest* request = nullptr;
    int placeholder = 1;
    // A request made before the manager went away is freed by the failing
    // test. (A restarted command server takes a moment to reconnect.)
    int first = 0;
    // Allows 200 tries with 20 ms between them, about four seconds of waiting, before the case is
    // given up.
    for (int tries = 0; tries < 200 && first == 0; ++tries) {
      first = VYD_GetCurrentQMStatus(&row, &request, &placeholder);
      if (first == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(first, 1) << c.what;
    // A failed try in the loop above may have set this to 0, which would hide whether the next
    // call sets it.
    placeholder = 1;
    ASSERT_NE(request, nullptr);
    c.make();
    // Taken after the disturbance, so an unchanged count below shows that the placeholder row was
    // made without a command being read.
    const auto commands = zbm::CommandsRead(demandtest::kQmgr);
    // The result is 0 although the row is filled; placeholder 0 is what distinguishes this from a
    // plain end of the walk.
    EXPECT_EQ(VYD_GetCurrentQMStatus(&row, &request, &placeholder), 0) << c.what;
    EXPECT_EQ(placeholder, 0) << c.what;
    EXPECT_EQ(request, nullptr) << c.what;
    EXPECT_EQ(row.qmstatus, c.qmstatus) << c.what;
    EXPECT_EQ(row.cmdserv, 0) << c.what;
    EXPECT_EQ(row.standby, c.standby) << c.what;
    EXPECT_EQ(row.conns, -1) << c.what;
    EXPECT_EQ(zbm::CommandsRead(demandtest::kQmgr), commands) << c.what;
    EXPECT_TRUE(handler_->NoException()) << c.what;
  }
}

class ListenerWalk : public demandtest::DemandFixture {
 protected:
  // Serves both listener calls, which share a signature. Each result of 1 has refilled the same
  // row, so it is copied before the next call.
  std::vector<vyd_qmlsstatus_row> Walk(int (*fn)(vyd_qmlsstatus_row*, DemandRequest**, const char*)) {
    std::vector<vyd_qmlsstatus_row> rows;
    vyd_qmlsstatus_row row;
    DemandRequest* request = nullptr;
    while (fn(&row, &request, demandtest::kQmgr) == 1) rows.push_back(row);
    EXPECT_EQ(request, nullptr);
    return rows;
  }
};

TEST_F(ListenerWalk, running_and_stopped_listeners) {
  ASSERT_EQ(zbm::DefineObject(demandtest::kQmgr, zbm::ObjectKind::Listener, "LSN.A",
                              {{1501, 2}, {1522, 1414}, {3555, std::string("first")}}),
            0);
  // LSN.B is defined but not started, so it should appear among the definitions and not in the
  // status walk.
  ASSERT_EQ(zbm::DefineObject(demandtest::kQmgr, zbm::ObjectKind::Listener, "LSN.B", {{1522, 1415}}), 0);
  ASSERT_EQ(zbm::StartListener(demandtest::kQmgr, "LSN.A"), 0);
  StartServing();
  auto status = Walk(VYD_GetListenerStatus);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(Col(status[0].lsname), "LSN.A");
  EXPECT_EQ(status[0].status, 2);
  EXPECT_GT(status[0].pid, 0);
  EXPECT_NE(std::string(status[0].stdat_tim, 16), kNoTime);
  EXPECT_EQ(status[0].port, 1414);
  EXPECT_EQ(std::string(status[0].lsdesc, 5), "first");
  auto defined = Walk(VYD_GetListenerInfo);
  ASSERT_EQ(defined.size(), 2u);
  // Index 1 relies on the definitions arriving in name order, LSN.A before LSN.B.
  EXPECT_EQ(Col(defined[1].lsname), "LSN.B");
  EXPECT_EQ(defined[1].port, 1415);
  EXPECT_EQ(defined[1].pid, -1);
  EXPECT_EQ(defined[1].status, -1);
  EXPECT_EQ(std::string(defined[1].stdat_tim, 16), kNoTime);

  // Stopped, it has a definition and no status.
  ASSERT_EQ(zbm::StopListener(demandtest::kQmgr, "LSN.A"), 0);
  // Capturing starts after the successful walks, so the count covers the empty status walk alone.
  demandtest::CapturedLog log;
  EXPECT_TRUE(Walk(VYD_GetListenerStatus).empty());
  EXPECT_EQ(log.Count("VYDMI218E"), 1);
  EXPECT_EQ(Walk(VYD_GetListenerInfo).size(), 2u);
}

TEST_F(ListenerWalk, no_listener_defined_ends_both_walks_at_once) {
  StartServing();
  demandtest::CapturedLog log;
  EXPECT_TRUE(Walk(VYD_GetListenerStatus).empty());
  EXPECT_TRUE(Walk(VYD_GetListenerInfo).empty());
  // Each empty walk logs its own message once: VYDMI218E for status and VYDMI232E for definitions.
  EXPECT_EQ(log.Count("VYDMI218E"), 1);
  EXPECT_EQ(log.Count("VYDMI232E"), 1);
}

}  // namespace
