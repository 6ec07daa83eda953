// RNODESTS through the framework stand-in: the node row, connect and
// reconnect messages, the heartbeat, samples, the offline push at a stop and
// the node-status request the framework keeps while it has a server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/Log.h"
#include "foundation/tests/file_text.h"
#include "history/VYD_PureEvents.h"
#include "tables/agents/vyd_rnodests_agent.h"
#include "tables/common/NodeStatus.h"
#include "vog/goz.h"
#include "vog/harness.h"

namespace {

// The reference points into the caller's string, so the string must outlive it; a row taken from a
// temporary sample can be used only within the same statement unless it is copied.
const vyd_rnodests_row& R(const std::string& bytes) { return *reinterpret_cast<const vyd_rnodests_row*>(bytes.data()); }

class Rnodests : public ::testing::Test {
 protected:
  void SetUp() override {
    vog::ResetForTest();
    // Values inherited from the shell, or left set by an earlier test, would change the row and
    // the messages, so every test starts without them and sets what it needs.
    for (const char* v : {"VOG_SERVER", "WYGOZ_CELL_NAME", "WYGOZ_HEARTBEAT", "WYGOZ_SYSTEM_NAME", "VOG_NODE_LOCATION"})
      unsetenv(v);
    setenv("JUV_SYSTEM_NAME", "MACHINE7", 1);
    setenv("WYGOZ_HOSTNAME", "nodehost", 1);
    // Both outputs of the log go to one temporary file, so Logged() can search everything written
    // since the test began. g_log is swapped before the table is initialised.
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    log_ = new Log(file_, file_);
    saved_ = g_log;
    g_log = log_;
    ASSERT_EQ(vyd_rnodests_init(), 0u);
  }
  void TearDown() override {
    // The reset comes first, while g_log still points to a live log. The log is then deleted
    // before the file it writes to is closed.
    vog::ResetForTest();
    g_log = saved_;
    delete log_;
    std::fclose(file_);
    unsetenv("JUV_SYSTEM_NAME");
    unsetenv("WYGOZ_HOSTNAME");
  }
  std::string Logged() { return vydtest::WholeText(file_); }
  std::FILE* file_ = nullptr;
  Log* log_ = nullptr;
  Log* saved_ = nullptr;
};

// The wording depends on state that lasts for the whole process: the first node-status request
// reports Connected and later ones Reconnected. This test therefore has to run before any other
// that opens such a request in the same process.
TEST_F(Rnodests, first_request_connects_later_ones_reconnect_and_each_end_disconnects) {
  // Only this test makes the first node-status object of the process.
  {
    vog::TestRequest first("RNODESTS");
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(VYD_IsAgentOnline());
  }
  EXPECT_FALSE(VYD_IsAgentOnline());
  setenv("WYGOZ_CELL_NAME", "CELL9", 1);
  { vog::TestRequest second("RNODESTS"); }
  // The cell name is still set here, so the HUB1 message shows that the server setting wins over
  // it. With neither set, the name is Unknown.
  setenv("VOG_SERVER", "HUB1", 1);
  { vog::TestRequest third("RNODESTS"); }
  const std::string log = Logged();
  EXPECT_NE(log.find("VYDMI187I Agent Successfully Connected to the server (Unknown)"), std::string::npos) << log;
  EXPECT_NE(log.find("VYDMI187I Agent Disconnected from the server (Unknown)"), std::string::npos) << log;
  EXPECT_NE(log.find("VYDMI187I Agent Successfully Reconnected to the server (CELL9)"), std::string::npos) << log;
  EXPECT_NE(log.find("VYDMI187I Agent Successfully Reconnected to the server (HUB1)"), std::string::npos) << log;
  EXPECT_EQ(log.find("Successfully Connected to the server (CELL9)"), std::string::npos) << log;
}

TEST_F(Rnodests, the_node_row_and_three_samples) {
  setenv("VOG_NODE_LOCATION", "Room 5", 1);
  GOZ_SetAffinity("VYDZB0701");
  vog::TestRequest request("RNODESTS");
  ASSERT_TRUE(request.ok());
  for (unsigned n = 1; n <= 3; ++n) {
    auto rows = request.Sample();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(R(rows[0]).sampleno, n);
  }
  // The count starts at 1 for a new request and rises by one a sample; this fourth sample serves
  // for the other columns.
  const auto rows = request.Sample();
  const vyd_rnodests_row& row = R(rows[0]);
  EXPECT_STREQ(row.node, "nodehost");
  EXPECT_STREQ(row.nodetype, "V");
  EXPECT_STREQ(row.online, "  ");
  EXPECT_STREQ(row.o4online, "Y");
  EXPECT_STREQ(row.product, "ZB");
  EXPECT_STREQ(row.version, "07.01.00");
  // Compared by width rather than as a C string, because the blanks that fill the column are part
  // of the expected value.
  EXPECT_EQ(std::string(row.expirytime, 16), "9               ");
  EXPECT_STREQ(row.affinities, "VYDZB0701");
  EXPECT_EQ(std::string(row.hostloc, 20), "Room 5              ");
  // The length is bounded by the column's 20 bytes in case the text fills it with no terminator,
  // and the expected text is cut to the same width.
  EXPECT_EQ(std::string(row.hostinfo, ::strnlen(row.hostinfo, 20)), std::string(GOZ_GetNodeInfo("")).substr(0, 20));
  EXPECT_STREQ(row.sysname, "MACHINE7");
  EXPECT_EQ(std::string(row.timestamp, 16).find_first_not_of("0123456789"), std::string::npos);
  unsetenv("VOG_NODE_LOCATION");
}

TEST_F(Rnodests, system_name_comes_from_the_setting_unless_it_is_empty) {
  setenv("WYGOZ_SYSTEM_NAME", "SYSNAME-FROM-THE-SETTING-LONGER-THAN-32", 1);
  {
    vog::TestRequest request("RNODESTS");
    // The 39-character setting is cut to its first 32 characters, and the column still ends with a
    // terminator.
    EXPECT_STREQ(R(request.Sample()[0]).sysname, "SYSNAME-FROM-THE-SETTING-LONGER-");
  }
  // Set but empty counts as not set, so the name falls back to the JUV_SYSTEM_NAME value from
  // SetUp.
  setenv("WYGOZ_SYSTEM_NAME", "", 1);
  vog::TestRequest request("RNODESTS");
  EXPECT_STREQ(R(request.Sample()[0]).sysname, "MACHINE7");
}

// The setting is in minutes and the interval in seconds, held in an int. 35791394 * 60 is
// 2147483640, just under the limit of 2147483647; one minute more gives 2147483700, so that
// setting is ignored like text, zero or a negative number.
TEST_F(Rnodests, heartbeat_sets_interval_and_expiry_only_when_it_is_a_usable_number) {
  struct Case {
    const char* text;
    int interval;
    const char* expiry;
  } cases[] = {
      {"10", 600, "*INT: 10"},
      {"1", 60, "*INT: 1"},
      {"35791394", 35791394 * 60, "*INT: 35791394"},
      {"35791395", 0, nullptr},  // the interval would not fit
      {"0", 0, nullptr},
      {"abc", 0, nullptr},
      {"-5", 0, nullptr},
      {"", 0, nullptr},
      {"99999999999999999999", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    setenv("WYGOZ_HEARTBEAT", c.text, 1);
    vog::TestRequest request("RNODESTS");
    // The row is copied because the sample it comes from is gone at the end of this statement.
    const vyd_rnodests_row row = R(request.Sample()[0]);
    EXPECT_EQ(request.object()->Interval(), c.interval);
    if (c.expiry != nullptr) {
      EXPECT_STREQ(row.expirytime, c.expiry);
    } else {
      EXPECT_EQ(std::string(row.expirytime, 16), "9               ");
    }
  }
  unsetenv("WYGOZ_HEARTBEAT");
}

TEST_F(Rnodests, set_offline_pushes_the_last_sample_marked_offline_then_reports_101_once_closed) {
  vog::TestRequest request("RNODESTS");
  request.Sample();
  request.Sample();
  EXPECT_EQ(SetOffline(), 0u);
  auto pushed = request.Pushed();
  ASSERT_EQ(pushed.size(), 1u);
  // The push repeats the last sample under its own number, 2, instead of taking a third; only the
  // online mark differs.
  EXPECT_EQ(R(pushed[0]).sampleno, 2u);
  EXPECT_EQ(R(pushed[0]).o4online[0], 'N');
  EXPECT_EQ(Logged().find("VYDMI201W"), std::string::npos);
  request.Close();
  // With no request open there is nothing to push to, yet the result is still 0; the failure shows
  // only in the log.
  EXPECT_EQ(SetOffline(), 0u);
  EXPECT_NE(Logged().find("VYDMI201W Failed to notify offline status"), std::string::npos);
}

// Two node-status requests overlap: the end of the second leaves the first
// holding the node online, and a stop still sends it offline.
TEST_F(Rnodests, a_second_request_ending_leaves_the_first_to_send_the_offline_row) {
  vog::TestRequest first("RNODESTS");
  first.Sample();
  {
    vog::TestRequest second("RNODESTS");
    second.Sample();
  }
  EXPECT_TRUE(VYD_IsAgentOnline()) << "the first request is still open";
  EXPECT_EQ(SetOffline(), 0u);
  auto pushed = first.Pushed();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(R(pushed[0]).o4online[0], 'N');
  EXPECT_EQ(R(pushed[0]).sampleno, 1u);
  EXPECT_EQ(Logged().find("VYDMI201W"), std::string::npos);
  first.Close();
  EXPECT_FALSE(VYD_IsAgentOnline());
}

TEST_F(Rnodests, node_status_request_restarts_the_pure_event_wait) {
  VYD_PureEvents events;
  // Set before the request opens, since opening it starts the wait on this object and ending it
  // clears the deadline.
  g_pureEvents = &events;
  {
    vog::TestRequest request("RNODESTS");
    EXPECT_FALSE(events.CheckInitWaitTime()) << "120 seconds from now";
    EXPECT_TRUE(events.HasDeadline());
  }
  EXPECT_FALSE(events.HasDeadline());
  // Cleared while the local object still exists, so the global never points to a dead one.
  g_pureEvents = nullptr;
}

// The framework registers the node-status table itself: on request at the
// prompt, and with a server for the whole run, so a stop finds the row.
TEST_F(Rnodests, the_framework_registers_offered_tables_and_keeps_a_node_status_request_with_a_server) {
  // SetUp has already registered the table; the reset removes it so that the first command finds
  // nothing offered.
  vog::ResetForTest();
  EXPECT_EQ(vog::ExecuteLine("register RNODESTS"), "ERROR no table RNODESTS offered\n");
  GOZ_OfferTable("RNODESTS", &vyd_rnodests_init);
  EXPECT_EQ(vog::ExecuteLine("register rnodests"), "OK RNODESTS registered\n");
  EXPECT_EQ(vog::ExecuteLine("register RNODESTS"), "OK RNODESTS already registered\n");

  // Drops the registration made at the prompt, so the serving loop has to register the offered
  // table itself.
  vog::ResetForTest();
  GOZ_OfferTable("RNODESTS", &vyd_rnodests_init);
  setenv("VOG_SERVER", "HUB2", 1);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  std::FILE* out = std::tmpfile();
  std::thread loop([&] { vog::Serve(in[0], out); });
  // The request is opened on the other thread, so its effect is polled for, up to 2000 waits of 5
  // ms, about 10 seconds.
  for (int i = 0; i < 2000 && !VYD_IsAgentOnline(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(VYD_IsAgentOnline());
  // Called before quit, while the loop still holds its request; afterwards there would be no row
  // to send and the warning checked below would be logged.
  EXPECT_EQ(SetOffline(), 0u);
  ASSERT_EQ(write(in[1], "quit\n", 5), 5);
  // The loop uses the pipe and the output file until it returns, so they are closed only after the
  // join.
  loop.join();
  close(in[0]);
  close(in[1]);
  std::fclose(out);
  unsetenv("VOG_SERVER");
  EXPECT_FALSE(VYD_IsAgentOnline());
  const std::string log = Logged();
  EXPECT_NE(log.find("the server (HUB2)"), std::string::npos) << log;
  EXPECT_NE(log.find("VYDMI187I Agent Disconnected from the server (HUB2)"), std::string::npos) << log;
  EXPECT_EQ(log.find("VYDMI201W"), std::string::npos) << log;
}

}  // namespace
