// The connection wrappers against the in-process queue manager, with
// injected failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/Signals.h"
#include "foundation/ZBLayerHooks.h"
#include "foundation/ZBQueueException.h"
#include "foundation/ZBShutdown.h"
#include "juv/ras1.h"
#include "zb_fixture.h"
#include "zbaccess/ZBAccessHooks.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBOpenQueue.h"
#include "zbaccess/ZBPutMessageOptions.h"

namespace {

using zbtest::Current;
using zbtest::H;
using zbtest::Registered;

// Takes the queue manager, the log and the helpers PutRaw and Depth from the shared fixture and
// adds nothing.
class InterfaceTest : public zbtest::ZBFixture {};

TEST_F(InterfaceTest, default_connection_takes_reported_name_ccsid_and_platform) {
  ZBInterface conn;
  ASSERT_TRUE(conn.IsConnected());
  EXPECT_TRUE(H()->NoException());
  EXPECT_STREQ(conn.ManagerName(), "QM1");
  EXPECT_EQ(conn.CCSID(), 1208);
  EXPECT_EQ(conn.Platform(), 11);
}

TEST_F(InterfaceTest, connect_failure_registers_shutdown_and_later_calls_report_9101) {
  ZBInterface conn("NO.SUCH.QM");
  EXPECT_FALSE(conn.IsConnected());
  // The values are the exception class, completion code, reason and operation.
  EXPECT_EQ(Current(), (Registered{9, 2, 2058, "ZBCONN"}));
  // While that stays registered the checking wrappers do nothing.
  ZBOpenQueue queue(&conn, "APP.IN", ZBOO_INPUT_SHARED);
  EXPECT_EQ(Current(), (Registered{9, 2, 2058, "ZBCONN"}));
  // The connect failure has to go first, or the open below would do nothing and leave nothing to
  // check.
  H()->Remove();
  conn.ZBQueueOpen(&queue);
  // The wrapper found no connection and made no call, so its own code 9101 stands in the
  // completion code's place and the reason is 0.
  EXPECT_EQ(Current(), (Registered{9, 9101, 0, "ZBOPEN"}));
  // Commit has no quiescing test: it reports even with one registered.
  H()->Remove();
  zbm::InjectResult(zbm::Call::Conn, 2, 2059);
  ZBInterface gone;
  H()->Remove();
  gone.Commit();
  EXPECT_EQ(Current(), (Registered{9, 9101, 0, "ZBCMIT"}));
}

TEST_F(InterfaceTest, quiescing_constructor_makes_no_connection_and_registers_nothing) {
  H()->SetShutdown();
  {
    // The inner block makes the destructor run while shutdown is still set, so a connection that
    // was not made is also torn down in that state.
    ZBInterface conn;
    EXPECT_FALSE(conn.IsConnected());
    EXPECT_TRUE(H()->NoException());
  }
  // Back to the start state for the other tests.
  H()->InitSignals();
}

// Reason -> exception class and operation, for each wrapper kind.
struct FailureCase {
  const char* name;
  zbm::Call call;
  int cc, rc;
  // An empty value means that the injected result must leave no exception registered.
  Registered expected;
};

TEST_F(InterfaceTest, failures_map_to_exception_class_and_operation) {
  // The class depends on operation and reason. Reasons that ZBDownCode accepts, such as 2009 or
  // 2161, give 9 whatever the call; otherwise queue operations give 3, and commit, backout and
  // inquiry give 4. Reason 2219 is ignored for put and close. A completion code of 1 passes for
  // commit but raises for backout.
  const FailureCase cases[] = {
      {"get failure", zbm::Call::Get, 2, 2016, {3, 2, 2016, "ZBGET"}},
      {"get connection broken", zbm::Call::Get, 2, 2009, {9, 2, 2009, "ZBGET"}},
      {"put failure", zbm::Call::Put, 2, 2053, {3, 2, 2053, "ZBPUT"}},
      {"put quiescing", zbm::Call::Put, 2, 2161, {9, 2, 2161, "ZBPUT"}},
      {"put in progress ignored", zbm::Call::Put, 2, 2219, {}},
      {"put1 stopping", zbm::Call::Put1, 2, 2162, {9, 2, 2162, "ZBPUT"}},
      {"put1 failure", zbm::Call::Put1, 2, 2051, {3, 2, 2051, "ZBPUT"}},
      {"close in progress ignored", zbm::Call::Close, 2, 2219, {}},
      {"close failure", zbm::Call::Close, 2, 2019, {3, 2, 2019, "ZBCLOSE"}},
      {"commit warning passes", zbm::Call::Cmit, 1, 2003, {}},
      {"commit failure", zbm::Call::Cmit, 2, 2003, {4, 2, 2003, "ZBCMIT"}},
      {"commit unknown qmgr", zbm::Call::Cmit, 2, 2086, {9, 2, 2086, "ZBCMIT"}},
      {"backout warning raises", zbm::Call::Back, 1, 2003, {4, 1, 2003, "ZBBACK"}},
      {"inquiry failure", zbm::Call::Inq, 2, 2067, {4, 2, 2067, "ZBINQ"}},
      {"inquiry remote qmgr", zbm::Call::Inq, 2, 2087, {9, 2, 2087, "ZBINQ"}},
  };
  ZBInterface conn;
  // Opened for both input and output, so that one handle serves the get and the put cases.
  ZBOpenQueue queue(&conn, "APP.IN", ZBOO_INPUT_SHARED | ZBOO_OUTPUT);
  ASSERT_NE(queue.GetHandle(), 0);
  PutRaw("APP.IN", "one message");
  for (const FailureCase& c : cases) {
    H()->Remove();
    // Armed before the switch, so the first call of that kind takes the injected result. The open
    // in the close case is another kind and does not use it up.
    zbm::InjectResult(c.call, c.cc, c.rc);
    ZBMessage message(64);
    ZBGetMessageOptions gmo(ZBGMO_BROWSE_FIRST, 0);
    ZBPutMessageOptions pmo(0, 0);
    std::int32_t selector = ZBIA_CURRENT_Q_DEPTH, depth = 0;
    switch (c.call) {
      case zbm::Call::Get: conn.ZBGetQueue(&queue, &gmo, &message); break;
      case zbm::Call::Put: conn.ZBPutQueue(&queue, &pmo, &message); break;
      case zbm::Call::Put1: conn.ZBPut1(&queue, &pmo, &message, nullptr); break;
      case zbm::Call::Close: {
        ZBOpenQueue other(&conn, "APP.OUT", ZBOO_OUTPUT);
        conn.ZBCloseQueue(&other, 0);
        // A queue counts as closed even when the close fails: its handle is cleared and the
        // connection drops it from its list, so the destructor does not try it again.
        EXPECT_EQ(other.GetHandle(), 0) << c.name;
        EXPECT_TRUE(std::find(conn.OpenQueues().begin(), conn.OpenQueues().end(), &other) ==
                    conn.OpenQueues().end());
        break;
      }
      case zbm::Call::Cmit: conn.Commit(); break;
      case zbm::Call::Back: conn.Backout(); break;
      case zbm::Call::Inq: conn.QueueInquire("APP.IN", 1, &selector, 1, &depth, 0, nullptr); break;
      default: break;
    }
    EXPECT_EQ(Current(), c.expected) << c.name;
    // A result that was not used up must not hit the next case.
    zbm::ClearInjections();
  }
  H()->Remove();
}

TEST_F(InterfaceTest, calls_on_a_queue_that_is_not_open_report_9102) {
  ZBInterface conn;
  ZBOpenQueue missing(&conn, "NO.SUCH.QUEUE", ZBOO_INPUT_SHARED);
  EXPECT_EQ(missing.GetHandle(), 0);
  // The failed open registered an exception of its own. Without this, the check below could see
  // that one instead of the one from the get.
  H()->Remove();
  ZBMessage message(16);
  ZBGetMessageOptions gmo(0, 0);
  conn.ZBGetQueue(&missing, &gmo, &message);
  // As with 9101, the wrapper's own code takes the completion code's place, but the class is 3
  // because only the queue is unusable, not the connection.
  EXPECT_EQ(Current(), (Registered{3, 9102, 0, "ZBGET"}));
  H()->Remove();
  ZBPutMessageOptions pmo(0, 0);
  conn.ZBPutQueue(&missing, &pmo, &message);
  EXPECT_EQ(Current(), (Registered{3, 9102, 0, "ZBPUT"}));
  H()->Remove();
  conn.ZBCloseQueue(&missing, 0);
  EXPECT_EQ(Current(), (Registered{3, 9102, 0, "ZBCLOSE"}));
  H()->Remove();
}

TEST_F(InterfaceTest, get_grows_buffer_to_twice_the_message) {
  PutRaw("APP.IN", std::string(300, 'm'));
  ZBInterface conn;
  ZBOpenQueue queue(&conn, "APP.IN", ZBOO_INPUT_SHARED);
  // With no buffer at all, the first attempt cannot hold the message. The wrapper has to grow the
  // buffer and get again: 2 * 300 = 600 bytes.
  ZBMessage message(0);
  ZBGetMessageOptions gmo(ZBGMO_NO_SYNCPOINT, 0);
  conn.ZBGetQueue(&queue, &gmo, &message);
  EXPECT_TRUE(H()->NoException());
  EXPECT_EQ(message.Capacity(), 600);
  EXPECT_EQ(message.DataLength(), 300);
  // The message was removed by the successful attempt; the one that was too short left it on the
  // queue.
  EXPECT_EQ(Depth("APP.IN"), 0u);
}

TEST_F(InterfaceTest, accepted_truncation_keeps_valid_length_within_buffer) {
  PutRaw("APP.IN", std::string(300, 'm'));
  ZBInterface conn;
  ZBOpenQueue queue(&conn, "APP.IN", ZBOO_INPUT_SHARED);
  ZBMessage message(100);
  ZBGetMessageOptions gmo(ZBGMO_NO_SYNCPOINT | ZBGMO_ACCEPT_TRUNCATED_MSG, 0);
  conn.ZBGetQueue(&queue, &gmo, &message);
  EXPECT_TRUE(H()->NoException());
  // The two lengths differ on purpose: 300 is what the sender put, 100 is what the buffer holds.
  // Code that reads the data must use the second.
  EXPECT_EQ(message.MessageLength(), 300);
  EXPECT_EQ(message.DataLength(), 100);
  EXPECT_EQ(Depth("APP.IN"), 0u);
  // The whole valid part can be copied without reading past the buffer.
  ZBMessage copy(message);
  EXPECT_EQ(copy.DataLength(), 100);
}

TEST_F(InterfaceTest, grow_loop_ends_when_buffer_cannot_grow) {
  ZBInterface conn;
  ZBOpenQueue queue(&conn, "APP.IN", ZBOO_INPUT_SHARED);
  ZBMessage message(64);
  ZBGetMessageOptions gmo(0, 0);
  // A 2080 that claims a length the buffer already holds cannot be cured by
  // growing; the loop must not spin.
  zbm::InjectResult(zbm::Call::Get, 2, 2080, "", 10);
  zbm::InjectResult(zbm::Call::Get, 2, 2080, "", 10);
  conn.ZBGetQueue(&queue, &gmo, &message);
  EXPECT_EQ(Current(), (Registered{3, 2, 2080, "ZBGET"}));
  H()->Remove();
  // An injected result still waiting would answer the next get in place of the queue.
  zbm::ClearInjections();
  // No memory for the bigger buffer: the loop ends too.
  PutRaw("APP.IN", std::string(5000, 'm'));
  // The 5000-byte message needs a larger buffer and that one allocation fails. The message must
  // stay on the queue, which the depth of 1 confirms.
  PZMemoryManager::failNextAllocations(1);
  conn.ZBGetQueue(&queue, &gmo, &message);
  // Disarms the failure in case it was not used, so that later allocations work.
  PZMemoryManager::failNextAllocations(0);
  EXPECT_EQ(Depth("APP.IN"), 1u);
  H()->Remove();
  H()->InitSignals();
}

TEST_F(InterfaceTest, get_counts_2110_as_success_and_remote_asks_for_conversion) {
  ConfigFacts::SetFirstManagerRemote(true);
  ZBMD md = zbm::NewMD();
  zbm::SetField(md.Format, "UNKNOWN");
  PutRaw("APP.IN", "raw bytes", &md);
  ZBInterface conn;
  ZBOpenQueue queue(&conn, "APP.IN", ZBOO_INPUT_SHARED);
  ZBMessage message(64);
  // A character set other than the message's own gives the queue manager a conversion to attempt,
  // and the made-up format is one it cannot convert.
  message.SetCodedCharSetId(37);
  ZBGetMessageOptions gmo(ZBGMO_NO_SYNCPOINT, 0);
  conn.ZBGetQueue(&queue, &gmo, &message);
  EXPECT_TRUE(H()->NoException());
  EXPECT_EQ(message.DataLength(), 9);
  // The wrapper adds the conversion option to the caller's own record, where it stays after the
  // call.
  EXPECT_EQ(gmo.Options() & ZBGMO_CONVERT, ZBGMO_CONVERT);
}

TEST_F(InterfaceTest, put1_with_alternate_user_sets_option_and_descriptor) {
  ZBInterface conn;
  ZBOpenQueue queue(&conn, "APP.OUT", ZBOO_OUTPUT);
  ZBMessage message("data", 4);
  ZBPutMessageOptions pmo(ZBPMO_NO_SYNCPOINT, 0);
  conn.ZBPut1(&queue, &pmo, &message, "alice");
  EXPECT_TRUE(H()->NoException());
  // The option is added to the caller's record too, so using the record again for another put
  // carries it along.
  EXPECT_EQ(pmo.Options() & ZBPMO_ALTERNATE_USER_AUTHORITY, ZBPMO_ALTERNATE_USER_AUTHORITY);
  auto contents = zbm::QueueContents("QM1", "APP.OUT");
  ASSERT_EQ(contents->size(), 1u);
  // Read from the message on the queue, which shows that the user name travelled in the
  // descriptor.
  EXPECT_EQ(zbm::FieldText(contents->front().md.UserIdentifier), "alice");
}

TEST_F(InterfaceTest, destructor_closes_open_queues_in_order_then_qmgr_then_disconnects) {
  RAS1_Configure("ZBInterface:flow");
  RAS1_CaptureStart();
  // Held by pointer so that the connection can be destroyed while the three queue objects still
  // exist.
  auto conn = std::make_unique<ZBInterface>();
  ZBOpenQueue a(conn.get(), "APP.IN", ZBOO_INPUT_SHARED);
  ZBOpenQueue b(conn.get(), "APP.OUT", ZBOO_OUTPUT);
  ZBOpenQueue c(conn.get(), "SYSTEM.DEAD.LETTER.QUEUE", ZBOO_OUTPUT);
  ASSERT_EQ(conn->OpenQueues().size(), 3u);
  // The second close fails: its queue exception is logged and cleared.
  zbm::InjectResult(zbm::Call::Close, 0, 0);
  zbm::InjectResult(zbm::Call::Close, 2, 2019);
  // Drops what the connect and opens traced, leaving only the destructor's lines to search.
  RAS1_CaptureReset();
  conn.reset();
  std::string trace = RAS1_CaptureText();
  RAS1_CaptureStop();
  RAS1_Configure(nullptr);
  EXPECT_TRUE(H()->NoException());
  EXPECT_EQ(log_.Count("VYDMI102E"), 1);
  EXPECT_EQ(a.GetHandle(), 0);
  EXPECT_EQ(b.GetHandle(), 0);
  // The third queue was closed as well, so a failing close does not stop the loop over the others.
  EXPECT_EQ(c.GetHandle(), 0);
  std::size_t closing = trace.find("Closing 3 open queues");
  std::size_t qmgrClose = trace.find("QMgr ZBCLOSE call");
  std::size_t disc = trace.find("ZBDISC call");
  std::size_t after = trace.find("After ZBDISC().");
  ASSERT_NE(closing, std::string::npos);
  EXPECT_LT(closing, qmgrClose);
  EXPECT_LT(qmgrClose, disc);
  EXPECT_LT(disc, after);
  // Deleting the queues afterwards makes no call on the gone connection.
}

TEST_F(InterfaceTest, exception_outliving_its_connection_never_reaches_it) {
  auto* conn = new ZBInterface();
  zbm::InjectResult(zbm::Call::Cmit, 2, 2003);
  conn->Commit();
  ASSERT_EQ(Current(), (Registered{4, 2, 2003, "ZBCMIT"}));
  // The cast relies on the check just above: class 4 came from a commit, whose exception carries
  // the queue manager's name.
  EXPECT_EQ(H()->Inspect([](const TolvaException* e) { return std::string(static_cast<const ZBException*>(e)->QMgrName()); }),
            "QM1");
  delete conn;
  // Logging and freeing the registered copy must not touch the deleted
  // connection (ASan would report it).
  H()->HandleQueueExp(1, nullptr, nullptr);
  // The two handling calls together may log the failure only once, as the count below checks.
  H()->HandleAndRemove(0);
  EXPECT_EQ(log_.Count("VYDMI101E"), 1);

  // The same for a queue exception whose queue and connection are gone.
  auto* conn2 = new ZBInterface();
  auto* queue = new ZBOpenQueue(conn2, "NO.SUCH.QUEUE", ZBOO_INPUT_SHARED);
  ASSERT_EQ(Current().rc, 2085);
  // The queue goes first, while its connection is still there to be told; the exception then
  // outlives both.
  delete queue;
  delete conn2;
  H()->HandleAndRemove(0);
}

// A new queue made where a failed one lived is not the queue the failure
// names: the failure's message must not carry the newcomer's name.
TEST_F(InterfaceTest, exception_never_takes_a_new_object_at_its_address_for_its_own) {
  ZBInterface conn;
  // Raw storage forces the second queue to the very address of the first, which the heap would do
  // only by chance. The destructors must therefore be called by hand.
  alignas(ZBOpenQueue) unsigned char storage[sizeof(ZBOpenQueue)];
  auto* failed = ::new (storage) ZBOpenQueue(&conn, "NO.SUCH.QUEUE", ZBOO_INPUT_SHARED);
  ASSERT_EQ(Current().rc, 2085);
  failed->~ZBOpenQueue();
  const unsigned long long serial = H()->Facts().serial;
  auto* newcomer = ::new (storage) ZBOpenQueue(&conn, "APP.IN", ZBOO_INPUT_SHARED);
  ASSERT_EQ(H()->Facts().serial, serial);  // the new open succeeded and left the old one
  H()->HandleAndRemove(0);
  EXPECT_EQ(log_.Count("VYDMI102E"), 1);
  // The old failure is logged without the new queue's name, so an address alone does not identify
  // the object an exception belongs to.
  EXPECT_EQ(log_.Count("APP.IN"), 0) << log_.Errors();
  newcomer->~ZBOpenQueue();
}

TEST_F(InterfaceTest, inquiry_failure_closes_the_pending_handle) {
  ZBInterface conn;
  // The selector 9999 is refused with 2067, after the queue has already been opened for the
  // inquiry.
  std::int32_t selector = 9999, value = 0;
  RAS1_Configure("ZBInterface:flow");
  RAS1_CaptureStart();
  RAS1_CaptureReset();
  conn.QueueInquire("APP.IN", 1, &selector, 1, &value, 0, nullptr);
  std::string trace = RAS1_CaptureText();
  RAS1_CaptureStop();
  RAS1_Configure(nullptr);
  EXPECT_EQ(Current(), (Registered{4, 2, 2067, "ZBINQ"}));
  // Searching for the close from this position on leaves out any close traced before the inquiry
  // failed.
  std::size_t inq = trace.find("ZBINQ return");
  ASSERT_NE(inq, std::string::npos);
  // The failure's clean-up closed the handle the inquiry had opened.
  EXPECT_NE(trace.find("ZBCLOSE return: ConnectionHandle=", inq), std::string::npos);
  H()->Remove();
}

TEST_F(InterfaceTest, hooks_give_names_and_back_out_through_the_connection) {
  ZBInterface conn;
  ASSERT_NE(GetZBLayerHooks(), nullptr);
  ZBOpenQueue queue(&conn, "APP.IN", ZBOO_INPUT_SHARED | ZBOO_OUTPUT);
  ZBMessage message("under syncpoint", 15);
  // Under syncpoint the put stays open to backout, which the end of the test depends on.
  ZBPutMessageOptions pmo(ZBPMO_SYNCPOINT, 0);
  conn.ZBPutQueue(&queue, &pmo, &message);
  ASSERT_TRUE(H()->NoException());
  EXPECT_EQ(Depth("APP.IN"), 1u);  // uncommitted, still listed
  // Built by hand, without a failing call, so the connection and the names it reports must be
  // found through the queue.
  ZBQueueException failure(&queue, ZBOP_GET, 2, 2016);
  EXPECT_EQ(failure.Connection(), &conn);
  EXPECT_STREQ(failure.QMgrName(), "QM1");
  H()->Create2(failure);
  // Handling with the connection passed in backs out its open unit of work as well as logging and
  // removing the exception.
  H()->HandleQueueExp(3, nullptr, &conn);
  EXPECT_TRUE(H()->NoException());
  EXPECT_EQ(Depth("APP.IN"), 0u);  // the backout removed the put
  EXPECT_EQ(log_.Count("VYDMI102E Error accessing queue APP.IN Operation=ZBGET"), 1);
}

TEST_F(InterfaceTest, down_codes_are_exactly_the_gone_reasons) {
  for (int rc : {2009, 2059, 2086, 2087, 2161, 2162}) EXPECT_TRUE(ZBInterface::ZBDownCode(rc)) << rc;
  // Reason 2058 is not in the list, although a failed connect with it registers class 9: a connect
  // does not need a listed reason for that class.
  for (int rc : {0, 2033, 2058, 2085, 2219, 9101}) EXPECT_FALSE(ZBInterface::ZBDownCode(rc)) << rc;
}

}  // namespace
