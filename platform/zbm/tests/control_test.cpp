// Control API: queue-manager states, injections, fakes, raw messages, objects.
#include <thread>

#include "fixture.h"

namespace {

using zbm::QmgrState;

// Quiescing is a soft state: a new connection is refused outright, while opens, puts and gets on
// the existing connection fail only when they carry their own fail-if-quiescing option. The state
// is never set back, so the checks after the join all run under it.
TEST_F(ZbmTest, quiesce_refuses_connects_and_fail_if_quiescing_calls) {
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED);
  // A waiting get that fails when quiescing is woken by the quiesce.
  std::thread t([&] {
    // The delay lets the main thread enter its get first, so that the state change has to wake a
    // blocked call. Without it the change could land before the get, and the wake-up would go
    // untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zbm::SetQueueManagerState("QM1", QmgrState::Quiescing);
  });
  // The wait of -1 sets no time limit and Q1 is empty, so a lost wake-up shows as a hang here, not
  // as a failed comparison.
  EXPECT_EQ(Get(in, ZBGMO_WAIT | ZBGMO_FAIL_IF_QUIESCING, nullptr, nullptr, 1024, -1),
            (Result{2, ZBRC_Q_MGR_QUIESCING}));
  t.join();
  Result r;
  Connect("", &r);
  EXPECT_EQ(r, (Result{2, ZBRC_Q_MGR_QUIESCING}));
  Open("Q1", ZBOO_OUTPUT | ZBOO_FAIL_IF_QUIESCING, &r);
  EXPECT_EQ(r, (Result{2, ZBRC_Q_MGR_QUIESCING}));
  // Calls that do not ask to fail go on working.
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT, &r);
  EXPECT_EQ(r, (Result{0, 0}));
  EXPECT_EQ(Put(out, "x"), (Result{0, 0}));
  EXPECT_EQ(Put(out, "x", ZBPMO_FAIL_IF_QUIESCING), (Result{2, ZBRC_Q_MGR_QUIESCING}));
}

// Stopping refuses even a put that did not ask to fail, and Stopped breaks the connection itself.
// That is why the same put on the same handle changes its reason from one state to the next.
TEST_F(ZbmTest, stopping_and_stopped_queue_manager_reasons) {
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT);
  // Left uncommitted on purpose: it gives the stop a unit of work to back out. A put outside
  // syncpoint would survive and spoil the depth check below.
  ASSERT_EQ(Put(out, "pending", ZBPMO_SYNCPOINT), (Result{0, 0}));
  zbm::SetQueueManagerState("QM1", QmgrState::Stopping);
  EXPECT_EQ(Put(out, "x"), (Result{2, ZBRC_Q_MGR_STOPPING}));
  Result r;
  Connect("", &r);
  EXPECT_EQ(r, (Result{2, ZBRC_Q_MGR_STOPPING}));
  zbm::SetQueueManagerState("QM1", QmgrState::Stopped);
  EXPECT_EQ(Put(out, "x"), (Result{2, ZBRC_CONNECTION_BROKEN}));
  ZBCMIT(hc, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{2, ZBRC_CONNECTION_BROKEN}));
  EXPECT_EQ(Depth("Q1"), 0);  // the unit of work was backed out
  // A connect has no earlier connection to report as broken, so a stopped queue manager answers it
  // with a different reason than it gives the old handles.
  Connect("", &r);
  EXPECT_EQ(r, (Result{2, ZBRC_Q_MGR_NOT_AVAILABLE}));
  // Restarted, it takes new connections; the broken one stays broken.
  zbm::SetQueueManagerState("QM1", QmgrState::Running);
  // The new handle is kept apart from hc, because the next put has to go through the old
  // connection to show that a restart does not revive it.
  ZBHCONN fresh = Connect("", &r);
  EXPECT_EQ(r, (Result{0, 0}));
  EXPECT_EQ(Put(out, "x"), (Result{2, ZBRC_CONNECTION_BROKEN}));
  ZBDISC(&fresh, &r.cc, &r.rc);
}

// This get carries no fail-if-quiescing option, yet the deletion must still end its unlimited
// wait.
TEST_F(ZbmTest, deleting_the_queue_manager_wakes_waiters_with_connection_broken) {
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED);
  std::thread t([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zbm::DeleteQueueManager("QM1");
  });
  EXPECT_EQ(Get(in, ZBGMO_WAIT, nullptr, nullptr, 1024, -1), (Result{2, ZBRC_CONNECTION_BROKEN}));
  t.join();
  Result r;
  // Disconnecting succeeds although the queue manager is gone, so a program can release its handle
  // in the normal way.
  ZBDISC(&hc, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{0, 0}));
}

// Injections wait in order for each kind of call and are used up one at a time: the two Put
// results answer "a" and "b", and "c" is the first put to run for real.
TEST_F(ZbmTest, injected_result_answers_the_next_call_of_its_kind_only) {
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT);
  zbm::InjectResult(zbm::Call::Put, 2, ZBRC_CALL_IN_PROGRESS);
  zbm::InjectResult(zbm::Call::Put, 1, 9999);
  zbm::InjectResult(zbm::Call::Cmit, 2, ZBRC_CONNECTION_BROKEN, "OTHERQM");
  EXPECT_EQ(Put(out, "a"), (Result{2, ZBRC_CALL_IN_PROGRESS}));
  EXPECT_EQ(Depth("Q1"), 0);  // the injected call did nothing
  EXPECT_EQ(Put(out, "b"), (Result{1, 9999}));
  EXPECT_EQ(Put(out, "c"), (Result{0, 0}));
  Result r;
  ZBCMIT(hc, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{0, 0}));  // meant for another queue manager
  // The Cmit injection for OTHERQM has matched nothing and is still pending, so it is dropped
  // before the next group of injections.
  zbm::ClearInjections();

  // The last argument is the data length the call reports. The get returns 300 although no message
  // of that size was put on Q1.
  zbm::InjectResult(zbm::Call::Get, 2, ZBRC_TRUNCATED_MSG_FAILED, "QM1", 300);
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED);
  ZBLONG len = 0;
  EXPECT_EQ(Get(in, 0, nullptr, nullptr, 0, 0, &len), (Result{2, ZBRC_TRUNCATED_MSG_FAILED}));
  EXPECT_EQ(len, 300);
  zbm::InjectResult(zbm::Call::Conn, 2, ZBRC_Q_MGR_NOT_AVAILABLE);
  Connect("", &r);
  EXPECT_EQ(r, (Result{2, ZBRC_Q_MGR_NOT_AVAILABLE}));
  // A warning with reason 0 is handed back just as given; the two codes need not form a usual
  // pair.
  zbm::InjectResult(zbm::Call::Back, 1, 0);
  ZBBACK(hc, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{1, 0}));
}

// A fake changes what an inquiry answers, not the queue: the depth reads 300001 while a get on the
// same handle finds nothing.
TEST_F(ZbmTest, faked_depth_is_answered_without_messages) {
  ASSERT_EQ(zbm::FakeAttribute("QM1", "Q1", ZBIA_CURRENT_Q_DEPTH, int32_t(300001)), 0);
  ZBHOBJ h = Open("Q1", ZBOO_INQUIRE | ZBOO_INPUT_SHARED);
  const ZBLONG sel[] = {ZBIA_CURRENT_Q_DEPTH};
  ZBLONG v = 0;
  Result r;
  ZBINQ(hc, h, 1, sel, 1, &v, 0, nullptr, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{0, 0}));
  EXPECT_EQ(v, 300001);
  EXPECT_EQ(Get(h, 0), (Result{2, ZBRC_NO_MSG_AVAILABLE}));
  // An empty object name addresses the queue manager's own attributes instead of those of a queue.
  ASSERT_EQ(zbm::FakeAttribute("QM1", "", ZBIA_COMMAND_LEVEL, int32_t(110)), 0);
  EXPECT_EQ(std::get<int32_t>(zbm::QueueManagerAttributes("QM1")->at(ZBIA_COMMAND_LEVEL)), 110);
  // Clearing takes effect on handles already open: the same inquiry through h now returns the real
  // depth, 0.
  zbm::ClearFakes("QM1");
  ZBINQ(hc, h, 1, sel, 1, &v, 0, nullptr, &r.cc, &r.rc);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(zbm::FakeAttribute("QM1", "NOPE", 3, int32_t(1)), ZBRC_UNKNOWN_OBJECT_NAME);
}

TEST_F(ZbmTest, raw_messages_and_statistics) {
  ZBMD md = zbm::NewMD();
  md.Version = 2;
  // Format is a fixed field of 8 bytes, so it is copied by length here and read back below with an
  // explicit length, without relying on a terminator.
  std::memcpy(md.Format, ZBFMT_DEAD_LETTER_HEADER, 8);
  std::memcpy(md.GroupId, "G", 1);
  // The text is no real dead-letter header, but PutRaw stores it under that format without
  // complaint.
  ASSERT_EQ(zbm::PutRaw("QM1", "Q1", md, "DLH raw"), 0);
  auto c = zbm::QueueContents("QM1", "Q1");
  ASSERT_EQ(c->size(), 1u);
  EXPECT_EQ(std::string(c->front().md.Format, 8), ZBFMT_DEAD_LETTER_HEADER);
  EXPECT_EQ(c->front().md.GroupId[0], 'G');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->front().md.MsgId), 4), "ZBM ");
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED);
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT);
  Put(out, "a");
  Put(out, "b");
  Get(in, 0);
  // The raw put counts like the others: one raw and two normal puts make 3, with 1 get, and the
  // depth peaked at 3 before that get.
  auto s = zbm::ResetQueueStatistics("QM1", "Q1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->puts, 3);
  EXPECT_EQ(s->gets, 1);
  EXPECT_EQ(s->highDepth, 3);
  // A reset zeroes the counters but restarts the high depth from the messages still there: 3 put
  // less 1 taken leaves 2.
  s = zbm::ResetQueueStatistics("QM1", "Q1");
  EXPECT_EQ(s->puts, 0);
  EXPECT_EQ(s->highDepth, 2);
  EXPECT_EQ(zbm::PutRaw("QM1", "NOPE", md, "x"), ZBRC_UNKNOWN_OBJECT_NAME);
}

TEST_F(ZbmTest, objects_carry_generic_attributes) {
  // Values are built with their exact types because a later std::get must name the alternative
  // that was stored.
  zbm::AttrMap ch{{3501, std::string("TO.QM2")}, {1511, int32_t(1)}, {1600, std::vector<int32_t>{1, 2}}};
  ASSERT_EQ(zbm::DefineObject("QM1", zbm::ObjectKind::Channel, "TO.QM2", ch), 0);
  EXPECT_EQ(zbm::DefineObject("QM1", zbm::ObjectKind::Channel, "TO.QM2", ch), ZBRC_OBJECT_ALREADY_EXISTS);
  ASSERT_EQ(zbm::DefineObject("QM1", zbm::ObjectKind::Namelist, "NL1",
                              {{2020, std::vector<std::string>{"A", "B"}}}),
            0);
  EXPECT_EQ(zbm::ObjectNames("QM1", zbm::ObjectKind::Channel), std::vector<std::string>{"TO.QM2"});
  auto a = zbm::ObjectAttributes("QM1", zbm::ObjectKind::Namelist, "NL1");
  ASSERT_TRUE(a);
  EXPECT_EQ(std::get<std::vector<std::string>>(a->at(2020)).size(), 2u);
  ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Channel, "TO.QM2", 1511, int32_t(3)), 0);
  EXPECT_EQ(std::get<int32_t>(zbm::ObjectAttributes("QM1", zbm::ObjectKind::Channel, "TO.QM2")->at(1511)), 3);
  // A channel is not a queue: opening it by that name fails.
  Result r;
  Open("TO.QM2", ZBOO_INQUIRE, &r);
  EXPECT_EQ(r, (Result{2, ZBRC_UNKNOWN_OBJECT_NAME}));
  EXPECT_EQ(zbm::DeleteObject("QM1", zbm::ObjectKind::Channel, "TO.QM2"), 0);
  EXPECT_TRUE(zbm::ObjectNames("QM1", zbm::ObjectKind::Channel).empty());
  auto names = zbm::ObjectNames("QM1", zbm::ObjectKind::Queue);
  // The comparison is exact and ordered, so adding another default queue to a new queue manager
  // means updating this list.
  EXPECT_EQ(names, (std::vector<std::string>{"Q1", "SYSTEM.DEAD.LETTER.QUEUE", "SYSTEM.DEFAULT.MODEL.QUEUE"}));
  EXPECT_EQ(zbm::CreateQueueManager("QM1"), ZBRC_OBJECT_ALREADY_EXISTS);
}

// A queue can be deleted while handles are open on it. They then answer gets and puts with
// Q_DELETED, but can still be closed normally.
TEST_F(ZbmTest, deleted_queue_fails_open_handles) {
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_SHARED);
  ZBHOBJ out = Open("Q1", ZBOO_OUTPUT);
  ASSERT_EQ(zbm::DeleteObject("QM1", zbm::ObjectKind::Queue, "Q1"), 0);
  EXPECT_EQ(Get(in, 0), (Result{2, ZBRC_Q_DELETED}));
  EXPECT_EQ(Put(out, "x"), (Result{2, ZBRC_Q_DELETED}));
  EXPECT_EQ(Close(in), (Result{0, 0}));
}

// A queue manager that stops takes every handle with it: once it runs again
// the open counts are what the live connections hold, an exclusive open of
// the old connection no longer locks the queue, and its temporary dynamic
// queue is gone; the old connection answers 2009 until it disconnects.
TEST_F(ZbmTest, a_stop_closes_the_handles_of_the_broken_connections) {
  Result r;
  // One open for both input and output raises both open counts, so the zeros checked after the
  // restart prove that each was released.
  ZBHOBJ in = Open("Q1", ZBOO_INPUT_EXCLUSIVE | ZBOO_OUTPUT, &r);
  ASSERT_EQ(r, (Result{0, 0}));
  ZBOD od = zbm::NewOD(ZBOT_Q, "SYSTEM.DEFAULT.MODEL.QUEUE");
  zbm::SetField(od.DynamicQName, "TEMP.*");
  ZBHOBJ dyn = Open("", ZBOO_INPUT_SHARED, &r, 0, &od);
  ASSERT_EQ(r, (Result{0, 0}));
  // The open replaces the model queue's name in od with the name generated from "TEMP.*", which is
  // the only way to find the dynamic queue later.
  const std::string dynName = zbm::FieldText(od.ObjectName);

  ASSERT_EQ(zbm::SetQueueManagerState("QM1", zbm::QmgrState::Stopped), 0);
  ASSERT_EQ(zbm::SetQueueManagerState("QM1", zbm::QmgrState::Running), 0);
  // The counts are read before the new connection opens Q1, since that open would raise the input
  // count again.
  auto a = zbm::ObjectAttributes("QM1", zbm::ObjectKind::Queue, "Q1");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(std::get<int32_t>(a->at(ZBIA_OPEN_INPUT_COUNT)), 0);
  EXPECT_EQ(std::get<int32_t>(a->at(ZBIA_OPEN_OUTPUT_COUNT)), 0);
  EXPECT_FALSE(zbm::ObjectAttributes("QM1", zbm::ObjectKind::Queue, dynName).has_value());

  ZBHCONN fresh = Connect();
  ASSERT_NE(fresh, 0);
  Open("Q1", ZBOO_INPUT_EXCLUSIVE, &r, fresh);
  EXPECT_EQ(r, (Result{0, 0}));
  EXPECT_EQ(Put(in, "x"), (Result{2, ZBRC_CONNECTION_BROKEN}));
  EXPECT_EQ(Close(dyn), (Result{2, ZBRC_CONNECTION_BROKEN}));
  ZBDISC(&fresh, &r.cc, &r.rc);
  EXPECT_EQ(r, (Result{0, 0}));
}

}  // namespace
