// The tables whose rows are pushed rather than sampled: QMEVENTP announces
// its situations to the pure-event processor and receives each event while
// open; QMACTLOG receives one row per action. Samples of both stay empty.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/GOZBaseContainer.h"
#include "foundation/Log.h"
#include "history/ActiontLogCollector.h"
#include "history/VYD_PureEvents.h"
#include "tables/agents/vyd_qmactlog_agent.h"
#include "tables/agents/vyd_qmeventp_agent.h"
#include "tables/agents/vyd_rnodests_agent.h"
#include "tables/common/ActionLogTable.h"
#include "vog/harness.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;

// Feeds hand-built queue-full events to the pure-event processor and action records to the
// collector, then reads the rows pushed to open requests. SetUp links both sources to their tables
// and gives the processor a clock that reads now_, so EndWait can end the start-up wait without
// sleeping. Order matters in the event test: the RNODESTS request begins the wait, events sent
// during it are held, and EndWait releases them. QueueFullEvent returns a message that its caller
// must delete.
PCFMessage* QueueFullEvent(const char* queue) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = 45;
  m.header.compCode = 1;
  m.header.reason = 2053;
  // The manager name is padded to 48 characters (3 + 45 blanks), while the queue name goes in
  // unpadded.
  m.params = {Param::Str(2015, std::string("QM1").append(45, ' ')), Param::Str(2016, std::string(queue))};
  const std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m);
  auto* message = new PCFMessage(static_cast<std::int32_t>(bytes.size()) + 64);
  std::memcpy(message->Data(), bytes.data(), bytes.size());
  // The buffer is 64 bytes larger than the event, so the true length has to be set separately.
  message->SetDataLength(static_cast<std::int32_t>(bytes.size()));
  message->SetPutDate1("20261214");
  message->SetPutTime1("10101000");
  return message;
}

vog::TestRequest::Options Situation(const char* name) {
  vog::TestRequest::Options o;
  o.situation = name;
  o.sampleType = IntfSample_Situation;
  return o;
}

class PushedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vydpushXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1);
    vog::ResetForTest();
    file_ = std::tmpfile();
    log_ = new Log(file_, file_);
    saved_ = g_log;
    g_log = log_;
    pGOZBaseContainer = new GOZBaseContainer();
    ASSERT_EQ(vyd_qmeventp_init(), 0u);
    ASSERT_EQ(vyd_qmactlog_init(), 0u);
    VYD_SetPureEventArrived(&vyd_qmeventp_base::EventArrived);
    VYD_InstallActionLogTable();
    g_pureEvents = new VYD_PureEvents();
    // The clock is read through the fixture at each call, so advancing now_ is enough to move the
    // processor's time.
    g_pureEvents->SetClock([this] { return now_; });
  }
  void TearDown() override {
    vog::ResetForTest();
    delete g_pureEvents;
    g_pureEvents = nullptr;
    VYD_SetPureEventArrived(nullptr);
    ActiontLogCollector::SetRowSink(nullptr);
    // The online state is global, and left on it would carry over into the next test.
    VYD_SetAgentOnline(false);
    delete pGOZBaseContainer;
    pGOZBaseContainer = nullptr;
    // The former log is put back before this one is deleted, and the file is closed after the log
    // that writes to it.
    g_log = saved_;
    delete log_;
    std::fclose(file_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void Event(const char* queue) {
    PCFMessage* m = QueueFullEvent(queue);
    g_pureEvents->ProcessEvent(m, "QM1", "host1", 11);
    delete m;
  }
  // The start-up wait runs out and the collection cycle notices.
  void EndWait() {
    // One second past the wait, so the result does not hang on how the exact limit is compared.
    now_ += VYD_PureEvents::kInitWaitSeconds + 1;
    if (g_pureEvents->CheckInitWaitTime()) g_pureEvents->PostInitSignalProcessor();
  }

  std::string dir_;
  std::time_t now_ = 1800000000;
  std::FILE* file_ = nullptr;
  Log* log_ = nullptr;
  Log* saved_ = nullptr;
};

std::string QueueOf(const std::string& row) {
  const auto& r = *reinterpret_cast<const vyd_qmeventp_row*>(row.data());
  std::string s(r.ev_resrc, sizeof r.ev_resrc);
  // For a field of blanks alone the search returns npos, and npos + 1 is 0, which gives an empty
  // string.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST_F(PushedTables, qmeventp_situations_get_each_event_while_open_and_none_after_they_end) {
  ASSERT_EQ(vyd_rnodests_init(), 0u);
  vog::TestRequest node("RNODESTS");  // the agent is online: the start-up wait begins
  vog::TestRequest a("QMEVENTP", Situation("SIT_A"));
  auto b = std::make_unique<vog::TestRequest>("QMEVENTP", Situation("SIT_B"));
  // A situation whose name begins with a blank is left out of the instance count, yet it receives
  // the same rows as the others.
  vog::TestRequest blank("QMEVENTP", Situation(" NOT_COUNTED"));
  EXPECT_EQ(g_pureEvents->AgentInstanceCount(), 2);

  Event("Q.PARKED");  // held back during the start-up wait
  EXPECT_TRUE(a.Pushed().empty());
  EndWait();
  Event("Q.DIRECT");
  // The held event arrives first and the direct one second, so the wait does not change the order.
  for (vog::TestRequest* r : {&a, b.get(), &blank}) {
    auto rows = r->Pushed();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(QueueOf(rows[0]), "Q.PARKED");
    EXPECT_EQ(QueueOf(rows[1]), "Q.DIRECT");
  }
  EXPECT_TRUE(a.Sample().empty());

  b.reset();
  // Destroying the request ends its situation, which the processor's count must follow.
  EXPECT_EQ(g_pureEvents->AgentInstanceCount(), 1);
  a.ClearPushed();
  Event("Q.LATER");
  ASSERT_EQ(a.Pushed().size(), 1u);
  EXPECT_EQ(QueueOf(a.Pushed()[0]), "Q.LATER");
}

TEST_F(PushedTables, qmactlog_gets_one_zero_padded_row_per_action_and_no_sampled_rows) {
  vog::TestRequest request("QMACTLOG");
  VYD_ActionRecord record;
  VYD_InitActionRecord(&record, "QM1::ZB", "QM1", "host1");
  VYD_SetActionField(record.userid, sizeof record.userid, "operator");
  VYD_SetActionField(record.actcmd, sizeof record.actcmd, "DISPLAY QLOCAL(PAY*)");
  record.acttype = kActionCommand;
  ActiontLogCollector::getInstance()->emitSample(&record);
  // The same record is sent twice and must give two rows; equal actions are not merged.
  ActiontLogCollector::getInstance()->emitSample(&record);
  auto rows = request.Pushed();
  ASSERT_EQ(rows.size(), 2u);
  const auto& row = *reinterpret_cast<const vyd_qmactlog_row*>(rows[0].data());
  // The command has 20 characters, so 1004 zeros fill the field of 1024.
  EXPECT_EQ(std::string(row.actcmd, sizeof row.actcmd), "DISPLAY QLOCAL(PAY*)" + std::string(1004, '\0'));
  EXPECT_EQ(std::string(row.msgid, sizeof row.msgid), std::string(48, '\0'));
  EXPECT_EQ(row.acttype, 1);
  EXPECT_TRUE(request.Sample().empty());
}

}  // namespace
