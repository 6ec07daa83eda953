// Publish/subscribe of the stand-in against the sample installation:
// subscriptions made on connections, publications delivered to the
// subscribers' queues, and the inquiry commands answering from that state
// with several filters in one command.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "admin_client.h"
#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/installation.h"
#include "zbm/pubsub.h"

using zbm::pcf::Param;

namespace {

const char* const kQm = "SAMPLE.QM";

// Param::Str fills in the id and text; the type is then changed to a filter, whose value field
// holds the operator.
Param StringFilter(int32_t id, const std::string& text, int32_t op) {
  Param p = Param::Str(id, text);
  p.type = zbm::pcf::kStringFilter;
  p.value = op;
  return p;
}

// The operator goes into value and the operand into filterValue: IntFilter(204, 0, 2) sets value
// to 2 and filterValue to 0. Both arguments are int32_t, so the compiler won't notice a swap.
Param IntFilter(int32_t id, int32_t value, int32_t op) {
  Param p;
  p.type = zbm::pcf::kIntegerFilter;
  p.id = id;
  p.value = op;
  p.filterValue = value;
  return p;
}

// The operand is a std::string with its own length, so a binary id containing zero bytes can be
// passed whole.
Param BytesFilter(int32_t id, const std::string& bytes, int32_t op) {
  Param p = Param::Bytes(id, bytes);
  p.type = zbm::pcf::kByteStringFilter;
  p.value = op;
  return p;
}

// Gives one entry per reply, in reply order, so comparing the result with a list checks the number
// and the order of the answers as well as their names.
std::vector<std::string> Texts(const std::vector<AdminReply>& replies, int32_t id) {
  std::vector<std::string> out;
  for (const auto& r : replies) out.push_back(TextOf(r.msg, id));
  return out;
}

// Gives each test a freshly started installation and an administration client connected to it.
// Tests also call zbm directly, using the client's connection handle for subscriptions and
// publications.
class PubSubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    win::registry_reset();
    std::string err;
    // A fatal failure here makes gtest skip the test body, so no test runs against an installation
    // that did not start. TearDown still runs, with client_ possibly null.
    ASSERT_EQ(zbm::StartInstallation(&err), 0) << err;
    client_ = std::make_unique<AdminClient>(kQm);
  }
  void TearDown() override {
    // The client goes first, so its connection ends while the queue manager still exists.
    client_.reset();
    zbm::Reset();
  }
  // The optional is dereferenced without a check, so the queue must exist.
  int Depth(const std::string& q) { return int(zbm::QueueContents(kQm, q)->size()); }
  // A test may reset it early to end the connection; the reset in TearDown then does nothing.
  std::unique_ptr<AdminClient> client_;
};

TEST_F(PubSubTest, publications_reach_matching_subscribers_by_topic_and_selector) {
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "SUB.Q"));
  zbm::SubscriptionSpec spec;
  spec.name = "APP.GOALS";
  spec.topicObject = "SPORTS.FOOTBALL";
  // The object's own topic string goes in front of this one, so the subscription covers exactly
  // one level below "sports/football", such as "sports/football/results".
  spec.topicString = "+";
  spec.destination = "SUB.Q";
  spec.durable = false;
  std::string id;
  ASSERT_EQ(0, zbm::Subscribe(client_->Hconn(), spec, &id));
  EXPECT_EQ(24u, id.size());
  EXPECT_EQ(2432, zbm::Subscribe(client_->Hconn(), spec)) << "name taken";
  // A free name leaves the selector, which lacks an operator, as the only reason for the refusal.
  spec.name = "BAD";
  spec.selector = "league premier";
  EXPECT_EQ(2459, zbm::Subscribe(client_->Hconn(), spec));

  // APP.OUT also serves the sample's subscriptions, so its depth is measured against this starting
  // value, not against zero.
  const int out0 = Depth("APP.OUT");
  int32_t delivered = -1;
  ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "SPORTS.FOOTBALL", "results", "2-1", {{"league", "premier"}}, &delivered));
  // The app's "+", the sample's "sports/#" and its premier-league selector all match.
  EXPECT_EQ(3, delivered);
  // Without a topic object the full string is given, and it names the same topic as the
  // publication before.
  ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "", "sports/football/results", "0-0", {{"league", "other"}}, &delivered));
  EXPECT_EQ(2, delivered) << "the selector keeps the second one away";
  ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "", "sports/tennis", "6-4", {}, &delivered));
  EXPECT_EQ(1, delivered);
  EXPECT_EQ(2086, zbm::Publish(client_->Hconn(), "NEWS", "", "x"));
  // The three publications made 3 + 2 + 1 = 6 deliveries. The app's subscription took one from
  // each of the first two; the sample's took 2 + 1 + 1 = 4, all on APP.OUT.
  EXPECT_EQ(2, Depth("SUB.Q"));
  EXPECT_EQ(out0 + 4, Depth("APP.OUT"));
  auto msgs = *zbm::QueueContents(kQm, "SUB.Q");
  // The message carries the id of the subscription it was delivered for. The length 24 is given
  // because the id is binary and need not end at a zero byte.
  EXPECT_EQ(id, std::string(reinterpret_cast<const char*>(msgs[0].md.CorrelId), 24));
  EXPECT_EQ("2-1", std::string(msgs[0].data.begin(), msgs[0].data.end()));
}

// A publication reaches the subscriber's queue as an ordinary put would put
// it there: with the queue's default priority and persistence, never -1.
TEST_F(PubSubTest, publications_take_the_destination_queue_defaults) {
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "SUB.Q"));
  ASSERT_EQ(0, zbm::SetAttribute(kQm, zbm::ObjectKind::Queue, "SUB.Q", ZBIA_DEF_PRIORITY, int32_t(4)));
  ASSERT_EQ(0, zbm::SetAttribute(kQm, zbm::ObjectKind::Queue, "SUB.Q", ZBIA_DEF_PERSISTENCE, int32_t(1)));
  zbm::SubscriptionSpec spec;
  spec.name = "APP.PRIO";
  spec.topicString = "prio/test";
  spec.destination = "SUB.Q";
  ASSERT_EQ(0, zbm::Subscribe(client_->Hconn(), spec));
  ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "", "prio/test", "x", {}));
  auto msgs = *zbm::QueueContents(kQm, "SUB.Q");
  // Stops the test before msgs[0] is read from an empty list.
  ASSERT_EQ(1u, msgs.size());
  EXPECT_EQ(4, msgs[0].md.Priority);
  EXPECT_EQ(1, msgs[0].md.Persistence);
}

TEST_F(PubSubTest, subscription_inquiries_answer_by_name_id_type_and_filters) {
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "SUB.Q"));
  zbm::SubscriptionSpec spec;
  spec.name = "APP.TENNIS";
  spec.topicString = "sports/tennis";
  spec.destination = "SUB.Q";
  spec.durable = false;
  std::string id;
  ASSERT_EQ(0, zbm::Subscribe(client_->Hconn(), spec, &id));

  auto all = client_->Ask(Command(176, {Param::Str(3152, "*"), Param::IntList(1287, {1009})}));
  // The answers come sorted by name, not in the order the subscriptions were made: APP.TENNIS is
  // the newest and comes first. The indexes below rely on this.
  EXPECT_EQ((std::vector<std::string>{"APP.TENNIS", "SAMPLE.FOOTBALL.PREMIER", "SAMPLE.SPORTS.ALL"}), Texts(all, 3152));
  EXPECT_EQ("sports/football/results", TextOf(all[1].msg, 2094));
  EXPECT_EQ("league = 'premier'", TextOf(all[1].msg, 3160));
  EXPECT_EQ(2, IntOf(all[1].msg, 1289)) << "administrative";
  EXPECT_EQ(2, IntOf(all[0].msg, 1274)) << "non-durable";

  // Several filters in one command, as the agent sends them.
  auto some = client_->Ask(Command(176, {Param::Str(3152, "SAMPLE*"), Param::Int(1289, -1),
                                         StringFilter(2094, "sports/#", 2), StringFilter(3154, "APP.OUT", 2),
                                         IntFilter(1274, 1, 2), Param::IntList(1287, {1009})}));
  // A subscription must pass every filter. The name leaves the two sample ones, and the topic
  // filter then drops SAMPLE.FOOTBALL.PREMIER: operator 2 compares "sports/#" as plain text, not
  // as a wildcard that would cover "sports/football/results".
  EXPECT_EQ((std::vector<std::string>{"SAMPLE.SPORTS.ALL"}), Texts(some, 3152));

  // The id alone is enough to name the subscription; no name parameter is sent.
  auto byId = client_->Ask(Command(176, {Param::Bytes(7016, id), Param::IntList(1287, {1009})}));
  EXPECT_EQ((std::vector<std::string>{"APP.TENNIS"}), Texts(byId, 3152));
  auto byType = client_->Ask(Command(176, {Param::Str(3152, "*"), Param::Int(1289, 1)}));
  EXPECT_EQ((std::vector<std::string>{"APP.TENNIS"}), Texts(byType, 3152));

  auto none = client_->Ask(Command(176, {Param::Str(3152, "NOSUCH*")}));
  // An inquiry that matches nothing is answered by one failed reply, not by an empty list.
  ASSERT_EQ(1u, none.size());
  EXPECT_EQ(2, none[0].msg.header.compCode);
  EXPECT_EQ(2428, none[0].msg.header.reason);
  // An inquiry must name what it asks about: without a name (or id) it is
  // refused, not answered with everything.
  for (int32_t command : {174, 176, 182}) {
    auto unnamed = client_->Ask(Command(command, {}));
    ASSERT_EQ(1u, unnamed.size()) << command;
    EXPECT_EQ(2, unnamed[0].msg.header.compCode) << command;
    EXPECT_EQ(3008, unnamed[0].msg.header.reason) << command;
  }

  ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "", "sports/tennis", "6-4"));
  auto status = client_->Ask(Command(182, {Param::Bytes(7016, id), Param::IntList(1294, {1009})}));
  ASSERT_EQ(1u, status.size());
  EXPECT_EQ(1, IntOf(status[0].msg, 1290));
  EXPECT_NE("", TextOf(status[0].msg, 3168));
  // Find gives a null pointer when the reply lacks the parameter, so it is checked before text is
  // read.
  const auto* conn = status[0].msg.Find(7006);
  ASSERT_NE(nullptr, conn);
  EXPECT_NE(std::string(24, '\0'), conn->text) << "active on the client's connection";

  // The connection ends: its non-durable subscription goes, durable ones stay.
  client_.reset();
  // The first client is gone, so the question needs a connection of its own. It must come after
  // the reset, or APP.TENNIS would still be listed.
  AdminClient other(kQm);
  auto after = other.Ask(Command(182, {Param::Str(3152, "*")}));
  EXPECT_EQ((std::vector<std::string>{"SAMPLE.FOOTBALL.PREMIER", "SAMPLE.SPORTS.ALL"}), Texts(after, 3152));
}

TEST_F(PubSubTest, topic_and_topic_status_inquiries_walk_the_tree) {
  auto topics = client_->Ask(Command(174, {Param::Str(2092, "SPORTS*"), Param::Int(1083, 0),
                                           IntFilter(6, 5, 2), Param::IntList(1269, {1009})}));
  // The name pattern also covers the object SPORTS; the integer filter, attribute 6 equal to 5,
  // leaves only this one.
  EXPECT_EQ((std::vector<std::string>{"SPORTS.FOOTBALL"}), Texts(topics, 2092));
  EXPECT_EQ("Football", TextOf(topics[0].msg, 2093));

  // Parameter 1302 chooses what command 183 reports for the matching topics: 1295 gives the nodes
  // themselves, 1296 their subscribers and 1297 their publishers.
  auto nodes = client_->Ask(Command(183, {Param::Str(2094, "sports/#"), Param::Int(1302, 1295)}));
  // "#" also stands for no level at all, so "sports" itself is among the answers.
  EXPECT_EQ((std::vector<std::string>{"sports", "sports/football", "sports/football/results"}), Texts(nodes, 2094));
  EXPECT_EQ("SPORTS.FOOTBALL", TextOf(nodes[2].msg, 2105)) << "nearest topic object above";
  EXPECT_EQ(5, IntOf(nodes[2].msg, 6)) << "priority inherited from it";
  // The one subscriber is the sample's premier-league subscription. The wildcard "sports/#" is not
  // counted here, although it receives what is published on this topic.
  EXPECT_EQ(1, IntOf(nodes[2].msg, 204));

  auto filtered = client_->Ask(Command(183, {Param::Str(2094, "#"), Param::Int(1302, 1295),
                                             StringFilter(2108, "sports/f*", 18), IntFilter(204, 0, 2)}));
  // The node "sports/football/results" cannot pass the second filter, which asks for a count of 0,
  // because it has one subscriber.
  EXPECT_EQ((std::vector<std::string>{"sports/football"}), Texts(filtered, 2094));

  std::string id;
  zbm::SubscriptionSpec spec;
  spec.name = "APP.RESULTS";
  spec.topicString = "sports/football/results";
  spec.destination = "APP.OUT";
  // The topic now has two subscribers, this one and the sample's, so the byte filter on the id has
  // something to leave out.
  ASSERT_EQ(0, zbm::Subscribe(client_->Hconn(), spec, &id));
  auto subs = client_->Ask(Command(183, {Param::Str(2094, "sports/football/results"), Param::Int(1302, 1296),
                                         BytesFilter(7016, id, 2)}));
  EXPECT_EQ((std::vector<std::string>{"APP.RESULTS"}), Texts(subs, 3152));

  ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "", "sports/football/results", "1-1"));
  ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "", "sports/football/results", "2-1"));
  auto pubs = client_->Ask(Command(183, {Param::Str(2094, "sports/football/results"), Param::Int(1302, 1297)}));
  // Both publications came over the same connection, so they make one publisher entry with a count
  // of 2, not two entries.
  ASSERT_EQ(1u, pubs.size());
  EXPECT_EQ(2, IntOf(pubs[0].msg, 1304));

  auto unknown = client_->Ask(Command(183, {Param::Str(2094, "weather"), Param::Int(1302, 1295)}));
  ASSERT_EQ(1u, unknown.size());
  EXPECT_EQ(2, unknown[0].msg.header.compCode);

  auto pubsub = client_->Ask(Command(185, {Param::Int(1314, 0), Param::IntList(1318, {1009})}));
  ASSERT_EQ(1u, pubsub.size());
  EXPECT_EQ(kQm, TextOf(pubsub[0].msg, 2015));
  EXPECT_EQ(1, IntOf(pubsub[0].msg, 1314));
}

TEST_F(PubSubTest, wildcard_subscribers_and_a_damaged_topic) {
  // A wildcard subscription hangs at its own topic string: the pattern that
  // names it, or one that covers it, finds it.
  auto exact = client_->Ask(Command(183, {Param::Str(2094, "sports/#"), Param::Int(1302, 1296)}));
  EXPECT_EQ((std::vector<std::string>{"SAMPLE.FOOTBALL.PREMIER", "SAMPLE.SPORTS.ALL"}), Texts(exact, 3152));
  auto below = client_->Ask(Command(183, {Param::Str(2094, "sports/football/results"), Param::Int(1302, 1296)}));
  // Asking for a plain topic gives only the subscriptions made at that very string.
  // SAMPLE.SPORTS.ALL would receive its publications but hangs at "sports/#".
  EXPECT_EQ((std::vector<std::string>{"SAMPLE.FOOTBALL.PREMIER"}), Texts(below, 3152));

  ASSERT_EQ(0, zbm::SetObjectDamaged(kQm, zbm::ObjectKind::Topic, "SPORTS", true));
  // The damaged object does not stop the inquiry: the good one is still answered, the damaged one
  // gets a reply of its own with its name and reason 2101, and a failed summary without a name
  // ends the list.
  auto topics = client_->Ask(Command(174, {Param::Str(2092, "SPORTS*")}));
  ASSERT_EQ(3u, topics.size()) << "the good one, the damaged one, the failed summary";
  EXPECT_EQ("SPORTS.FOOTBALL", TextOf(topics[0].msg, 2092));
  EXPECT_EQ(2101, topics[1].msg.header.reason);
  EXPECT_EQ("SPORTS", TextOf(topics[1].msg, 2092));
  EXPECT_EQ(2, topics[2].msg.header.compCode);
  EXPECT_EQ(nullptr, topics[2].msg.Find(2092));
}

// A topic node that only a subscription made outlives it by the topic-tree
// lifetime, as one that only publications made does, however the
// subscription goes.
TEST_F(PubSubTest, a_topic_node_ages_after_its_last_user_goes) {
  // Here 183 is an attribute number; it has nothing to do with command 183 asked below.
  ASSERT_EQ(0, zbm::SetAttribute(kQm, zbm::ObjectKind::Queue, "", 183, int32_t{1}));  // tree life: 1 s
  // The flags say how the topic loses its last user. durable and closeFirst are read only when
  // publish is false.
  struct Case {
    const char* topic;
    bool publish, durable, closeFirst;
  };
  const Case cases[] = {
      {"ages/published", true, false, false},
      {"ages/closed", false, false, true},
      {"ages/removed", false, true, true},
      {"ages/disconnected", false, false, false},
  };
  // Tells whether the topic still has a node. A missing node is also answered by one reply, a
  // failed one, so the number of replies alone does not decide; the completion code must be 0 too.
  auto shown = [&](const char* topic) {
    auto r = client_->Ask(Command(183, {Param::Str(2094, topic), Param::Int(1302, 1295)}));
    return r.size() == 1 && r[0].msg.header.compCode == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    // Each case uses a connection of its own, so it can be ended without losing client_, which
    // shown needs for its questions.
    ZBHCONN h = 0;
    ZBLONG cc = 0, rc = 0;
    ZBCONN(kQm, &h, &cc, &rc);
    ASSERT_EQ(0, cc);
    if (c.publish) {
      ASSERT_EQ(0, zbm::Publish(h, "", c.topic, "x"));
    } else {
      zbm::SubscriptionSpec spec;
      spec.name = c.topic;
      spec.topicString = c.topic;
      spec.destination = "APP.OUT";
      spec.durable = c.durable;
      ASSERT_EQ(0, zbm::Subscribe(h, spec, nullptr));
      if (c.closeFirst) {
        // A durable subscription would outlive the connection, so "ages/removed" has to take it
        // away here. For "ages/disconnected" this step is skipped, and the disconnect below ends
        // the subscription.
        ASSERT_EQ(0, zbm::CloseSubscription(h, c.topic, true));
      }
    }
    ZBDISC(&h, &cc, &rc);
    // The node lives for only one second after its last user goes, so nothing slow may be put
    // between the disconnect and this question.
    EXPECT_TRUE(shown(c.topic)) << "kept for the tree life";
  }
  // Waiting starts only after all cases are set up, so the nodes age side by side and the test
  // does not wait out the tree life once per case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    bool gone = false;
    // Asks again every 100 ms and stops at the first answer without the node. The 20 seconds are
    // only an upper limit, which leaves a slow machine room beyond the one-second life.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !gone && std::chrono::steady_clock::now() < until;) {
      gone = !shown(c.topic);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << "outlived the tree life";
  }
}

}  // namespace

// Topic wildcards: "#" stands for any number of levels, "+" for one. A
// pattern of many "#" against a deep topic is matched in one pass (trying
// every split took exponential time: the last case ran for hours).
TEST_F(PubSubTest, wildcard_patterns_match_levels_in_one_pass) {
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "SUB.Q"));
  std::string manyHashes, deepTopic;
  // The pattern becomes 40 "#" levels followed by "x". The topic has 80 levels, none of them "x",
  // so no split can match, and a matcher that tries them all has to go through every one.
  for (int i = 0; i < 40; ++i) manyHashes += "#/";
  manyHashes += "x";
  // The slash goes before every level but the first, so the topic does not start with an empty
  // level.
  for (int i = 0; i < 80; ++i) deepTopic += (i ? "/" : "") + std::string("deep");
  struct Case {
    std::string pattern, topic;
    int delivered;
  };
  // "deep/+/#/+" matches "deep/a/b" with "+" taking a, "#" nothing and the last "+" b.
  // "deep/#/#/+/c" fails on "deep/c" because "+" must have a level and none is left for it.
  const Case cases[] = {
      {"deep/#", "deep", 1},
      {"deep/#/b", "deep/a/a/b", 1},
      {"deep/#/b", "deep/b", 1},
      {"deep/#/b/#", "deep/b/c/b/c", 1},
      {"deep/+/b", "deep/b", 0},
      {"deep/+/#/+", "deep/a/b", 1},
      {"deep/#/#/+/c", "deep/c", 0},
      {"deep/#/a/#/b", "deep/a/x/a/y", 0},
      {"#/x", deepTopic + "/x", 1},
      {manyHashes, deepTopic, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    zbm::SubscriptionSpec spec;
    spec.name = "DEEP." + std::to_string(n++);
    spec.topicString = c.pattern;
    spec.destination = "SUB.Q";
    spec.durable = false;
    ASSERT_EQ(0, zbm::Subscribe(client_->Hconn(), spec)) << c.pattern;
    // Starts at a value no publication can report, so an expected 0 shows that Publish really set
    // the count.
    int32_t delivered = -1;
    ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "", c.topic, "x", {}, &delivered)) << c.pattern;
    EXPECT_EQ(c.delivered, delivered) << c.pattern << " on " << c.topic;
    // Without this, earlier patterns such as "deep/#" would also take the later publications and
    // raise their counts.
    EXPECT_EQ(0, zbm::CloseSubscription(client_->Hconn(), spec.name, true));
  }
}

// A selector is read front to back: the property, "=" or "<>", one quoted
// literal with '' for a quote. A publication without the property compares
// as unknown and reaches neither "=" nor "<>" subscribers.
TEST_F(PubSubTest, selectors_read_their_literal_whole_and_select_nothing_on_a_missing_property) {
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "SEL.Q"));
  using Props = std::map<std::string, std::string>;
  struct Case {
    const char* selector;
    Props properties;
    int delivered;
  };
  // The literal 'it''s' stands for it's, and '''' for a single quote. In "expr <> 'x=y'" the
  // operator is "<>" and the "=" belongs to the literal: the property equals x=y, so nothing is
  // delivered.
  const Case cases[] = {
      {"league = 'premier'", {{"league", "premier"}}, 1},
      {"league = 'premier'", {}, 0},
      {"league <> 'premier'", {}, 0},
      {"league <> 'premier'", {{"league", "other"}}, 1},
      {"league <> 'premier'", {{"league", "premier"}}, 0},
      {"team = 'it''s'", {{"team", "it's"}}, 1},
      {"team = ''''", {{"team", "'"}}, 1},
      {"expr = 'a<>b'", {{"expr", "a<>b"}}, 1},
      {"expr <> 'x=y'", {{"expr", "x=y"}}, 0},
      {"  city='Zürich'  ", {{"city", "Zürich"}}, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    zbm::SubscriptionSpec spec;
    spec.name = "SEL." + std::to_string(n++);
    spec.topicString = "selectors/case";
    spec.destination = "SEL.Q";
    spec.selector = c.selector;
    ASSERT_EQ(0, zbm::Subscribe(client_->Hconn(), spec)) << c.selector;
    int32_t delivered = -1;
    ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "", "selectors/case", "x", c.properties, &delivered));
    EXPECT_EQ(c.delivered, delivered) << c.selector;
    // All cases publish on the same topic, so a subscription left behind would be counted in the
    // next ones.
    EXPECT_EQ(0, zbm::CloseSubscription(client_->Hconn(), spec.name, true));
  }

  // Among the faults are a missing operator, a property of two words, text after the closing
  // quote, an open literal, a missing property, an unquoted value and a name starting with a
  // digit. The shared name SEL.BAD works because a refused subscription does not take it; if one
  // were accepted, the next would fail with 2432 instead.
  for (const char* bad : {"league premier", "a b = 'x'", "league = 'x'y'", "league = 'open", "= 'x'",
                          "NULL = 'x'", "league = premier", "league = 'x' AND 1", "9lives = 'x'"}) {
    zbm::SubscriptionSpec spec;
    spec.name = "SEL.BAD";
    spec.topicString = "selectors/case";
    spec.destination = "SEL.Q";
    spec.selector = bad;
    EXPECT_EQ(2459, zbm::Subscribe(client_->Hconn(), spec)) << bad;
  }
}

// "#" and "+" are wildcards only as whole levels; inside a level they are
// ordinary characters: such a topic takes publications and is a node of the
// tree, with its subscriber counted.
TEST_F(PubSubTest, wildcard_characters_inside_a_level_name_an_ordinary_topic) {
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "LIT.Q"));
  // These three stay for the whole test, and the expected counts below add them up.
  for (const char* pattern : {"lit/a+b", "lit/+", "lit/#"}) {
    zbm::SubscriptionSpec spec;
    spec.name = std::string("LIT.") + pattern;
    spec.topicString = pattern;
    spec.destination = "LIT.Q";
    ASSERT_EQ(0, zbm::Subscribe(client_->Hconn(), spec)) << pattern;
  }
  struct Case {
    const char* topic;
    int32_t result;
    int delivered;
  };
  // "lit/a+b" reaches its own subscription and both wildcards, 3 in all; "lit/x#" reaches only the
  // two wildcards. "lit/+" and "lit/#/z" have a wildcard as a whole level, so publishing to them
  // is refused.
  const Case cases[] = {{"lit/a+b", 0, 3}, {"lit/x#", 0, 2}, {"lit/+", 2425, 0}, {"lit/#/z", 2425, 0}};
  for (const Case& c : cases) {
    int32_t delivered = -1;
    EXPECT_EQ(c.result, zbm::Publish(client_->Hconn(), "", c.topic, "x", {}, &delivered)) << c.topic;
    // The count is also checked after a refusal: Publish must set it to 0 and not leave the -1.
    EXPECT_EQ(c.delivered, delivered) << c.topic;
  }

  auto nodes = client_->Ask(Command(183, {Param::Str(2094, "lit/#"), Param::Int(1302, 1295)}));
  EXPECT_EQ((std::vector<std::string>{"lit", "lit/a+b", "lit/x#"}), Texts(nodes, 2094));
  ASSERT_EQ(3u, nodes.size());
  // Three subscriptions received the publication on "lit/a+b", but the node counts only the one
  // made at that string.
  EXPECT_EQ(1, IntOf(nodes[1].msg, 204)) << "its own subscriber";
  EXPECT_EQ(0, IntOf(nodes[2].msg, 204));
}

// A queue manager holds topic strings of up to 10240 characters, the topic
// object's part included; a longer one is refused, never stored or matched.
TEST_F(PubSubTest, topic_strings_beyond_10240_characters_are_refused) {
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "LONG.Q"));
  ASSERT_EQ(0, zbm::DefineObject(kQm, zbm::ObjectKind::Topic, "LONG.OBJ", {{2094, std::string("long/obj")}}));
  struct Case {
    const char* object;
    std::size_t fullLength;
    int32_t result;
  };
  // Each length is that of the complete topic string, tried at the limit and one above it, with
  // and without a topic object.
  const Case cases[] = {{"", 10240, 0}, {"", 10241, 2425}, {"LONG.OBJ", 10240, 0}, {"LONG.OBJ", 10241, 2425}};
  int n = 0;
  for (const Case& c : cases) {
    // The object puts "long/obj/" in front of its subscriptions' strings.
    const std::string lead = *c.object ? "" : "long/obj/";
    // "long/obj/" has 9 characters, so 10231 x are added for a full length of 10240. With the
    // object, the tail is those x alone and the object supplies the rest; without it, the tail
    // carries the prefix itself.
    const std::string tail = lead + std::string(c.fullLength - std::string("long/obj/").size(), 'x');
    const std::string what = std::string(c.object) + " " + std::to_string(c.fullLength);
    zbm::SubscriptionSpec spec;
    spec.name = "LONG." + std::to_string(n++);
    spec.topicObject = c.object;
    spec.topicString = tail;
    spec.destination = "LONG.Q";
    EXPECT_EQ(c.result, zbm::Subscribe(client_->Hconn(), spec)) << what;
    int32_t delivered = -1;
    EXPECT_EQ(c.result, zbm::Publish(client_->Hconn(), c.object, tail, "x", {}, &delivered)) << what;
    EXPECT_EQ(c.result == 0 ? 1 : 0, delivered) << what;
    // The accepted cases with and without the object end at the same full topic, so the first
    // subscription must go or the later publication would be delivered twice.
    if (c.result == 0) {
      EXPECT_EQ(0, zbm::CloseSubscription(client_->Hconn(), spec.name, true));
    }
  }
}

// Publications reach a local queue, or one through an alias; a destination
// they could never reach is refused when the subscription is made (on a
// connection or administratively), never taken and then dead-lettered at
// every publication.
TEST_F(PubSubTest, destinations_publications_cannot_reach_are_refused) {
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "DEST.LOCAL"));
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "DEST.BASE"));
  ASSERT_EQ(0, zbm::DefineAliasQueue(kQm, "DEST.ALIAS", "DEST.BASE"));
  // The alias can be defined although its base queue does not exist; the refusal comes only when a
  // subscription names it.
  ASSERT_EQ(0, zbm::DefineAliasQueue(kQm, "DEST.ALIAS.MISSING", "NO.SUCH.Q"));
  ASSERT_EQ(0, zbm::DefineLocalQueue(kQm, "DEST.XMIT"));
  ASSERT_EQ(0, zbm::DefineRemoteQueue(kQm, "DEST.REMOTE", "FAR.Q", "FAR.QM", "DEST.XMIT"));
  // The alias leads to a remote queue, so the check has to follow it to its base and not stop at
  // the alias.
  ASSERT_EQ(0, zbm::DefineAliasQueue(kQm, "DEST.ALIAS.REMOTE", "DEST.REMOTE"));
  ASSERT_EQ(0, zbm::DefineObject(kQm, zbm::ObjectKind::Queue, "DEST.CLUSTER",
                                 {{20, 7}, {2029, std::string("CLUS1")}, {2031, std::string("QMA")}}));
  ASSERT_EQ(0, zbm::DefineModelQueue(kQm, "DEST.MODEL"));
  struct Case {
    const char* destination;
    int32_t result;
    const char* reaches;  // the local queue a publication lands on
  };
  const Case cases[] = {{"DEST.LOCAL", 0, "DEST.LOCAL"}, {"DEST.ALIAS", 0, "DEST.BASE"},
                        {"DEST.ALIAS.MISSING", 2085, nullptr}, {"DEST.REMOTE", 2085, nullptr},
                        {"DEST.ALIAS.REMOTE", 2085, nullptr}, {"DEST.CLUSTER", 2085, nullptr},
                        {"DEST.MODEL", 2085, nullptr}, {"NO.SUCH.Q", 2085, nullptr}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    // Each case has a topic of its own, so its count cannot include subscriptions of earlier
    // cases. n is raised only below, which gives topic and subscription the same number.
    const std::string topic = "dest/" + std::to_string(n);
    zbm::SubscriptionSpec spec;
    spec.name = "DEST." + std::to_string(n++);
    spec.topicString = topic;
    spec.destination = c.destination;
    EXPECT_EQ(c.result, zbm::Subscribe(client_->Hconn(), spec));
    // The second subscription needs another name, since the first one may have been accepted;
    // topic and destination stay the same.
    spec.name += ".ADMIN";
    EXPECT_EQ(c.result, zbm::DefineSubscription(kQm, spec));
    int32_t delivered = -1;
    // A publication nobody receives still succeeds, so this must return 0 for the refused
    // destinations too.
    ASSERT_EQ(0, zbm::Publish(client_->Hconn(), "", topic, "x", {}, &delivered));
    // Two deliveries are one for the subscription made on the connection and one for the
    // administrative one.
    EXPECT_EQ(c.reaches ? 2 : 0, delivered);
    if (c.reaches != nullptr) {
      // For the alias this looks at DEST.BASE, where its messages are held. No other case uses the
      // same local queue, so exactly these two messages are there.
      const auto contents = zbm::QueueContents(kQm, c.reaches);
      ASSERT_TRUE(contents.has_value());
      EXPECT_EQ(2u, contents->size());
    }
  }
}
