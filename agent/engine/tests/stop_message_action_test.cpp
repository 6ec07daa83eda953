// Message-manipulation requests meeting a stop of the agent. Once the stop
// began the queue-manager calls are skipped without a word: no request may
// then report work it did not do, spin on calls that never fail, or commit a
// message it got under syncpoint and never put.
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

#include "config/RequesterGate.h"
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
constexpr char kFormat[] = "STOPTEST";

// Set by the test: the calls of the format converter from then on, and the
// one during which the stop begins (0: none).
std::atomic<int> g_conversions{0};
std::atomic<int> g_stopAtConversion{0};

class StopMessageAction : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    handler_->InitSignals();
    g_conversions = 0;
    g_stopAtConversion = 0;
    // Any get that converts this format counts; the chosen one begins the
    // stop while the queue manager hands the message over.
    zbm::RegisterFormatConverter(kFormat, [](std::vector<uint8_t>&, int32_t, int32_t, int32_t, int32_t) {
      const int n = ++g_conversions;
      if (n == g_stopAtConversion) TolvaExceptionHandler::Get()->SetShutdown();
      return true;
    });
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONE"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.TWO"), 0);
    ASSERT_NO_FATAL_FAILURE(PutMessages());
    connection_ = new ZBInterface(kQmgr);
    ASSERT_TRUE(connection_->IsConnected());
    server_ = new MessageManServer(nullptr);
    FindMessage();
  }
  // What APP.ONE holds at the start: one message of the format.
  virtual void PutMessages() { ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", NewMD(), "payload"), 0); }
  virtual std::size_t MessagesPut() const { return 1; }
  // A descriptor of the format, in an encoding a converting get converts.
  static ZBMD NewMD() {
    ZBMD md = zbm::NewMD();
    md.Version = 2;
    std::memcpy(md.Format, kFormat, 8);
    md.Encoding = 273;
    return md;
  }
  void TearDown() override {
    handler_->InitSignals();
    delete server_;
    delete connection_;
    ConfigFacts::SetFirstManagerRemote(false);
    zbm::Reset();
  }

  // The identity of the first message on APP.ONE, as a user's list shows it.
  void FindMessage() {
    MessageManRequest list(MessageManRequest::kList, "APP.ONE", nullptr, nullptr, nullptr, &agent_);
    ASSERT_TRUE(Serve(&list, false));
    ASSERT_EQ(list.CompletionCode(), 0);
    ASSERT_EQ(list.Messages().size(), MessagesPut());
    const ZBMessage* m = list.Messages()[0];
    std::memcpy(msgId_, m->MsgId(), 24);
    std::memcpy(correlId_, m->CorrelId(), 24);
    ZBMessageUniqueifier identity;
    identity.SetMessageTag(*m);
    std::memcpy(tag_, identity.Tag(), 4);
  }

  // A request on the message, moving it to APP.TWO for a retry.
  MessageManRequest* NewRequest(std::int32_t code) {
    auto* request =
        new MessageManRequest(code, "APP.ONE", msgId_, correlId_, tag_, &agent_, nullptr, "APP.TWO");
    request->SetTargetCheck([](const char*, const char*, ActingUser* actAs) {
      *actAs = ActingUser::Agent();
      return true;
    });
    return request;
  }

  // A caller queues the request and waits, as a table request does; the
  // stop begins (when `stopFirst`) while it is queued; the collection
  // thread's turn then runs the queue. False when the turn does not end.
  bool Serve(MessageManRequest* request, bool stopFirst) {
    MessageManServer* server = server_;
    auto caller = std::async(std::launch::async, [server, request] { *server << request; });
    for (int i = 0; i < 2000 && server_->Pending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (server_->Pending() == 0) return false;
    if (stopFirst) handler_->SetShutdown();
    ZBInterface* connection = connection_;
    auto turn = std::async(std::launch::async, [server, connection] { server->Process(connection); });
    if (turn.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // The collection thread would never end: nothing can be cleaned up.
      std::fprintf(stderr, "the collection thread's turn did not end\n");
      std::fflush(stderr);
      _exit(1);
    }
    return caller.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  }

  // The messages of a queue, committed and not taken under a unit of work.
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

// Queued while the stop began and run by the collection thread's last turn:
// each is answered as not done, and the message stays where it was.
TEST_F(StopMessageAction, requests_queued_when_the_stop_begins_are_answered_not_done_and_touch_nothing) {
  for (std::int32_t code : {MessageManRequest::kList, MessageManRequest::kGet, MessageManRequest::kContents,
                            MessageManRequest::kRetry, MessageManRequest::kDelete, MessageManRequest::kPurge}) {
    SCOPED_TRACE(code);
    handler_->InitSignals();
    MessageManRequest* request = NewRequest(code);
    ASSERT_TRUE(Serve(request, true));
    EXPECT_EQ(request->CompletionCode(), 2);
    EXPECT_EQ(request->Reason(), 2059);
    EXPECT_TRUE(request->Messages().empty()) << request->Messages().size() << " messages that were never read";
    delete request;
    EXPECT_EQ(Settled("APP.ONE"), 1);
    EXPECT_EQ(Settled("APP.TWO"), 0);
  }
}

// The stop begins while the queue manager hands over the message a retry
// got under syncpoint: the put to the target is then skipped, and the
// message must go back to its queue, not be committed away.
TEST_F(StopMessageAction, a_retry_whose_get_the_stop_overtakes_backs_the_message_out) {
  // A remote agent converts every get: the converter marks the moment.
  ConfigFacts::SetFirstManagerRemote(true);
  FindMessage();  // as the remote agent lists it
  g_conversions = 0;
  g_stopAtConversion = 2;  // the find browses it, then the action gets it
  MessageManRequest* request = NewRequest(MessageManRequest::kRetry);
  ASSERT_TRUE(Serve(request, false));
  EXPECT_EQ(g_conversions.load(), 2);
  EXPECT_EQ(request->CompletionCode(), 2);
  delete request;
  EXPECT_EQ(Settled("APP.ONE"), 1) << "the message got under syncpoint was lost";
  EXPECT_EQ(Settled("APP.TWO"), 0);
}


// A retry or delete of a message group. The group is taken message by
// message in a loop that ends on a failed call; once the stop began every
// call is skipped without one, so the loop must end by itself, and what it
// took under syncpoint must go back.
class StopGroupAction : public StopMessageAction, public ::testing::WithParamInterface<std::int32_t> {
 protected:
  static constexpr int kGroupSize = 3;
  void PutMessages() override {
    for (int i = 0; i < kGroupSize; ++i) {
      ZBMD md = NewMD();
      std::memset(md.GroupId, 'G', sizeof md.GroupId);
      md.MsgSeqNumber = i + 1;
      md.MsgFlags = i + 1 == kGroupSize ? 0x18 : 0x08;  // in group; the last one last
      ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, "payload"), 0);
    }
    // A remote agent converts every get: the converter marks the moments.
    ConfigFacts::SetFirstManagerRemote(true);
  }
  std::size_t MessagesPut() const override { return kGroupSize; }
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
    MessageManRequest* request = NewRequest(GetParam());
    ASSERT_TRUE(Serve(request, false));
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
