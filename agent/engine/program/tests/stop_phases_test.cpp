// The orderly stop of the agent program arriving at the phases of its work
// that are reached from outside. It ends in bounded time with its exit code
// and its service reports, and leaves no socket behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_body.h"
#include "program_fixture.h"
#include "foundation/TolvaExceptionHandler.h"
#include "vog/harness.h"
#include "win/message.h"
#include "win/registry.h"
#include "win/service.h"
#include "zbm/admin.h"
#include "zbm/control.h"

using entry_test::Child;

namespace {

using Clock = std::chrono::steady_clock;

// A stop ends the agent within a few of its one-second slices; the
// launcher's patience before it ends the agent outright is a minute.
constexpr double kStopBoundSeconds = 20;

// Posts until the main thread has its queue.
bool PostToMain(pid_t pid, UINT msg, WPARAM w) {
  for (int i = 0; i < 300; ++i) {
    if (win::PostThreadMessageToProcess(static_cast<DWORD>(pid), win::kMainThreadOfProcess, msg, w, 0)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class StopPhases : public entry_test::ProgramTest {
 protected:
  // Waits for the exit: its code, and how long after `stopAt` it came.
  static int TimedExit(Child& child, Clock::time_point stopAt, double* took) {
    const int code = child.WaitExit(120);
    *took = std::chrono::duration<double>(Clock::now() - stopAt).count();
    return code;
  }

  // An orderly end: the exit code, within the bound, no sanitizer report,
  // and the agent's message socket gone with it.
  void ExpectOrderlyEnd(Child& child, Clock::time_point stopAt, int code) {
    double took = 0;
    EXPECT_EQ(code, TimedExit(child, stopAt, &took)) << child.Output();
    EXPECT_LT(took, kStopBoundSeconds) << child.Output();
    EXPECT_EQ(std::string::npos, child.Output().find("Sanitizer")) << child.Output();
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + std::to_string(child.Pid()) + ".sock"));
  }

  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

};

// The service manager's stop arriving while the service still starts: on
// its own, or waiting for an agent of the same instance that still runs
// (a restart while the last one stops). The agent stops, and the service
// reports stopped without ever saying it runs.
TEST_F(StopPhases, a_service_stop_during_the_start_stops_the_service) {
  for (const bool behindAnother : {false, true}) {
    SCOPED_TRACE(behindAnother ? "behind another agent" : "alone");
    std::unique_ptr<Child> other;
    if (behindAnother) {
      other = std::make_unique<Child>(VYDLOCAL_PATH, std::vector<std::string>{"-e"}, SampleEnv());
      other->Send("tables\n");
      ASSERT_TRUE(other->WaitForOutput("OK 7 tables", 30)) << other->Output();
    }
    const std::string statusFile = dir_ + (behindAnother ? "/status2.txt" : "/status1.txt");
    auto env = SampleEnv();
    env["VYD_SERVICE_NAME"] = "VYDServiceMain";
    env["VYD_SERVICE_STATUS_FILE"] = statusFile;
    Child child(VYDLOCAL_PATH, {}, env);
    // The service manager sends a stop once the service says it takes one:
    // from its first report on.
    for (int i = 0; i < 3000 && Lines(statusFile).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const Clock::time_point stopAt = Clock::now();
    ASSERT_TRUE(PostToMain(child.Pid(), win::kServiceControlMessage, SERVICE_CONTROL_STOP));
    ExpectOrderlyEnd(child, stopAt, 1);
    const std::vector<std::string> lines = Lines(statusFile);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().rfind("state=2 ", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back(), "state=1 accepted=0 win32=0 specific=0 checkpoint=0 wait=0");
    // Once stopping, the service never says it runs.
    bool stopping = false;
    for (const std::string& line : lines) {
      if (line.rfind("state=3 ", 0) == 0) stopping = true;
      if (stopping) {
        EXPECT_TRUE(line.rfind("state=3 ", 0) == 0 || line.rfind("state=1 ", 0) == 0) << line;
      }
    }
    if (other) {
      kill(other->Pid(), SIGINT);
      EXPECT_EQ(0, other->WaitExit(30)) << other->Output();
    }
  }
}

// The launcher's stop during the start of its agent, which waits for an
// agent of the same instance that still runs (a restart while the last one
// stops): the agent ends at once, without starting, instead of when its
// wait is over and the launcher has long given up on it.
TEST_F(StopPhases, the_launchers_quit_while_the_agent_waits_to_start_ends_it_at_once) {
  Child first(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  first.Send("tables\n");
  ASSERT_TRUE(first.WaitForOutput("OK 7 tables", 30)) << first.Output();
  Child waiting(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Clock::time_point stopAt = Clock::now();
  ASSERT_TRUE(PostToMain(waiting.Pid(), WM_QUIT, 0));
  ExpectOrderlyEnd(waiting, stopAt, 0);
  EXPECT_EQ(std::string::npos, waiting.Output().find("Palquin agent")) << waiting.Output();
  kill(first.Pid(), SIGINT);
  EXPECT_EQ(0, first.WaitExit(30)) << first.Output();
}

// In-process: the queue manager's command server gives no answer while the
// agent tests it (its test command waits up to a minute for the reply). A
// stop then ends the collection thread's wait within its slices.
TEST(StopInProcess, a_stop_while_the_command_server_is_silent_ends_the_reply_wait) {
  const std::string dir = entry_test::MakePrivateDir();
  vog::ResetForTest();
  win::registry_reset();
  zbm::Reset();
  zbm::QueueManagerOptions options;
  options.commandServer = true;
  ASSERT_EQ(zbm::CreateQueueManager("QM1", options), 0);
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "VYD.GOZ.AGENT.QUEUE"), 0);
  ASSERT_EQ(zbm::StopCommandServer("QM1"), 0);
  const std::string file = dir + "/zb.cfg";
  entry_test::WriteFile(file, "SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(30)\n");
  {
    entry_test::AgentBody body({"vydagent", file});
    ASSERT_EQ(1, body.Ok());
    // The test command lies on the command queue: the reply wait has begun.
    bool asked = false;
    for (int i = 0; i < 3000 && !asked; ++i) {
      const auto commands = zbm::QueueContents("QM1", "SYSTEM.ADMIN.COMMAND.QUEUE");
      asked = commands && !commands->empty();
      if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(asked);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // What the interrupt does.
    const Clock::time_point stopAt = Clock::now();
    TolvaExceptionHandler::Get()->SetShutdown();
    TolvaExceptionHandler::Get()->CallExits();
    body.Stop();
    const double took = std::chrono::duration<double>(Clock::now() - stopAt).count();
    EXPECT_LT(took, 10.0);
  }
  vog::ResetForTest();
  win::registry_reset();
  zbm::Reset();
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
