// Conformance table: (call, options, state) -> (completion code, reason, effect).
#include <chrono>
#include <functional>
#include <thread>

#include "fixture.h"

namespace {

// Runs a table of cases against a queue manager, one parameterised test per row. Each test gets
// its own Conformance object, on which it runs setup, then call, whose Result is compared with
// expect, and then effect. The three steps share nothing but that object: they hand on handles in
// in and out, received text in got, and descriptors in md and od. Effects look at what the call
// left behind, such as the queue's depth, its front message or the next get, so a right code with
// a wrong side effect still fails.
constexpr ZBLONG kIn = ZBOO_INPUT_SHARED | ZBOO_BROWSE | ZBOO_INQUIRE;
constexpr ZBLONG kOut = ZBOO_OUTPUT;

// Declared early because the two types need each other: Case names Conformance in its function
// signatures, and Conformance derives from WithParamInterface<Case>.
class Conformance;

struct Case {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::function<void(Conformance&)> setup;  // brings the queue manager into the state
  std::function<Result(Conformance&)> call; // the call under test
  // Completion code first, then reason: {0, 0} for success, 1 with a reason for a warning such as
  // an accepted truncation, 2 with a reason for a failure.
  Result expect;
  std::function<void(Conformance&)> effect; // what must hold afterwards (may be empty)
};

// Members are public because the table's lambdas are not members and reach everything through a
// reference to this object.
class Conformance : public ZbmTest, public ::testing::WithParamInterface<Case> {
 public:
  ZBHOBJ in = 0, out = 0;
  std::string got;
  ZBMD md = zbm::NewMD();
  // Starts at a value no message length can have, so the 300 expected by the truncation cases can
  // only come from the get.
  ZBLONG len = -1;
  ZBOD od = zbm::NewOD();

  // Needs out to be open for output. A failed ASSERT_EQ returns from this method only, not from
  // the setup that called it; the test body checks for that after setup.
  void PutText(const std::string& s, const std::string& correl = {}) {
    ZBMD m = zbm::NewMD();
    // CorrelId holds 24 bytes, so longer text is cut. Shorter text leaves the remaining bytes as
    // NewMD set them: "X" changes just the first.
    if (!correl.empty()) std::memcpy(m.CorrelId, correl.data(), std::min<size_t>(24, correl.size()));
    std::memcpy(m.Format, ZBFMT_STRING, 8);
    ASSERT_EQ(Put(out, s, 0, &m), (Result{0, 0}));
  }
  // Opens two handles on Q1, one for getting, browsing and inquiring and one for putting. The
  // input side is shared, so further shared opens of Q1 can stand beside it.
  void OpenBoth() {
    in = Open("Q1", kIn);
    out = Open("Q1", kOut);
  }
  // Looks at the oldest message without a get, so neither the queue nor a browse cursor changes. A
  // missing queue or an empty one gives "<empty>", which shows up in a failed comparison instead
  // of a bad dereference.
  std::string Front() {
    auto c = zbm::QueueContents("QM1", "Q1");
    return c && !c->empty() ? std::string(c->front().data.begin(), c->front().data.end()) : std::string("<empty>");
  }
};

// Builds the descriptor for a get that selects by correlation id. It fills and cuts the field just
// as PutText does, so the same text gives the same 24 bytes on both sides.
ZBMD WithCorrel(const std::string& correl) {
  ZBMD m = zbm::NewMD();
  std::memcpy(m.CorrelId, correl.data(), std::min<size_t>(24, correl.size()));
  return m;
}

// The lambdas capture nothing, since the table is built before any fixture exists. What they need
// comes in through t.
const Case kCases[] = {
    {"put_generates_msgid_and_put_time", [](Conformance& t) { t.OpenBoth(); },
     [](Conformance& t) { return t.Put(t.out, "hello", 0, &t.md); }, {0, 0},
     [](Conformance& t) {
       EXPECT_EQ(t.Depth("Q1"), 1);
       EXPECT_EQ(std::string(reinterpret_cast<char*>(t.md.MsgId), 4), "ZBM ");
       // Expects a year written with its century, so this holds for 2000 to 2099.
       EXPECT_EQ(std::string(t.md.PutDate, 2), "20");
       for (char ch : std::string(t.md.PutTime, 8)) EXPECT_TRUE(ch >= '0' && ch <= '9');
       auto c = zbm::QueueContents("QM1", "Q1");
       // The id handed back to the caller must be the one stored with the message, in all 24
       // bytes.
       EXPECT_EQ(0, std::memcmp(c->front().md.MsgId, t.md.MsgId, 24));
     }},
    {"put_keeps_caller_msgid", [](Conformance& t) { t.OpenBoth(); },
     [](Conformance& t) {
       // Sets 7 of the 24 bytes. That is enough for the id to count as given, so the put must not
       // generate one over it.
       std::memcpy(t.md.MsgId, "MYOWNID", 7);
       return t.Put(t.out, "x", 0, &t.md);
     },
     {0, 0}, [](Conformance& t) { EXPECT_EQ(std::string(reinterpret_cast<char*>(t.md.MsgId), 7), "MYOWNID"); }},
    {"put_to_full_queue", [](Conformance& t) { t.OpenBoth(); for (int i = 0; i < 5; ++i) t.PutText("m"); },
     [](Conformance& t) { return t.Put(t.out, "one too many"); }, {2, ZBRC_Q_FULL},
     [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 5); }},
    {"get_is_fifo", [](Conformance& t) { t.OpenBoth(); t.PutText("a"); t.PutText("b"); },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_NO_SYNCPOINT, &t.got); }, {0, 0},
     [](Conformance& t) { EXPECT_EQ(t.got, "a"); EXPECT_EQ(t.Front(), "b"); }},
    {"get_from_empty_queue", [](Conformance& t) { t.OpenBoth(); },
     [](Conformance& t) { return t.Get(t.in, 0); }, {2, ZBRC_NO_MSG_AVAILABLE}, nullptr},
    {"get_matches_correl_id", [](Conformance& t) { t.OpenBoth(); t.PutText("a", "X"); t.PutText("b", "Y"); },
     [](Conformance& t) { t.md = WithCorrel("Y"); return t.Get(t.in, 0, &t.got, &t.md); }, {0, 0},
     [](Conformance& t) { EXPECT_EQ(t.got, "b"); EXPECT_EQ(t.Front(), "a"); }},
    {"get_matching_nothing", [](Conformance& t) { t.OpenBoth(); t.PutText("a", "X"); },
     [](Conformance& t) { t.md = WithCorrel("Z"); return t.Get(t.in, 0, &t.got, &t.md); },
     {2, ZBRC_NO_MSG_AVAILABLE}, [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 1); }},
    {"browse_first_leaves_message", [](Conformance& t) { t.OpenBoth(); t.PutText("a"); },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_BROWSE_FIRST, &t.got); }, {0, 0},
     [](Conformance& t) { EXPECT_EQ(t.got, "a"); EXPECT_EQ(t.Depth("Q1"), 1); }},
    {"browse_next_past_the_end",
     [](Conformance& t) {
       t.OpenBoth(); t.PutText("a"); t.PutText("b");
       // A browse-next with no browse before it starts at the front. The two calls here return "a"
       // and "b", which leaves nothing for the call under test.
       EXPECT_EQ(t.Get(t.in, ZBGMO_BROWSE_NEXT, &t.got), (Result{0, 0}));
       EXPECT_EQ(t.Get(t.in, ZBGMO_BROWSE_NEXT, &t.got), (Result{0, 0}));
       EXPECT_EQ(t.got, "b");
     },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_BROWSE_NEXT, &t.got); }, {2, ZBRC_NO_MSG_AVAILABLE},
     [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 2); }},
    {"browse_next_matching_skips_others",
     [](Conformance& t) { t.OpenBoth(); t.PutText("a", "X"); t.PutText("b", "Y"); t.PutText("c", "Y"); },
     [](Conformance& t) { t.md = WithCorrel("Y"); return t.Get(t.in, ZBGMO_BROWSE_NEXT, &t.got, &t.md); }, {0, 0},
     [](Conformance& t) {
       EXPECT_EQ(t.got, "b");
       // Uses a new descriptor because a get writes fields of the message it returns into the one
       // it is given, and t.md has already been through a get.
       ZBMD m = WithCorrel("Y");
       EXPECT_EQ(t.Get(t.in, ZBGMO_BROWSE_NEXT, &t.got, &m), (Result{0, 0}));
       EXPECT_EQ(t.got, "c");
     }},
    {"get_under_cursor_takes_browsed_message",
     [](Conformance& t) {
       t.OpenBoth(); t.PutText("a"); t.PutText("b");
       // The first browse stops on "a" and the next moves to "b", so the get under the cursor must
       // take the second message and not the one at the front.
       t.Get(t.in, ZBGMO_BROWSE_FIRST); t.Get(t.in, ZBGMO_BROWSE_NEXT);
     },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_MSG_UNDER_CURSOR, &t.got); }, {0, 0},
     [](Conformance& t) { EXPECT_EQ(t.got, "b"); EXPECT_EQ(t.Front(), "a"); EXPECT_EQ(t.Depth("Q1"), 1); }},
    {"get_under_cursor_without_browse", [](Conformance& t) { t.OpenBoth(); t.PutText("a"); },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_MSG_UNDER_CURSOR); }, {2, ZBRC_NO_MSG_UNDER_CURSOR},
     [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 1); }},
    {"truncation_refused_keeps_message", [](Conformance& t) { t.OpenBoth(); t.PutText(std::string(300, 'x')); },
     [](Conformance& t) { return t.Get(t.in, 0, &t.got, nullptr, 10, 0, &t.len); }, {2, ZBRC_TRUNCATED_MSG_FAILED},
     [](Conformance& t) { EXPECT_EQ(t.len, 300); EXPECT_EQ(t.Depth("Q1"), 1); }},
    {"truncation_accepted_removes_message", [](Conformance& t) { t.OpenBoth(); t.PutText(std::string(300, 'x')); },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_ACCEPT_TRUNCATED_MSG, &t.got, nullptr, 10, 0, &t.len); },
     {1, ZBRC_TRUNCATED_MSG_ACCEPTED},
     [](Conformance& t) { EXPECT_EQ(t.len, 300); EXPECT_EQ(t.got, std::string(10, 'x')); EXPECT_EQ(t.Depth("Q1"), 0); }},
    {"purge_style_get_into_empty_buffer", [](Conformance& t) { t.OpenBoth(); t.PutText("abc"); },
     [](Conformance& t) { return t.Get(t.in, 0x2044, nullptr, nullptr, 0, 0, &t.len); },
     {1, ZBRC_TRUNCATED_MSG_ACCEPTED}, [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 0); }},
    {"wait_times_out", [](Conformance& t) { t.OpenBoth(); },
     [](Conformance& t) {
       auto start = std::chrono::steady_clock::now();
       Result r = t.Get(t.in, ZBGMO_WAIT, nullptr, nullptr, 1024, 60);
       // Only a lower bound is checked, as a busy machine may return late. The clock is read
       // before the get, so the measured time covers the whole 60 ms wait.
       EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
       return r;
     },
     {2, ZBRC_NO_MSG_AVAILABLE}, nullptr},
    {"syncpoint_put_invisible_to_other_connection",
     [](Conformance& t) { t.OpenBoth(); t.Put(t.out, "pending", ZBPMO_SYNCPOINT); },
     [](Conformance& t) {
       // The pending put belongs to the unit of work of t.hc, so a second connection is needed to
       // see the queue from outside it.
       ZBHCONN other = ZbmTest::Connect();
       ZBHOBJ h = t.Open("Q1", ZBOO_INPUT_SHARED, nullptr, other);
       Result r = t.Get(h, 0, nullptr, nullptr, 1024, 0, nullptr, other);
       // Separate codes keep the disconnect from overwriting the result of the get held in r.
       ZBLONG cc, rc;
       ZBDISC(&other, &cc, &rc);
       return r;
     },
     {2, ZBRC_NO_MSG_AVAILABLE},
     [](Conformance& t) {
       // The message is on the queue and marked uncommitted, so the get failed because the message
       // was hidden, not because it was absent.
       EXPECT_EQ(zbm::QueueContents("QM1", "Q1")->front().uncommittedPut, true);
       Result r;
       // The commit must go to t.hc, the connection that made the put. After it the same message
       // can be got normally.
       ZBCMIT(t.hc, &r.cc, &r.rc);
       EXPECT_EQ(r, (Result{0, 0}));
       EXPECT_EQ(t.Get(t.in, 0, &t.got), (Result{0, 0}));
       EXPECT_EQ(t.got, "pending");
     }},
    {"backed_out_get_returns_with_backout_count",
     [](Conformance& t) {
       t.OpenBoth(); t.PutText("a");
       EXPECT_EQ(t.Get(t.in, ZBGMO_SYNCPOINT), (Result{0, 0}));
       // While the unit of work holds "a", even the connection that got it finds the queue empty.
       EXPECT_EQ(t.Get(t.in, 0), (Result{2, ZBRC_NO_MSG_AVAILABLE}));
       Result r;
       // Backing out returns "a" to the queue and raises its backout count from 0 to 1, which the
       // effect reads from t.md.
       ZBBACK(t.hc, &r.cc, &r.rc);
     },
     [](Conformance& t) { return t.Get(t.in, 0, &t.got, &t.md); }, {0, 0},
     [](Conformance& t) { EXPECT_EQ(t.got, "a"); EXPECT_EQ(t.md.BackoutCount, 1); }},
    {"expired_message_never_returned",
     [](Conformance& t) {
       t.OpenBoth();
       ZBMD m = zbm::NewMD();
       m.Expiry = 1;  // a tenth of a second
       t.Put(t.out, "short-lived", 0, &m);
       // Put second on purpose: by arrival order the expired message would come first, so getting
       // "kept" shows that it was passed over.
       t.PutText("kept");
       // An expiry of 1 is 100 ms, so the message is about 50 ms past its time when the get runs.
       std::this_thread::sleep_for(std::chrono::milliseconds(150));
     },
     [](Conformance& t) { return t.Get(t.in, 0, &t.got); }, {0, 0},
     [](Conformance& t) { EXPECT_EQ(t.got, "kept"); EXPECT_EQ(t.Depth("Q1"), 0); }},
    {"alias_put_lands_on_base",
     [](Conformance& t) { zbm::DefineAliasQueue("QM1", "A1", "Q1"); t.out = t.Open("A1", kOut | ZBOO_INQUIRE); },
     [](Conformance& t) { return t.Put(t.out, "via alias"); }, {0, 0},
     [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 1); }},
    {"alias_without_base", [](Conformance&) { zbm::DefineAliasQueue("QM1", "A2", "NOPE"); },
     [](Conformance& t) { Result r; t.Open("A2", kOut, &r); return r; }, {2, ZBRC_UNKNOWN_ALIAS_BASE_Q}, nullptr},
    {"open_unknown_queue", nullptr, [](Conformance& t) { Result r; t.Open("NO.SUCH.Q", kIn, &r); return r; },
     {2, ZBRC_UNKNOWN_OBJECT_NAME}, nullptr},
    {"model_open_makes_dynamic_queue", nullptr,
     [](Conformance& t) {
       // The descriptor lives in the fixture because the open writes the generated queue name into
       // ObjectName, where the effect looks it up.
       t.od = zbm::NewOD(ZBOT_Q, "SYSTEM.DEFAULT.MODEL.QUEUE");
       zbm::SetField(t.od.DynamicQName, "MY.REPLY.*");
       Result r;
       t.in = t.Open("", ZBOO_INPUT_EXCLUSIVE, &r, 0, &t.od);
       return r;
     },
     {0, 0},
     [](Conformance& t) {
       std::string name = zbm::FieldText(t.od.ObjectName);
       // Searching backwards from position 0 can match only at the start, so this tests for the
       // prefix.
       EXPECT_EQ(name.rfind("MY.REPLY.", 0), 0u) << name;
       // "MY.REPLY." has 9 characters, so at least one generated character must stand in place of
       // the asterisk.
       EXPECT_GT(name.size(), 9u);
       EXPECT_TRUE(zbm::ObjectAttributes("QM1", zbm::ObjectKind::Queue, name).has_value());
       // Closing the handle that created the queue must remove it, though no delete option is
       // given here.
       EXPECT_EQ(t.Close(t.in), (Result{0, 0}));
       EXPECT_FALSE(zbm::ObjectAttributes("QM1", zbm::ObjectKind::Queue, name).has_value());
     }},
    {"exclusive_open_conflicts_with_shared", [](Conformance& t) { t.in = t.Open("Q1", ZBOO_INPUT_SHARED); },
     [](Conformance& t) { Result r; t.Open("Q1", ZBOO_INPUT_EXCLUSIVE, &r); return r; }, {2, ZBRC_OBJECT_IN_USE},
     nullptr},
    {"shared_open_conflicts_with_exclusive", [](Conformance& t) { t.in = t.Open("Q1", ZBOO_INPUT_EXCLUSIVE); },
     [](Conformance& t) { Result r; t.Open("Q1", ZBOO_INPUT_SHARED, &r); return r; }, {2, ZBRC_OBJECT_IN_USE},
     nullptr},
    {"browse_open_beside_exclusive", [](Conformance& t) { t.in = t.Open("Q1", ZBOO_INPUT_EXCLUSIVE); },
     [](Conformance& t) { Result r; t.Open("Q1", ZBOO_BROWSE, &r); return r; }, {0, 0}, nullptr},
    {"browse_on_input_only_handle", [](Conformance& t) { t.in = t.Open("Q1", ZBOO_INPUT_SHARED); },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_BROWSE_FIRST); }, {2, ZBRC_NOT_OPEN_FOR_BROWSE}, nullptr},
    {"get_on_output_handle", [](Conformance& t) { t.out = t.Open("Q1", kOut); },
     [](Conformance& t) { return t.Get(t.out, 0); }, {2, ZBRC_NOT_OPEN_FOR_INPUT}, nullptr},
    {"put_on_input_handle", [](Conformance& t) { t.in = t.Open("Q1", ZBOO_INPUT_SHARED); },
     [](Conformance& t) { return t.Put(t.in, "x"); }, {2, ZBRC_NOT_OPEN_FOR_OUTPUT}, nullptr},
    {"put_inhibited",
     [](Conformance& t) {
       // Opened before the attribute changes, so the put must honour a switch set after its handle
       // was made.
       t.out = t.Open("Q1", kOut);
       // Attribute values are held in a variant, read elsewhere with std::get<int32_t>, so the
       // integer type is spelled out.
       zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_INHIBIT_PUT, int32_t(1));
     },
     [](Conformance& t) { return t.Put(t.out, "x"); }, {2, ZBRC_PUT_INHIBITED}, nullptr},
    {"message_too_big",
     [](Conformance& t) {
       // One byte short of what "12345" needs, so the case tests the edge of the limit.
       zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_MAX_MSG_LENGTH, int32_t(4));
       t.out = t.Open("Q1", kOut);
     },
     [](Conformance& t) { return t.Put(t.out, "12345"); }, {2, ZBRC_MSG_TOO_BIG_FOR_Q}, nullptr},
    // A queue allowing more than its queue manager still takes no more.
    {"message_too_big_for_queue_manager",
     [](Conformance& t) {
       // The 5-byte text fits the queue's 100 but not the queue manager's 4, and the reason code
       // tells which of the two limits refused it.
       zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_MAX_MSG_LENGTH, int32_t(100));
       zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "", ZBIA_MAX_MSG_LENGTH, int32_t(4));
       t.out = t.Open("Q1", kOut);
     },
     [](Conformance& t) { return t.Put(t.out, "12345"); }, {2, ZBRC_MSG_TOO_BIG_FOR_Q_MGR}, nullptr},
    {"unknown_object_handle", nullptr, [](Conformance& t) { return t.Get(4711, 0); }, {2, ZBRC_HOBJ_ERROR}, nullptr},
    {"close_twice",
     [](Conformance& t) { t.in = t.Open("Q1", kIn); ZBHOBJ copy = t.in; t.Close(copy); },
     [](Conformance& t) { return t.Close(t.in); }, {2, ZBRC_HOBJ_ERROR}, nullptr},
    {"put1_opens_puts_closes", nullptr,
     [](Conformance& t) {
       ZBOD d = zbm::NewOD(ZBOT_Q, "Q1");
       ZBMD m = zbm::NewMD();
       ZBPMO p = zbm::NewPMO();
       Result r;
       ZBPUT1(t.hc, &d, &m, &p, 3, "one", &r.cc, &r.rc);
       return r;
     },
     {0, 0},
     [](Conformance& t) {
       EXPECT_EQ(t.Depth("Q1"), 1);
       auto a = zbm::ObjectAttributes("QM1", zbm::ObjectKind::Queue, "Q1");
       // An output count of 0 shows that ZBPUT1 closed the handle it opened for itself. Both at()
       // and std::get throw if the attribute is missing or of another type.
       EXPECT_EQ(std::get<int32_t>(a->at(ZBIA_OPEN_OUTPUT_COUNT)), 0);
     }},
    {"put1_unknown_queue", nullptr,
     [](Conformance& t) {
       ZBOD d = zbm::NewOD(ZBOT_Q, "NOPE");
       ZBMD m = zbm::NewMD();
       ZBPMO p = zbm::NewPMO();
       Result r;
       // ZBPUT1 opens the queue itself, so the reason an open would give comes back from the put
       // call.
       ZBPUT1(t.hc, &d, &m, &p, 3, "one", &r.cc, &r.rc);
       return r;
     },
     {2, ZBRC_UNKNOWN_OBJECT_NAME}, nullptr},
    {"fail_if_quiescing_get",
     [](Conformance& t) { t.OpenBoth(); t.PutText("a"); zbm::SetQueueManagerState("QM1", zbm::QmgrState::Quiescing); },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_FAIL_IF_QUIESCING); }, {2, ZBRC_Q_MGR_QUIESCING},
     [](Conformance& t) { EXPECT_EQ(t.Get(t.in, 0), (Result{0, 0})); }},
    // Handle numbers are not shared between connections: another
    // connection's handle is not one of this connection's.
    {"handle_of_another_connection", [](Conformance& t) { t.out = t.Open("Q1", kOut); },
     [](Conformance& t) {
       ZBHCONN other = ZbmTest::Connect();
       // Setup has already opened a handle on this connection. If numbering began afresh for each
       // connection, theirs could equal t.out and the put would go through.
       ZBHOBJ theirs = t.Open("Q1", kOut, nullptr, other);
       Result r = t.Put(theirs, "x");
       ZBLONG cc, rc;
       ZBDISC(&other, &cc, &rc);
       return r;
     },
     {2, ZBRC_HOBJ_ERROR}, [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 0); }},
    // An inhibited queue opens; the put or get is what fails.
    {"open_for_output_of_put_inhibited_queue",
     [](Conformance&) { zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_INHIBIT_PUT, int32_t(1)); },
     [](Conformance& t) { Result r; t.out = t.Open("Q1", kOut, &r); return r; }, {0, 0},
     [](Conformance& t) { EXPECT_EQ(t.Put(t.out, "x"), (Result{2, ZBRC_PUT_INHIBITED})); }},
    {"open_for_input_of_get_inhibited_queue",
     [](Conformance&) { zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_INHIBIT_GET, int32_t(1)); },
     [](Conformance& t) { Result r; t.in = t.Open("Q1", kIn, &r); return r; }, {0, 0},
     [](Conformance& t) { EXPECT_EQ(t.Get(t.in, 0), (Result{2, ZBRC_GET_INHIBITED})); }},
    {"browse_of_get_inhibited_queue",
     [](Conformance& t) {
       // The message is there before gets are inhibited, so the refusal cannot be mistaken for an
       // empty queue.
       t.OpenBoth(); t.PutText("a");
       zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_INHIBIT_GET, int32_t(1));
     },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_BROWSE_FIRST, &t.got); }, {2, ZBRC_GET_INHIBITED},
     [](Conformance& t) { EXPECT_EQ(t.got, ""); }},
    // An alias's own switches hold besides those of its base queue.
    {"put_through_put_inhibited_alias",
     [](Conformance& t) {
       // Only the alias carries the switch. Q1 itself still accepts puts, so the refusal must come
       // from A1.
       zbm::DefineAliasQueue("QM1", "A1", "Q1", {{ZBIA_INHIBIT_PUT, int32_t(1)}});
       t.out = t.Open("A1", kOut);
     },
     [](Conformance& t) { return t.Put(t.out, "x"); }, {2, ZBRC_PUT_INHIBITED},
     [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 0); }},
    {"get_through_get_inhibited_alias",
     [](Conformance& t) {
       // The message goes straight to Q1, then t.in is replaced by a handle on the alias. The
       // earlier input handle on Q1 stays open, so the alias is opened shared.
       t.OpenBoth(); t.PutText("a");
       zbm::DefineAliasQueue("QM1", "A1", "Q1", {{ZBIA_INHIBIT_GET, int32_t(1)}});
       t.in = t.Open("A1", ZBOO_INPUT_SHARED | ZBOO_BROWSE);
     },
     [](Conformance& t) { return t.Get(t.in, 0, &t.got); }, {2, ZBRC_GET_INHIBITED},
     [](Conformance& t) {
       EXPECT_EQ(t.Depth("Q1"), 1);
       EXPECT_EQ(t.Get(t.in, ZBGMO_BROWSE_FIRST), (Result{2, ZBRC_GET_INHIBITED}));
     }},
    {"wait_of_negative_length", [](Conformance& t) { t.OpenBoth(); t.PutText("a"); },
     [](Conformance& t) { return t.Get(t.in, ZBGMO_WAIT, &t.got, nullptr, 1024, -5); }, {2, ZBRC_WAIT_INTERVAL_ERROR},
     [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 1); }},
    // An orderly disconnect commits the unit of work it leaves open.
    {"disconnect_commits_syncpoint_get_and_put", [](Conformance& t) { t.OpenBoth(); t.PutText("got"); },
     [](Conformance& t) {
       // The work is done on a second connection, so that disconnecting it leaves t.hc and t.in
       // usable for the effect.
       ZBHCONN other = ZbmTest::Connect();
       ZBHOBJ h = t.Open("Q1", ZBOO_INPUT_SHARED | ZBOO_OUTPUT, nullptr, other);
       EXPECT_EQ(t.Get(h, ZBGMO_SYNCPOINT, nullptr, nullptr, 1024, 0, nullptr, other), (Result{0, 0}));
       EXPECT_EQ(t.Put(h, "put", ZBPMO_SYNCPOINT, nullptr, other), (Result{0, 0}));
       Result r;
       ZBDISC(&other, &r.cc, &r.rc);
       return r;
     },
     {0, 0},
     [](Conformance& t) {
       // A backout would have left "got" on the queue and dropped "put". Getting "put" and then
       // finding depth 0 shows that both halves were committed.
       EXPECT_EQ(t.Get(t.in, 0, &t.got, &t.md), (Result{0, 0}));
       EXPECT_EQ(t.got, "put");
       EXPECT_EQ(t.Depth("Q1"), 0);
     }},
    // A dynamic queue deleted at its close takes no message a unit of work holds.
    {"close_delete_of_permanent_dynamic_queue_with_uncommitted_get",
     [](Conformance& t) {
       zbm::DefineModelQueue("QM1", "PERM.MODEL", 2);
       t.od = zbm::NewOD(ZBOT_Q, "PERM.MODEL");
       zbm::SetField(t.od.DynamicQName, "PERM.*");
       t.in = t.Open("", ZBOO_INPUT_SHARED | ZBOO_OUTPUT, nullptr, 0, &t.od);
       EXPECT_EQ(t.Put(t.in, "a"), (Result{0, 0}));
       // The put above is outside any unit of work, but this get is inside one. The queue shows no
       // message to get, yet still holds one that may come back.
       EXPECT_EQ(t.Get(t.in, ZBGMO_SYNCPOINT), (Result{0, 0}));
     },
     [](Conformance& t) { return t.Close(t.in, ZBCO_DELETE); }, {2, ZBRC_Q_NOT_EMPTY},
     [](Conformance& t) {
       Result r;
       ZBBACK(t.hc, &r.cc, &r.rc);
       // Gets through the same handle, so the refused close must have left it open, and the
       // backout must have restored the message.
       EXPECT_EQ(t.Get(t.in, 0, &t.got), (Result{0, 0}));
       EXPECT_EQ(t.got, "a");
     }},
    {"close_delete_of_own_temporary_dynamic_queue",
     [](Conformance& t) {
       t.od = zbm::NewOD(ZBOT_Q, "SYSTEM.DEFAULT.MODEL.QUEUE");
       t.in = t.Open("", ZBOO_INPUT_EXCLUSIVE | ZBOO_OUTPUT, nullptr, 0, &t.od);
       // Leaves a committed message behind. Deleting this queue must succeed although it is not
       // empty.
       EXPECT_EQ(t.Put(t.in, "a"), (Result{0, 0}));
     },
     [](Conformance& t) { return t.Close(t.in, ZBCO_DELETE); }, {0, 0},
     [](Conformance& t) {
       EXPECT_FALSE(zbm::ObjectAttributes("QM1", zbm::ObjectKind::Queue, zbm::FieldText(t.od.ObjectName)));
     }},
    // Context is saved by getting handles and passed or set by putting ones,
    // each as far as the open asked for.
    {"open_saving_context_without_input", nullptr,
     [](Conformance& t) { Result r; t.Open("Q1", kOut | ZBOO_SAVE_ALL_CONTEXT, &r); return r; }, {2, ZBRC_OPTIONS_ERROR},
     nullptr},
    {"open_passing_context_without_output", nullptr,
     [](Conformance& t) { Result r; t.Open("Q1", ZBOO_INPUT_SHARED | ZBOO_PASS_ALL_CONTEXT, &r); return r; },
     {2, ZBRC_OPTIONS_ERROR}, nullptr},
    {"put_setting_context_the_open_did_not_ask_for", [](Conformance& t) { t.out = t.Open("Q1", kOut | ZBOO_PASS_ALL_CONTEXT); },
     [](Conformance& t) { return t.Put(t.out, "x", ZBPMO_SET_ALL_CONTEXT); }, {2, ZBRC_NOT_OPEN_FOR_SET_ALL},
     [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 0); }},
    {"put_passing_context_of_a_handle_that_saves_none",
     [](Conformance& t) {
       t.OpenBoth(); t.PutText("a");
       // Takes the message through a handle opened without ZBOO_SAVE_ALL_CONTEXT, so t.in has no
       // context to hand on. It also empties Q1, so depth 0 at the end shows that the refused put
       // added nothing.
       EXPECT_EQ(t.Get(t.in, 0), (Result{0, 0}));
       // This handle may pass context, which leaves the handle named in the put options as the one
       // reason for refusal.
       t.out = t.Open("Q1", kOut | ZBOO_PASS_ALL_CONTEXT);
     },
     [](Conformance& t) {
       ZBMD m = zbm::NewMD();
       ZBPMO p = zbm::NewPMO(ZBPMO_PASS_ALL_CONTEXT, t.in);
       Result r;
       ZBPUT(t.hc, t.out, &m, &p, 1, "x", &r.cc, &r.rc);
       return r;
     },
     {2, ZBRC_CONTEXT_HANDLE_ERROR}, [](Conformance& t) { EXPECT_EQ(t.Depth("Q1"), 0); }},
    {"inquire_without_inquire_option", [](Conformance& t) { t.in = t.Open("Q1", ZBOO_INPUT_SHARED); },
     [](Conformance& t) {
       ZBLONG sel = ZBIA_CURRENT_Q_DEPTH, v = 0;
       Result r;
       // Asks for one integer attribute and no character data. The request itself is well formed,
       // so it is the missing ZBOO_INQUIRE that refuses it.
       ZBINQ(t.hc, t.in, 1, &sel, 1, &v, 0, nullptr, &r.cc, &r.rc);
       return r;
     },
     {2, ZBRC_NOT_OPEN_FOR_INQUIRE}, nullptr},
};

TEST_P(Conformance, call_gives_expected_outcome) {
  const Case& c = GetParam();
  // Rows may leave setup or effect null, and calling an empty std::function throws.
  if (c.setup) c.setup(*this);
  // Stops before the call when a PutText in setup failed, since the queue would not be in the
  // state the row describes. EXPECT failures in setup do not stop the case.
  ASSERT_FALSE(HasFatalFailure());
  // Does not end the test on a mismatch, so the effect still runs and reports what state the call
  // left.
  EXPECT_EQ(c.call(*this), c.expect);
  if (c.effect) c.effect(*this);
}

// Names each instance after its row instead of its index, as in
// table/Conformance.call_gives_expected_outcome/get_is_fifo, so one case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(table, Conformance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
