// Open queues: opens and retries, finding messages, acting on groups,
// purging, putting back dead letters, and the end-of-loop test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "foundation/ZBQueueException.h"
#include "foundation/ZBShutdown.h"
#include "zb_fixture.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbaccess/ZBOpenQueue.h"
#include "zbaccess/ZBPutMessageOptions.h"
#include "zbm/zbm.h"

namespace {

using zbtest::Current;
using zbtest::H;
using zbtest::Registered;

// Shared rather than exclusive input, because several tests hold APP.IN open through two or more
// handles at once. Browse lets them place a cursor before acting on a message.
constexpr std::int32_t kInput = ZBOO_INPUT_SHARED | ZBOO_BROWSE | ZBOO_INQUIRE;

// Built from pointer and length, because message data carries no terminating zero.
std::string DataOf(const ZBMessage& m) {
  return std::string(reinterpret_cast<const char*>(m.ApplicationData()), m.ApplicationLength());
}

// The group id, sequence number and flags are version 2 fields of the descriptor, so the version
// must be raised for them to count. The id repeats one byte, so a test can rebuild the same group
// id with a memset.
ZBMD GroupMd(unsigned char groupByte, int seq) {
  ZBMD md = zbm::NewMD();
  md.Version = 2;
  std::memset(md.GroupId, groupByte, sizeof md.GroupId);
  md.MsgSeqNumber = seq;
  md.MsgFlags = 0x08;  // in a group
  return md;
}

// Queues declared in a test body are destroyed before TearDown runs, so they close while conn_ is
// still there. Tests that need another order create their own connection.
class OpenQueueTest : public zbtest::ZBFixture {
 protected:
  void SetUp() override {
    ZBFixture::SetUp();
    conn_ = std::make_unique<ZBInterface>();
    // A fatal failure here keeps the test body from running without a connection.
    ASSERT_TRUE(conn_->IsConnected());
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the connection goes before the base fixture clears up what lies
    // beneath it.
    conn_.reset();
    ZBFixture::TearDown();
  }
  std::unique_ptr<ZBInterface> conn_;
};

TEST_F(OpenQueueTest, model_queue_open_holds_the_dynamic_queue_name) {
  ZBOpenQueue queue(conn_.get(), "AGENT.REPLY.*", kInput, "SYSTEM.DEFAULT.MODEL.QUEUE");
  ASSERT_NE(queue.GetHandle(), 0);
  // The rfind from position 0 is a prefix test. Together with the missing asterisk it shows that
  // the pattern was replaced by the generated name.
  std::string name = queue.QueueName();
  EXPECT_EQ(name.rfind("AGENT.REPLY.", 0), 0u) << name;
  EXPECT_EQ(name.find('*'), std::string::npos);
  // Asks the queue manager itself, so a name that was only made up on the client side would not
  // pass.
  auto queues = zbm::ObjectNames("QM1", zbm::ObjectKind::Queue);
  EXPECT_NE(std::find(queues.begin(), queues.end(), name), queues.end());
  EXPECT_FALSE(queue.OpenFailed());
}

// The constructor reports failure through state, not by throwing: handle 0, the completion and
// reason codes, and a registered exception.
TEST_F(OpenQueueTest, failed_open_is_recorded_and_logged_once) {
  ZBOpenQueue queue(conn_.get(), "NO.SUCH.QUEUE", kInput);
  EXPECT_EQ(queue.GetHandle(), 0);
  EXPECT_EQ(queue.LastCompCode(), 2);
  EXPECT_EQ(queue.LastReason(), 2085);
  EXPECT_TRUE(queue.OpenFailed());
  EXPECT_EQ(Current(), (Registered{3, 2, 2085, "ZBOPEN"}));
  // Counted only after the handler has run, so one line from the open and another from the handler
  // would show up as 2.
  H()->HandleAndKeep(0);
  EXPECT_EQ(log_.Count("VYDMI102E Error accessing queue NO.SUCH.QUEUE Operation=ZBOPEN"), 1);
}

TEST_F(OpenQueueTest, retry_open_only_for_listed_reasons) {
  zbm::InjectResult(zbm::Call::Open, 2, 2035);
  ZBOpenQueue queue(conn_.get(), "APP.IN", kInput);
  ASSERT_EQ(queue.LastReason(), 2035);
  // The failure from the constructor is still registered. Clearing it lets the retries start with
  // nothing pending.
  H()->Remove();
  // No length is passed with the list, so the closing 0 is what ends it.
  const std::int32_t onlyUnknown[] = {2085, 0};
  // The last reason, 2035, is not in the list, so the retry is refused. Handle 0 on the next line
  // shows that no open got through.
  EXPECT_EQ(queue.RetryOpen(onlyUnknown), 0);
  EXPECT_EQ(queue.GetHandle(), 0);
  // A null list sets no condition on the last reason. The injected result no longer applies, so
  // this open reaches the real APP.IN.
  EXPECT_EQ(queue.RetryOpen(nullptr), 1);
  EXPECT_NE(queue.GetHandle(), 0);
  EXPECT_FALSE(queue.OpenFailed());
  EXPECT_EQ(std::string(queue.QueueName()), "APP.IN");
}

TEST_F(OpenQueueTest, open_after_an_expected_no_message_result_counts_as_success) {
  // Registered before the open and tied to no queue. The open must be judged by its own result and
  // not by this leftover 2033.
  ZBQueueException noMessage(nullptr, ZBOP_GET, 2, 2033);
  H()->Create2(noMessage);
  ZBOpenQueue queue(conn_.get(), "APP.IN", kInput);
  EXPECT_NE(queue.GetHandle(), 0);
  EXPECT_FALSE(queue.OpenFailed());
}

TEST_F(OpenQueueTest, find_message_among_duplicate_identifiers_by_tag) {
  ZBMD md = zbm::NewMD();
  std::memset(md.MsgId, 'I', sizeof md.MsgId);
  std::memset(md.CorrelId, 'C', sizeof md.CorrelId);
  // The first carries an extension header with a group id: the one found
  // after it must not report that group as its own.
  ZBMDE mde = zbm::NewMDE();
  std::memset(mde.GroupId, 0x42, sizeof mde.GroupId);
  // The format goes on a copy, so md stays without it for the two messages that have no extension
  // header.
  ZBMD withMde = md;
  zbm::SetField(withMde.Format, "ZBHMDE");
  zbm::SetField(withMde.ApplIdentityData, "first");
  PutRaw("APP.IN", std::string(reinterpret_cast<const char*>(&mde), sizeof mde) + "first", &withMde);
  // Same message and correlation identifiers as the first, so these two fields alone cannot tell
  // the three messages apart.
  for (const char* text : {"second", "third"}) {
    zbm::SetField(md.ApplIdentityData, text);
    PutRaw("APP.IN", text, &md);
  }
  PutRaw("APP.IN", "other");

  // The tag of the second as a listing would show it.
  ZBOpenQueue lister(conn_.get(), "APP.IN", kInput);
  // Sixteen bytes are too few for the first message with its extension header, yet both browses
  // below must end without an exception.
  ZBMessage browsed(16);
  ZBGetMessageOptions gmo(ZBGMO_BROWSE_NEXT | ZBGMO_NO_SYNCPOINT, -1);
  // On a fresh handle the first browse-next lands on "first" and the second call on "second",
  // which the assertion confirms before the tag is taken.
  lister.GetLocateHeaders(&gmo, &browsed);
  lister.GetLocateHeaders(&gmo, &browsed);
  ASSERT_TRUE(H()->NoException());
  ASSERT_EQ(DataOf(browsed), "second");
  ZBMessageUniqueifier identity;
  identity.SetMessageTag(browsed);

  // A handle of its own gives the search its own cursor, so it starts at the front and has to pass
  // "first", which has the same identifiers.
  ZBOpenQueue finder(conn_.get(), "APP.IN", kInput);
  // The caller owns the message that is returned, hence the unique_ptr. A failed search returns
  // null.
  std::unique_ptr<ZBMessage> found(finder.FindMessage(md.MsgId, md.CorrelId, identity.Tag()));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(DataOf(*found), "second");
  EXPECT_EQ(found->GroupId(), nullptr);
  EXPECT_TRUE(H()->NoException());

  // Matches none of the three candidates, so the search goes on to the end of the queue and leaves
  // the 2033 of its last get registered.
  const unsigned char noTag[4] = {1, 2, 3, 4};
  ZBOpenQueue missing(conn_.get(), "APP.IN", kInput);
  EXPECT_EQ(missing.FindMessage(md.MsgId, md.CorrelId, noTag), nullptr);
  EXPECT_EQ(Current(), (Registered{3, 2, 2033, "ZBGET"}));
}

TEST_F(OpenQueueTest, retry_of_a_group_moves_every_member_on_commit) {
  for (int i = 1; i <= 3; ++i) {
    ZBMD md = GroupMd(0x61, i);
    PutRaw("APP.IN", "member" + std::to_string(i), &md);
  }
  // Belongs to no group and must still be on the queue after the move.
  PutRaw("APP.IN", "unrelated");
  ZBOpenQueue source(conn_.get(), "APP.IN", kInput);
  ZBOpenQueue target(conn_.get(), "APP.OUT", ZBOO_OUTPUT);
  unsigned char group[24];
  std::memset(group, 0x61, sizeof group);
  // Action 1 moves messages to the target. With a group id no earlier browse is needed, since the
  // call goes through the queue itself and picks out the members.
  EXPECT_EQ(source.GetMessageForAction(1, group, &target), 1);
  EXPECT_EQ(Current().rc, 2033);  // the browse ran to the end
  // The expected 2033 must go first, or the NoException check after the commit would trip over it.
  H()->Remove();
  conn_->Commit();
  ASSERT_TRUE(H()->NoException());
  auto left = zbm::QueueContents("QM1", "APP.IN");
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(std::string(left->front().data.begin(), left->front().data.end()), "unrelated");
  auto moved = zbm::QueueContents("QM1", "APP.OUT");
  ASSERT_EQ(moved->size(), 3u);
  EXPECT_EQ(moved->front().md.GroupId[0], 0x61);
}

TEST_F(OpenQueueTest, delete_of_a_group_is_undone_by_backout) {
  for (int i = 1; i <= 2; ++i) {
    ZBMD md = GroupMd(0x62, i);
    PutRaw("APP.IN", "member" + std::to_string(i), &md);
  }
  ZBOpenQueue source(conn_.get(), "APP.IN", kInput);
  unsigned char group[24];
  std::memset(group, 0x62, sizeof group);
  // Action 2 deletes, so there is no target to pass.
  EXPECT_EQ(source.GetMessageForAction(2, group, nullptr), 1);
  H()->Remove();
  conn_->Backout();
  ASSERT_TRUE(H()->NoException());
  auto left = zbm::QueueContents("QM1", "APP.IN");
  ASSERT_EQ(left->size(), 2u);
  // A count of 1 proves that the message was really taken under syncpoint and then put back. Had
  // the delete done nothing, two messages would also be left, but with a count of 0.
  EXPECT_EQ(left->front().md.BackoutCount, 1);
}

TEST_F(OpenQueueTest, action_without_group_takes_only_the_message_under_cursor) {
  PutRaw("APP.IN", "one");
  PutRaw("APP.IN", "two");
  ZBOpenQueue source(conn_.get(), "APP.IN", kInput);
  ZBOpenQueue target(conn_.get(), "APP.OUT", ZBOO_OUTPUT);
  ZBMessage browsed(64);
  ZBGetMessageOptions gmo(ZBGMO_BROWSE_FIRST | ZBGMO_NO_SYNCPOINT, -1);
  // Puts the browse cursor on "one". Without a group, the action below depends on this position,
  // so the same handle must be used for both calls.
  source.GetLocateHeaders(&gmo, &browsed);
  const unsigned char none[24] = {};
  EXPECT_EQ(source.GetMessageForAction(1, none, &target), 1);
  conn_->Commit();
  EXPECT_EQ(Depth("APP.IN"), 1u);
  auto moved = zbm::QueueContents("QM1", "APP.OUT");
  ASSERT_EQ(moved->size(), 1u);
  EXPECT_EQ(std::string(moved->front().data.begin(), moved->front().data.end()), "one");
}

// Encoding, CodedCharSetId and Format in this header describe the data that follows it, not the
// header itself. A retry restores the message descriptor from them. The memset gives the fields
// not set here a known value.
ZBDLH Dlh() {
  ZBDLH d;
  std::memset(&d, 0, sizeof d);
  std::memcpy(d.StrucId, "DLH ", 4);
  d.Version = 1;
  d.Reason = 2053;
  zbm::SetField(d.DestQName, "APP.IN");
  d.Encoding = 546;
  d.CodedCharSetId = 1208;
  zbm::SetField(d.Format, "ZBSTR");
  d.PutApplType = 6;
  zbm::SetField(d.PutApplName, "original.exe");
  zbm::SetField(d.PutDate, "20240305");
  zbm::SetField(d.PutTime, "07080900");
  return d;
}

TEST_F(OpenQueueTest, retry_of_a_dead_letter_strips_header_and_restores_descriptor) {
  ZBDLH dlh = Dlh();
  ZBMD md = zbm::NewMD();
  zbm::SetField(md.Format, "ZBDEAD");
  PutRaw("SYSTEM.DEAD.LETTER.QUEUE", std::string(reinterpret_cast<char*>(&dlh), sizeof dlh) + "payload", &md);
  ZBOpenQueue dlq(conn_.get(), "SYSTEM.DEAD.LETTER.QUEUE", kInput);
  ZBOpenQueue target(conn_.get(), "APP.OUT", ZBOO_OUTPUT);
  ZBMessage browsed(16);
  ZBGetMessageOptions gmo(ZBGMO_BROWSE_FIRST | ZBGMO_NO_SYNCPOINT, -1);
  dlq.GetLocateHeaders(&gmo, &browsed);
  // Makes sure the header was recognised at the very start of the data, so the check for a
  // stripped payload below means something.
  ASSERT_EQ(browsed.LocatedOffset(ZBMessage::kDeadLetter), 0);
  const unsigned char none[24] = {};
  EXPECT_EQ(dlq.GetMessageForAction(1, none, &target), 1);
  conn_->Commit();
  auto moved = zbm::QueueContents("QM1", "APP.OUT");
  ASSERT_EQ(moved->size(), 1u);
  EXPECT_EQ(std::string(moved->front().data.begin(), moved->front().data.end()), "payload");
  // Comes from the dead-letter header. The descriptor on the dead-letter queue said ZBDEAD.
  EXPECT_EQ(zbm::FieldText(moved->front().md.Format), "ZBSTR");
  EXPECT_EQ(Depth("SYSTEM.DEAD.LETTER.QUEUE"), 0u);
}

// A dead letter from a big-endian EBCDIC sender: the header behind the
// dead-letter header is in the sender's form, as the dead-letter header
// says. The retry must put those bytes back as they arrived, not in the form
// the header walk converts them to for reading.
TEST_F(OpenQueueTest, retry_puts_the_headers_behind_the_dead_letter_header_as_they_arrived) {
  // Swaps the bytes so that a little-endian host stores the value in big-endian order: be(1) is
  // 0x01000000 and lies in memory as 00 00 00 01.
  auto be = [](std::int32_t v) { return static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(v))); };
  ZBDLH dlh = Dlh();
  // The dead-letter header keeps its own fields in native form. Only the values change, to
  // announce that what follows is in encoding 273 and character set 500.
  dlh.Encoding = 273;
  dlh.CodedCharSetId = 500;
  zbm::SetField(dlh.Format, "ZBHDIST");
  ZBDH dh;
  std::memset(&dh, 0, sizeof dh);
  std::memcpy(dh.StrucId, "\xC4\xC8\x40\x40", 4);  // "DH  " in EBCDIC
  dh.Version = be(1);
  dh.StrucLength = be(static_cast<std::int32_t>(sizeof dh));
  dh.Encoding = be(273);
  dh.CodedCharSetId = be(500);
  std::memcpy(dh.Format, "\xE9\xC2\xE2\xE3\xD9\x40\x40\x40", 8);  // "ZBSTR   "
  // The swapped header plus three EBCDIC bytes of payload, kept whole for the byte-by-byte
  // comparison at the end.
  const std::string sent = std::string(reinterpret_cast<char*>(&dh), sizeof dh) + "\xD7\xC1\xE8";
  ZBMD md = zbm::NewMD();
  zbm::SetField(md.Format, "ZBDEAD");
  PutRaw("SYSTEM.DEAD.LETTER.QUEUE", std::string(reinterpret_cast<char*>(&dlh), sizeof dlh) + sent, &md);
  ZBOpenQueue dlq(conn_.get(), "SYSTEM.DEAD.LETTER.QUEUE", kInput);
  ZBOpenQueue target(conn_.get(), "APP.OUT", ZBOO_OUTPUT);
  ZBMessage browsed(16);
  ZBGetMessageOptions gmo(ZBGMO_BROWSE_FIRST | ZBGMO_NO_SYNCPOINT, -1);
  dlq.GetLocateHeaders(&gmo, &browsed);
  // Finding the second header right behind the first shows that the header walk has read it, so
  // its conversion for reading has happened before the retry.
  ASSERT_EQ(browsed.LocatedOffset(ZBMessage::kDistribution), static_cast<std::int32_t>(sizeof dlh));
  const unsigned char none[24] = {};
  EXPECT_EQ(dlq.GetMessageForAction(1, none, &target), 1);
  conn_->Commit();
  auto moved = zbm::QueueContents("QM1", "APP.OUT");
  ASSERT_EQ(moved->size(), 1u);
  const ZBMD& put = moved->front().md;
  // The descriptor must name the sender's form, because the bytes behind it are still in that
  // form. Native values here would make a receiver misread them.
  EXPECT_EQ(put.Encoding, 273);
  EXPECT_EQ(put.CodedCharSetId, 500);
  EXPECT_EQ(zbm::FieldText(put.Format), "ZBHDIST");
  EXPECT_EQ(std::string(moved->front().data.begin(), moved->front().data.end()), sent);
}

TEST_F(OpenQueueTest, put_retry_keeps_data_that_only_looks_like_a_dead_letter_header) {
  ZBOpenQueue target(conn_.get(), "APP.OUT", ZBOO_OUTPUT);
  ZBOpenQueue source(conn_.get(), "APP.IN", kInput);
  ZBDLH dlh = Dlh();
  std::string text = std::string(reinterpret_cast<char*>(&dlh), sizeof dlh) + "tail";
  // Format says plain text: the bytes are application data.
  ZBMessage plain(text.data(), static_cast<std::int32_t>(text.size()));
  // The format decides, not the bytes: without a dead-letter format, even a complete header at the
  // front must be kept.
  plain.SetFormat1("ZBSTR");
  EXPECT_EQ(source.PutRetryMessage(&plain, &target), 1);
  // Twelve bytes are fewer than a dead-letter header takes, so this covers data too short to be
  // examined as one.
  ZBMessage other("not a header", 12);
  EXPECT_EQ(source.PutRetryMessage(&other, &target), 1);
  // Without a target nothing is put and the result is 0. The count of two messages below confirms
  // it.
  EXPECT_EQ(source.PutRetryMessage(&other, nullptr), 0);
  conn_->Commit();
  auto moved = zbm::QueueContents("QM1", "APP.OUT");
  ASSERT_EQ(moved->size(), 2u);
  EXPECT_EQ(moved->at(0).data.size(), text.size());
  EXPECT_EQ(std::string(moved->at(1).data.begin(), moved->at(1).data.end()), "not a header");
}

TEST_F(OpenQueueTest, purge_of_an_alias_uses_the_base_depth_through_the_alias) {
  ASSERT_EQ(zbm::DefineAliasQueue("QM1", "APP.ALIAS", "APP.IN"), 0);
  for (int i = 0; i < 5; ++i) PutRaw("APP.IN", std::string(2000, 'p'));
  // Guards against a purge that reaches a queue other than the base of the alias.
  PutRaw("APP.OUT", "untouched");
  ZBOpenQueue alias(conn_.get(), "APP.ALIAS", ZBOO_INPUT_SHARED);
  EXPECT_EQ(alias.PurgeMessages(1), 1);
  // Five messages and a depth of 5 mean the gets stop by count. One get more would have found the
  // queue empty and left a 2033.
  EXPECT_TRUE(H()->NoException());
  EXPECT_EQ(Depth("APP.IN"), 0u);
  EXPECT_EQ(Depth("APP.OUT"), 1u);
}

TEST_F(OpenQueueTest, purge_depth_limit) {
  PutRaw("APP.IN", "a");
  PutRaw("APP.IN", "b");
  ZBOpenQueue queue(conn_.get(), "APP.IN", ZBOO_INPUT_SHARED);
  ASSERT_EQ(zbm::FakeAttribute("QM1", "APP.IN", ZBIA_CURRENT_Q_DEPTH, 300001), 0);
  // One message over the limit. The result is still 1, and the refusal shows only as a registered
  // warning, completion code 1 with reason 8888, while both messages stay.
  EXPECT_EQ(queue.PurgeMessages(1), 1);
  EXPECT_EQ(Current(), (Registered{3, 1, 8888, "ZBGET"}));
  EXPECT_EQ(Depth("APP.IN"), 2u);
  H()->Remove();
  // Exactly the limit is purged; the gets stop at the first exception.
  ASSERT_EQ(zbm::FakeAttribute("QM1", "APP.IN", ZBIA_CURRENT_Q_DEPTH, 300000), 0);
  // The faked depth allows 300000 gets but only two messages exist. The third get finds none, and
  // its 2033 ends the loop and stays registered.
  EXPECT_EQ(queue.PurgeMessages(1), 1);
  EXPECT_EQ(Depth("APP.IN"), 0u);
  EXPECT_EQ(Current().rc, 2033);
}

TEST_F(OpenQueueTest, purge_does_not_start_when_inquiry_fails) {
  ZBOpenQueue queue(conn_.get(), "APP.IN", ZBOO_INPUT_SHARED);
  PutRaw("APP.IN", "a");
  // Injected after the open, so that it strikes the inquiry that PurgeMessages makes for the
  // depth. Without a depth the purge returns 0 and takes nothing.
  zbm::InjectResult(zbm::Call::Inq, 2, 2067);
  EXPECT_EQ(queue.PurgeMessages(0), 0);
  EXPECT_EQ(Current(), (Registered{4, 2, 2067, "ZBINQ"}));
  EXPECT_EQ(Depth("APP.IN"), 1u);
}

TEST_F(OpenQueueTest, end_loop_decides_whether_the_result_counts) {
  ZBOpenQueue queue(conn_.get(), "APP.IN", kInput);
  // The return value says whether a get loop must stop, and result says whether the work still
  // counts as done. Reason 2033 gives true and leaves 1, while 2035 gives true and sets 0.
  struct Case {
    const char* name;
    int type;  // 0 none, 3 queue exception, 9 shutdown
    int rc;
    bool end;
    int result;
  } cases[] = {
      {"nothing registered", 0, 0, false, 1}, {"no message", 3, 2033, true, 1},
      {"incomplete group", 3, 2241, true, 1}, {"incomplete message", 3, 2242, true, 1},
      {"shutdown", 9, 2009, true, 1},         {"not authorized", 3, 2035, true, 0},
  };
  for (const Case& c : cases) {
    // Each case must start with nothing registered, or the previous case would decide its outcome.
    H()->Remove();
    if (c.type == 3) {
      ZBQueueException e(&queue, ZBOP_GET, 2, c.rc);
      H()->Create2(e);
    } else if (c.type == 9) {
      ZBShutdown e(2, c.rc, conn_.get(), ZBOP_GET);
      H()->Create2(e);
    }
    int result = 1;
    EXPECT_EQ(queue.IsEndLoop(result), c.end) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
  H()->Remove();
}

// A get loop's end test on one thread while another thread registers and
// removes failures of its own: neither sees, nor frees, the other's.
TEST_F(OpenQueueTest, end_loop_is_not_disturbed_by_another_threads_exceptions) {
  ZBOpenQueue queue(conn_.get(), "APP.IN", kInput);
  // Registered on this thread before the other one starts, so it should be the only exception that
  // IsEndLoop sees here.
  H()->Create2(ZBQueueException(&queue, ZBOP_GET, 2, 2033));
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop.load()) {
      H()->Create2(ZBException(2, 2019, nullptr, ZBOP_GET));
      H()->Remove();
    }
  });
  int wrong = 0;
  for (int i = 0; i < 5000; ++i) {
    int result = 1;
    // Two kinds of interference are counted: a false return if the other thread's Remove took the
    // 2033 away, and a result of 0 if its 2019 were taken for this thread's own.
    if (!queue.IsEndLoop(result) || result != 1) ++wrong;
  }
  stop = true;
  // A std::thread that is still joinable when destroyed ends the program, so nothing between its
  // start and this join may leave the test early.
  other.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Current().rc, 2033);
  H()->Remove();
}

TEST_F(OpenQueueTest, equality_and_queue_outliving_its_connection) {
  // A plain pointer, because the connection has to be deleted while the queues below are still
  // alive.
  auto* conn = new ZBInterface();
  ZBOpenQueue a(conn, "APP.IN", kInput);
  // The copy takes over the handle without a new open, whereas the next line opens the queue again
  // and gets a handle of its own.
  ZBOpenQueue copy(a);
  ZBOpenQueue other(conn, "APP.IN", kInput);
  EXPECT_TRUE(a == copy);
  EXPECT_FALSE(a == other);  // both open, different handles
  ZBOpenQueue closed(conn, "APP.IN", kInput);
  conn->ZBCloseQueue(&closed, 0);
  EXPECT_TRUE(closed == a);  // handle 0: compared by name
  // The copy is not listed; deleting the connection must leave it harmless.
  delete conn;
  // Deleting the connection closed the queues it lists and reset their handles. The copy is not
  // listed and keeps its old number, which now refers to nothing.
  EXPECT_EQ(a.GetHandle(), 0);
  EXPECT_NE(copy.GetHandle(), 0);
  H()->Remove();
}  // copy's destructor runs here without touching the deleted connection

TEST_F(OpenQueueTest, a_copy_going_leaves_the_queue_it_was_copied_from_open) {
  ZBOpenQueue queue(conn_.get(), "APP.IN", kInput);
  PutRaw("APP.IN", "kept");
  { ZBOpenQueue copy(queue); }
  EXPECT_EQ(Current(), Registered{});
  ASSERT_EQ(conn_->OpenQueues().size(), 1u);  // still listed, so closed with its connection
  ZBMessage message(64);
  ZBGetMessageOptions gmo(ZBGMO_NO_SYNCPOINT, -1);
  // The real proof that the handle survived the copy: a get through the original queue still
  // delivers the message.
  queue.GetAny(&gmo, &message);
  EXPECT_EQ(Current(), Registered{});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.Data()), message.DataLength()), "kept");
}

TEST_F(OpenQueueTest, an_open_answered_without_a_handle_fails_and_lists_nothing) {
  auto* conn = new ZBInterface();
  // Completion code 0 with no handle: the codes alone look like success, so the open has to check
  // the handle as well.
  zbm::InjectResult(zbm::Call::Open, 0, 0);
  auto* queue = new ZBOpenQueue(conn, "APP.IN", kInput);
  EXPECT_TRUE(queue->OpenFailed());
  EXPECT_EQ(queue->LastReason(), ZBRC_HOBJ_ERROR);
  // A queue that failed to open must not be listed, since the connection would later follow a
  // pointer to an object already deleted.
  EXPECT_TRUE(conn->OpenQueues().empty());
  H()->Remove();
  // Gone before its connection: the connection must not reach it when it
  // closes what it lists.
  delete queue;
  delete conn;
  H()->Remove();
}

TEST_F(OpenQueueTest, put_sets_or_clears_identifiers) {
  ZBOpenQueue queue(conn_.get(), "APP.OUT", ZBOO_OUTPUT);
  ZBMessage message("x", 1);
  unsigned char correl[24];
  std::memset(correl, 'K', sizeof correl);
  ZBPutMessageOptions pmo(ZBPMO_NO_SYNCPOINT, 0);
  // A null message identifier asks for a new one, while the correlation identifier given is stored
  // as it is. Put outside syncpoint, the message can be read back without a commit.
  queue.Put(&message, &pmo, nullptr, correl, nullptr);
  ASSERT_TRUE(H()->NoException());
  auto stored = zbm::QueueContents("QM1", "APP.OUT");
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front().md.CorrelId[0], 'K');
  EXPECT_NE(stored->front().md.MsgId[0], 0);  // a new id was generated
}

}  // namespace
