// An event's put date and time come from whoever put the message: a date the
// framework timestamp cannot show, or one that names no real day, must reach
// the QMEVENTP row as "no time known", never as a neighbouring day, a
// shifted text or another century.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/GOZBaseContainer.h"
#include "foundation/Log.h"
#include "history/VYD_PureEvents.h"
#include "tables/agents/vyd_qmeventp_agent.h"
#include "tables/agents/vyd_rnodests_agent.h"
#include "vog/harness.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;

// Sends hand-built queue-full events through the pure-event list and checks the put time that
// arrives in the QMEVENTP row. The fixture sets up the scratch history folder, log, container,
// tables and a clock the test controls, and registers the table's EventArrived as the list's
// callback. The test then opens the RNODESTS and QMEVENTP requests, moves the clock past the
// initial wait and passes one message per case to ProcessEvent. The row each case pushes is
// compared on its evdat_time alone.
PCFMessage* QueueFullEvent(const char* putDate, const char* putTime) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = 45;
  m.header.compCode = 1;
  m.header.reason = 2053;
  // The manager name is blank-padded to 48 characters (3 + 45), while the queue name is passed
  // without padding.
  m.params = {Param::Str(2015, std::string("QM1").append(45, ' ')), Param::Str(2016, std::string("Q1"))};
  const std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m);
  // The buffer is 64 bytes larger than the event, so the real length has to be set separately
  // below. The caller owns the message and deletes it.
  auto* message = new PCFMessage(static_cast<std::int32_t>(bytes.size()) + 64);
  std::memcpy(message->Data(), bytes.data(), bytes.size());
  message->SetDataLength(static_cast<std::int32_t>(bytes.size()));
  message->SetPutDate1(putDate);
  message->SetPutTime1(putTime);
  return message;
}

class EventPutTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // The text is copied because the setenv that follows may invalidate the pointer getenv
    // returned.
    if (hadTz_) tz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    char pattern[] = "/tmp/vydputtimeXXXXXX";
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
    ASSERT_EQ(vyd_rnodests_init(), 0u);
    VYD_SetPureEventArrived(&vyd_qmeventp_base::EventArrived);
    g_pureEvents = new VYD_PureEvents();
    g_pureEvents->SetClock([this] { return now_; });
  }
  void TearDown() override {
    vog::ResetForTest();
    delete g_pureEvents;
    g_pureEvents = nullptr;
    // The list asks for the time through this lambda, so a test moves time just by changing now_.
    // It captures the fixture, which is why TearDown deletes the list.
    VYD_SetPureEventArrived(nullptr);
    VYD_SetAgentOnline(false);
    delete pGOZBaseContainer;
    pGOZBaseContainer = nullptr;
    // The global goes back to the earlier log before this one is deleted, and the file is closed
    // only after the log that writes to it is gone.
    g_log = saved_;
    delete log_;
    std::fclose(file_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
    if (hadTz_) {
      ::setenv("TZ", tz_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  std::string dir_;
  // 15 January 2027, 08:00 UTC. The valid cases carry dates in 2026, so a row stamped from the
  // clock instead of the message would not match.
  std::time_t now_ = 1800000000;
  std::FILE* file_ = nullptr;
  Log* log_ = nullptr;
  Log* saved_ = nullptr;
  bool hadTz_ = false;
  std::string tz_;
};

TEST_F(EventPutTimes, put_dates_no_timestamp_can_show_give_no_time) {
  vog::TestRequest node("RNODESTS");  // the agent is online
  vog::TestRequest::Options o;
  o.situation = "SIT_PUT";
  o.sampleType = IntfSample_Situation;
  vog::TestRequest events("QMEVENTP", o);
  now_ += VYD_PureEvents::kInitWaitSeconds + 1;
  if (g_pureEvents->CheckInitWaitTime()) g_pureEvents->PostInitSignalProcessor();

  const std::string none(16, '0');
  // A date is YYYYMMDD and a time HHMMSS plus hundredths. The wanted text is a century digit (1
  // for 20xx), YYMMDD, HHMMSS and milliseconds, so 20261214 with 10101000 becomes 1 261214 101010
  // 000.
  struct Case {
    const char* date;
    const char* time;
    std::string want;
  } cases[] = {
      {"20261214", "10101000", "1261214101010000"},
      {"20261231", "23596000", "1261231235959000"},  // a leap second keeps its day
      {"99991231", "23595900", none},                // not "8099..." shifted into the month
      {"00000000", "00000000", none},                // not "-1901..."
      {"20261399", "00000000", none},                // not a day of 2027
      {"20260230", "25000000", none},                // not 2 March
      {"2026 2 9", "10101000", none},                // not 9 February
      {"20261214", "1 2 3   ", none},                // not 01:02:03
  };
  for (const Case& c : cases) {
    // Drops the row of the previous case, so that the count of one below speaks for this case
    // only.
    events.ClearPushed();
    PCFMessage* m = QueueFullEvent(c.date, c.time);
    g_pureEvents->ProcessEvent(m, "QM1", "host1", 11);
    delete m;
    auto rows = events.Pushed();
    ASSERT_EQ(rows.size(), 1u) << c.date;
    const auto& row = *reinterpret_cast<const vyd_qmeventp_row*>(rows[0].data());
    // The field is compared over its full width, not as a terminated string, so trailing bytes
    // count too.
    EXPECT_EQ(std::string(row.evdat_time, sizeof row.evdat_time), c.want) << c.date << " " << c.time;
  }
}

}  // namespace
