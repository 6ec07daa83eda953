// A retry or delete of a message group meeting a stop of the agent. The
// group is taken message by message in a loop that ends on a failed call;
// once the stop began every call is skipped without one, so the loop must
// end by itself, and what it took under syncpoint must go back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/MessageManRequest.h"
#include "engine/MessageManServer.h"
#include "foundation/ConfigFacts.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbm/control.h"
#include "zbm/defaults.h"

namespace {

constexpr const char* kQmgr = "QM1";
constexpr char kFormat[] = "STOPGRP ";
constexpr int kGroupSize = 3;

// Conversions counted by the stand-in's converter, and the one during which
// the stop begins (0: none).
std::atomic<int> g_conversions{0};
std::atomic<int> g_stopAtConversion{0};

class StopGroupAction : public ::testing::TestWithParam<std::int32_t> {
 protected:
  void SetUp() override {
    zbm::Reset();
    handler_->InitSignals();
    g_conversions = 0;
    g_stopAtConversion = 0;
    zbm::RegisterFormatConverter(kFormat, [](std::vector<uint8_t>&, int32_t, int32_t, int32_t, int32_t) {
      const int n = ++g_conversions;
      if (n == g_stopAtConversion) TolvaExceptionHandler::Get()->SetShutdown();
      return true;
    });
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONE"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.TWO"), 0);
    for (int i = 0; i < kGroupSize; ++i) {
      ZBMD md = zbm::NewMD();
      md.Version = 2;
      std::memcpy(md.Format, kFormat, 8);
      md.Encoding = 273;  // so that a converting get converts it
      std::memset(md.GroupId, 'G', sizeof md.GroupId);
      md.MsgSeqNumber = i + 1;
      md.MsgFlags = i + 1 == kGroupSize ? 0x18 : 0x08;  // in group; the last one last
      ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, "payload"), 0);
    }
    // A remote agent converts every get: the converter marks the moments.
    ConfigFacts::SetFirstManagerRemote(true);
    connection_ = new ZBInterface(kQmgr);
    ASSERT_TRUE(connection_->IsConnected());
    server_ = new MessageManServer(nullptr);
    MessageManRequest list(MessageManRequest::kList, "APP.ONE", nullptr, nullptr, nullptr, &agent_);
    ASSERT_TRUE(Serve(&list));
    ASSERT_EQ(list.CompletionCode(), 0);
    ASSERT_EQ(list.Messages().size(), static_cast<std::size_t>(kGroupSize));
    const ZBMessage* m = list.Messages()[0];
    std::memcpy(msgId_, m->MsgId(), 24);
    std::memcpy(correlId_, m->CorrelId(), 24);
    ZBMessageUniqueifier identity;
    identity.SetMessageTag(*m);
    std::memcpy(tag_, identity.Tag(), 4);
  }
  void TearDown() override {
    handler_->InitSignals();
    delete server_;
    delete connection_;
    ConfigFacts::SetFirstManagerRemote(false);
    zbm::Reset();
  }

  // Queued by a caller as a table request does, then run by the collection
  // thread's turn. False when the caller is not answered.
  bool Serve(MessageManRequest* request) {
    MessageManServer* server = server_;
    auto caller = std::async(std::launch::async, [server, request] { *server << request; });
    for (int i = 0; i < 2000 && server_->Pending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (server_->Pending() == 0) return false;
    ZBInterface* connection = connection_;
    auto turn = std::async(std::launch::async, [server, connection] { server->Process(connection); });
    if (turn.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // The collection thread spins for good: nothing can be cleaned up.
      std::fprintf(stderr, "the collection thread's turn did not end\n");
      std::fflush(stderr);
      _exit(1);
    }
    return caller.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  }

  // The messages of a queue, all committed and none taken; -1 otherwise.
  static int Settled(const std::string& queue) {
    const auto contents = zbm::QueueContents(kQmgr, queue);
    int n = 0;
    for (const auto& m : *contents)
      if (!m.uncommittedGet && !m.uncommittedPut) ++n;
    return static_cast<int>(contents->size()) == n ? n : -1;
  }

  TolvaExceptionHandler* handler_ = TolvaExceptionHandler::Get();
  ActingUser agent_ = ActingUser::Agent();
  ZBInterface* connection_ = nullptr;
  MessageManServer* server_ = nullptr;
  unsigned char msgId_[24] = {};
  unsigned char correlId_[24] = {};
  unsigned char tag_[4] = {};
};

// The find browses the first message (1), the group walk browses it again
// (2) and takes it (3), then browses the second (4): the stop begins at each
// of these in turn. The turn ends, the request is answered as not done and
// the whole group is where it was.
TEST_P(StopGroupAction, a_group_action_the_stop_overtakes_ends_and_backs_the_group_out) {
  for (int stopAt : {2, 3, 4}) {
    SCOPED_TRACE(stopAt);
    handler_->InitSignals();
    g_conversions = 0;
    g_stopAtConversion = stopAt;
    auto* request = new MessageManRequest(GetParam(), "APP.ONE", msgId_, correlId_, tag_, &agent_, nullptr,
                                          GetParam() == MessageManRequest::kRetry ? "APP.TWO" : nullptr);
    request->SetTargetCheck([](const char*, const char*, ActingUser* actAs) {
      *actAs = ActingUser::Agent();
      return true;
    });
    ASSERT_TRUE(Serve(request));
    EXPECT_GE(g_conversions.load(), stopAt);
    EXPECT_EQ(request->CompletionCode(), 2);
    delete request;
    EXPECT_EQ(Settled("APP.ONE"), kGroupSize) << "messages of the group got under syncpoint were lost";
    EXPECT_EQ(Settled("APP.TWO"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(RetryAndDelete, StopGroupAction,
                         ::testing::Values(MessageManRequest::kRetry, MessageManRequest::kDelete));

}  // namespace
