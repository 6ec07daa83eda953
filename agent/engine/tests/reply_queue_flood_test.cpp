// Any application with put authority can fill the agent's reply queue. A
// backlog of messages that belong to no command must not hold the
// collection thread in the reply loop past the time-out of the command it
// waits for.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/QueueMessageProcessor.h"
#include "engine/QueueMessageProcessorClock.h"
#include "engine/QueueMessageProcessorQueue.h"
#include "engine/QueueMessageServer.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/control.h"
#include "zbm/defaults.h"

namespace {

constexpr const char* kQmgr = "QM1";
constexpr const char* kReplyQueue = "VYD.REPLY";

// Every reading of the time is one second later than the one before, so
// time passes while messages are read, as it does under a real backlog.
class TickingClock : public QueueMessageProcessorClock {
 public:
  std::int64_t Now() override { return ++now_; }
  std::int32_t GetWait(std::int32_t askedMs) override { return askedMs < 50 ? askedMs : 50; }
  void WaitedEmpty(std::int32_t askedMs) override { now_ += (askedMs + 999) / 1000; }
  double StopwatchSeconds() override { return static_cast<double>(now_); }

 private:
  std::int64_t now_ = 1000;  // seconds
};

// A command whose reply never comes: it claims nothing and counts its
// time-outs.
class UnansweredCommand : public QueueMessageProcessor {
 public:
  explicit UnansweredCommand(int* timeouts) : QueueMessageProcessor(10), timeouts_(timeouts) {}
  int OKToProcess(ZBMessage*) override { return 0; }
  int Process(ZBMessage*) override { return 0; }
  void TimeoutProcessing() override { ++*timeouts_; }

 private:
  int* timeouts_;
};

std::size_t Depth() {
  auto contents = zbm::QueueContents(kQmgr, kReplyQueue);
  return contents ? contents->size() : 0;
}

TEST(ReplyQueueFlood, a_backlog_of_strangers_messages_does_not_hold_a_command_past_its_time_out) {
  constexpr int kStrangers = 2000;
  zbm::Reset();
  TolvaExceptionHandler::Get()->Remove();
  ASSERT_EQ(zbm::CreateQueueManager(kQmgr), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue, kStrangers + 10), 0);
  for (int i = 0; i < kStrangers; ++i) ASSERT_EQ(zbm::PutRaw(kQmgr, kReplyQueue, zbm::NewMD(), "stranger"), 0);
  TickingClock clock;
  QueueMessageProcessorClock::Install(&clock);
  int timeouts = 0;
  {
    ZBInterface connection(kQmgr);
    ASSERT_TRUE(connection.IsConnected());
    QueueMessageServer server(kReplyQueue, &connection, nullptr);
    ASSERT_FALSE(server.OpenFailed());
    QueueMessageProcessorQueue processors;
    processors << new UnansweredCommand(&timeouts);
    server.ProcessMessages(1, processors);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(processors.entries(), 0u);
    // The loop ended when the command's time was up, not when the backlog
    // was gone; the rest is read by later loops.
    EXPECT_GT(Depth(), static_cast<std::size_t>(kStrangers / 2));
  }
  QueueMessageProcessorClock::Install(nullptr);
  TolvaExceptionHandler::Get()->Remove();
  zbm::Reset();
}

}  // namespace
