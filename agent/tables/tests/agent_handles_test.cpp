// What the agent leaves open on its connection to the queue manager. A queue
// manager lets one connection hold only so many handles (2017 beyond them),
// so a handle left behind by a request, a failure or a reconnect stops the
// agent's work for good once enough of them pile up. Every request and
// failure below, repeated past that limit, must leave the connection with
// the handles the collection thread holds between passes, no more.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "engine/MessageManRequest.h"
#include "requests/VYD_MsgManipulate.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmmsg_sum_agent.h"
#include "vog/harness.h"
#include "zbaccess/ZBMessage.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(del1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DELETE) MGRNAME(QM1)\n"
    "SET QUEUE NAME(APP.*) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";
// Rounds of each case: more than the handles the queue manager allows.
constexpr int kRounds = 12;

// The agent's connections to the queue manager: every handle each holds, by
// the name it was opened with, sorted.
std::vector<std::vector<std::string>> AgentHandles() {
  std::vector<std::vector<std::string>> out;
  for (auto& u : zbm::OpenConnections(kQmgr)) {
    if (u.internal) continue;
    std::sort(u.openNames.begin(), u.openNames.end());
    out.push_back(u.openNames);
  }
  return out;
}

std::string Join(const std::vector<std::vector<std::string>>& conns) {
  std::string s;
  for (const auto& c : conns) {
    s += "[";
    for (const auto& n : c) s += n + " ";
    s += "] ";
  }
  return s;
}

class LeftOpen : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmmsg_sum_init(), 0u);
    // Some event queues to read; the others stay undefined and are tried again.
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "SYSTEM.ADMIN.QMGR.EVENT"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "SYSTEM.ADMIN.PERFM.EVENT"), 0);
  }
  // Starts the agent and takes the handles it holds between passes.
  void Begin(const std::string& config = kConfig) {
    Make();
    g_GOZZBManagerResource = manager_;
    Configure(config);
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); })) << LogText();
    // Between passes the agent holds the same handles; take them as the
    // measure once they stay the same for a while.
    ASSERT_TRUE(WaitFor([&] {
      baseline_ = AgentHandles();
      SleepScaled(10);
      return baseline_.size() == 1 && AgentHandles() == baseline_;
    })) << Join(AgentHandles());
    // A few handles to spare for a request in flight: a leak of one per
    // request runs into the limit within the rounds.
    const int limit = static_cast<int>(baseline_[0].size()) + 3;
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", ZBIA_MAX_HANDLES, limit), 0);
  }
  void TearDown() override {
    zbm::ClearInjections();
    vog::ResetForTest();
    g_GOZZBManagerResource = nullptr;
    CycleFixture::TearDown();
  }

  static void Put(const std::string& queue, int n) {
    for (int i = 0; i < n; ++i) {
      ZBMD md = zbm::NewMD();
      std::memcpy(md.Format, ZBFMT_STRING, 8);
      ASSERT_EQ(zbm::PutRaw(kQmgr, queue, md, "message " + std::to_string(i)), 0);
    }
  }
  static std::vector<std::string> Summary(const std::string& queue, const std::string& user = "del1") {
    vog::TestRequest::Options options;
    options.conditions = {vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user)),
                          vog::Cond("QNAME", IntfOper_EQ, queue)};
    vog::TestRequest request("QMMSG_SUM", options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  // One message action through the exported call; its answer.
  static int Act(int operation, const std::string& queue, const char* user = "del1",
                 const char* target = nullptr) {
    char name[49] = {};
    std::strncpy(name, queue.c_str(), 48);
    MessageManRequest* request = nullptr;
    int rc = VYD_MsgManipulate(&request, kMsgList, nullptr, name, nullptr, nullptr, nullptr, user, nullptr, nullptr);
    if (operation != kMsgList && rc == 0 && request != nullptr && !request->Messages().empty()) {
      unsigned char id[24], correl[24];
      std::memcpy(id, request->Messages().front()->MsgId(), 24);
      std::memcpy(correl, request->Messages().front()->CorrelId(), 24);
      VYD_FreeData9(request);
      request = nullptr;
      rc = VYD_MsgManipulate(&request, operation, nullptr, name, id, correl, nullptr, user, target ? "QM1" : nullptr,
                             target);
    }
    VYD_FreeData9(request);
    return rc;
  }
  // A browse begun and left after one step, as a request stopped half-way.
  static void AbandonedBrowse(const std::string& queue) {
    char name[49] = {};
    std::strncpy(name, queue.c_str(), 48);
    MessageManRequest* request = nullptr;
    if (VYD_MsgManipulate(&request, kMsgStartBrowse, nullptr, name, nullptr, nullptr, nullptr, "del1", nullptr,
                          nullptr) == 0)
      VYD_MsgManipulate(&request, kMsgNextBrowse, nullptr, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    VYD_FreeData9(request);
  }

  // The agent is back to the handles it held before, and answers still.
  void ExpectNothingLeftOpen(const char* label) {
    EXPECT_TRUE(WaitFor([&] { return AgentHandles() == baseline_; }, 10))
        << label << ": before " << Join(baseline_) << " after " << Join(AgentHandles());
    EXPECT_EQ(Summary("APP.ONE").size(), 3u) << label << ": the messages of APP.ONE, not a status row";
  }

  std::vector<std::vector<std::string>> baseline_;
};

TEST_F(LeftOpen, requests_and_their_failures_leave_no_handle_open) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  Put("APP.ONE", 3);
  struct Case {
    const char* label;
    std::function<void()> round;
  } cases[] = {
      {"summary of a queue", [] { Summary("APP.ONE"); }},
      {"summary of an unknown queue", [] { Summary("NO.SUCH.QUEUE"); }},
      {"summary for a user without access", [] { Summary("APP.ONE", "nobody"); }},
      {"browse abandoned half-way", [] { AbandonedBrowse("APP.ONE"); }},
      {"browse whose get fails", [] {
         zbm::InjectResult(zbm::Call::Get, 2, 2195, kQmgr);
         AbandonedBrowse("APP.ONE");
         zbm::ClearInjections();
       }},
      {"message list", [] { Act(kMsgList, "APP.ONE"); }},
      {"message contents", [] { Act(kMsgContents, "APP.ONE"); }},
      {"retry to a missing queue", [] { Act(kMsgRetry, "APP.ONE", "del1", "NO.SUCH.QUEUE"); }},
      {"delete whose close is refused twice", [] {
         Put("APP.TWO", 1);
         zbm::InjectResult(zbm::Call::Close, 2, 2195, kQmgr);
         zbm::InjectResult(zbm::Call::Close, 2, 2195, kQmgr);
         Act(kMsgDelete, "APP.TWO");
         zbm::ClearInjections();
       }},
      {"purge", [] {
         Put("APP.TWO", 2);
         Act(kMsgPurge, "APP.TWO");
       }},
  };
  for (auto& c : cases) {
    for (int i = 0; i < kRounds; ++i) c.round();
    ExpectNothingLeftOpen(c.label);
  }
}

// Each time the queue manager stops and runs again the agent connects anew:
// the old connection is ended, the new one holds what the old one did, and
// a dynamic reply queue of the old one does not stay behind.
TEST_F(LeftOpen, reconnects_leave_one_connection_and_one_reply_queue) {
  struct Case {
    const char* label;
    int modelType;  // 0: the reply queue is defined
  } cases[] = {{"defined reply queue", 0}, {"temporary dynamic reply queue", 1}, {"permanent dynamic reply queue", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Passes every 30 seconds, so that the agent soon notices the stop.
    std::string config = kConfig;
    config.replace(config.find("SAMPINT(3600)"), 13, "SAMPINT(30)");
    if (c.modelType != 0) {
      ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kReplyQueue), 0);
      ASSERT_EQ(zbm::DefineModelQueue(kQmgr, "VYD.REPLY.MODEL", c.modelType), 0);
      config = "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS) RQMODEL(VYD.REPLY.MODEL)\n" +
               config.substr(config.find('\n') + 1);
    }
    Put("APP.ONE", 3);
    ASSERT_NO_FATAL_FAILURE(Begin(config));
    auto replyQueues = [] {
      int n = 0;
      for (const auto& q : zbm::ObjectNames(kQmgr, zbm::ObjectKind::Queue))
        n += q.rfind(std::string(kReplyQueue) + ".", 0) == 0;
      return n;
    };
    for (int i = 0; i < 3; ++i) {
      // A browse left open when the queue manager goes.
      AbandonedBrowse("APP.ONE");
      ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
      ASSERT_TRUE(WaitStatus(4, 30));
      const int verified = Count("VYDMI197I");
      ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running), 0);
      ASSERT_TRUE(WaitFor([&] { return Count("VYDMI197I") > verified && manager_->Status() == 1; }, 60));
    }
    EXPECT_TRUE(WaitFor([&] { return zbm::OpenConnections(kQmgr).size() == 2; }, 10))
        << "the agent's and the command server's connections only; open: " << zbm::OpenConnections(kQmgr).size();
    EXPECT_TRUE(WaitFor([&] {
      auto now = AgentHandles();
      // The dynamic reply queue has a new name at each connection.
      for (auto* side : {&now, &baseline_})
        for (auto& conn : *side)
          for (auto& n : conn)
            if (n.rfind(std::string(kReplyQueue) + ".", 0) == 0) n = "<reply>";
      for (auto* side : {&now, &baseline_})
        for (auto& conn : *side) std::sort(conn.begin(), conn.end());
      return now == baseline_;
    }, 10)) << Join(AgentHandles());
    EXPECT_EQ(replyQueues(), c.modelType == 0 ? 0 : 1) << "dynamic reply queues left behind";
    Stop();
    delete manager_;
    manager_ = nullptr;
    handler_->Remove();
    handler_->InitSignals();
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
  }
}

}  // namespace
}  // namespace cycletest
