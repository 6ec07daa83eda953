// Channels of the sample installation carry traffic: the sender moves its
// transmission queue to QM2, client calls count on their server-connection
// instance, and what cannot be delivered stays and the channel retries.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "win/registry.h"
#include "admin_client.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/installation.h"
#include "zbm/zbm.h"

namespace {

// Tests here put messages, run the channels and then read the counts back from the status list, or
// issue operator commands and look at what is left. A put to a remote queue only fills the
// transmission queue; nothing moves until RunChannels is called, so that call separates the
// "before" and "after" checks. Status comes back as maps keyed by attribute number, and the lookup
// helpers turn a missing entry into a marker value that fails the comparison. The fixture keeps
// one local connection open and rebuilds the installation for each test, so counts never carry
// over between tests.
constexpr const char* kQm = "SAMPLE.QM";

// Gives -1 for an absent attribute, so a lookup on an empty map fails an expected count instead of
// crashing. The id must belong to an integer attribute: std::get throws on a string.
int32_t Int(const zbm::AttrMap& a, int32_t id) {
  auto it = a.find(id);
  return it == a.end() ? -1 : std::get<int32_t>(it->second);
}

// The first instance of `channel` (with `conname` when given).
zbm::AttrMap Instance(const std::string& qmgr, const std::string& channel, const std::string& conname = {}) {
  // The list is kept in a named local because looping directly over the dereferenced temporary
  // would not keep it alive before C++23.
  const auto all = zbm::ChannelStatuses(qmgr);
  for (const auto& a : *all) {
    auto n = a.find(3501);
    auto c = a.find(3506);
    // An empty `conname` accepts the first instance of the channel. With one given, an instance
    // that has no connection name is passed over rather than dereferenced.
    if (n != a.end() && std::get<std::string>(n->second) == channel &&
        (conname.empty() || (c != a.end() && std::get<std::string>(c->second) == conname)))
      return a;
  }
  return {};
}

std::string Str(const zbm::AttrMap& a, int32_t id) {
  auto it = a.find(id);
  return it == a.end() ? std::string("<none>") : std::get<std::string>(it->second);
}

// The queue must exist, as the lookup result is dereferenced directly.
int32_t Depth(const std::string& qmgr, const std::string& queue) {
  return Int(*zbm::ObjectAttributes(qmgr, zbm::ObjectKind::Queue, queue), ZBIA_CURRENT_Q_DEPTH);
}

class Channels : public ::testing::Test {
 protected:
  // The old state and the registry are cleared before the start, so StartInstallation builds the
  // sample installation and not something an earlier test left behind.
  void SetUp() override {
    zbm::Reset();
    win::registry_reset();
    std::string err;
    ASSERT_EQ(zbm::StartInstallation(&err), 0) << err;
    ZBLONG cc, rc;
    ZBCONN(kQm, &hc_, &cc, &rc);
    ASSERT_EQ(cc, 0);
  }
  // The connection is given back before Reset, while its queue manager still exists.
  void TearDown() override {
    ZBLONG cc, rc;
    ZBDISC(&hc_, &cc, &rc);
    zbm::Reset();
  }
  // Puts `n` messages of 10 bytes outside syncpoint, so they count in the depth and can be moved
  // at once. A failed assertion leaves only this helper, not the calling test.
  void PutRemote(int n) {
    for (int i = 0; i < n; ++i) {
      ZBOD od = zbm::NewOD(ZBOT_Q, "QM2.APP.IN");
      ZBMD md = zbm::NewMD();
      ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
      ZBLONG cc, rc;
      ZBPUT1(hc_, &od, &md, &pmo, 10, "0123456789", &cc, &rc);
      ASSERT_EQ(cc, 0) << rc;
    }
  }
  ZBHCONN hc_ = 0;
};

TEST_F(Channels, sender_moves_the_transmission_queue_to_the_partner) {
  // The sample's sender instance already has a count (42), so the test measures growth: 42 + 3 =
  // 45.
  const int32_t before = Int(Instance(kQm, "SAMPLE.TO.QM2"), 1534);
  PutRemote(3);
  EXPECT_EQ(Depth(kQm, "QM2.XMIT"), 3);
  ASSERT_EQ(zbm::RunChannels(kQm), 0);
  EXPECT_EQ(Depth(kQm, "QM2.XMIT"), 0);
  EXPECT_EQ(Depth("QM2", "APP.IN"), 3);
  auto out = Instance(kQm, "SAMPLE.TO.QM2");
  EXPECT_EQ(Int(out, 1534), before + 3);
  // Only a lower limit of 30 bytes is required, so the channel may count more than the message
  // data.
  EXPECT_GE(Int(out, 1535), 3 * 10);
  EXPECT_EQ(Int(out, 1608), 0);
  auto in = Instance("QM2", "SAMPLE.TO.QM2");
  EXPECT_EQ(Int(in, 1534), 3);
  EXPECT_EQ(Int(in, 1537), 1) << "one batch";
  auto contents = zbm::QueueContents("QM2", "APP.IN");
  ASSERT_EQ(contents->size(), 3u);
}

// A receiver with two partners runs one instance for each: what one sender
// moves counts on the instance its queue manager runs, never on the other
// partner's, and no second instance starts for a partner already running.
TEST_F(Channels, a_receiver_counts_each_partner_on_its_own_instance) {
  // Both instances belong to the same receiver channel and differ in connection name and in
  // partner (2017). Only the second names the queue manager that sends below, so both messages
  // must land there.
  for (const auto& [conname, partner] : {std::pair<const char*, const char*>{"otherhost(1414)", "QM3"},
                                         {"10.1.2.9", kQm}}) {
    ASSERT_EQ(zbm::AddChannelStatus("QM2", {{3501, std::string("SAMPLE.TO.QM2")}, {1511, int32_t{3}},
                                            {1527, int32_t{3}}, {3506, std::string(conname)},
                                            {2017, std::string(partner)}, {1534, int32_t{0}}}),
              0);
  }
  PutRemote(2);
  ASSERT_EQ(zbm::RunChannels(kQm), 0);
  EXPECT_EQ(Int(Instance("QM2", "SAMPLE.TO.QM2", "otherhost(1414)"), 1534), 0) << "the other partner's";
  EXPECT_EQ(Int(Instance("QM2", "SAMPLE.TO.QM2", "10.1.2.9"), 1534), 2);
  int instances = 0;
  const auto all = zbm::ChannelStatuses("QM2");
  // Each comparison adds 0 or 1; an extra instance started for the known partner would make the
  // sum 3.
  for (const auto& a : *all) instances += Str(a, 3501) == "SAMPLE.TO.QM2";
  EXPECT_EQ(instances, 2);
}

TEST_F(Channels, undeliverable_messages_stay_and_the_sender_retries) {
  ASSERT_EQ(zbm::DeleteQueueManager("QM2"), 0);
  PutRemote(2);
  // A partner that cannot be reached is no failure of the call: RunChannels still returns 0, and
  // the trouble shows in the depth and in the channel state 5.
  ASSERT_EQ(zbm::RunChannels(kQm), 0);
  EXPECT_EQ(Depth(kQm, "QM2.XMIT"), 2) << "nothing lost";
  EXPECT_EQ(Int(Instance(kQm, "SAMPLE.TO.QM2"), 1527), 5);
}

TEST_F(Channels, client_calls_count_on_their_instance) {
  ASSERT_EQ(zbm::ConnectAsClient(hc_, "APP.SVRCONN", "10.9.9.9"), 0);
  // A channel that is not a server connection is refused, and the connection stays tied to
  // APP.SVRCONN, where the calls below are counted.
  EXPECT_EQ(zbm::ConnectAsClient(hc_, "SAMPLE.TO.QM2", "x"), ZBRC_UNKNOWN_OBJECT_NAME);
  ZBOD od = zbm::NewOD(ZBOT_Q, "APP.OUT");
  ZBHOBJ ho = 0;
  ZBLONG cc, rc;
  ZBOPEN(hc_, &od, ZBOO_OUTPUT | ZBOO_INPUT_SHARED, &ho, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBMD md = zbm::NewMD();
  ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
  ZBPUT(hc_, ho, &md, &pmo, 5, "hello", &cc, &rc);
  ASSERT_EQ(cc, 0);
  md = zbm::NewMD();
  ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT, 0);
  char buffer[16];
  ZBLONG length = 0;
  ZBGET(hc_, ho, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, 0);
  auto inst = Instance(kQm, "APP.SVRCONN", "10.9.9.9");
  // One put and one get make 2; the open is not counted. The put's 5 bytes go to 1536 and the
  // get's 5 bytes to 1535.
  EXPECT_EQ(Int(inst, 1534), 2);
  EXPECT_EQ(Int(inst, 1536), 5);
  EXPECT_EQ(Int(inst, 1535), 5);
  EXPECT_EQ(Int(inst, 1527), 3);
  ZBCLOSE(hc_, &ho, 0, &cc, &rc);
}

// A channel started again is a new run: its traffic counts from zero and it
// shows when it began; a channel that never stopped keeps counting.
TEST_F(Channels, a_channel_started_again_counts_its_new_run_from_zero) {
  AdminClient admin(kQm);
  auto escape = [&](const std::string& text) {
    auto r = admin.Ask(Command(38, {zbm::pcf::Param::Int(1017, 1), zbm::pcf::Param::Str(3014, text)}));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].msg.header.compCode, 0) << TextOf(r[0].msg, 3014);
  };
  // The new channel names the same transmission queue as SAMPLE.TO.QM2, so one channel that ran
  // before and one that never did can be compared after a start.
  ASSERT_EQ(zbm::DefineObject(kQm, zbm::ObjectKind::Channel, "TO.QM2.NEW",
                              {{1511, 1}, {3505, std::string("QM2.XMIT")}}),
            0);
  EXPECT_NE(Str(Instance(kQm, "SAMPLE.TO.QM2"), 3529), "<none>") << "every run has begun";
  PutRemote(3);
  ASSERT_EQ(zbm::RunChannels(kQm), 0);
  ASSERT_EQ(Int(Instance(kQm, "SAMPLE.TO.QM2"), 1534), 42 + 3);
  // The stop has to come first, because only a start after a stop begins a new run; the count of
  // 45 is dropped here.
  escape("STOP CHANNEL(SAMPLE.TO.QM2)");
  escape("START CHANNEL(SAMPLE.TO.QM2)");
  escape("START CHANNEL(TO.QM2.NEW)");
  for (const char* channel : {"SAMPLE.TO.QM2", "TO.QM2.NEW"}) {
    SCOPED_TRACE(channel);
    const zbm::AttrMap run = Instance(kQm, channel);
    EXPECT_EQ(Int(run, 1527), 3);
    for (int32_t counter : {1534, 1535, 1536, 1537, 1538, 1539}) EXPECT_EQ(Int(run, counter), 0) << counter;
    EXPECT_NE(Str(run, 3529), "<none>");
    EXPECT_NE(Str(run, 3528), "<none>");
    EXPECT_EQ(Str(run, 3525), "<none>") << "nothing sent in this run yet";
  }
  PutRemote(2);
  ASSERT_EQ(zbm::RunChannels(kQm), 0);
  // The count is 2, not 47. Both running senders serve QM2.XMIT, yet the two messages are expected
  // on this one.
  EXPECT_EQ(Int(Instance(kQm, "SAMPLE.TO.QM2"), 1534), 2);
  EXPECT_EQ(Int(Instance(kQm, "QM2.TO.SAMPLE"), 1534), 17) << "a channel not started again keeps its count";
}

// A listener or channel deleted while it runs and defined again by the same
// name shows no status until it is started.
TEST_F(Channels, an_object_defined_again_has_no_status_of_the_deleted_one) {
  AdminClient admin(kQm);
  // Listener and channel need different name attributes and inquiry commands, so each case carries
  // its own along with the definition used to make the object again.
  const struct {
    zbm::ObjectKind kind;
    const char* name;
    int32_t nameId, inquiry;
    zbm::AttrMap definition;
  } cases[] = {
      {zbm::ObjectKind::Listener, "LISTENER.TCP", 3554, 98, {{1522, 1414}}},
      {zbm::ObjectKind::Channel, "SAMPLE.TO.QM2", 3501, 42, {{1511, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = [&] { return admin.Ask(Command(c.inquiry, {zbm::pcf::Param::Str(c.nameId, c.name)})); };
    auto before = status();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0].msg.header.compCode, 0) << "runs at first";
    ASSERT_EQ(zbm::DeleteObject(kQm, c.kind, c.name), 0);
    ASSERT_EQ(zbm::DefineObject(kQm, c.kind, c.name, c.definition), 0);
    auto after = status();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].msg.header.compCode, 2);
  }
}

// A channel instance that stops, by an operator's command or by ending on an
// error, takes its clients' conversations with it: their next call answers
// 2009 and what they had in flight is backed out, while local connections
// carry on. The stopped instance stays and refuses new clients until the
// channel is started again.
TEST_F(Channels, a_stopped_server_connection_channel_ends_its_clients) {
  AdminClient admin(kQm);
  auto escape = [&](const std::string& text) {
    auto r = admin.Ask(Command(38, {zbm::pcf::Param::Int(1017, 1), zbm::pcf::Param::Str(3014, text)}));
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].msg.header.compCode, 0) << TextOf(r[0].msg, 3014);
  };
  // Returns only the reason code, so one helper serves puts that must work and puts that must
  // fail.
  auto put = [](ZBHCONN h, ZBLONG options) {
    ZBOD od = zbm::NewOD(ZBOT_Q, "APP.OUT");
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO(options);
    ZBLONG cc = 0, rc = 0;
    ZBPUT1(h, &od, &md, &pmo, 5, "hello", &cc, &rc);
    return rc;
  };
  const struct {
    const char* how;
    std::function<void()> stop;
  } cases[] = {
      {"stopped by command", [&] { escape("STOP CHANNEL(APP.SVRCONN)"); }},
      {"ended on an error", [&] { ASSERT_EQ(zbm::EndChannelInstances(kQm, "APP.SVRCONN", 8, 0x20009519), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ZBHCONN clients[2] = {0, 0};
    const char* addresses[2] = {"10.9.9.1", "10.9.9.2"};
    ZBLONG cc = 0, rc = 0;
    // Different addresses give each client its own instance, so the stop has to reach more than
    // one.
    for (int i = 0; i < 2; ++i) {
      ZBCONN(kQm, &clients[i], &cc, &rc);
      ASSERT_EQ(cc, 0);
      ASSERT_EQ(zbm::ConnectAsClient(clients[i], "APP.SVRCONN", addresses[i]), 0);
    }
    const int32_t before = Depth(kQm, "APP.OUT");
    // Left uncommitted on purpose: the depth must be back at `before` once the channel has
    // stopped.
    ASSERT_EQ(put(clients[0], ZBPMO_SYNCPOINT), 0);
    c.stop();
    for (ZBHCONN h : clients) EXPECT_EQ(put(h, ZBPMO_NO_SYNCPOINT), ZBRC_CONNECTION_BROKEN);
    EXPECT_EQ(Depth(kQm, "APP.OUT"), before) << "the uncommitted put is backed out";
    EXPECT_EQ(put(hc_, ZBPMO_NO_SYNCPOINT), 0) << "a local connection carries on";
    const zbm::AttrMap stopped = Instance(kQm, "APP.SVRCONN", addresses[0]);
    EXPECT_EQ(Int(stopped, 1527), 6);
    EXPECT_EQ(Int(stopped, 1617), 0) << "no conversation left on it";

    // The connection to the queue manager itself succeeds; only tying it to the stopped channel is
    // refused, with 2537.
    ZBHCONN late = 0;
    ZBCONN(kQm, &late, &cc, &rc);
    EXPECT_EQ(zbm::ConnectAsClient(late, "APP.SVRCONN", addresses[0]), 2537);
    escape("START CHANNEL(APP.SVRCONN)");
    EXPECT_TRUE(Instance(kQm, "APP.SVRCONN").empty()) << "started again: free for clients to start";
    EXPECT_EQ(zbm::ConnectAsClient(late, "APP.SVRCONN", addresses[0]), 0);
    EXPECT_EQ(put(late, ZBPMO_NO_SYNCPOINT), 0);
    // The instance disappears with its last client, which the next case relies on to begin without
    // a stopped or running one.
    for (ZBHCONN* h : {&clients[0], &clients[1], &late}) ZBDISC(h, &cc, &rc);
    EXPECT_TRUE(Instance(kQm, "APP.SVRCONN").empty());
  }
}

}  // namespace
