// Start-up of the agent body in-process: choosing the queue manager, the
// reply queue, runs without collection, and the framework registration.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = entry_test::MakePrivateDir();
    vog::ResetForTest();
    win::registry_reset();
    zbm::Reset();
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    output_ += testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fprintf(stderr, "agent output:\n%s\n", output_.c_str());
    vog::ResetForTest();
    win::registry_reset();
    zbm::Reset();
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string File(const std::string& text) {
    std::string path = dir_ + "/zb.cfg";
    entry_test::WriteFile(path, text);
    return path;
  }
  // Stdout so far (the capture restarts).
  std::string Output() {
    output_ += testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return output_;
  }
  std::string dir_;
  std::string output_;
};

// Waits until the framework loop has run the loader.
bool WaitForTables() {
  for (int i = 0; i < 200; ++i) {
    if (GOZ_GetNodeInfo("") && RemoteManagerProductAffinity() && *RemoteManagerProductAffinity()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(Startup, no_manager_anywhere_fails_with_message_128_and_result_minus_1) {
  AgentBody body({"vydagent"});
  EXPECT_EQ(0, body.Ok());
  EXPECT_EQ(-1, body.Stop());
  EXPECT_NE(std::string::npos, Output().find("VYDMI228E No queue manager name in parameters"));
}

TEST_F(Startup, first_set_manager_names_the_queue_manager_and_hlq_prefixes_the_reply_queue) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(QM9) HLQ(ABC.)\n")});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  ASSERT_NE(nullptr, g_GOZZBManagerResource);
  EXPECT_STREQ("QM9", g_GOZZBManagerResource->ManagerName());
  EXPECT_STREQ("ABC.VYD.GOZ.AGENT.QUEUE", g_GOZZBManagerResource->ReplyQueueName());
  EXPECT_EQ(0, body.Stop());
  EXPECT_EQ(nullptr, g_GOZZBManagerResource);
  EXPECT_NE(std::string::npos,
            Output().find("VYDMI167I No PERFORM STARTMON command in command file. Monitoring not initiated"));
}

TEST_F(Startup, manager_star_without_a_default_fails) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(*)\nPERFORM STARTMON SAMPINT(30)\n")});
  EXPECT_EQ(0, body.Ok());
  EXPECT_EQ(-1, body.Stop());
  EXPECT_NE(std::string::npos, Output().find("VYDMI228E"));
}

TEST_F(Startup, file_without_set_manager_monitors_the_default_queue_manager) {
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

TEST_F(Startup, dash_n_without_a_name_and_without_a_default_fails) {
  AgentBody body({"vydagent", "-n"});
  EXPECT_EQ(0, body.Ok());
  EXPECT_EQ(-1, body.Stop());
}

// A synchronous request that records how it was answered.
class ProbeRequest : public Request {
 public:
  void ProcessRequest() override {
    how = 1;
    RequestServer::RequestCompleted(this);
  }
  void ProcessManagerInactive() override {
    how = 2;
    RequestServer::RequestCompleted(this);
  }
  std::atomic<int> how{0};
};

TEST_F(Startup, without_startmon_requests_are_answered_as_manager_inactive) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(QM9)\n")});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
  RequestServer* server = g_GOZZBManagerResource->GetRequestServer();
  ASSERT_NE(nullptr, server);
  ProbeRequest request;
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
    answered.push_back(std::async(std::launch::async, [server, request] { *server << request; }));
  }
  for (std::size_t i = 0; i < answered.size(); ++i) {
    ASSERT_EQ(std::future_status::ready, answered[i].wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(2, requests[i]->CompletionCode());
    EXPECT_EQ(2059, requests[i]->Reason());
    delete requests[i];
  }
  EXPECT_EQ(0, server->Pending());
  body.Stop();
}

TEST_F(Startup, loader_registers_the_seven_tables_and_the_product) {
  AgentBody body({"vydagent", File("SET MANAGER NAME(QM9)\n")});
  ASSERT_EQ(1, body.Ok());
  ASSERT_TRUE(WaitForTables());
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
  for (int i = 0; i < 100 && !body.Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(body.Done());
  EXPECT_EQ(0, body.Stop());
}

}  // namespace
