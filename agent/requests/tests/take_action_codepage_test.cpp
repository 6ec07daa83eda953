// Take action on an agent whose local code page is not UTF-8 (ISO-8859-1):
// a portal command marked UTF-8 runs only when that code page holds it
// character for character. Nothing serves the request server here: a
// command that was sent is answered as manager inactive (2059).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "config/CommandFile.h"
#include "config/GOZBaseContainer.h"
#include "engine/RequestServer.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/tests/file_text.h"
#include "handler_support.h"
#include "requests/TakeActionText.h"
#include "requests/VYD_CommandHandler.h"
#include "vog/RequestDetail.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/wygoz.h"

namespace {

// The code page is looked up once per process: set it before anything runs.
const bool g_latin1 = [] { return setenv("LC_ALL", "C.ISO-8859-1", 1) == 0; }();

class Portal : public wygoz {
 public:
  Portal() : wygoz(Detail(), nullptr, nullptr) {}
  void TakeSample() override {}

 private:
  static RequestDetail* Detail() {
    static RequestDetail d;
    d.table = "QORVTAKE";
    return &d;
  }
};

class TakeActionCodePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_latin1);
    logFile_ = std::tmpfile();
    log_ = new Log(logFile_, logFile_);
    savedLog_ = g_log;
    g_log = log_;
    parse_set_output(logFile_);
    pGOZBaseContainer = &container_;
    const std::string text = "SET MANAGER NAME(QM1)\n";
    parse_file_buffer(text.data(), text.size(), "take-action-codepage-test");
    manager_ = new GOZZBManagerResource("QM1", "VYD.REPLY");
    ASSERT_EQ(populate_GOZZBMgrRes(0, *manager_), 1);
    manager_->SetStatus(1);
    manager_->ManagerData().SetCommandLevel(910);
    ASSERT_EQ(manager_->CreateServers(), 1);
  }
  void TearDown() override {
    delete manager_;
    pGOZBaseContainer = nullptr;
    parse_set_output(nullptr);
    g_log = savedLog_;
    delete log_;
    std::fclose(logFile_);
  }

  // The framework's result; *sent when the command reached the request server.
  int Run(const std::string& command, bool* sent) {
    Portal portal;
    WygozAutomationCapsule capsule(&portal, command.c_str(), 1, "ops1", 0, "QORVTAKE");
    return handlertest::RunHandler(manager_->GetRequestServer(), capsule, sent);
  }

  std::string LogText() { return vydtest::WholeText(logFile_); }

  std::FILE* logFile_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
  GOZBaseContainer container_;
  GOZZBManagerResource* manager_ = nullptr;
};

TEST_F(TakeActionCodePage, a_command_the_code_page_cannot_hold_is_refused_not_sent_with_substitutes) {
  const struct {
    const char* utf8;  // after the framework's "ZB:"
    bool sent;
    const char* local;  // the command text as sent
  } cases[] = {
      {"DELETE QLOCAL(CAF\xC3\x89)", true, "DELETE QLOCAL(CAF\xC9)"},  // E acute is in ISO-8859-1
      {"DELETE QLOCAL(PRICE.\xE2\x82\xAC)", false, nullptr},            // the euro sign is not
      {"DELETE QLOCAL(BAD.\xFF)", false, nullptr},                       // no UTF-8 at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    bool sent = false;
    const int result = Run(std::string("ZB:") + c.utf8, &sent);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(result, c.sent ? 2059 : kVYD_CommandTooLong);
    if (c.sent) {
      EXPECT_NE(LogText().find(std::string("Command text: ") + c.local), std::string::npos);
    }
  }
  EXPECT_NE(LogText().find("not convertible to the local code page as typed, not sent"), std::string::npos);
}

}  // namespace
