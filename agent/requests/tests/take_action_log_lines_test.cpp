// A take-action command and its requester's name are typed by others and
// reach the operator log as inserts: whatever they hold, every message stays
// one line of readable text, while the action log keeps the command as run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/CommandFile.h"
#include "config/GOZBaseContainer.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/UTF8Helpers.h"
#include "foundation/tests/file_text.h"
#include "handler_support.h"
#include "history/ActiontLogCollector.h"
#include "vog/RequestDetail.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/wygoz.h"

namespace {

// The code page is looked up once per process: set it before anything runs.
const bool g_utf8 = [] { return setenv("LC_ALL", "C.UTF-8", 1) == 0; }();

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

// The portal's take-action request.
class PortalRequest : public wygoz {
 public:
  PortalRequest() : wygoz(Detail(), nullptr, nullptr) {}
  void TakeSample() override {}
  unsigned NumColumns() override { return 0; }
  unsigned GetColumnInfo(ColumnInfo*, int) override { return GOZ_STATUS_NO_COLUMN; }

 private:
  static RequestDetail* Detail() {
    static RequestDetail d;
    d.table = "QORVTAKE";
    return &d;
  }
};

class TakeActionLogLines : public ::testing::Test {
 protected:
  void SetUp() override {
    logFile_ = std::tmpfile();
    ASSERT_NE(logFile_, nullptr);
    log_ = new Log(logFile_, logFile_);
    savedLog_ = g_log;
    g_log = log_;
    parse_set_output(logFile_);
    ActiontLogCollector::SetRowSink(&CaptureRows);
    container_ = new GOZBaseContainer();
    pGOZBaseContainer = container_;
    const std::string text = "SET MANAGER NAME(QM1) ACTIONAUTHUSERS(ops1)\n";
    parse_file_buffer(text.data(), text.size(), "take-action-log-lines-test");
    manager_ = new GOZZBManagerResource("QM1", "VYD.REPLY");
    ASSERT_EQ(populate_GOZZBMgrRes(0, *manager_), 1);
    manager_->SetStatus(1);
    manager_->ManagerData().SetCommandLevel(910);
    ASSERT_EQ(manager_->CreateServers(), 1);
  }
  void TearDown() override {
    delete manager_;
    pGOZBaseContainer = nullptr;
    delete container_;
    ActiontLogCollector::SetRowSink(nullptr);
    parse_set_output(nullptr);
    g_log = savedLog_;
    delete log_;
    std::fclose(logFile_);
  }

  std::FILE* logFile_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
  GOZBaseContainer* container_ = nullptr;
  GOZZBManagerResource* manager_ = nullptr;
};

// A command that runs and one refused for its requester, each carrying a
// character a UTF-8 reader breaks the line at or bytes that are no UTF-8.
TEST_F(TakeActionLogLines, typed_line_breaks_and_broken_bytes_stay_inside_their_message) {
  ASSERT_EQ(UTF8GetLocaleDefaultCodePageID(), 1208);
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
    std::rewind(logFile_);
    {
      std::lock_guard<std::mutex> lock(g_rowsMutex);
      g_rows.clear();
    }
    PortalRequest portal;
    WygozAutomationCapsule capsule(&portal, ("ZB:" + c.command).c_str(), 0, c.requester.c_str(), 0, "QORVTAKE");
    bool queued = false;
    handlertest::RunHandler(manager_->GetRequestServer(), capsule, &queued);
    EXPECT_EQ(queued, c.sent);

    // No separator of any kind, and no byte that is no UTF-8, is left inside
    // a line.
    const std::string log = vydtest::WholeText(logFile_);
    for (const char* breaker : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xFF"})
      EXPECT_EQ(log.find(breaker), std::string::npos) << log;
    EXPECT_NE(log.find("VYDMI189I Command text: " + c.shown + "\r\n"), std::string::npos) << log;

    // The action log keeps the command as it was typed (its column holds
    // UTF-8 only, so bytes that are none are not kept there).
    std::lock_guard<std::mutex> lock(g_rowsMutex);
    ASSERT_EQ(g_rows.size(), 1u);
    const std::string recorded(g_rows[0].actcmd, strnlen(g_rows[0].actcmd, sizeof g_rows[0].actcmd));
    if (c.command.find('\xFF') == std::string::npos) {
      EXPECT_EQ(recorded, c.command);
    }
  }
}

}  // namespace
