// An agent without collection whose request-answering thread cannot be made
// (the process has no thread left to give): the tables' requests must still
// be answered, as manager inactive, not left waiting for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "agent_body.h"
#include "engine/DemandRequest.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "engine/program/VYDMain.h"
#include "entry_child.h"
#include "vog/goz.h"
#include "vog/harness.h"
#include "win/registry.h"
#include "win/thread.h"
#include "zbm/control.h"

namespace {

using entry_test::AgentBody;

class DaemonStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = entry_test::MakePrivateDir();
    setenv("VYD_RUNTIME_DIR", dir_.c_str(), 1);
    vog::ResetForTest();
    win::registry_reset();
    zbm::Reset();
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    win::LimitThreadCreationsForTest(-1);
    const std::string output = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fprintf(stderr, "agent output:\n%s\n", output.c_str());
    vog::ResetForTest();
    win::registry_reset();
    zbm::Reset();
    unsetenv("VYD_RUNTIME_DIR");
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

// Waits until the framework loop has run the loader.
bool WaitForTables() {
  for (int i = 0; i < 1000; ++i) {
    if (GOZ_GetNodeInfo("") && RemoteManagerProductAffinity() && *RemoteManagerProductAffinity()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A table's on-demand request, as every demand table's sample makes it, run
// on its own thread; the codes it was answered with, if it came in time.
struct Answer {
  std::mutex lock;
  std::condition_variable done;
  bool answered = false;
  int returnCode = 0, completionCode = 0, reason = 0;
};

TEST_F(DaemonStart, demand_requests_are_answered_inactive_when_the_request_thread_cannot_start) {
  entry_test::WriteFile(dir_ + "/zb.cfg", "SET MANAGER NAME(QM9)\n");
  // No thread may be made from here on: the request thread is the first.
  win::LimitThreadCreationsForTest(0);
  AgentBody body({"vydagent", dir_ + "/zb.cfg"});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  win::LimitThreadCreationsForTest(-1);
  // Several callers, one after another: none may be left waiting.
  for (int i = 0; i < 2; ++i) {
    auto answer = std::make_shared<Answer>();
    std::thread([answer] {
      DemandRequest request(nullptr);
      request.Execute();
      std::lock_guard<std::mutex> lk(answer->lock);
      answer->returnCode = request.ReturnCode();
      answer->completionCode = request.CompletionCode();
      answer->reason = request.Reason();
      answer->answered = true;
      answer->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lk(answer->lock);
    const bool inTime = answer->done.wait_for(lk, std::chrono::seconds(60), [&] { return answer->answered; });
    EXPECT_TRUE(inTime) << "request " << i << " left waiting";
    if (!inTime) {
      // Release the caller so that the agent can stop.
      lk.unlock();
      g_GOZZBManagerResource->CloseServers();
      lk.lock();
      answer->done.wait(lk, [&] { return answer->answered; });
    }
    EXPECT_EQ(9, answer->returnCode);
    EXPECT_EQ(2, answer->completionCode);
    EXPECT_EQ(2059, answer->reason);
  }
  EXPECT_EQ(0, body.Stop());
}

// A console start for which no agent thread can be made monitors nothing:
// the launcher reads the exit code, and 0 would be a clean stop.
TEST_F(DaemonStart, a_console_start_without_a_thread_for_the_agent_ends_with_exit_code_1) {
  win::LimitThreadCreationsForTest(0);
  char program[] = "vydlocal";
  char argument[] = "-console";
  char* argv[] = {program, argument, nullptr};
  const int exitCode = VYDMain(2, argv);
  win::LimitThreadCreationsForTest(-1);
  EXPECT_EQ(1, exitCode);
}

}  // namespace
