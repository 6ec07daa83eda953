// The events the queue manager raises from what happens to it, each kind
// switched on by its queue-manager attribute and put on its event queue.
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "admin_client.h"
#include "fixture.h"
#include "zbm/admin.h"
#include "zbm/pcf.h"

namespace {

// The tests switch on kinds of events through Enable, provoke them by opens, puts, gets, admin
// calls or commands sent to the command server, and then check what landed on the matching event
// queue. Events decodes the messages of one such queue in order, and Str and Int pick single
// parameters out of a decoded message. SetUp defines the five event queues before a test enables
// anything. Within a test Enable must come before the action whose event is expected, and the
// exact counts also prove that the other steps raised nothing.
const char* const kQmgrQ = "SYSTEM.ADMIN.QMGR.EVENT";
const char* const kPerfQ = "SYSTEM.ADMIN.PERFM.EVENT";
const char* const kChannelQ = "SYSTEM.ADMIN.CHANNEL.EVENT";
const char* const kConfigQ = "SYSTEM.ADMIN.CONFIG.EVENT";
const char* const kCommandQ = "SYSTEM.ADMIN.COMMAND.EVENT";

// The name is cut to 12 characters, so a 14-character login is used by its first 12, both when
// access is denied to it and when it is expected in an event. An effective user without a passwd
// entry falls back to "zbuser".
std::string UserName() {
  const passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? std::string(pw->pw_name).substr(0, 12) : std::string("zbuser");
}

class QmEvents : public ZbmTest {
 public:
  void SetUp() override {
    // The base fixture goes first, since the definitions below need QM1.
    ZbmTest::SetUp();
    for (const char* q : {kQmgrQ, kPerfQ, kChannelQ, kConfigQ, kCommandQ}) ASSERT_EQ(zbm::DefineLocalQueue("QM1", q), 0);
  }
  // The empty object name addresses the queue manager itself rather than a queue. A failed
  // assertion here ends only this helper, and the calling test runs on.
  static void Enable(int32_t attribute, int32_t value = 1) {
    ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "", attribute, value), 0);
  }
  // The event messages on a queue, decoded, in order.
  static std::vector<zbm::pcf::Message> Events(const char* queue) {
    std::vector<zbm::pcf::Message> out;
    auto contents = zbm::QueueContents("QM1", queue);
    // A queue that cannot be read gives the same empty list as a queue without events.
    if (!contents) return out;
    for (const auto& m : *contents) {
      zbm::pcf::Message decoded;
      EXPECT_TRUE(zbm::pcf::Decode(m.data.data(), m.data.size(), false, decoded));
      // The format is compared over all 8 bytes, so the blank after the seven letters of ZBEVENT
      // counts too.
      EXPECT_EQ(0, std::memcmp(m.md.Format, "ZBEVENT ", 8));
      out.push_back(decoded);
    }
    return out;
  }
  static std::string Str(const zbm::pcf::Message& m, int32_t id) {
    const auto* p = m.Find(id);
    if (p == nullptr) return "<none>";
    std::string s = p->text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // A missing parameter gives -999, a value none of the tests expects, so its absence shows up as
  // a mismatch.
  static int32_t Int(const zbm::pcf::Message& m, int32_t id) {
    const auto* p = m.Find(id);
    return p == nullptr ? -999 : p->value;
  }
};

// Both provocations raise events in other tests once their kinds are enabled: the failed open on
// the queue manager's queue, the definition on the configuration queue.
TEST_F(QmEvents, nothing_is_raised_while_the_kinds_are_off) {
  Result r;
  Open("NO.SUCH.Q", ZBOO_OUTPUT, &r);
  EXPECT_EQ(r.rc, ZBRC_UNKNOWN_OBJECT_NAME);
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "NEW.Q"), 0);
  EXPECT_TRUE(Events(kQmgrQ).empty());
  EXPECT_TRUE(Events(kConfigQ).empty());
}

TEST_F(QmEvents, failed_opens_puts_and_gets_raise_queue_manager_events) {
  Enable(48);
  Enable(49);
  Enable(47);
  // The alias can be defined although its base queue does not exist; only the open below fails.
  ASSERT_EQ(zbm::DefineAliasQueue("QM1", "ALIAS.NOBASE", "GONE.Q"), 0);
  ASSERT_EQ(zbm::SetAccessDenied("QM1", "Q1", UserName(), true), 0);
  Result r;
  Open("NO.SUCH.Q", ZBOO_OUTPUT, &r);
  EXPECT_EQ(r.rc, ZBRC_UNKNOWN_OBJECT_NAME);
  Open("ALIAS.NOBASE", ZBOO_OUTPUT, &r);
  EXPECT_EQ(r.rc, ZBRC_UNKNOWN_ALIAS_BASE_Q);
  Open("Q1", ZBOO_INPUT_SHARED, &r);
  EXPECT_EQ(r.rc, ZBRC_NOT_AUTHORIZED);
  // The denial is lifted so that the same user can open Q1 for the put and the get that follow.
  ASSERT_EQ(zbm::SetAccessDenied("QM1", "Q1", UserName(), false), 0);
  ZBHOBJ h = Open("Q1", ZBOO_OUTPUT | ZBOO_INPUT_SHARED, &r);
  ASSERT_EQ(r.rc, 0);
  // Q1 is inhibited only after the handle is open, and the handle in hand is refused all the same.
  ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_INHIBIT_PUT, int32_t{1}), 0);
  ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_INHIBIT_GET, int32_t{1}), 0);
  EXPECT_EQ(Put(h, "x").rc, ZBRC_PUT_INHIBITED);
  EXPECT_EQ(Get(h, 0).rc, ZBRC_GET_INHIBITED);
  Close(h);

  auto events = Events(kQmgrQ);
  // Five calls failed, and their events stand in the order of the failures. The successful open
  // and the attribute changes between them add none.
  ASSERT_EQ(events.size(), 5u);
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {ZBRC_UNKNOWN_OBJECT_NAME, "NO.SUCH.Q"}, {ZBRC_UNKNOWN_ALIAS_BASE_Q, "ALIAS.NOBASE"},
      {ZBRC_NOT_AUTHORIZED, "Q1"}, {ZBRC_PUT_INHIBITED, "Q1"}, {ZBRC_GET_INHIBITED, "Q1"}};
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].header.type, zbm::pcf::kEvent);
    EXPECT_EQ(events[i].header.command, 44);
    EXPECT_EQ(events[i].header.reason, expected[i].first);
    EXPECT_EQ(Str(events[i], 2015), "QM1");
    EXPECT_EQ(Str(events[i], 2016), expected[i].second);
    // The refusal for lack of authority is left out of this check; the other four events carry 6
    // in parameter 1.
    if (expected[i].first != ZBRC_NOT_AUTHORIZED) {
      EXPECT_EQ(Int(events[i], 1), 6);
    }
  }
  // The alias event names both queues: the alias that was opened in 2016 and its missing base in
  // 2002.
  EXPECT_EQ(Str(events[1], 2002), "GONE.Q");
  EXPECT_EQ(Int(events[2], 1020), 2);
  EXPECT_EQ(Str(events[2], 3025), UserName());
}

// Opens of inhibited queues succeed and raise nothing; each put or get that
// meets an inhibition raises one event naming the queue it was opened by,
// an alias inhibited on its own included.
TEST_F(QmEvents, inhibit_events_come_from_puts_and_gets_not_from_opens) {
  Enable(48);
  ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_INHIBIT_PUT, int32_t{1}), 0);
  ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", ZBIA_INHIBIT_GET, int32_t{1}), 0);
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "Q2"), 0);
  // Only the alias is inhibited, not Q2, so the refused put through it can come only from the
  // alias's own attribute.
  ASSERT_EQ(zbm::DefineAliasQueue("QM1", "A2", "Q2", {{ZBIA_INHIBIT_PUT, int32_t{1}}}), 0);
  Result r;
  ZBHOBJ h = Open("Q1", ZBOO_OUTPUT | ZBOO_INPUT_SHARED, &r);
  ASSERT_EQ(r, (Result{0, 0}));
  ZBHOBJ a = Open("A2", ZBOO_OUTPUT, &r);
  ASSERT_EQ(r, (Result{0, 0}));
  // Looked at before the first put or get, so an event raised by the opens could not be mistaken
  // for a later one.
  EXPECT_TRUE(Events(kQmgrQ).empty());
  EXPECT_EQ(Put(h, "x").rc, ZBRC_PUT_INHIBITED);
  EXPECT_EQ(Get(h, 0).rc, ZBRC_GET_INHIBITED);
  EXPECT_EQ(Put(a, "x").rc, ZBRC_PUT_INHIBITED);
  auto events = Events(kQmgrQ);
  ASSERT_EQ(events.size(), 3u);
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {ZBRC_PUT_INHIBITED, "Q1"}, {ZBRC_GET_INHIBITED, "Q1"}, {ZBRC_PUT_INHIBITED, "A2"}};
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].header.reason, expected[i].first);
    EXPECT_EQ(Str(events[i], 2016), expected[i].second);
  }
}

TEST_F(QmEvents, unresolved_remote_queues_raise_remote_events) {
  Enable(50);
  // The two definitions fail to resolve in different ways: the first names a transmission queue
  // that does not exist, the second names none and leads to a queue manager QM1 does not know.
  ASSERT_EQ(zbm::DefineRemoteQueue("QM1", "TO.MISSING.XMIT", "IN", "QMX", "NO.XMIT"), 0);
  ASSERT_EQ(zbm::DefineRemoteQueue("QM1", "TO.UNKNOWN.QMGR", "IN", "QMY", ""), 0);
  Result r;
  Open("TO.MISSING.XMIT", ZBOO_OUTPUT, &r);
  EXPECT_EQ(r, (Result{2, ZBRC_UNKNOWN_XMIT_Q}));
  Open("TO.UNKNOWN.QMGR", ZBOO_OUTPUT, &r);
  EXPECT_EQ(r, (Result{2, ZBRC_UNKNOWN_REMOTE_Q_MGR}));
  auto events = Events(kQmgrQ);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].header.reason, ZBRC_UNKNOWN_XMIT_Q);
  EXPECT_EQ(Str(events[0], 2016), "TO.MISSING.XMIT");
  // The transmission queue that could not be found is reported beside the name that was opened.
  EXPECT_EQ(Str(events[0], 2024), "NO.XMIT");
  EXPECT_EQ(events[1].header.reason, ZBRC_UNKNOWN_REMOTE_Q_MGR);
  EXPECT_EQ(Str(events[1], 2016), "TO.UNKNOWN.QMGR");
  EXPECT_EQ(Int(events[1], 1), 6);
}

TEST_F(QmEvents, service_interval_high_then_ok) {
  Enable(53);
  ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", 54, int32_t{50}), 0);
  ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "Q1", 46, int32_t{1}), 0);
  Result r;
  ZBHOBJ h = Open("Q1", ZBOO_OUTPUT | ZBOO_INPUT_SHARED, &r);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(Put(h, "a").rc, 0);  // starts the timer
  // The pause of 120 ms outlasts the 50 set in attribute 54, so the put of "b" finds the interval
  // exceeded and raises the first event. The first get only restarts the timer; the second follows
  // at once and raises the event that ends the high state.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  ASSERT_EQ(Put(h, "b").rc, 0);  // nobody served the queue in time
  ASSERT_EQ(Get(h, 0).rc, 0);    // served: the timer starts again
  ASSERT_EQ(Get(h, 0).rc, 0);    // within the interval: OK
  Close(h);
  auto events = Events(kPerfQ);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].header.reason, 2226);
  EXPECT_EQ(events[1].header.reason, 2227);
  EXPECT_EQ(Str(events[1], 2016), "Q1");
}

TEST_F(QmEvents, start_and_stop_of_the_queue_manager) {
  Enable(52);
  // Leaving the running state raises the stop event, so it stands first on the queue, and the
  // return to running raises the start event after it.
  ASSERT_EQ(zbm::SetQueueManagerState("QM1", zbm::QmgrState::Quiescing), 0);
  ASSERT_EQ(zbm::SetQueueManagerState("QM1", zbm::QmgrState::Running), 0);
  auto events = Events(kQmgrQ);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].header.reason, 2223);
  EXPECT_EQ(Int(events[0], 1020), 4);
  EXPECT_EQ(events[1].header.reason, 2222);
  EXPECT_EQ(Str(events[1], 2015), "QM1");
}

TEST_F(QmEvents, channel_instances_start_and_stop) {
  Enable(73);
  // Adding a status record is what counts here as the start of an instance; its channel name and
  // connection come back in the start event.
  ASSERT_EQ(zbm::AddChannelStatus("QM1", {{3501, std::string("TO.QM2")}, {1527, int32_t{3}},
                                          {3506, std::string("10.0.0.2(1414)")}}),
            0);
  // The 8 and the 0x20009519 given here must reappear in the stop event as parameters 1020 and
  // 1013.
  ASSERT_EQ(zbm::EndChannelInstances("QM1", "TO.QM2", 8, 0x20009519), 0);
  // With no instance left the call is refused, and the count of two below shows that it raised no
  // further stop event.
  EXPECT_EQ(zbm::EndChannelInstances("QM1", "TO.QM2", 8, 0), ZBRC_UNKNOWN_OBJECT_NAME);  // none running
  auto events = Events(kChannelQ);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].header.command, 46);
  EXPECT_EQ(events[0].header.reason, 2282);
  EXPECT_EQ(Str(events[0], 3501), "TO.QM2");
  EXPECT_EQ(Str(events[0], 3506), "10.0.0.2(1414)");
  EXPECT_EQ(events[1].header.reason, 2283);
  EXPECT_EQ(Int(events[1], 1020), 8);
  EXPECT_EQ(Int(events[1], 1013), 0x20009519);
}

TEST_F(QmEvents, start_and_stop_commands_raise_channel_events) {
  ASSERT_EQ(zbm::DefineObject("QM1", zbm::ObjectKind::Channel, "TO.QM3", {{1511, int32_t{1}}}), 0);
  ASSERT_EQ(zbm::StartCommandServer("QM1"), 0);
  Enable(73);
  {
    // The block ends the client before the command server is stopped.
    AdminClient admin("QM1");
    for (const char* text : {"START CHANNEL(TO.QM3)", "STOP CHANNEL(TO.QM3)"}) {
      auto reply = admin.Ask(Command(38, {zbm::pcf::Param::Int(1017, 1), zbm::pcf::Param::Str(3014, text)}));
      ASSERT_EQ(reply.size(), 1u) << text;
      EXPECT_EQ(reply[0].msg.header.compCode, 0) << text;
    }
  }
  ASSERT_EQ(zbm::StopCommandServer("QM1"), 0);
  auto events = Events(kChannelQ);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].header.reason, 2282);
  // A stop by command is reported with reason 2279, unlike the 2283 raised when
  // EndChannelInstances ends an instance.
  EXPECT_EQ(events[1].header.reason, 2279);
  EXPECT_EQ(Str(events[1], 3501), "TO.QM3");
}

TEST_F(QmEvents, a_channel_already_in_the_asked_state_is_left_alone_and_raises_nothing) {
  ASSERT_EQ(zbm::DefineObject("QM1", zbm::ObjectKind::Channel, "TO.QM3", {{1511, int32_t{1}}}), 0);
  ASSERT_EQ(zbm::DefineObject("QM1", zbm::ObjectKind::Channel, "CLIENTS", {{1511, int32_t{7}}}), 0);
  ASSERT_EQ(zbm::StartCommandServer("QM1"), 0);
  Enable(73);
  // The steps depend on their order: each one meets the channel state the steps before it left
  // behind.
  struct Step {
    const char* text;
    int32_t reason;
    const char* reply;
  } steps[] = {
      {"START CHANNEL(TO.QM3)", 0, "Channel TO.QM3 started."},
      {"START CHANNEL(TO.QM3)", 3008, "Channel TO.QM3 is already running."},
      {"STOP CHANNEL(TO.QM3)", 0, "Channel TO.QM3 stopped."},
      {"STOP CHANNEL(TO.QM3)", 3008, "Channel TO.QM3 is not active."},
      // A server-connection channel runs when a client connects, not on a start.
      {"START CHANNEL(CLIENTS)", 0, "Channel CLIENTS started."},
  };
  {
    AdminClient admin("QM1");
    for (const Step& step : steps) {
      auto reply = admin.Ask(Command(38, {zbm::pcf::Param::Int(1017, 1), zbm::pcf::Param::Str(3014, step.text)}));
      ASSERT_EQ(reply.size(), 1u) << step.text;
      EXPECT_EQ(reply[0].msg.header.reason, step.reason) << step.text;
      EXPECT_EQ(Str(reply[0].msg, 3014), step.reply) << step.text;
    }
  }
  ASSERT_EQ(zbm::StopCommandServer("QM1"), 0);
  auto events = Events(kChannelQ);
  // Of the five commands only the first start and the first stop of TO.QM3 raise events. The two
  // repeats and the start of CLIENTS raise none.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].header.reason, 2282);
  EXPECT_EQ(events[1].header.reason, 2279);
  auto statuses = zbm::ChannelStatuses("QM1");
  ASSERT_TRUE(statuses);
  // The stopped TO.QM3 is still listed, with 6 in 1527, while CLIENTS has no status although its
  // start was answered as done.
  ASSERT_EQ(statuses->size(), 1u);
  EXPECT_EQ(std::get<std::string>(statuses->at(0).at(3501)), "TO.QM3");
  EXPECT_EQ(std::get<int32_t>(statuses->at(0).at(1527)), 6);
}

TEST_F(QmEvents, configuration_events_for_create_change_and_delete) {
  Enable(51);
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "CFG.Q", 100), 0);
  ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "CFG.Q", ZBIA_MAX_Q_DEPTH, int32_t{200}), 0);
  ASSERT_EQ(zbm::DeleteObject("QM1", zbm::ObjectKind::Queue, "CFG.Q"), 0);
  auto events = Events(kConfigQ);
  // Three calls give four events, because the change is reported twice: once with the attributes
  // before it and once with those after it.
  ASSERT_EQ(events.size(), 4u);
  const int32_t reasons[] = {2367, 2368, 2368, 2369};
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].header.command, 43);
    EXPECT_EQ(events[i].header.reason, reasons[i]);
    EXPECT_EQ(Str(events[i], 3047), "QM1");
    EXPECT_EQ(Int(events[i], 1016), 1);
    EXPECT_EQ(Str(events[i], 2016), "CFG.Q");
  }
  // The pair is told apart by sequence number: message 1 holds the old depth of 100, message 2 the
  // new depth of 200.
  EXPECT_EQ(events[1].header.msgSeqNumber, 1);
  EXPECT_EQ(events[1].header.control, 0);
  EXPECT_EQ(Int(events[1], ZBIA_MAX_Q_DEPTH), 100);
  EXPECT_EQ(events[2].header.msgSeqNumber, 2);
  EXPECT_EQ(Int(events[2], ZBIA_MAX_Q_DEPTH), 200);
}

TEST_F(QmEvents, commands_the_server_runs_raise_command_events_with_their_groups) {
  ASSERT_EQ(zbm::StartCommandServer("QM1"), 0);
  Enable(99, 2);  // every command but the inquiries
  Enable(51);
  {
    AdminClient admin("QM1");
    auto inquiry = admin.Ask(Command(13, {zbm::pcf::Param::Str(2016, "Q1")}));
    ASSERT_FALSE(inquiry.empty());
    auto change = admin.Ask(Command(8, {zbm::pcf::Param::Str(2016, "Q1"), zbm::pcf::Param::Int(42, 1)}));
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0].msg.header.compCode, 0);
  }
  ASSERT_EQ(zbm::StopCommandServer("QM1"), 0);
  auto events = Events(kCommandQ);
  // The inquiry was answered but left no event, so the single one here belongs to the change.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].header.command, 99);
  EXPECT_EQ(events[0].header.reason, 2412);
  const auto* context = events[0].Find(8001);
  const auto* data = events[0].Find(8002);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(data, nullptr);
  zbm::pcf::Message inner;
  // Each group's parameters are placed in a message of their own so that Int and Str can search
  // them.
  inner.params = context->group;
  // The context group records which command ran: 8, the change sent above.
  EXPECT_EQ(Int(inner, 1021), 8);
  EXPECT_EQ(Str(inner, 3047), "QM1");
  inner.params = data->group;
  EXPECT_EQ(Str(inner, 2016), "Q1");
  EXPECT_EQ(Int(inner, 42), 1);
  // The change itself is a configuration change of the queue.
  auto config = Events(kConfigQ);
  // The change again gives a before and an after message; the second holds the new value of 42.
  ASSERT_EQ(config.size(), 2u);
  EXPECT_EQ(config[1].header.reason, 2368);
  EXPECT_EQ(Int(config[1], 42), 1);
}

}  // namespace
