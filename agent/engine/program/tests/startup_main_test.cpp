// Start-up of the agent body in-process: choosing the queue manager, the
// reply queue, runs without collection, and the framework registration.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/GOZBaseContainer.h"
#include "engine/AgentThreadContext.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "engine/Request.h"
#include "engine/RequestServer.h"
#include "engine/program/VYDGOZ_MAIN.h"
#include "agent_body.h"
#include "entry_child.h"
#include "foundation/TolvaExceptionHandler.h"
#include "engine/MessageManRequest.h"
#include "engine/MessageManServer.h"
#include "vog/goz.h"
#include "vog/harness.h"
#include "win/registry.h"
#include "zbm/control.h"
#include "zbm/installation.h"

namespace {

using entry_test::AgentBody;

// Gives a test its own directory and freshly reset state, and captures stdout from before the
// agent starts, so that its start-up messages can be searched for afterwards.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = entry_test::MakePrivateDir();
    // The agent's locks (its node name among them) lie here, apart from
    // those of agents other tests run at the same time.
    setenv("VYD_RUNTIME_DIR", dir_.c_str(), 1);
    // The agent runs inside the test process, so what one test's agent or registry text leaves
    // behind would reach the next. The same three resets are therefore made before and after a
    // test.
    vog::ResetForTest();
    win::registry_reset();
    zbm::Reset();
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    // Ends the capture. Google Test allows one stdout capture at a time, so leaving this one open
    // would break the next SetUp.
    output_ += testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fprintf(stderr, "agent output:\n%s\n", output_.c_str());
    vog::ResetForTest();
    win::registry_reset();
    zbm::Reset();
    unsetenv("VYD_RUNTIME_DIR");
    std::system(("rm -rf " + dir_).c_str());
  }
  // Must be called after SetUp has made the directory. A second call in one test uses the same
  // path again.
  std::string File(const std::string& text) {
    std::string path = dir_ + "/zb.cfg";
    entry_test::WriteFile(path, text);
    return path;
  }
  // Stdout so far (the capture restarts).
  std::string Output() {
    // The text is added up over the calls, so a search covers what was printed since SetUp and not
    // just since the last call.
    output_ += testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return output_;
  }
  std::string dir_;
  std::string output_;
};

// Waits until the framework loop has run the loader.
bool WaitForTables() {
  // Sleeps at most 200 times 20 ms, about 4 seconds, before giving up.
  for (int i = 0; i < 200; ++i) {
    // The affinity is tested for null before its first character is read. An empty string still
    // counts as not ready.
    if (GOZ_GetNodeInfo("") && RemoteManagerProductAffinity() && *RemoteManagerProductAffinity()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// No file and no -n are given and the registry has just been reset, so there is no source left for
// a name. Ok() gives 0 and the failure comes out of Stop().
TEST_F(Startup, no_manager_anywhere_fails_with_message_128_and_result_minus_1) {
  AgentBody body({"vydagent"});
  EXPECT_EQ(0, body.Ok());
  EXPECT_EQ(-1, body.Stop());
  EXPECT_NE(std::string::npos, Output().find("VYDMI228E No queue manager name in parameters"));
}

// The prefix brings its own dot: HLQ(ABC.) and VYD.GOZ.AGENT.QUEUE are joined as they stand. The
// missing PERFORM STARTMON is reported but is no error, so Stop() still gives 0.
TEST_F(Startup, first_set_manager_names_the_queue_manager_and_hlq_prefixes_the_reply_queue) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(QM9) HLQ(ABC.)\n")});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  ASSERT_NE(nullptr, g_GOZZBManagerResource);
  EXPECT_STREQ("QM9", g_GOZZBManagerResource->ManagerName());
  EXPECT_STREQ("ABC.VYD.GOZ.AGENT.QUEUE", g_GOZZBManagerResource->ReplyQueueName());
  EXPECT_EQ(0, body.Stop());
  // Stopping clears the global resource, so its names have to be checked before this point.
  EXPECT_EQ(nullptr, g_GOZZBManagerResource);
  EXPECT_NE(std::string::npos,
            Output().find("VYDMI167I No PERFORM STARTMON command in command file. Monitoring not initiated"));
}

// The star asks for the default queue manager, and the reset registry has none. A valid STARTMON
// line does not save the start.
TEST_F(Startup, manager_star_without_a_default_fails) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(*)\nPERFORM STARTMON SAMPINT(30)\n")});
  EXPECT_EQ(0, body.Ok());
  EXPECT_EQ(-1, body.Stop());
  EXPECT_NE(std::string::npos, Output().find("VYDMI228E"));
}

TEST_F(Startup, file_without_set_manager_monitors_the_default_queue_manager) {
  // The registry text supplies the default, SAMPLE.QM, and has to be loaded before the agent body
  // is made, because start-up looks the name up.
  win::registry_load_text(zbm::SampleRegistryText());
  AgentBody body({"vydagent", File("* nothing but a comment\n")});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  ASSERT_NE(nullptr, g_GOZZBManagerResource);
  EXPECT_STREQ("SAMPLE.QM", g_GOZZBManagerResource->ManagerName());
  EXPECT_STREQ("VYD.GOZ.AGENT.QUEUE", g_GOZZBManagerResource->ReplyQueueName());
  body.Stop();
  EXPECT_NE(std::string::npos, Output().find("VYDMI166I No SET MANAGER command in command file."));
}

TEST_F(Startup, dash_n_in_any_case_takes_the_name_that_follows) {
  AgentBody body({"vydagent", "-N", "QM7"});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  EXPECT_STREQ("QM7", g_GOZZBManagerResource->ManagerName());
  body.Stop();
}

// With the registry reset there is no default to fall back on, so the option without its name ends
// like a start without parameters.
TEST_F(Startup, dash_n_without_a_name_and_without_a_default_fails) {
  AgentBody body({"vydagent", "-n"});
  EXPECT_EQ(0, body.Ok());
  EXPECT_EQ(-1, body.Stop());
}

// A command-file path cut to a buffer would name another file.
TEST_F(Startup, a_command_file_path_past_a_thousand_characters_is_read_whole) {
  // Five directories of 201 characters with their slash make 1005, and "/zb.cfg" adds 7, so the
  // private directory needs at least 13 characters to take the path past 1024. The size assertion
  // below guards this.
  std::string path = dir_;
  for (int i = 0; i < 5; ++i) {
    path += "/" + std::string(200, 'd');
    // mkdir makes one level at a time, so the directories are created as the path grows.
    ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  }
  path += "/zb.cfg";
  ASSERT_GT(path.size(), 1024u);
  entry_test::WriteFile(path, "SET MANAGER NAME(QM9)\n");
  AgentBody body({"vydagent", path});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  EXPECT_STREQ("QM9", g_GOZZBManagerResource->ManagerName());
  EXPECT_EQ(0, body.Stop());
}

// A name cut to 48 characters would be another queue manager's.
TEST_F(Startup, dash_n_with_a_name_longer_than_48_monitors_nothing) {
  // A default is available here on purpose: the start must fail even so, and not fall back on
  // SAMPLE.QM in place of the name that was refused.
  win::registry_load_text(zbm::SampleRegistryText());
  // 49 characters, one past the limit. The X at the end shows in the message that the name is
  // reported whole.
  AgentBody body({"vydagent", "-n", std::string(48, 'Q') + "X"});
  EXPECT_EQ(0, body.Ok());
  EXPECT_EQ(-1, body.Stop());
  const std::string out = Output();
  EXPECT_NE(std::string::npos, out.find("VYDMI132E SET MANAGER option " + std::string(48, 'Q') + "X is invalid"))
      << out;
  EXPECT_NE(std::string::npos, out.find("VYDMI228E"));
}

// Settings at their extremes reach the monitored queue manager within their
// ranges and each is reported with the value used: a negative history limit
// or retention would keep every sample and every unseen entry for ever, and
// a number past 32 bits was brought down without a word.
TEST_F(Startup, settings_at_their_extremes_reach_the_resource_within_range_and_are_reported) {
  // The expected numbers stand in the order of the checks below; message is a fragment to be found
  // in the output.
  struct Case {
    const char* file;
    int aggrHist, retainHist, sampleInterval, errLogMax, errLogCycle;
    const char* message;
  };
  const Case cases[] = {
      {"SET MANAGER NAME(QM9) AGGRHIST(-1) RETAINHIST(-1)\nPERFORM STARTMON SAMPINT(4294967296)\n", 0, 0,
       2147483647, 100, 10,
       "option -1 is invalid: for AGGRHIST. Specify a whole number from 0 to 2147483647; 0 is used"},
      // The line is read 79 characters at a time: ERRLOGCYCLE(300) ends the
      // first piece as "ERRLOGCYCLE(30", which must not count as 30.
      {"SET MANAGER NAME(QM9) AGGRHIST(214748360) ERRLOGMAX(99999999999) ERRLOGCYCLE(300)\n"
       "PERFORM STARTMON SAMPINT(30s)\n",
       214748360, 120, 60, 2147483647, 10, "option 30s is invalid. Reason: for SAMPINT"},
      {"SET MANAGER NAME(QM9) AGGRHIST(214748360) ERRLOGMAX(99999999999) ERRLOGCYCLE(300)\n", 214748360, 120,
       60, 2147483647, 10, "option 30 is invalid: for ERRLOGCYCLE. The value must end with ')'; 10 is used"},
      {"SET MANAGER NAME(QM9) RETAINHIST(999999) ERRLOGCYCLE(-5)\nPERFORM STARTMON SAMPINT(1)\n", 15, 999999, 1,
       100, 0, "option -5 is invalid: for ERRLOGCYCLE. Specify a whole number from 0 to 2147483647; 0 is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // One test starts several agents in turn, so the framework state is reset between them as
    // SetUp does between tests.
    vog::ResetForTest();
    AgentBody body({"vydagent", File(c.file)});
    ASSERT_EQ(1, body.Ok());
    ASSERT_TRUE(WaitForTables());
    ASSERT_NE(nullptr, g_GOZZBManagerResource);
    EXPECT_EQ(c.aggrHist, g_GOZZBManagerResource->AggrHist());
    EXPECT_EQ(c.retainHist, g_GOZZBManagerResource->RetainHist());
    EXPECT_EQ(c.sampleInterval, g_GOZZBManagerResource->SampleInterval());
    // The error-log limits are checked in the settings parsed from the file, the other three
    // values on the resource made from them.
    const GOZCISetManager* first = pGOZBaseContainer->FirstManager();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(c.errLogMax, first->settings.iErrLogMax);
    EXPECT_EQ(c.errLogCycle, first->settings.iErrLogCycle);
    EXPECT_EQ(0, body.Stop());
    EXPECT_NE(std::string::npos, Output().find(c.message));
  }
}

// A synchronous request that records how it was answered.
class ProbeRequest : public Request {
 public:
  void ProcessRequest() override {
    // Set before the request is completed, since completion lets the submitting thread go on and
    // read it.
    how = 1;
    RequestServer::RequestCompleted(this);
  }
  void ProcessManagerInactive() override {
    how = 2;
    RequestServer::RequestCompleted(this);
  }
  // 0 means not answered, 1 processed, 2 answered as inactive. It is atomic because the answer may
  // be given on another thread than the one that reads it.
  std::atomic<int> how{0};
};

TEST_F(Startup, without_startmon_requests_are_answered_as_manager_inactive) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(QM9)\n")});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  RequestServer* server = g_GOZZBManagerResource->GetRequestServer();
  ASSERT_NE(nullptr, server);
  ProbeRequest request;
  // The operator returns once the request is answered, so it runs on its own thread and the test
  // can time it. The request is declared before the future, whose destructor waits for the task,
  // and so outlives its use there.
  auto answered = std::async(std::launch::async, [&] { *server << &request; });
  ASSERT_EQ(std::future_status::ready, answered.wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(2, request.how.load());
  body.Stop();
}

TEST_F(Startup, without_startmon_message_requests_are_answered_as_manager_inactive) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(QM9)\n")});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  MessageManServer* server = g_GOZZBManagerResource->GetMessageManServer();
  ASSERT_NE(nullptr, server);
  // Several callers at once: none may be left waiting.
  std::vector<MessageManRequest*> requests;
  std::vector<std::future<void>> answered;
  for (int i = 1; i <= 3; ++i) {
    requests.push_back(new MessageManRequest(i));
    MessageManRequest* request = requests.back();
    // Both pointers are captured by value: the local variable ends with this turn of the loop
    // while the task may still be running.
    answered.push_back(std::async(std::launch::async, [server, request] { *server << request; }));
  }
  for (std::size_t i = 0; i < answered.size(); ++i) {
    ASSERT_EQ(std::future_status::ready, answered[i].wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(2, requests[i]->CompletionCode());
    EXPECT_EQ(2059, requests[i]->Reason());
    // The request stays the caller's after it is answered. It may be deleted here because its
    // future is ready and its codes have been read.
    delete requests[i];
  }
  EXPECT_EQ(0, server->Pending());
  body.Stop();
}

TEST_F(Startup, loader_registers_the_seven_tables_and_the_product) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(QM9)\n")});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  // Eight characters, as in 07.01.00, and the terminating null.
  char version[9] = {};
  EXPECT_EQ(0, GOZ_SetVersionUsingProduct("ZB", version, 9));
  EXPECT_STREQ("07.01.00", version);
  std::string affinity = RemoteManagerProductAffinity();
  EXPECT_EQ(43u, affinity.size());
  body.Stop();
}

TEST_F(Startup, a_stop_signal_ends_the_framework_loop) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(QM9)\n")});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  // What the interrupt handler does: flag, then the exit callbacks.
  TolvaExceptionHandler::Get()->SetShutdown();
  TolvaExceptionHandler::Get()->CallExits();
  // Waits up to about 5 seconds, and before Stop() is called, so that the end of the loop can be
  // put down to the signal and not to Stop().
  for (int i = 0; i < 100 && !body.Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(body.Done());
  EXPECT_EQ(0, body.Stop());
}

}  // namespace
