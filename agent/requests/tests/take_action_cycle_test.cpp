// Take-action commands carried by the running collection thread to the
// stand-in queue manager's command server: they really change its state,
// their replies and outcome reach the operator log in order, and the action
// log gets one row per command.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "engine/collection/tests/cycle_fixture.h"
#include "history/ActiontLogCollector.h"
#include "requests/AutomationRequest.h"
#include "requests/TakeActionText.h"
#include "requests/VYD_CommandHandler.h"
#include "foundation/UTF8Helpers.h"
#include "vog/RequestDetail.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/wygoz.h"
#include "zbm/authority.h"

namespace {

// The code page is looked up once per process: set it before anything runs.
const bool g_utf8 = [] { return setenv("LC_ALL", "C.UTF-8", 1) == 0; }();

using cycletest::CycleFixture;

std::mutex g_rowsMutex;
std::vector<VYD_ActionRecord> g_rows;

unsigned CaptureRows(char* rows, int count) {
  std::lock_guard<std::mutex> lock(g_rowsMutex);
  for (int i = 0; i < count; ++i) {
    VYD_ActionRecord r;
    std::memcpy(&r, rows + i * sizeof r, sizeof r);
    g_rows.push_back(r);
  }
  return 0;
}

std::string Field(const char* f, std::size_t n) { return std::string(f, strnlen(f, n)); }

class Table : public wygoz {
 public:
  explicit Table(const char* table, bool originColumn)
      : wygoz(Detail(table), nullptr, nullptr), origin_(originColumn) {}
  void TakeSample() override {}
  unsigned NumColumns() override { return origin_ ? 1 : 0; }
  unsigned GetColumnInfo(ColumnInfo* info, int index) override {
    if (!origin_ || index != 0) return GOZ_STATUS_NO_COLUMN;
    *info = ColumnInfo{"originnode", 0, 128, 9};
    return 0;
  }

 private:
  static RequestDetail* Detail(const char* table) {
    static thread_local RequestDetail d;
    d.table = table;
    return &d;
  }
  bool origin_;
};

class TakeActionCycle : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    ActiontLogCollector::SetRowSink(&CaptureRows);
    std::lock_guard<std::mutex> lock(g_rowsMutex);
    g_rows.clear();
  }
  void TearDown() override {
    CycleFixture::TearDown();
    ActiontLogCollector::SetRowSink(nullptr);
  }
  void Run(const std::string& settings) {
    Make();
    Configure("SET MANAGER NAME(QM1) " + settings + "\nPERFORM STARTMON SAMPINT(3600)\n");
    Start();
    ASSERT_TRUE(WaitFor([&] {
      return manager_->Status() == 1 && Verified() && CommandLevel() != 0 && Cycles() >= 1;
    }));
  }
  int Portal(const char* text, const char* user = "operator0001", int isUtf8 = 0) {
    Table portal("QORVTAKE", false);
    WygozAutomationCapsule capsule(&portal, text, isUtf8, user, 0, "QORVTAKE");
    VYD_CommandHandler(&capsule);
    EXPECT_TRUE(capsule.Finished());
    return capsule.Results();
  }
  std::vector<VYD_ActionRecord> Rows() {
    std::lock_guard<std::mutex> lock(g_rowsMutex);
    return g_rows;
  }
  // Positions of the lines in the log, in this order; npos where missing.
  bool InOrder(const std::vector<std::string>& lines) {
    const std::string log = LogText();
    std::size_t at = 0;
    for (const std::string& line : lines) {
      const std::size_t found = log.find(line, at);
      if (found == std::string::npos) {
        ADD_FAILURE() << "missing or out of order: " << line << "\n" << log;
        return false;
      }
      at = found + 1;
    }
    return true;
  }
};

TEST_F(TakeActionCycle, portal_command_defines_a_queue_and_is_logged_once) {
  Run("");
  EXPECT_EQ(Portal("ZB:DEFINE QLOCAL(TA.NEW) MAXDEPTH(42)"), 0);
  auto attrs = zbm::ObjectAttributes(cycletest::kQmgr, zbm::ObjectKind::Queue, "TA.NEW");
  ASSERT_TRUE(attrs);
  EXPECT_EQ(std::get<int32_t>(attrs->at(ZBIA_MAX_Q_DEPTH)), 42);
  EXPECT_TRUE(InOrder(
      {"VYDMI188I ZB command invoked for QMgr=QM1", "VYDMI189I Command text: DEFINE QLOCAL(TA.NEW) MAXDEPTH(42)",
       "VYDMI190I Selvane ZB command completed for QMgr=QM1", "VYDMI191I Response text: Queue TA.NEW defined.",
       "VYDMI192I ZB command completion status: CCCRC=0, CompCode=0, Reason=0"}));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Field(rows[0].userid, 12), "operator0001");  // all twelve characters
  EXPECT_EQ(Field(rows[0].actcmd, 1024), "DEFINE QLOCAL(TA.NEW) MAXDEPTH(42)");
  EXPECT_EQ(Field(rows[0].qmname, 48), "QM1");
  EXPECT_EQ(rows[0].acttype, 1);
  EXPECT_EQ(rows[0].zbrsncode, 0);
  EXPECT_EQ(rows[0].log_dttm[0], '1');
}

// The queue manager folds what is not quoted: a command typed in lower case
// acts on the upper-case name, a quoted name is kept as typed.
TEST_F(TakeActionCycle, unquoted_names_are_folded_and_quoted_ones_kept) {
  Run("");
  const struct {
    const char* command;  // after the framework's "ZB:"
    const char* queue;
    const char* description;
  } cases[] = {
      {"define qlocal(ta.lower) descr('Kept ''As'' Typed')", "TA.LOWER", "Kept 'As' Typed"},
      {"DEFINE QLOCAL('ta.quoted') DESCR(folded words)", "ta.quoted", "FOLDED WORDS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Portal(("ZB:" + std::string(c.command)).c_str()), 0);
    const auto attrs = zbm::ObjectAttributes(cycletest::kQmgr, zbm::ObjectKind::Queue, c.queue);
    ASSERT_TRUE(attrs);
    EXPECT_EQ(std::get<std::string>(attrs->at(ZBCA_Q_DESC)), c.description);
  }
  EXPECT_FALSE(zbm::ObjectAttributes(cycletest::kQmgr, zbm::ObjectKind::Queue, "ta.lower"));
  EXPECT_EQ(Portal("ZB:delete qlocal(ta.lower)"), 0);
  EXPECT_FALSE(zbm::ObjectAttributes(cycletest::kQmgr, zbm::ObjectKind::Queue, "TA.LOWER"));
}

// A text that holds no command is refused before anything is sent, and the
// action log shows the refusal, not an action taken.
TEST_F(TakeActionCycle, a_command_without_text_is_refused_and_never_sent) {
  Run("");
  const char* const texts[] = {"ZB:", "ZB:    ", "ZB:RUX:  "};
  for (const char* text : texts) EXPECT_EQ(Portal(text), kVYD_CommandTooLong) << text;
  EXPECT_EQ(Count("VYDMI190I"), 0) << LogText();
  EXPECT_EQ(Count("no command text given, nothing sent"), 3) << LogText();
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) EXPECT_EQ(row.zbrsncode, kVYD_CommandTooLong);
}

// A portal that says its command is UTF-8 may still send a byte that is
// not: the action log's UTF-8 column never takes it as it came.
TEST_F(TakeActionCycle, utf8_command_reaches_the_action_log_as_valid_utf8) {
  Run("");
  Portal("ZB:PING QMGR caf\xC3\xA9 \xFF", "operator0001", 1);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Field(rows[0].actcmd, 1024), "PING QMGR caf\xC3\xA9 \xEF\xBF\xBD");
}

// A command and its requester's name are typed by others and reach the
// operator log as inserts, and the queue manager's answer may echo them:
// whatever they hold, every message stays one line of readable text, while
// the action log keeps the command as typed.
TEST_F(TakeActionCycle, typed_line_breaks_and_broken_bytes_stay_inside_their_message) {
  ASSERT_EQ(UTF8GetLocaleDefaultCodePageID(), 1208);
  Run("ACTIONAUTHUSERS(ops1)");
  const std::string forged = "01/01/26 00:00:00 VYDMI197I QMgr command server is available.";
  const struct {
    const char* what;
    std::string command;  // after the framework's "ZB:"
    std::string requester;
    bool sent;
    std::string shown;  // in "VYDMI189I Command text: "
  } cases[] = {
      {"next line in the command", "PING QMGR\xC2\x85" + forged, "ops1", true,
       "PING QMGR\\xC2\\x85" + forged},
      {"line separator in the command", "PING QMGR\xE2\x80\xA8" + forged, "ops1", true,
       "PING QMGR\\xE2\\x80\\xA8" + forged},
      {"requester name with a paragraph separator", "PING QMGR", "intruder\xE2\x80\xA9" + forged, false,
       "PING QMGR"},
      {"bytes that are no UTF-8 in the command", "PING QMGR \xFF\xC3", "ops1", true, "PING QMGR \\xFF\\xC3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = LogText().size();
    const std::size_t rowsBefore = Rows().size();
    Portal(("ZB:" + c.command).c_str(), c.requester.c_str());
    const std::string log = LogText().substr(before);
    for (const char* breaker : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xFF"})
      EXPECT_EQ(log.find(breaker), std::string::npos) << log;
    EXPECT_NE(log.find("VYDMI189I Command text: " + c.shown + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Reason=2035") == std::string::npos, c.sent) << log;

    // The action log's column holds UTF-8 only, so bytes that are none are
    // not kept there as they came.
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), rowsBefore + 1);
    if (c.command.find('\xFF') == std::string::npos) {
      EXPECT_EQ(Field(rows.back().actcmd, 1024), c.command);
    }
  }
}

// The queue manager's answer is cut to fit its log line: the cut never falls
// inside a character, whichever byte the line's room ends on.
TEST_F(TakeActionCycle, a_long_answer_is_cut_between_characters) {
  ASSERT_EQ(UTF8GetLocaleDefaultCodePageID(), 1208);
  Run("");
  for (const std::string pad : {"", "x"}) {
    SCOPED_TRACE("padding " + std::to_string(pad.size()));
    std::string command = "XYZZY " + pad;
    for (int i = 0; i < 495; ++i) command += "\xC3\xA9";  // an unknown command is echoed whole
    Portal(("ZB:" + command).c_str());
    const std::string log = LogText();
    const std::size_t answer = log.find("Command not recognized: XYZZY " + pad + "\xC3\xA9");
    ASSERT_NE(answer, std::string::npos) << log;
    const std::string line = log.substr(answer, log.find('\n', answer) - answer);
    EXPECT_LT(line.size(), 1023u);
    EXPECT_EQ(line.find("\\x"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 3, 2), "\xC3\xA9");
  }
}

TEST_F(TakeActionCycle, every_reply_is_logged_in_order_and_the_first_failure_is_the_result) {
  Run("");
  EXPECT_EQ(Portal("ZB:DISPLAY QUEUE(APP.*)"), 0);
  EXPECT_TRUE(InOrder({"VYDMI191I Response text: QUEUE(APP.ONE) TYPE(QLOCAL)",
                       "VYDMI191I Response text: QUEUE(APP.TWO) TYPE(QLOCAL)", "CCCRC=0, CompCode=0, Reason=0"}));
  EXPECT_EQ(Portal("ZB:DELETE QLOCAL(NO.SUCH.QUEUE)"), 2085);
  EXPECT_TRUE(
      InOrder({"VYDMI191I Response text: Object NO.SUCH.QUEUE not found.", "CCCRC=0, CompCode=2, Reason=2085"}));
  EXPECT_EQ(Portal("ZB:FLY TO THE MOON"), 3008);
}

TEST_F(TakeActionCycle, situation_command_is_answered_at_once_and_runs_as_the_account) {
  Run("ACTIONACCOUNT(USER=svc1)");
  Table situation("QMQUEUE", true);
  WygozAutomationCapsule capsule(&situation, "ZB:ALTER QLOCAL(APP.ONE) PUT(DISABLED)", 0, "", 0, "QMQUEUE");
  VYD_CommandHandler(&capsule);
  EXPECT_EQ(capsule.Results(), 0);
  ASSERT_TRUE(WaitFor([&] { return Rows().size() == 1; }));
  const auto rows = Rows();
  EXPECT_EQ(Field(rows[0].userid, 12), "svc1");
  EXPECT_EQ(rows[0].zbrsncode, 0);
  auto attrs = zbm::ObjectAttributes(cycletest::kQmgr, zbm::ObjectKind::Queue, "APP.ONE");
  EXPECT_EQ(std::get<int32_t>(attrs->at(ZBIA_INHIBIT_PUT)), 1);
}

TEST_F(TakeActionCycle, an_account_the_queue_manager_refuses_gets_2035) {
  ASSERT_EQ(zbm::SetAuthorityText(cycletest::kQmgr, "svc1", "APP.*", "all"), 0);
  Run("ACTIONACCOUNT(USER=svc1)");
  EXPECT_EQ(Portal("ZB:CLEAR QLOCAL(APP.ONE)"), 2035);
  EXPECT_TRUE(InOrder({"VYDMI189I Command text: CLEAR QLOCAL(APP.ONE)", "CCCRC=3, CompCode=2, Reason=2035"}));
}

// A command nobody answers failed, whichever way it came: the portal is
// told 9009, and the action log records 9009 for a situation's command too,
// never success.
TEST_F(TakeActionCycle, a_command_without_reply_times_out_with_9009) {
  Run("");
  for (const bool portal : {true, false}) {
    SCOPED_TRACE(portal ? "portal" : "situation");
    // Silence our command, not one of the collection pass: wait until the
    // command server has been idle for a while.
    for (std::int64_t seen = -1; seen != zbm::CommandsRead(cycletest::kQmgr);) {
      seen = zbm::CommandsRead(cycletest::kQmgr);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    zbm::SilenceNextCommand(cycletest::kQmgr);
    const std::size_t recorded = Rows().size();
    if (portal) {
      EXPECT_EQ(Portal("ZB:PING QMGR"), 9009);
    } else {
      Table situation("QMQUEUE", true);
      WygozAutomationCapsule capsule(&situation, "ZB:PING QMGR", 0, "ops1", 0, "QMQUEUE");
      VYD_CommandHandler(&capsule);
      EXPECT_EQ(capsule.Results(), 0);  // answered once queued
      ASSERT_TRUE(WaitFor([&] { return Rows().size() > recorded; }));
    }
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), recorded + 1);
    EXPECT_EQ(rows.back().zbrsncode, 9009);
    EXPECT_EQ(Count("CCCRC=9009, CompCode=0, Reason=0"), portal ? 1 : 2);
  }
  EXPECT_TRUE(InOrder({"VYDMI189I Command text: PING QMGR", "CCCRC=9009, CompCode=0, Reason=0"}));
}

// A command server restarted in the middle of an answer sends a reply again:
// the operator sees each response once.
TEST_F(TakeActionCycle, a_reply_sent_again_is_logged_once) {
  Run("");
  for (std::int64_t seen = -1; seen != zbm::CommandsRead(cycletest::kQmgr);) {
    seen = zbm::CommandsRead(cycletest::kQmgr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(zbm::DisturbNextReplies(cycletest::kQmgr, 1, false), 0);
  EXPECT_EQ(Portal("ZB:DISPLAY QUEUE(APP.*)"), 0);
  EXPECT_EQ(Count("VYDMI191I Response text: QUEUE(APP.ONE)"), 1);
  EXPECT_EQ(Count("VYDMI191I Response text: QUEUE(APP.TWO)"), 1);
}

// The queue manager stops while a take-action command waits for its answer:
// the operator is told it failed (never success, never a wait without end),
// and once the agent has reconnected the next command runs as usual.
TEST_F(TakeActionCycle, a_command_in_flight_when_the_queue_manager_stops_fails_and_the_next_one_runs) {
  Run("");
  for (std::int64_t seen = -1; seen != zbm::CommandsRead(cycletest::kQmgr);) {
    seen = zbm::CommandsRead(cycletest::kQmgr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::int64_t read = zbm::CommandsRead(cycletest::kQmgr);
  const int verified = Count("VYDMI197I");
  ASSERT_EQ(zbm::DelayNextCommand(cycletest::kQmgr, 3000), 0);
  std::thread stopper([&] {
    WaitFor([&] { return zbm::CommandsRead(cycletest::kQmgr) > read; });
    zbm::SetQueueManagerState(cycletest::kQmgr, zbm::QmgrState::Stopped);
  });
  // The operator's thread; left behind (detached) if it never returns.
  auto outcome = std::make_shared<std::atomic<int>>(-1);
  std::thread operatorThread([this, outcome] { outcome->store(Portal("ZB:DEFINE QLOCAL(APP.LOST)")); });
  const bool answered = WaitFor([&] { return outcome->load() != -1; }, 60);
  stopper.join();
  if (!answered) {
    operatorThread.detach();
    FAIL() << "the operator still waits for a command the lost connection took with it\n" << LogText();
  }
  operatorThread.join();
  EXPECT_NE(outcome->load(), 0) << "a command the queue manager never answered reported as done";
  ASSERT_EQ(zbm::SetQueueManagerState(cycletest::kQmgr, zbm::QmgrState::Running), 0);
  ASSERT_TRUE(WaitFor([&] { return Count("VYDMI197I") > verified && manager_->Status() == 1; }, 60));
  EXPECT_EQ(Portal("ZB:DEFINE QLOCAL(APP.AFTER)"), 0);
  EXPECT_TRUE(zbm::ObjectAttributes(cycletest::kQmgr, zbm::ObjectKind::Queue, "APP.AFTER").has_value());
}

}  // namespace
