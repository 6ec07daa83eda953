// The queue-depth event change: confirmed, it closes the matching queue-full
// current events; refused, it logs message 9 and closes nothing. Also the
// logging of error replies to ordinary commands.
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>

#include "command_fixture.h"
#include "foundation/tests/file_text.h"
#include "history/AlterQMaxDepthEvent.h"
#include "engine/GOZEventData.h"
#include "foundation/Log.h"
#include "history/CurrentEventProcessor.h"

using namespace eng2test;

namespace {

// Puts a Log on temporary files in place of the global one, so that a test can read what was
// logged as an error. APP.FULL starts with attribute 42 at 0, which makes the change to 1 visible.
class AlterEvent : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.FULL"), 0);
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.FULL", 42, 0), 0);
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    log_ = new Log(out_, err_);
    savedLog_ = g_log;
    g_log = log_;
  }
  void TearDown() override {
    // The old log is put back before the temporary one is deleted, so g_log never points to a
    // deleted object. The files are closed after the log that writes to them is gone.
    g_log = savedLog_;
    delete log_;
    std::fclose(out_);
    std::fclose(err_);
    CommandFixture::TearDown();
  }

  std::string Errors() { return vydtest::WholeText(err_); }

  // A queue-full performance event for `queue`, as the queue manager sends it.
  static PCFMessage* QueueFullEvent(const char* queue) {
    auto* event = new PCFMessage(PCFMessage::kCommandSize);
    event->SetType(7);
    event->SetCommand(45);
    event->SetCompCode(1);
    event->SetReasonCode(2053);
    event->NewParameter2(2015, kQmgr);
    event->NewParameter2(2016, queue);
    return event;
  }

  // Reads replies until the background command has finished (bounded).
  void DrainBackground() {
    // An empty list of submitted commands means the work is done. The sleeps add up to 2 seconds
    // at most; after that the caller's own check of the list fails.
    for (int i = 0; i < 400 && Server().Submitted().entries() > 0; ++i) {
      Server().ProcessSysCommandMessages(0);
      if (Server().Submitted().entries() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
};

TEST_F(AlterEvent, confirmed_change_closes_the_queue_full_event) {
  std::unique_ptr<PCFMessage> event(QueueFullEvent("APP.FULL"));
  CurrentEventProcessor processor(nullptr, nullptr, nullptr, nullptr, &Server());
  GOZEventData data;
  data.PCFInit(event.get());
  ASSERT_TRUE(processor.AddCurrentEvent(2053, CurrentEventProcessor::kQueueNotFull, event.get(), data));
  // A second event with the same reason but another queue: it must stay open, which shows that the
  // closing goes by queue name and not by reason alone.
  std::unique_ptr<PCFMessage> other(QueueFullEvent("APP.OTHER"));
  GOZEventData otherData;
  otherData.PCFInit(other.get());
  ASSERT_TRUE(processor.AddCurrentEvent(2053, CurrentEventProcessor::kQueueNotFull, other.get(), otherData));

  // The server takes over the command, so the test keeps no pointer to it. The event and the
  // processor remain the test's and must live until the background work is drained.
  ASSERT_EQ(Server().Submit(new AlterQMaxDepthEvent("APP.FULL", event.get(), &processor, 30000), 1), 1);
  DrainBackground();
  EXPECT_EQ(Server().Submitted().entries(), 0u);
  EXPECT_TRUE(handler_->NoException());
  EXPECT_EQ(processor.Count(), 1);  // only the other queue's event is left
  auto attrs = zbm::ObjectAttributes(kQmgr, zbm::ObjectKind::Queue, "APP.FULL");
  EXPECT_EQ(std::get<std::int32_t>(attrs->at(42)), 1);
  EXPECT_EQ(Errors().find("VYDMI109E"), std::string::npos);
}

TEST_F(AlterEvent, refused_change_logs_message_9_and_closes_nothing) {
  std::unique_ptr<PCFMessage> event(QueueFullEvent("NO.SUCH.QUEUE"));
  CurrentEventProcessor processor(nullptr, nullptr, nullptr, nullptr, &Server());
  GOZEventData data;
  data.PCFInit(event.get());
  ASSERT_TRUE(processor.AddCurrentEvent(2053, CurrentEventProcessor::kQueueNotFull, event.get(), data));
  ASSERT_EQ(Server().Submit(new AlterQMaxDepthEvent("NO.SUCH.QUEUE", event.get(), &processor, 30000), 1), 1);
  DrainBackground();
  EXPECT_EQ(Server().Submitted().entries(), 0u);
  EXPECT_EQ(processor.Count(), 1);
  // 0X825 is 2085 in decimal. The next test shows an ordinary command's reply with that reason
  // going unlogged, whereas a refused event change does report it.
  EXPECT_NE(Errors().find("VYDMI109E ZB inquire command error. CC=0X2 Reason=0X825"), std::string::npos);
}

TEST_F(AlterEvent, error_replies_log_message_9_unless_expected) {
  struct Case {
    int reason;
    bool logged;
  };
  // Of these five reasons only 2035 is expected in the log.
  for (Case c : {Case{3008, false}, Case{2085, false}, Case{4032, false}, Case{3065, false}, Case{2035, true}}) {
    Record r;
    // Keeps the command server from answering by itself, so that the reply put below is the one
    // the command gets.
    ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
    auto* command = new RecordingCommand(r, 13, 2016, "APP.FULL");
    ASSERT_EQ(Server().Submit(command, 1), 1);
    PutReply(*command, 13, 1, 1, 2, c.reason);
    // The error file keeps the text of earlier cases, so its growth, and not its content, tells
    // whether this reply was logged.
    std::size_t before = Errors().size();
    Server().ProcessSysCommandMessages(1);
    // The server deletes the command once its reply is handled, so the pointer must not be used
    // from here on.
    EXPECT_EQ(r.deleted, 1) << c.reason;
    EXPECT_EQ(Errors().size() > before, c.logged) << c.reason;
  }
}

}  // namespace
