// Take action: who may run what under which user (a decision table over the
// handler's inputs), how the text is prepared, and the action-log rows.
// The collection thread is not running here: a command that passes every
// check is answered by the request server as manager inactive, which shows
// that it was queued and under which user.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/CommandFile.h"
#include "config/GOZBaseContainer.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "engine/RequestServer.h"
#include "foundation/Log.h"
#include "foundation/tests/file_text.h"
#include "handler_support.h"
#include "history/ActiontLogCollector.h"
#include "requests/AutomationRequest.h"
#include "requests/TakeActionText.h"
#include "requests/VYD_CommandHandler.h"
#include "vog/RequestDetail.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/wygoz.h"

namespace {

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

std::vector<VYD_ActionRecord> Rows() {
  std::lock_guard<std::mutex> lock(g_rowsMutex);
  return g_rows;
}

std::string Field(const char* f, std::size_t n) { return std::string(f, strnlen(f, n)); }

// A framework request on a table: the portal's ("QORVTAKE", no columns) or a
// situation's table with or without an ORIGINNODE column.
class TableRequest : public wygoz {
 public:
  TableRequest(const char* table, bool originColumn) : wygoz(Detail(table), nullptr, nullptr), origin_(originColumn) {}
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

class TakeAction : public ::testing::Test {
 protected:
  void SetUp() override {
    logFile_ = std::tmpfile();
    log_ = new Log(logFile_, logFile_);
    savedLog_ = g_log;
    g_log = log_;
    parse_set_output(logFile_);
    ActiontLogCollector::SetRowSink(&CaptureRows);
    std::lock_guard<std::mutex> lock(g_rowsMutex);
    g_rows.clear();
  }
  void TearDown() override {
    Drop();
    ActiontLogCollector::SetRowSink(nullptr);
    parse_set_output(nullptr);
    g_log = savedLog_;
    delete log_;
    std::fclose(logFile_);
  }

  // A monitored queue manager with this configuration, status word and
  // command level; its request server exists, nothing serves it.
  void Manager(const std::string& settings, int status, int level) {
    Drop();
    container_ = new GOZBaseContainer();
    pGOZBaseContainer = container_;
    const std::string text = "SET MANAGER NAME(QM1) " + settings + "\n";
    parse_file_buffer(text.data(), text.size(), "take-action-test");
    manager_ = new GOZZBManagerResource("QM1", "VYD.REPLY");
    ASSERT_EQ(populate_GOZZBMgrRes(0, *manager_), 1);
    manager_->SetStatus(status);
    manager_->ManagerData().SetCommandLevel(level);
    ASSERT_EQ(manager_->CreateServers(), 1);
  }
  void Drop() {
    delete manager_;
    manager_ = nullptr;
    pGOZBaseContainer = nullptr;
    delete container_;
    container_ = nullptr;
  }

  // Runs the handler; a command that got queued is answered as manager
  // inactive (2059). Returns the framework's result.
  int Run(WygozAutomationCapsule& capsule, bool* queued) {
    return handlertest::RunHandler(manager_->GetRequestServer(), capsule, queued);
  }

  std::string LogText() { return vydtest::WholeText(logFile_); }

  std::FILE* logFile_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
  GOZBaseContainer* container_ = nullptr;
  GOZZBManagerResource* manager_ = nullptr;
};

TEST_F(TakeAction, decision_table_over_origin_state_and_settings) {
  // User lists a cut would end just after an asterisk: on a line longer
  // than the 79 characters the reader takes at a time (after "SET MANAGER
  // NAME(QM1) "), past the field's 255 characters over continued lines, and
  // as one mask alone on a long line. Only names known whole may act.
  const std::string lineCut = "ACTIONAUTHUSERS(user0001,user0001,user0001,user0001,ops1*adm)";
  std::string continued = "ACTIONAUTHUSERS(";
  for (int i = 0; i < 7; ++i) continued += "user0001,user0001,user0001,user0001 -\n";
  continued += "op*adm)";
  const std::string oneMask = "ACTIONAUTHUSERS(ops" + std::string(60, '*') + "adm)";
  const std::string oneMaskZbagent = "ACTIONACCOUNT(ZBAGENT) " + oneMask;
  struct Row {
    const char* origin;    // "portal", "situation", "unknown"
    int status;
    int level;
    const char* settings;  // SET MANAGER options
    const char* user;      // the requester
    int result;            // 2059: passed every check and was queued
    const char* runsAs;    // user of the command (queued rows), "" = the agent
  } rows[] = {
      {"unknown", 1, 910, "", "ops1", 9017, nullptr},
      {"portal", 0, 910, "", "ops1", 9021, nullptr},
      {"situation", 0, 910, "", "ops1", 9021, nullptr},
      {"portal", 1, 110, "", "ops1", 9019, nullptr},
      {"portal", 1, 0, "", "ops1", 9020, nullptr},
      {"situation", 1, 0, "", "ops1", 2059, "ops1"},
      {"portal", 1, 910, "", "ops1", 2059, "ops1"},
      {"portal", 1, 910, "ACTIONAUTHUSERS(ops*)", "ops1", 2059, "ops1"},
      {"portal", 1, 910, "ACTIONAUTHUSERS(adm*)", "ops1", 2035, nullptr},
      {"situation", 1, 910, "ACTIONAUTHUSERS(adm*)", "ops1", 2035, nullptr},
      {"portal", 1, 910, "ACTIONACCOUNT(USER=svc1)", "ops1", 2059, "svc1"},
      {"situation", 1, 910, "ACTIONACCOUNT(USER=svc1)", "ops1", 2059, "svc1"},
      {"portal", 1, 910, "ACTIONACCOUNT(ZBAGENT)", "ops1", 2059, ""},
      {"situation", 1, 910, "ACTIONACCOUNT(UIUSER)", "", 2035, nullptr},
      {"portal", 1, 910, "", "", 2035, nullptr},
      {"situation", 1, 910, "ACTIONACCOUNT(ZBAGENT)", "", 2059, ""},
      {"portal", 1, 910, "COMMAND(NO)", "ops1", 9010, nullptr},
      {"situation", 1, 910, "COMMAND(NO)", "ops1", 9010, nullptr},
      {"portal", 1, 910, "COMMAND(NO) ACTIONACCOUNT(ZBAGENT)", "ops1", 9010, nullptr},
      {"portal", 1, 910, "", "operator0001", 2059, "operator0001"},
      {"portal", 1, 910, lineCut.c_str(), "ops1", 2035, nullptr},
      {"portal", 1, 910, lineCut.c_str(), "user0001", 2059, "user0001"},
      {"portal", 1, 910, continued.c_str(), "ops1", 2035, nullptr},
      {"portal", 1, 910, continued.c_str(), "user0001", 2059, "user0001"},
      {"portal", 1, 910, oneMask.c_str(), "ops1", 2035, nullptr},
      {"situation", 1, 910, oneMaskZbagent.c_str(), "", 2035, nullptr},
      // A cut USER= account would act as another user.
      {"portal", 1, 910, "ACTIONAUTHUSERS(ops1,ops2,ops3,x) ACTIONACCOUNT(USER=svc1x)", "ops1", 2059, "ops1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.origin) + " " + row.settings + " user " + row.user);
    Manager(row.settings, row.status, row.level);
    const std::string origin = row.origin;
    TableRequest portal("QORVTAKE", false), situation("QMQUEUE", true), unknown("QMQUEUE", false);
    wygoz* request = origin == "portal" ? static_cast<wygoz*>(&portal)
                     : origin == "situation" ? static_cast<wygoz*>(&situation)
                                             : static_cast<wygoz*>(&unknown);
    {
      std::lock_guard<std::mutex> lock(g_rowsMutex);
      g_rows.clear();
    }
    WygozAutomationCapsule capsule(request, "ZB:DISPLAY QMGR", 0, row.user, 0, origin.c_str());
    bool queued = false;
    const int result = Run(capsule, &queued);
    const bool synchronous = origin == "portal";
    // A situation's command is answered as soon as it is queued.
    EXPECT_EQ(result, !synchronous && row.result == 2059 ? 0 : row.result);
    EXPECT_EQ(queued, row.result == 2059);
    EXPECT_EQ(capsule.Message(), "TYPE=ATR;ATTR=QMCOMMAND.RESULT;ENUM=" + std::to_string(result) + ";~");
    EXPECT_TRUE(capsule.Finished());
    const auto logged = Rows();
    if (row.runsAs != nullptr) {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(Field(logged[0].userid, 12), row.runsAs);
      EXPECT_EQ(Field(logged[0].actcmd, 1024), "DISPLAY QMGR");
      EXPECT_EQ(logged[0].zbrsncode, 2059);
      EXPECT_EQ(logged[0].acttype, 1);
    } else if (synchronous && (row.result == 2035 || row.result == 9010)) {
      // Refused portal commands are recorded with their result.
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].zbrsncode, row.result);
    } else if (synchronous) {
      EXPECT_EQ(logged.size(), 0u);  // 9019, 9020, 9021: answered before anything ran
    }
  }
}

TEST_F(TakeAction, command_text_preparation) {
  struct Case {
    const char* given;
    int utf8;
    const char* sent;
    bool rux;
  } cases[] = {
      {"ZB:DISPLAY QMGR", 0, "DISPLAY QMGR", false},
      {"xyz  RUX:DISPLAY QMGR", 0, "DISPLAY QMGR", true},
      {"xyz  rux:DISPLAY QMGR", 0, "rux:DISPLAY QMGR", false},
      {"ZB:   PING QMGR  ", 0, "PING QMGR  ", false},
      {"ZB", 0, "", false},
      {"", 0, "", false},
      {"ZB:RUX:", 0, "", true},
  };
  for (const Case& c : cases) {
    const PreparedCommand p = VYD_PrepareCommandText(c.given, c.utf8);
    EXPECT_EQ(p.text, c.sent) << c.given;
    EXPECT_EQ(p.rux, c.rux) << c.given;
  }
  const std::string longLocal = "ZB:" + std::string(1500, 'A');
  EXPECT_EQ(VYD_PrepareCommandText(longLocal.c_str(), 0).text, std::string(1023, 'A'));
  const std::string longUtf8 = "ZB:" + std::string(1100, 'B');
  EXPECT_EQ(VYD_PrepareCommandText(longUtf8.c_str(), 1).text, "");
  EXPECT_EQ(VYD_PrepareCommandText("ZB:DISPLAY QUEUE(\xC3\x84)", 1).original, "DISPLAY QUEUE(\xC3\x84)");

  // The action log shows UTF-8, cut at a character boundary.
  char column[1024];
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xC3\xA9";  // 1,200 bytes
  VYD_ActionText(column, wide.c_str(), true);
  EXPECT_EQ(std::string(column, 1024), wide.substr(0, 1024));
  std::string odd = "x" + wide;  // the cut falls inside a character
  VYD_ActionText(column, odd.c_str(), true);
  EXPECT_EQ(Field(column, 1024), odd.substr(0, 1023));
}

// A command is sent whole or not at all: one past the limit is refused with
// its own result and recorded, never cut to a command nobody typed.
TEST_F(TakeAction, command_text_past_the_limit_is_refused_not_cut) {
  const std::string alter = "ALTER QLOCAL(APP.IN) PUT(DISABLED)";
  const std::string tail = " GET(DISABLED)";
  const auto padded = [&](std::size_t total) {
    return alter + std::string(total - alter.size() - tail.size(), ' ') + tail;
  };
  const struct {
    std::string text;  // after the framework's "ZB:"
    int utf8;
    bool sent;
  } cases[] = {
      {padded(1023), 0, true},
      {padded(1024), 0, false},
      {padded(1500), 0, false},
      {padded(1023), 1, true},  // marked UTF-8: the limit is that of the converted text
      {padded(1024), 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.text.size()) + (c.utf8 ? " bytes of UTF-8" : " bytes"));
    Manager("", 1, 910);
    {
      std::lock_guard<std::mutex> lock(g_rowsMutex);
      g_rows.clear();
    }
    TableRequest portal("QORVTAKE", false);
    WygozAutomationCapsule capsule(&portal, ("ZB:" + c.text).c_str(), c.utf8, "ops1", 0, "portal");
    bool queued = false;
    const int result = Run(capsule, &queued);
    EXPECT_EQ(queued, c.sent);
    EXPECT_EQ(result, c.sent ? 2059 : kVYD_CommandTooLong);
    const auto logged = Rows();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].zbrsncode, result);
  }
  EXPECT_NE(LogText().find("command text longer than 1023 bytes, not sent"), std::string::npos);
}

TEST_F(TakeAction, rux_prefix_from_an_unknown_portal_user_records_no_user) {
  Manager("ACTIONACCOUNT(USER=svc1)", 1, 910);
  TableRequest portal("QORVTAKE", false);
  WygozAutomationCapsule capsule(&portal, "ZB:RUX:PING QMGR", 0, "unknown-user", 0, "QORVTAKE");
  bool queued = false;
  EXPECT_EQ(Run(capsule, &queued), 2059);
  const auto logged = Rows();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(Field(logged[0].userid, 12), "");
  EXPECT_EQ(Field(logged[0].actcmd, 1024), "PING QMGR");
}

TEST_F(TakeAction, manager_inactive_writes_messages_88_to_92_twice_in_order) {
  Manager("", 1, 910);
  TableRequest portal("QORVTAKE", false);
  WygozAutomationCapsule capsule(&portal, "ZB:PING QMGR", 0, "ops1", 0, "QORVTAKE");
  bool queued = false;
  EXPECT_EQ(Run(capsule, &queued), 2059);
  const std::string log = LogText();
  const char* order[] = {"VYDMI188I", "VYDMI189I Command text: PING QMGR", "VYDMI190I",
                         "VYDMI192I ZB command completion status: CCCRC=9, CompCode=2, Reason=2059",
                         "VYDMI188I", "VYDMI189I", "VYDMI191I Response text: Queue manager is inactive.",
                         "VYDMI192I ZB command completion status: CCCRC=9, CompCode=2, Reason=2059"};
  std::size_t at = 0;
  for (const char* line : order) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + 1;
  }
}

}  // namespace
