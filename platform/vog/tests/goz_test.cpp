/*
 * Checks the framework's plain functions one at a time: text copying, time stamps, product and
 * host settings, registrations, and how the main loop starts and stops. The settings live in state
 * shared by the whole process, so the fixture resets the framework around each test. The main loop
 * tests pass -1 as input, which leaves a stop or a failing loader as the thing that ends the loop.
 * They learn whether the loader ran from a counter that the loader raises.
 */
#include "vog/goz.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "juv/bss1.h"
#include "vog/Framework.h"
#include "vog/harness.h"

namespace {

class GozTest : public ::testing::Test {
 protected:
  void SetUp() override { vog::ResetForTest(); }
  void TearDown() override { vog::ResetForTest(); }
};

TEST_F(GozTest, copy_unpad_bounds_trims_and_terminates) {
  struct Case {
    const char* source;
    int n;
    const char* expected;
  } cases[] = {{"QM1   ", 6, "QM1"}, {"QUEUE.NAME", 5, "QUEUE"}, {"AB", 48, "AB"},
               {"    ", 4, ""},      {"A B  ", 5, "A B"},       {"xyz", 0, ""}};
  for (const Case& c : cases) {
    char out[64];
    // The filler makes a missing terminator visible: without one, the comparison would read on
    // into the Zs.
    std::memset(out, 'Z', sizeof out);
    EXPECT_STREQ(GOZ_CopyUnpad(out, c.source, c.n), c.expected) << c.source;
  }
  // A null source gives an empty text even though the count is 3.
  char out[4];
  EXPECT_STREQ(GOZ_CopyUnpad(out, nullptr, 3), "");
}

TEST_F(GozTest, timestamp_has_century_digit_and_milliseconds) {
  setenv("TZ", "UTC", 1);
  tzset();
  // The stamp is 16 characters; the 17th byte stays zero.
  char ts[17] = {0};
  // 2009-12-14 17:45:18 UTC
  GOZ_GenerateTimeStamp(ts, 1260812718L);
  // Reads as 1, 09-12-14, 17:45:18, 000. The leading digit is 1 for 20xx and 0 for 19xx, and a
  // time passed in seconds has no milliseconds to show.
  EXPECT_EQ(std::string(ts, 16), "1091214174518000");
  vog::SetClockForTest(946684799L, 123);  // 1999-12-31 23:59:59.123
  // A time of 0 means the current clock, here the one fixed above.
  GOZ_GenerateTimeStamp(ts, 0);
  EXPECT_EQ(std::string(ts, 16), "0991231235959123");
}

// An operator or the registry environment changes TZ while the agent runs;
// the row stamps must show the new zone's time, not the first one loaded.
TEST_F(GozTest, timestamp_follows_a_zone_set_while_running) {
  const char* old = std::getenv("TZ");
  // Copied at once, because changing TZ may invalidate the text that getenv returned.
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  char ts[17] = {0};
  const long when = 1792888200L;  // 2026-10-25 00:30:00 UTC
  GOZ_GenerateTimeStamp(ts, when);
  EXPECT_EQ(std::string(ts, 16), "1261025003000000");
  ASSERT_EQ(BSS1_SetEnv("TZ", "Asia/Kathmandu"), 0);
  GOZ_GenerateTimeStamp(ts, when);
  // Kathmandu is 5:45 ahead of UTC, so 00:30 becomes 06:15 on the same day.
  EXPECT_EQ(std::string(ts, 16), "1261025061500000");
  ASSERT_EQ(BSS1_SetEnv("TZ", old != nullptr ? saved.c_str() : nullptr), 0);
  tzset();
}

TEST_F(GozTest, product_version_is_known_once_set) {
  char buf[9] = {0};
  EXPECT_NE(GOZ_SetVersionUsingProduct("ZB", buf, 9), 0);
  GOZ_SetProduct("ZB", "07.01.00");
  EXPECT_EQ(GOZ_SetVersionUsingProduct("ZB", buf, 9), 0);
  EXPECT_STREQ(buf, "07.01.00");
  GOZ_SetAffinity("AFFINITY1");
  EXPECT_STREQ(RemoteManagerProductAffinity(), "AFFINITY1");
}

TEST_F(GozTest, local_host_prefers_the_set_name_and_respects_the_buffer) {
  GOZ_SetHostname("a-rather-long-host-name-for-the-buffer");
  char buf[8];
  EXPECT_EQ(DetermineLocalHost(buf, sizeof buf), 0);
  // Eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(buf, "a-rathe");
  GOZ_SetHostname("");
  char full[33];
  DetermineLocalHost(full, sizeof full);
  EXPECT_GT(std::strlen(full), 0u);
  EXPECT_NE(GOZ_GetNodeInfo(""), nullptr);
  EXPECT_NE(GOZ_GetNodeLocation(""), nullptr);
}

std::atomic<int> g_loaderCalls{0};
int CountingLoader() {
  ++g_loaderCalls;
  return 0;
}

TEST_F(GozTest, shutdown_before_the_main_loop_makes_it_return_at_once) {
  // The counter outlives a test, so each user of it starts from zero.
  g_loaderCalls = 0;
  GOZ_RegisterAgentLoader(CountingLoader);
  GOZ_Shutdown(0);
  GOZ_Shutdown(0);  // idempotent
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vog::Serve(-1, stdout), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(g_loaderCalls.load(), 0);
  EXPECT_TRUE(GOZ_IsShutdown());
}

TEST_F(GozTest, shutdown_from_another_thread_ends_the_main_loop) {
  g_loaderCalls = 0;
  GOZ_RegisterAgentLoader(CountingLoader);
  std::thread stopper([] {
    while (g_loaderCalls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loader has run by now; the pause gives the loop time to settle into waiting, so that the
    // stop has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    GOZ_Shutdown(0);
    GOZ_Shutdown(0);
  });
  EXPECT_EQ(vog::Serve(-1, stdout), 0);
  stopper.join();
  EXPECT_EQ(g_loaderCalls.load(), 1);
}

int FailingLoader() { return 7; }

// A registration without what it registers is refused, and what was
// registered before stays in force.
TEST_F(GozTest, registrations_without_their_function_are_refused) {
  ASSERT_EQ(GOZ_RegisterAgentLoader(FailingLoader), 0);
  struct Case {
    const char* call;
    int result;
  } cases[] = {
      {"GOZ_RegisterAgentLoader", GOZ_RegisterAgentLoader(nullptr)},
      {"GOZ_RegisterCommandCallback", GOZ_RegisterCommandCallback("ZB", nullptr)},
      {"GOZ_OfferTable", GOZ_OfferTable("RNODESTS", nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.call;
  EXPECT_EQ(vog::FindCallback("ZB"), nullptr);
  vog::FrameworkState& s = vog::State();
  // The loader and the offered tables are read straight from the shared state, so its mutex is
  // held until the test ends.
  std::lock_guard<std::mutex> guard(s.mutex);
  EXPECT_EQ(s.loader, &FailingLoader);  // the earlier loader still runs
  EXPECT_EQ(s.offered.count("RNODESTS"), 0u);
}

TEST_F(GozTest, a_failing_loader_ends_the_main_loop_with_its_result) {
  GOZ_RegisterAgentLoader(FailingLoader);
  EXPECT_EQ(vog::Serve(-1, stdout), 7);
}

}  // namespace
