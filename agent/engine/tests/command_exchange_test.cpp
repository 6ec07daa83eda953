// PCF command exchange with the stand-in command server: submitting,
// matching replies by correlation id, completion, time-outs and failures.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "command_fixture.h"
#include "history/AlterQMaxDepthEvent.h"
#include "engine/DisplayZBManagerCommand.h"
#include "engine/TestCommandServer.h"
#include "foundation/TolvaException.h"
#include "foundation/ZBShutdown.h"

using namespace eng2test;

namespace {

// Each test hands a RecordingCommand to Submit, runs ProcessSysCommandMessages to read the reply
// queue, then checks what the command left in its Record. A Submit that returns 1 takes the
// command over, and the server deletes it when it is finished; after a 0 the test still owns it.
// Results are therefore read from the Record, which outlives the command, and not from the command
// itself. Tests that need particular replies call SilenceNextCommand before Submit and PutReply
// after it, because a reply must carry the correlation id of its command.
constexpr std::int32_t kInquireQueue = 13;
constexpr std::int32_t kInquireChannel = 25;
constexpr std::int32_t kQName = 2016;
constexpr std::int32_t kChannelName = 3501;

class CommandExchange : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    for (const char* q : {"APP.A", "APP.B", "APP.C", "OTHER"}) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "CH.ONE", {{1511, 1}}), 0);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "CH.TWO", {{1511, 3}}), 0);
  }
};

// One Submit yields three samples, one for each APP queue, and the command must stay listed until
// the last of them. The single deletion and the empty list show that the server then let go of it.
TEST_F(CommandExchange, multi_reply_command_completes_on_control_last) {
  Record r;
  ASSERT_EQ(Server().Submit(new RecordingCommand(r, kInquireQueue, kQName, "APP.*"), 1), 1);
  Server().ProcessSysCommandMessages(1);
  EXPECT_TRUE(handler_->NoException());
  EXPECT_EQ(r.names, (std::vector<std::string>{"APP.A", "APP.B", "APP.C"}));
  EXPECT_EQ(r.deleted, 1);
  EXPECT_EQ(Server().Submitted().entries(), 0u);
}

// All three commands are submitted before any reply is read, so their answers share one reply
// queue. Two of them use the same command code, so that code alone could not tell APP.* replies
// from the one for OTHER.
TEST_F(CommandExchange, interleaved_commands_each_get_only_their_own_replies) {
  Record queues;
  Record channels;
  Record single;
  ASSERT_EQ(Server().Submit(new RecordingCommand(queues, kInquireQueue, kQName, "APP.*"), 1), 1);
  ASSERT_EQ(Server().Submit(new RecordingCommand(channels, kInquireChannel, kChannelName, "CH.*"), 1), 1);
  ASSERT_EQ(Server().Submit(new RecordingCommand(single, kInquireQueue, kQName, "OTHER"), 1), 1);
  EXPECT_EQ(Server().Submitted().entries(), 3u);
  Server().ProcessSysCommandMessages(1);
  EXPECT_TRUE(handler_->NoException());
  EXPECT_EQ(queues.names.size(), 3u);
  EXPECT_EQ(channels.names, (std::vector<std::string>{"CH.ONE", "CH.TWO"}));
  EXPECT_EQ(single.names, (std::vector<std::string>{"OTHER"}));
  // One deletion each: a command freed twice or left behind would change the sum.
  EXPECT_EQ(queues.deleted + channels.deleted + single.deleted, 3);
}

// The expiry counts tenths of a second in 32 bits: a long time-out gets the
// largest expiry, never a wrapped one.
TEST_F(CommandExchange, command_expiry_is_clamped_for_long_timeouts) {
  // With the command server stopped, nobody takes the two messages off the command queue, so their
  // descriptors can be inspected there.
  ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0);
  Record& shortRecord = KeptRecord();  // the commands stay queued until tear-down
  Record& longRecord = KeptRecord();
  ASSERT_EQ(Server().Submit(new RecordingCommand(shortRecord, kInquireQueue, kQName, "APP.*", 90), 1), 1);
  ASSERT_EQ(Server().Submit(new RecordingCommand(longRecord, kInquireQueue, kQName, "APP.*", 400000000), 1), 1);
  auto queued = zbm::QueueContents(kQmgr, kCommandQueue);
  ASSERT_TRUE(queued.has_value());
  ASSERT_EQ(queued->size(), 2u);
  // 90 seconds become 900 tenths. 400000000 seconds would be 4000000000 tenths, beyond the
  // 2147483647 that the field holds; wrapped, that would be a negative expiry, so the largest
  // value is expected instead.
  EXPECT_EQ((*queued)[0].md.Expiry, 900);
  EXPECT_EQ((*queued)[1].md.Expiry, INT32_MAX);
}

TEST_F(CommandExchange, reply_in_wrong_format_is_ignored_and_discarded) {
  Record r;
  // Silencing affects the next command, so it must precede Submit; otherwise the server's own
  // answer for APP.A would mix with the hand-made ones.
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  auto* command = new RecordingCommand(r, kInquireQueue, kQName, "APP.A");
  ASSERT_EQ(Server().Submit(command, 1), 1);
  // Both replies have the same correlation id, control 1 and sequence 1; the format and the name
  // are all that differ. Had the first one counted, the command would have completed with
  // WRONG.FORMAT as its name.
  PutReply(*command, kInquireQueue, 1, 1, 0, 0, "WRONG.FORMAT", "ZBSTR   ");
  PutReply(*command, kInquireQueue, 1, 1, 0, 0, "RIGHT");
  Server().ProcessSysCommandMessages(1);
  EXPECT_EQ(r.names, (std::vector<std::string>{"RIGHT"}));
  EXPECT_EQ(ReplyQueueDepth(), 0u);
}

TEST_F(CommandExchange, late_reply_after_timeout_is_dropped) {
  Record late;
  Record next;
  ASSERT_EQ(zbm::DelayNextCommand(kQmgr, 800), 0);  // longer than a test get waits
  ASSERT_EQ(Server().Submit(new RecordingCommand(late, kInquireQueue, kQName, "APP.A", 5), 1), 1);
  Server().ProcessSysCommandMessages(1);
  EXPECT_EQ(late.timeouts, 1);
  EXPECT_EQ(late.deleted, 1);
  ASSERT_EQ(handler_->ExceptionType(), kZBShutdownType);
  EXPECT_EQ(handler_->Facts().operation, ZBOP_TIMEOUT);
  // The time-out exception is taken out here so that the NoException check below speaks for the
  // second command alone.
  handler_->Remove();

  // Let the late reply arrive before the next command is read.
  for (int i = 0; i < 600 && ReplyQueueDepth() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(ReplyQueueDepth(), 1u);
  // The late reply is already queued ahead of the answer to this command. The loop has to read
  // past it, find no owner for it and discard it, which is why the depth ends at zero.
  ASSERT_EQ(Server().Submit(new RecordingCommand(next, kInquireQueue, kQName, "APP.B"), 1), 1);
  Server().ProcessSysCommandMessages(1);
  EXPECT_TRUE(handler_->NoException());
  EXPECT_TRUE(late.names.empty());
  EXPECT_EQ(next.names, (std::vector<std::string>{"APP.B"}));
  EXPECT_EQ(ReplyQueueDepth(), 0u);
}

// No queue of this name is defined in the set-up. A deletion with no time-out counted shows that
// the error reply itself ended the command.
TEST_F(CommandExchange, error_reply_without_parameters_finishes_command) {
  Record r;
  ASSERT_EQ(Server().Submit(new RecordingCommand(r, kInquireQueue, kQName, "NO.SUCH.QUEUE"), 1), 1);
  Server().ProcessSysCommandMessages(1);
  EXPECT_TRUE(handler_->NoException());
  EXPECT_TRUE(r.names.empty());
  EXPECT_EQ(r.deleted, 1);
  EXPECT_EQ(r.timeouts, 0);
}

TEST_F(CommandExchange, reply_with_reason_2101_still_reaches_the_command) {
  Record r;
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  auto* command = new RecordingCommand(r, kInquireQueue, kQName, "APP.A");
  ASSERT_EQ(Server().Submit(command, 1), 1);
  // Neither reply has control 1, so no last-reply mark is involved. The one with reason 2101 is
  // passed to ProcessSample despite its completion code 1, while the one with 3008 leaves neither
  // a name nor a reason in the record.
  PutReply(*command, kInquireQueue, 0, 1, 1, 2101, "PART.ONE");
  PutReply(*command, kInquireQueue, 0, 2, 2, 3008, "DROPPED");
  Server().ProcessSysCommandMessages(1);
  EXPECT_EQ(r.names, (std::vector<std::string>{"PART.ONE"}));
  EXPECT_EQ(r.reasons, (std::vector<int>{2101}));
  EXPECT_EQ(r.deleted, 1);
}

// A command server restarted in the middle of an answer may send a reply
// again (taken once), or end with a last reply that carries no sequence
// number: either way the command completes at its last reply, not at its
// time-out.
TEST_F(CommandExchange, repeated_or_unnumbered_replies_do_not_keep_the_command_waiting_for_its_time_out) {
  // Arguments for one PutReply call, whose completion code and reason stay 0. Control 1 marks the
  // last reply, and sequence 0 means that it carries no number.
  struct Reply {
    std::int32_t control;
    std::int32_t sequence;
    const char* name;
  };
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    // Names expected after repeats are dropped: the first case sends three replies but expects two
    // names, since sequence 1 arrives twice.
    std::vector<std::string> names;
  } cases[] = {
      {"repeated", {{0, 1, "APP.A"}, {0, 1, "APP.A"}, {1, 2, "APP.B"}}, {"APP.A", "APP.B"}},
      {"unnumbered last", {{0, 1, "APP.A"}, {1, 0, "APP.B"}}, {"APP.A", "APP.B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record r;
    // Repeated in each round, as it silences just one command.
    ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
    auto* command = new RecordingCommand(r, kInquireQueue, kQName, "APP.*");
    ASSERT_EQ(Server().Submit(command, 1), 1);
    for (const Reply& reply : c.replies) PutReply(*command, kInquireQueue, reply.control, reply.sequence, 0, 0, reply.name);
    std::int64_t start = clock_.Now();
    Server().ProcessSysCommandMessages(1);
    EXPECT_TRUE(handler_->NoException());
    EXPECT_EQ(r.timeouts, 0);
    EXPECT_EQ(r.deleted, 1);
    // 60 seconds is the default time-out of RecordingCommand. Less than that on the manual clock
    // means the loop ended on a reply and did not run on to the expiry.
    EXPECT_LT(clock_.Now() - start, 60);
    EXPECT_EQ(r.names, c.names);
  }
}

TEST_F(CommandExchange, reason_33844_marks_the_collection_partial) {
  Record r;
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  auto* command = new RecordingCommand(r, kInquireQueue, kQName, "APP.A");
  ASSERT_EQ(Server().Submit(command, 1), 1);
  // Checked before the reply is put, so that the 1 found afterwards can be traced to this reason
  // code.
  EXPECT_EQ(manager_->PartialCollection(), 0);
  PutReply(*command, kInquireQueue, 1, 1, 2, 33844);
  Server().ProcessSysCommandMessages(1);
  EXPECT_EQ(manager_->PartialCollection(), 1);
  EXPECT_EQ(r.deleted, 1);
  EXPECT_TRUE(r.names.empty());
}

TEST_F(CommandExchange, silent_command_times_out_with_shutdown_timeout_exception) {
  Record r;
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  // Read before Submit, so the elapsed time covers the whole life of the command.
  std::int64_t start = clock_.Now();
  ASSERT_EQ(Server().Submit(new RecordingCommand(r, kInquireQueue, kQName, "APP.A", 60), 1), 1);
  Server().ProcessSysCommandMessages(1);
  EXPECT_EQ(r.timeouts, 1);
  EXPECT_EQ(r.deleted, 1);
  // Given up between its time-out and one second after.
  EXPECT_GE(clock_.Now() - start, 60);
  EXPECT_LE(clock_.Now() - start, 61);
  ASSERT_EQ(handler_->ExceptionType(), kZBShutdownType);
  EXPECT_EQ(handler_->Facts().operation, ZBOP_TIMEOUT);
}

// A manager reply whose header counts as many parameters as the field holds
// (what the sender wrote, not what it sent): the parameters the agent adds
// to it must neither overflow the count nor hide the queue manager's own
// answers from the record.
TEST_F(CommandExchange, manager_reply_counting_the_most_parameters_keeps_its_answers) {
  auto* inquiry = new DisplayZBManagerCommand(manager_, 60);
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  ASSERT_EQ(Server().Submit(inquiry, 1), 1);
  PCFMessage reply(PCFMessage::kCommandSize);
  reply.SetType(2);
  reply.SetCommand(2);
  reply.SetControl(1);
  reply.SetSeqNumber(1);
  reply.NewParameter2(2015, kQmgr);
  reply.NewParameter1(31, 920);  // command level
  // The message is copied into a string so that its header can be altered after PCFMessage has
  // written the true count. PutReply offers no such step, hence the hand-built descriptor below.
  std::string data(reinterpret_cast<const char*>(reply.Data()), static_cast<std::size_t>(reply.DataLength()));
  const std::int32_t most = INT32_MAX;
  // The count now claims 2147483647 parameters although two follow. Adding even one more to that
  // number would overflow it.
  std::memcpy(&data[32], &most, sizeof most);  // the header's parameter count
  ZBMD md = zbm::NewMD();
  std::memcpy(md.CorrelId, inquiry->CorrelId(), 24);
  zbm::SetField(md.Format, "ZBADMIN ");
  md.MsgType = 2;
  ASSERT_EQ(zbm::PutRaw(kQmgr, kReplyQueue, md, data), 0);
  Server().ProcessSysCommandMessages(1);
  EXPECT_TRUE(handler_->NoException());
  EXPECT_EQ(manager_->ManagerData().CommandLevel(), 920);
  std::int32_t platform = -1;
  EXPECT_EQ(manager_->CurrentSample().Find2(-516, &platform), 1) << "the platform the agent added";
}

// The flag belongs to the test, so it can be read after the probe is gone. It stays 0 when the
// server answers and becomes 1 when it is silent; unlike an ordinary command's time-out, this one
// leaves no exception.
TEST_F(CommandExchange, probe_sets_its_flag_on_timeout_and_registers_nothing) {
  int timedOut = 0;
  ASSERT_EQ(Server().Submit(new TestCommandServer(timedOut, 60), 1), 1);
  Server().ProcessSysCommandMessages(1);
  EXPECT_EQ(timedOut, 0);
  EXPECT_TRUE(handler_->NoException());

  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  ASSERT_EQ(Server().Submit(new TestCommandServer(timedOut, 60), 1), 1);
  Server().ProcessSysCommandMessages(1);
  EXPECT_EQ(timedOut, 1);
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(CommandExchange, reply_loop_returns_at_once_without_waiting_processors) {
  Server().ProcessSysCommandMessages(1);  // nothing submitted
  EXPECT_TRUE(handler_->NoException());

  Record& r = KeptRecord();  // still queued at the end
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  ASSERT_EQ(Server().Submit(new RecordingCommand(r, kInquireQueue, kQName, "APP.A"), 1), 1);
  // The manual clock standing still shows that argument 0 does not wait, even with a command
  // outstanding. That command must also stay listed, as its time-out has not come.
  std::int64_t before = clock_.Now();
  Server().ProcessSysCommandMessages(0);  // empty queue: one expiry test, back
  EXPECT_EQ(clock_.Now(), before);
  EXPECT_EQ(Server().Submitted().entries(), 1u);
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(CommandExchange, background_command_does_not_hold_up_the_wait) {
  // The alter command is submitted next and so is the one silenced; the inquiry after it is
  // answered normally.
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  auto* alter = new AlterQMaxDepthEvent("APP.A", nullptr, nullptr, 30000);
  EXPECT_EQ(alter->Timeout(), 30);  // milliseconds from its creator
  ASSERT_EQ(Server().Submit(alter, 1), 1);
  Record r;
  ASSERT_EQ(Server().Submit(new RecordingCommand(r, kInquireQueue, kQName, "APP.B"), 1), 1);
  Server().ProcessSysCommandMessages(1);
  EXPECT_EQ(r.names, (std::vector<std::string>{"APP.B"}));
  // Back without waiting for the silent background command to expire.
  EXPECT_EQ(Server().Submitted().entries(), 1u);
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(CommandExchange, alter_queue_depth_event_switches_the_event_on) {
  // The attribute starts at 0 so that the 1 found at the end must come from the command.
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.A", 42, 0), 0);
  ASSERT_EQ(Server().Submit(new AlterQMaxDepthEvent("APP.A", nullptr, nullptr, 30000), 1), 1);
  Record r;  // something to wait for while the change is confirmed
  ASSERT_EQ(Server().Submit(new RecordingCommand(r, kInquireQueue, kQName, "APP.A"), 1), 1);
  Server().ProcessSysCommandMessages(1);
  // The first loop may return once the inquiry is answered, before the alter reply is read,
  // because a background command does not hold it. Further passes without waiting pick that reply
  // up, for at most 100 rounds of 5 ms.
  for (int i = 0; i < 100 && Server().Submitted().entries() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Server().ProcessSysCommandMessages(0);
  }
  // Its reply was read by one of the loops and finished it.
  EXPECT_EQ(Server().Submitted().entries(), 0u);
  EXPECT_TRUE(handler_->NoException());
  auto attrs = zbm::ObjectAttributes(kQmgr, zbm::ObjectKind::Queue, "APP.A");
  ASSERT_TRUE(attrs.has_value());
  EXPECT_EQ(std::get<std::int32_t>(attrs->at(42)), 1);
}

TEST_F(CommandExchange, command_without_message_is_not_queued_and_stays_the_callers) {
  Record r;
  // Command code -1 makes PCFCommand return null, so Submit has nothing to put.
  auto* command = new RecordingCommand(r, -1, 0, "");
  EXPECT_EQ(Server().Submit(command, 1), 0);
  EXPECT_EQ(Server().Submitted().entries(), 0u);
  EXPECT_EQ(r.deleted, 0);
  delete command;
}

TEST_F(CommandExchange, failed_put_is_not_queued_and_queue_exception_removed_on_request) {
  Record r;
  zbm::InjectResult(zbm::Call::Put, 2, 2053);
  auto* command = new RecordingCommand(r, kInquireQueue, kQName, "APP.A");
  EXPECT_EQ(Server().Submit(command, 1), 0);
  EXPECT_TRUE(handler_->NoException());
  EXPECT_EQ(Server().Submitted().entries(), 0u);

  // The failure is injected again for a second put. The same command can be submitted once more
  // because the first failure left it with the caller. Argument 0 now keeps the queue exception
  // that argument 1 removed.
  zbm::InjectResult(zbm::Call::Put, 2, 2053);
  EXPECT_EQ(Server().Submit(command, 0), 0);
  EXPECT_EQ(handler_->ExceptionType(), kZBQueueExceptionType);
  handler_->Remove();
  EXPECT_EQ(r.deleted, 0);
  delete command;  // the caller's to free
}

TEST_F(CommandExchange, readiness_test_follows_the_command_server) {
  // The fixture creates the queue manager with its command server running, so the first answer is
  // 1. A stopped server gives 0 and is not treated as an exception.
  EXPECT_EQ(Server().TestCommandServer(), 1);
  ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0);
  EXPECT_EQ(Server().TestCommandServer(), 0);
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(CommandExchange, processors_with_equal_expiry_keep_queuing_order) {
  // The records are declared before the list and so outlive it; a RecordingCommand still writes to
  // its record when it is destroyed.
  Record a;
  Record b;
  QueueMessageProcessorQueue list;
  auto* first = new RecordingCommand(a, kInquireQueue, kQName, "A", 30);
  auto* second = new RecordingCommand(b, kInquireQueue, kQName, "B", 30);
  auto* earlier = new RecordingCommand(b, kInquireQueue, kQName, "C", 10);
  // Time-outs of 30, 30 and 10 seconds are added in that order. The last one moves to the front,
  // and the two equal ones keep the order in which they were added.
  list << first << second << earlier;
  ASSERT_EQ(list.entries(), 3u);
  EXPECT_EQ(list.at(0), earlier);
  EXPECT_EQ(list.at(1), first);
  EXPECT_EQ(list.at(2), second);
  EXPECT_EQ(list.FindNextTimeout(), earlier->Expiry());
  EXPECT_EQ(list.Purge(5), 0);
}

}  // namespace
