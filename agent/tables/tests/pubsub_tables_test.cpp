// The publish/subscribe tables through the framework stand-in's harness,
// against the stand-in queue manager loaded with the sample installation's
// topics and subscriptions plus a few of each test's own: what each table
// asks for by default, its row limits, the rows it draws and the failures it
// leaves to the inquiries.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../requests/tests/demand_fixture.h"
#include "framework_filter_check.h"
#include "foundation/Conversions.h"
#include "foundation/UTF8Helpers.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_TopicString.h"
#include "requests/VYD_TopicStringCollection.h"
#include "tables/agents/vyd_qmattr_agent.h"
#include "tables/agents/vyd_qmpubsub_agent.h"
#include "tables/agents/vyd_qmsubdef_agent.h"
#include "tables/agents/vyd_qmsubst_agent.h"
#include "tables/agents/vyd_qmtpcdef_agent.h"
#include "tables/agents/vyd_qmtpcpub_agent.h"
#include "tables/agents/vyd_qmtpcst_agent.h"
#include "tables/agents/vyd_qmtpcsub_agent.h"
#include "vog/harness.h"
#include <unicode/utf8.h>
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/installation.h"
#include "zbm/pubsub.h"
#include "zbm/zbm.h"

namespace {

using demandtest::Col;
using demandtest::kQmgr;
using Conditions = std::vector<RequestCondition>;

RequestCondition Eq(const std::string& attribute, const std::string& value) {
  return vog::Cond(attribute, IntfOper_EQ, value);
}
RequestCondition Or(const std::string& attribute, const std::string& value) {
  return vog::OrCond(attribute, IntfOper_EQ, value);
}
// A name condition with the framework's prefix function code.
RequestCondition Prefix(const std::string& attribute, const std::string& value) {
  RequestCondition c = Eq(attribute, value);
  c.functionCode = 6;
  return c;
}
RequestCondition OrPrefix(const std::string& attribute, const std::string& value) {
  RequestCondition c = Or(attribute, value);
  c.functionCode = 6;
  return c;
}
// A PARMA filter text. Its lines are read in order up to the first empty
// one, so a MAX line counts only after a whole comparison.
RequestCondition FilterText(const std::string& gen, const std::string& comparison = "",
                            const std::string& max = "") {
  std::string text = "FILTERSTR:\nGEN:" + gen + "\n" + comparison;
  if (!comparison.empty()) text += "MAX:" + max + "\n";
  return Eq("PARMA", text);
}
const char* const kDestIsTreeQ = "KEY:QMSUBDEF.DEST\nOPE:JMS_OP_EQ\nVAL:TREE.Q\n";

std::string Hex(const std::string& bytes) {
  std::string text(bytes.size() * 2, ' ');
  VYD_HexToChars(text.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(text.size()),
                 static_cast<int>(bytes.size()), 1);
  return text;
}
std::string NodeId(const std::string& text) {
  char id[41];
  vyd_qmtpcsub_agent::getNodeID(text.c_str(), id, sizeof id);
  return id;
}
// A topic string of `length` characters below "tree/".
std::string LongTopic(std::size_t length) {
  std::string s = "tree/";
  while (s.size() < length) s += static_cast<char>('a' + s.size() % 26);
  return s;
}

template <typename Row>
std::vector<Row> AsRows(const std::vector<std::string>& raw) {
  std::vector<Row> rows(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    EXPECT_EQ(raw[i].size(), sizeof(Row));
    std::memcpy(&rows[i], raw[i].data(), sizeof(Row));
  }
  return rows;
}

// One open request on a table, sampled as often as the test likes.
template <typename Row, typename Agent>
class Table {
 public:
  Table(const char* table, Conditions conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    request_ = std::make_unique<vog::TestRequest>(table, options);
    EXPECT_TRUE(request_->ok());
  }
  std::vector<Row> Sample() { return AsRows<Row>(request_->Sample()); }
  Agent& agent() { return *dynamic_cast<Agent*>(request_->object()); }

 private:
  std::unique_ptr<vog::TestRequest> request_;
};
using SubDef = Table<vyd_qmsubdef_row, vyd_qmsubdef_agent>;
using TopicSub = Table<vyd_qmtpcsub_row, vyd_qmtpcsub_agent>;
using Attr = Table<vyd_qmattr_row, vyd_qmattr_agent>;
using TopicStatus = Table<vyd_qmtpcst_row, vyd_qmtpcst_agent>;
using TopicDef = Table<vyd_qmtpcdef_row, vyd_qmtpcdef_agent>;
using TopicPub = Table<vyd_qmtpcpub_row, vyd_qmtpcpub_agent>;
using SubStatus = Table<vyd_qmsubst_row, vyd_qmsubst_agent>;
using PubSubStatus = Table<vyd_qmpubsub_row, vyd_qmpubsub_agent>;

template <typename Row>
std::vector<std::string> Names(const std::vector<Row>& rows) {
  std::vector<std::string> names;
  for (const Row& r : rows) names.push_back(Col(r.usubname));
  return names;
}

// Installs a topic-string collection for one test.
class CacheInstalled {
 public:
  CacheInstalled() { g_topicStrings = &cache_; }
  ~CacheInstalled() { g_topicStrings = nullptr; }
  // Keeps the topic string and returns its id.
  std::string Keep(const std::string& topic) {
    char id[41] = "";
    cache_.insert(VYD_TopicString::CopyTopicString(topic.data(), topic.size()), id, sizeof id);
    return id;
  }

 private:
  VYD_TopicStringCollection cache_;
};

class PubSubTables : public demandtest::DemandFixture {
 protected:
  void SetUp() override {
    DemandFixture::SetUp();
    std::string error;
    ASSERT_EQ(zbm::LoadDefinitions(kQmgr, zbm::SampleInstallationPath() + "/qmgrs/SAMPLE!QM/zbm.def", &error), 0)
        << error;
    // The queue manager's own topic object, above every topic.
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "SYSTEM.BASE.TOPIC",
                                {{2094, std::string()}, {2093, std::string("Base topic")}}),
              0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "TREE.Q", 1000, {{40, 80}}), 0);
    zbm::SubscriptionSpec system;
    system.name = "SYSTEM.DEFAULT.SUB";
    system.topicString = "system/default";
    system.destination = "TREE.Q";
    ASSERT_EQ(zbm::DefineSubscription(kQmgr, system), 0);
    char name[48];
    zbm::SetField(name, kQmgr);
    ZBLONG cc = 0, reason = 0;
    ZBCONN(name, &hconn_, &cc, &reason);
    ASSERT_EQ(reason, 0);

    origin_ = std::make_unique<VYD_Originnode_Data>(kQmgr, "host01", 11, 1, ManagerCcsid());
    VYD_SetOriginNode(origin_.get());
    vog::ResetForTest();
    for (auto init : {vyd_qmsubdef_init, vyd_qmtpcsub_init, vyd_qmattr_init, vyd_qmtpcst_init, vyd_qmtpcdef_init,
                      vyd_qmtpcpub_init, vyd_qmsubst_init, vyd_qmpubsub_init})
      ASSERT_EQ(init(), 0u);
    StartServing();
  }
  void TearDown() override {
    StopServing();
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    ZBLONG cc = 0, reason = 0;
    if (hconn_ != 0) ZBDISC(&hconn_, &cc, &reason);
    zbm::ClearInjections();
    DemandFixture::TearDown();
  }

  // A subscription on the test's connection; returns its id as 48
  // hexadecimal characters.
  std::string Subscribe(const std::string& subName, const std::string& topic, const std::string& dest,
                        const std::string& destQmgr = "", bool durable = true) {
    zbm::SubscriptionSpec spec;
    spec.name = subName;
    spec.topicString = topic;
    spec.destination = dest;
    spec.destinationQmgr = destQmgr;
    spec.durable = durable;
    std::string id;
    EXPECT_EQ(zbm::Subscribe(hconn_, spec, &id), 0) << subName;
    return Hex(id);
  }
  // The active connection of the test's subscriptions, as 48 characters.
  std::string ConnectionId(const std::string& subId) {
    SubStatus status("QMSUBST", {Eq("SUBID", subId)});
    auto rows = status.Sample();
    return rows.size() == 1 ? std::string(rows[0].actconn, 48) : std::string();
  }

  ZBHCONN hconn_ = 0;
  std::unique_ptr<VYD_Originnode_Data> origin_;
};

// ---- QMSUBDEF ----

TEST_F(PubSubTables, subdef_pattern_follows_the_filters) {
  const std::string appId = Subscribe("APP.FLAT", "flat", "TREE.Q");
  struct Case {
    const char* what;
    Conditions conditions;
    const char* pattern;                  // what the agent asks for
    std::vector<std::string> names;       // rows, in reply order
  } cases[] = {
      {"no filter: the queue manager's own", {}, "SYSTEM*", {"SYSTEM.DEFAULT.SUB"}},
      {"a topic string: every name", {Eq("UTOPICSTR", "sports/#")}, "*", {"SAMPLE.SPORTS.ALL"}},
      {"a destination: every name", {Eq("DEST", "TREE.Q")}, "*", {"APP.FLAT", "SYSTEM.DEFAULT.SUB"}},
      {"a subscription id wins, the pattern stays empty", {Eq("SUBID", appId)}, "", {"APP.FLAT"}},
      {"a prefix function code", {Prefix("USUBNAME", "SAMPLE")}, "SAMPLE*", {}},
      {"a prefix every group holds narrows",
       {Prefix("USUBNAME", "SAMPLE"), Eq("DURABLE", "1"), OrPrefix("USUBNAME", "SAMPLE"), Eq("DURABLE", "2")},
       "SAMPLE*",
       {}},
      {"a name twice does not narrow",
       {Eq("USUBNAME", "APP.FLAT"), Or("USUBNAME", "SAMPLE.SPORTS.ALL")},
       "SYSTEM*",
       {}},
  };
  for (const Case& c : cases) {
    SubDef table("QMSUBDEF", c.conditions);
    auto rows = table.Sample();
    EXPECT_STREQ(table.agent().NamePattern(), c.pattern) << c.what;
    EXPECT_EQ(Names(rows), c.names) << c.what;
    for (const auto& r : rows) {
      EXPECT_EQ(r.destevent, -1) << c.what;
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(Col(r.qmname), kQmgr);
      EXPECT_EQ(Col(r.host_name), "host01");
    }
  }
}

TEST_F(PubSubTables, subdef_row_limits_read_every_request_to_its_end) {
  for (int i = 0; i < 5; ++i) Subscribe("LIM.SUB" + std::to_string(i), "lim/" + std::to_string(i), "TREE.Q");
  const Conditions byDest = {Eq("DEST", "TREE.Q")};
  struct Case {
    const char* what;
    Conditions extra;
    std::size_t rows;
    std::int32_t maxrow;  // column, and the limit the agent keeps
  } cases[] = {
      {"default limit", {}, 6, 2000},
      {"MAXROW 2", {Eq("MAXROW", "2")}, 2, 2},
      {"DEST and MAXROW 2 alike in both OR groups",
       {Eq("DEST", "TREE.Q"), Eq("MAXROW", "2"), Or("DEST", "TREE.Q"), Eq("MAXROW", "2")}, 2, 2},
      {"MAXROW -1: no limit", {Eq("MAXROW", "-1")}, 6, -1},
      {"MAXROW 0: nothing asked", {Eq("MAXROW", "0")}, 0, 0},
      {"MAX line of the filter text", {FilterText("LIM.*", kDestIsTreeQ, "3")}, 3, 3},
      {"filter text with an empty MAX line: no limit", {FilterText("LIM.*", kDestIsTreeQ, "")}, 5, -1},
  };
  for (const Case& c : cases) {
    Conditions conditions = c.extra;
    if (c.extra.empty() || c.extra[0].attribute == "MAXROW")
      conditions.insert(conditions.begin(), byDest.begin(), byDest.end());
    SubDef table("QMSUBDEF", conditions);
    for (int sample = 0; sample < 2; ++sample) {  // the limit holds for later samples too
      auto rows = table.Sample();
      EXPECT_EQ(rows.size(), c.rows) << c.what << ", sample " << sample;
      for (const auto& r : rows) EXPECT_EQ(r.maxrow, c.maxrow) << c.what;
      EXPECT_EQ(table.agent().RowLimitValue(), c.maxrow) << c.what;
    }
  }
}

// A filter text holds 2048 characters. One that is longer (here padded with
// the line feeds the lines may be spaced by) would, cut there, ask another
// name, comparison or limit than the situation gives: it selects nothing.
// Blanks at its end are padding and do not count.
TEST_F(PubSubTables, filter_text_longer_than_its_field_selects_no_rows) {
  for (int i = 0; i < 12; ++i) Subscribe("LIM.SUB" + std::to_string(i), "lim/" + std::to_string(i), "TREE.Q");
  // "FILTERSTR:" and a text whose first 2048 characters end with `kept`,
  // followed by `cut` and a line feed.
  auto cutAfter = [](const std::string& kept, const std::string& cut) {
    std::string text = "\n" + std::string(2047 - kept.size(), '\n') + kept;
    return Eq("PARMA", "FILTERSTR:" + text + cut + "\n");
  };
  const std::string limDest = "\nGEN:LIM.*\nKEY:QMSUBDEF.DEST\nOPE:JMS_OP_EQ\nVAL:TREE.Q\n";
  struct Case {
    const char* what;
    const char* table;
    RequestCondition filter;
    std::size_t rows;  // 0: the text is refused
  } cases[] = {
      {"a name cut to another", "QMSUBDEF", cutAfter("GEN:LIM.SUB1", "0"), 0},
      {"a comparison value cut to another", "QMSUBDEF",
       cutAfter("GEN:LIM.*\nKEY:QMSUBDEF.DEST\nOPE:JMS_OP_EQ\nVAL:TREE.Q", "2"), 0},
      {"a MAX line past the cut", "QMSUBDEF",
       Eq("PARMA", "FILTERSTR:" + limDest + std::string(2100, '\n') + "MAX:2\n"), 0},
      {"trailing blanks are padding", "QMSUBDEF",
       Eq("PARMA", "FILTERSTR:" + limDest + "MAX:2\n" + std::string(3000, ' ')), 2},
      {"a topic pattern cut to another", "QMTPCST", cutAfter("GEN:sports/+", "/x"), 0},
      {"a topic object name cut to another", "QMTPCDEF", cutAfter("GEN:SPORTS", "X"), 0},
      {"a subscribed topic cut to another", "QMTPCSUB", cutAfter("GEN:lim/1", "0"), 0},
  };
  for (const Case& c : cases) {
    vog::TestRequest::Options options;
    options.conditions = {c.filter};
    vog::TestRequest request(c.table, options);
    ASSERT_TRUE(request.ok()) << c.what;
    for (int sample = 0; sample < 2; ++sample)
      EXPECT_EQ(request.Sample().size(), c.rows) << c.what << ", sample " << sample;
  }
}

TEST_F(PubSubTables, subdef_local_destination_fills_an_empty_destination_manager) {
  // A destination manager of one blank comes back empty, as from a queue
  // manager that leaves it out for its own queues.
  Subscribe("EMPTY.DQM", "flat/e", "TREE.Q", " ");
  Subscribe("REMOTE.DQM", "flat/r", "TREE.Q", "QM2");
  SubDef local("QMSUBDEF", {Eq("DESTQMGR", kQmgr), Eq("DEST", "TREE.Q")});
  auto rows = local.Sample();
  std::map<std::string, std::string> destQmgr;
  for (const auto& r : rows) destQmgr[Col(r.usubname)] = Col(r.destqmgr);
  EXPECT_EQ(destQmgr.count("EMPTY.DQM"), 1u) << "passes the situation's DESTQMGR condition";
  EXPECT_EQ(destQmgr["EMPTY.DQM"], kQmgr);
  EXPECT_EQ(destQmgr.count("REMOTE.DQM"), 0u);

  SubDef other("QMSUBDEF", {Eq("USUBNAME", "EMPTY.DQM")});
  auto plain = other.Sample();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(Col(plain[0].destqmgr), "") << "filled only for a request naming this queue manager";
}

TEST_F(PubSubTables, subdef_keeps_the_last_256_characters_of_a_long_topic) {
  const std::string topic = LongTopic(300);
  Subscribe("LONG.TOPIC", topic, "TREE.Q");
  SubDef table("QMSUBDEF", {Eq("USUBNAME", "LONG.TOPIC")});
  auto rows = table.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::string(rows[0].utopicstr, 256), topic.substr(44));
}

TEST_F(PubSubTables, subdef_failed_request_logs_message_129_and_answers_nothing) {
  demandtest::CapturedLog log;
  SubDef table("QMSUBDEF", {Eq("SUBID", std::string(48, 'A'))});
  EXPECT_TRUE(table.Sample().empty());
  EXPECT_EQ(log.Count("VYDMI229E"), 1);
}

TEST_F(PubSubTables, subdef_destination_events_are_listed_once_each) {
  SubDef table("QMSUBDEF", {Eq("DESTEVENT", "2224"), Or("DESTEVENT", "2053")});
  ASSERT_TRUE(table.agent().DestEventMode());
  auto& agent = table.agent();
  agent.AppendQueueEvent("QMD", "TREE.Q", 2224);
  agent.AppendQueueEvent("QMD", "TREE.Q", 2224);
  agent.AppendQueueEvent("QMD", "TREE.Q", 2053);
  agent.AppendQueueEvent("QMD", "OTHER.Q", 2224);
  std::vector<std::pair<std::string, std::int32_t>> listed;
  for (auto* e = agent.DestQEvents(); e != nullptr; e = e->next) listed.emplace_back(e->queueName, e->reason);
  const std::vector<std::pair<std::string, std::int32_t>> expected = {
      {"OTHER.Q", 2224}, {"TREE.Q", 2053}, {"TREE.Q", 2224}};
  EXPECT_EQ(listed, expected) << "newest first, the duplicate dropped";
  agent.ClearDestQEventList();
  EXPECT_EQ(agent.DestQEvents(), nullptr);
  // Without a running collection there are no open events: no rows.
  EXPECT_TRUE(table.Sample().empty());
}

// ---- QMTPCSUB ----

TEST_F(PubSubTables, tpcsub_node_id_is_the_sha1_of_the_text) {
  EXPECT_EQ(NodeId("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(NodeId(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  char small[5];
  vyd_qmtpcsub_agent::getNodeID("abc", small, sizeof small);
  EXPECT_STREQ(small, "A999");
}

TEST_F(PubSubTables, tpcsub_tree_of_one_topic_and_its_node_budget) {
  const std::string topic = LongTopic(60);
  const std::string sub1 = Subscribe("TREE.SUB1", topic, "TREE.Q");
  const std::string sub2 = Subscribe("TREE.SUB2", topic, "TREE.Q");
  const std::string conn = ConnectionId(sub1);
  ASSERT_EQ(conn.size(), 48u);
  const std::string root = NodeId(topic);

  TopicSub tree("QMTPCSUB", {Eq("UTOPICSTR", topic)});
  ASSERT_TRUE(tree.agent().TreeMode());
  auto rows = tree.Sample();
  struct Expected {
    const char* type;
    std::string id, parent, name;
  } expected[] = {
      {"vyd.TopicNode", root, "", "..." + topic.substr(15)},
      {"vyd.DurableSubNode", sub1, root, "TREE.SUB1"},
      {"vyd.DurableSubNode", sub2, root, "TREE.SUB2"},
      {"vyd.LocalDestinationNode", NodeId("TREE.Q"), sub1, "TREE.Q"},
      {"vyd.ApplicationNode", conn, sub1, ""},
      {"vyd.LocalDestinationNode", NodeId("TREE.Q"), sub2, "TREE.Q"},
      {"vyd.ApplicationNode", conn, sub2, ""},
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    EXPECT_EQ(Col(r.nodetype), expected[i].type) << i;
    EXPECT_EQ(Col(r.nodeid), expected[i].id) << i;
    EXPECT_EQ(Col(r.parentid), expected[i].parent) << i;
    if (!expected[i].name.empty()) {
      EXPECT_EQ(Col(r.nodename), expected[i].name) << i;
    }
    EXPECT_EQ(Col(r.utopicstr), topic) << "every row carries the asked topic, row " << i;
    EXPECT_EQ(r.maxnode, 200);
  }
  EXPECT_EQ(Col(rows[1].conntype), "vyd.DurableSubConn");
  EXPECT_EQ(Col(rows[3].conntype), "vyd.DestinationConn");
  EXPECT_EQ(Col(rows[3].qmname), kQmgr);
  EXPECT_EQ(rows[3].qpctfull, 0) << "an empty queue";
  EXPECT_EQ(Col(rows[4].conntype), "vyd.ApplicationConn");
  EXPECT_EQ(tree.Sample().size(), rows.size()) << "every sample gets the full budget";

  // The shared destination counts once: 6 nodes hold all 7 rows.
  struct Budget {
    const char* limit;
    std::size_t rows;
  } budgets[] = {{"1", 1}, {"4", 4}, {"6", 7}};
  for (const Budget& b : budgets) {
    TopicSub limited("QMTPCSUB", {Eq("UTOPICSTR", topic), Eq("MAXNODE", b.limit)});
    EXPECT_EQ(limited.Sample().size(), b.rows) << "MAXNODE " << b.limit;
  }
}

// The node limit is a value the rows echo: only an "equal" sets it. A limit
// taken from "MAXNODE NE 3" or "MAXNODE GT 5" would show in every row and
// the framework's filter would drop them all.
TEST_F(PubSubTables, tpcsub_node_limit_only_from_an_equal_the_rows_meet) {
  Subscribe("FLAT.SUB1", "flat", "TREE.Q");
  Subscribe("FLAT.SUB2", "flat", "TREE.Q", "QM2", false);
  const std::vector<std::string> nodes{"nodeid", "parentid", "nodetype"};
  const filtercheck::Case cases[] = {
      {"QMTPCSUB", {vog::Cond("MAXNODE", IntfOper_NE, "3")}, nodes, 7},
      {"QMTPCSUB", {vog::Cond("MAXNODE", IntfOper_GT, "5")}, nodes, 7},
      {"QMTPCSUB", {vog::Cond("MAXNODE", IntfOper_LE, "2000")}, nodes, 7},
      {"QMTPCSUB", {Eq("MAXNODE", "2"), Or("UTOPICSTR", "flat")}, nodes, 0},
  };
  for (const filtercheck::Case& c : cases) filtercheck::Check(c);
}

TEST_F(PubSubTables, tpcsub_list_places_each_topic_after_its_first_subscriber) {
  const std::string sub1 = Subscribe("FLAT.SUB1", "flat", "TREE.Q");
  const std::string sub2 = Subscribe("FLAT.SUB2", "flat", "TREE.Q", "QM2", false);
  TopicSub list("QMTPCSUB", {});
  EXPECT_FALSE(list.agent().TreeMode());
  auto rows = list.Sample();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(Col(rows[0].nodeid), sub1);
  EXPECT_EQ(Col(rows[1].nodetype), "vyd.TopicNode");
  EXPECT_EQ(Col(rows[1].nodeid), NodeId("flat"));
  EXPECT_EQ(Col(rows[0].parentid), NodeId("flat"));
  EXPECT_EQ(Col(rows[2].nodeid), sub2);
  EXPECT_EQ(Col(rows[2].nodetype), "vyd.NonDurableSubNode");
  EXPECT_EQ(Col(rows[2].conntype), "vyd.NondurableSubConn");
  // The remote destination is named by queue and manager.
  EXPECT_EQ(Col(rows[5].nodetype), "vyd.RemoteDestinationNode");
  EXPECT_EQ(Col(rows[5].nodeid), NodeId("TREE.Q@QM2"));
  EXPECT_EQ(Col(rows[5].qmname), "QM2");
  EXPECT_EQ(rows[5].qpctfull, -1);
  EXPECT_EQ(Col(rows[5].parentid), sub2);

  // The same topic named by the id the topic-string collection keeps it by.
  CacheInstalled cache;
  const std::string id = cache.Keep("flat");
  ASSERT_EQ(id, NodeId("flat")) << "a topic node's id names its topic";
  TopicSub byId("QMTPCSUB", {Eq("TOPICID", id)});
  auto same = byId.Sample();
  ASSERT_EQ(same.size(), rows.size());
  for (std::size_t i = 0; i < same.size(); ++i) {
    EXPECT_EQ(Col(same[i].nodeid), Col(rows[i].nodeid)) << i;
    EXPECT_EQ(Col(same[i].topicid), id) << i;
  }
}

TEST_F(PubSubTables, tpcsub_subscriber_without_connection_has_no_application_node) {
  // The sample's administrative subscriptions have no active connection.
  TopicSub tree("QMTPCSUB", {Eq("UTOPICSTR", "sports/#")});
  auto rows = tree.Sample();
  std::vector<std::string> types;
  for (const auto& r : rows) types.push_back(Col(r.nodetype));
  EXPECT_EQ(types, (std::vector<std::string>{"vyd.TopicNode", "vyd.DurableSubNode", "vyd.DurableSubNode",
                                             "vyd.LocalDestinationNode", "vyd.LocalDestinationNode"}));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(Col(rows[1].nodename), "SAMPLE.FOOTBALL.PREMIER");
  EXPECT_EQ(Col(rows[2].nodename), "SAMPLE.SPORTS.ALL");
  EXPECT_EQ(Col(rows[3].nodename), "APP.OUT");
  EXPECT_EQ(Col(rows[3].nodeid), Col(rows[4].nodeid)) << "one destination under both";
}

// ---- QMATTR ----

TEST_F(PubSubTables, attr_fits_a_value_into_rows_of_128) {
  struct Case {
    std::size_t length;
    std::vector<std::int32_t> codes;
    std::size_t lastPiece;
  } cases[] = {{0, {1}, 0}, {128, {1}, 128}, {256, {1, 0}, 128}, {300, {1, 0, 0}, 44}};
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "DEEP", {{2094, LongTopic(300)}}), 0);
  for (const Case& c : cases) {
    // Up to 256 characters the topic-string filter is the value; beyond,
    // the topic object's string.
    Conditions conditions = {Eq("ATTR_TYPE", "1")};
    const std::string value = LongTopic(c.length).substr(0, c.length);
    if (c.length == 0) {
      // No topic at all: one blank row.
    } else if (c.length <= 256)
      conditions.push_back(Eq("UTOPICSTR", value));
    else
      conditions.push_back(Eq("TPCNAME", "DEEP"));
    Attr table("QMATTR", conditions);
    auto rows = table.Sample();
    ASSERT_EQ(rows.size(), c.codes.size()) << c.length;
    std::string joined;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].attr_name, c.codes[i]) << c.length;
      EXPECT_EQ(rows[i].attr_type, 1);
      joined += std::string(rows[i].uattr_val, 128);
    }
    EXPECT_EQ(joined.substr(0, c.length), value) << c.length;
    EXPECT_EQ(joined.find_first_not_of(' ', c.length), std::string::npos) << "blank-padded, " << c.length;
    EXPECT_EQ(Col(rows.back().uattr_val).size(), c.lastPiece);
  }
}

TEST_F(PubSubTables, attr_of_a_subscription_and_the_requests_without_owner) {
  SubStatus premier("QMSUBST", {Eq("USUBNAME", "SAMPLE.FOOTBALL.PREMIER")});
  auto status = premier.Sample();
  ASSERT_EQ(status.size(), 1u);
  const std::string id(status[0].subid, 48);

  Attr sub("QMATTR", {Eq("ATTR_TYPE", "2"), Eq("ATTRUID", id)});
  auto rows = sub.Sample();
  std::vector<std::pair<std::int32_t, std::string>> values;
  for (const auto& r : rows) values.emplace_back(r.attr_name, Col(r.uattr_val));
  const std::vector<std::pair<std::int32_t, std::string>> expected = {{1, "sports/football/results"},
                                                                      {2, "SAMPLE.FOOTBALL.PREMIER"},
                                                                      {3, "premier league only"},
                                                                      {4, "league = 'premier'"}};
  EXPECT_EQ(values, expected);
  EXPECT_EQ(Col(rows[0].attruid), id);

  demandtest::CapturedLog log;
  Attr none("QMATTR", {});
  EXPECT_TRUE(none.Sample().empty());
  EXPECT_EQ(log.Count("VYDMI161E Component vyd_qmattr_agent is missing required table index values"), 1);
  Attr other("QMATTR", {Eq("ATTR_TYPE", "3")});
  EXPECT_TRUE(other.Sample().empty());
  EXPECT_EQ(log.Count("VYDMI161E"), 1) << "another type logs nothing";
}

TEST_F(PubSubTables, attr_topic_id_is_looked_up_in_the_collection) {
  CacheInstalled cache;
  const std::string topic = LongTopic(400);
  const std::string id = cache.Keep(topic);
  Attr known("QMATTR", {Eq("ATTR_TYPE", "1"), Eq("ATTRUID", id)});
  auto rows = known.Sample();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::string(rows[3].uattr_val, 16), topic.substr(384));
  Attr missing("QMATTR", {Eq("ATTR_TYPE", "1"), Eq("ATTRUID", std::string(40, 'F'))});
  EXPECT_TRUE(missing.Sample().empty());
}

// ---- QMTPCST ----

TEST_F(PubSubTables, tpcst_default_asks_the_first_level_and_adds_the_root) {
  auto topics = [](const std::vector<vyd_qmtpcst_row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(Col(r.utopicstr));
    return out;
  };
  TopicStatus all("QMTPCST", {});
  auto rows = all.Sample();
  EXPECT_EQ(topics(rows), (std::vector<std::string>{"news", "sports", "system", "/"}));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_STREQ(all.agent().TopicString(), "+");
  const auto& root = rows.back();
  EXPECT_EQ(std::string(root.utopicstr, 256), "/" + std::string(255, ' '));
  EXPECT_EQ(Col(root.adminnode), "n/a");
  EXPECT_EQ(Col(root.mdurmdl), "n/a");
  EXPECT_EQ(Col(root.mndurmdl), "n/a");
  EXPECT_EQ(Col(root.topicid), "");
  for (std::int32_t v : {root.defprty, root.defpresp, root.defpsist, root.dursub, root.pubenbl, root.subenbl,
                         root.pmsgdlv, root.npmsgdlv, root.retained, root.pubcount, root.subcount, root.pubscope,
                         root.subscope})
    EXPECT_EQ(v, -1);
  EXPECT_EQ(Col(rows[1].adminnode), "SPORTS");
  EXPECT_EQ(rows[2].subcount, 0);

  struct Case {
    const char* what;
    Conditions conditions;
    std::vector<std::string> topics;
  } cases[] = {
      {"MAXROW 2 leaves no room for the root", {Eq("MAXROW", "2")}, {"news", "sports"}},
      {"a filter text: no default and no root", {FilterText("sports/+")}, {"sports/football"}},
      {"a topic string: no root", {Eq("UTOPICSTR", "sports/football")}, {"sports/football"}},
      {"a query string is a filter text", {Eq("UQUERYSTR", "\nGEN:news\n")}, {"news"}},
  };
  for (const Case& c : cases) {
    TopicStatus table("QMTPCST", c.conditions);
    auto got = table.Sample();
    EXPECT_EQ(topics(got), c.topics) << c.what;
  }
  TopicStatus query("QMTPCST", {Eq("UQUERYSTR", "\nGEN:news\n")});
  for (const auto& r : query.Sample()) EXPECT_EQ(Col(r.uquerystr), "\nGEN:news\n") << "echoed in every row";
}

TEST_F(PubSubTables, tpcst_unknown_topic_logs_message_130) {
  demandtest::CapturedLog log;
  TopicStatus table("QMTPCST", {Eq("UTOPICSTR", "no/such/topic")});
  EXPECT_TRUE(table.Sample().empty());
  EXPECT_EQ(log.Count("VYDMI230E"), 1);
}

// ---- QMTPCDEF ----

TEST_F(PubSubTables, tpcdef_default_lists_the_queue_managers_own_topics) {
  TopicDef system("QMTPCDEF", {});
  auto rows = system.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Col(rows[0].tpcname), "SYSTEM.BASE.TOPIC");
  EXPECT_EQ(Col(rows[0].utpcdesc), "Base topic");
  EXPECT_EQ(rows[0].maxrow, 2000);
  EXPECT_STREQ(system.agent().NamePattern(), "SYSTEM*");

  TopicDef prefix("QMTPCDEF", {Prefix("TPCNAME", "SPORTS")});
  prefix.Sample();
  EXPECT_STREQ(prefix.agent().NamePattern(), "SPORTS*");
  TopicDef sports("QMTPCDEF", {Eq("TPCNAME", "SPORTS")});
  auto named = sports.Sample();
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(Col(named[0].utopicstr), "sports");
  EXPECT_EQ(Col(named[0].utpcdesc), "Sports results");
  TopicDef limited(
      "QMTPCDEF", {FilterText("*", "KEY:QMTPCDEF.UTOPICSTR\nOPE:JMS_OP_NE\nVAL:none\n", "2")});
  EXPECT_EQ(limited.Sample().size(), 2u);
  EXPECT_EQ(limited.agent().RowLimitValue(), 2);
}

// ---- QMTPCPUB ----

TEST_F(PubSubTables, tpcpub_first_level_named_topic_and_topic_id) {
  for (const char* topic : {"sports", "sports/football", "sports/football"}) {
    std::int32_t delivered = 0;
    ASSERT_EQ(zbm::Publish(hconn_, "", topic, "goal", {}, &delivered), 0);
  }
  TopicPub first("QMTPCPUB", {});
  auto rows = first.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Col(rows[0].utopicstr), "sports") << "the publisher's own topic";
  EXPECT_EQ(rows[0].numpubs, 1);

  TopicPub wild("QMTPCPUB", {Eq("UTOPICSTR", "sports/+")});
  auto named = wild.Sample();
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(Col(named[0].utopicstr), "sports/+") << "a named topic shows the name asked for";
  EXPECT_EQ(named[0].numpubs, 2);

  CacheInstalled cache;
  const std::string id = cache.Keep("sports/football");
  TopicPub byId("QMTPCPUB", {Eq("TOPICID", id)});
  auto found = byId.Sample();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(Col(found[0].topicid), id);
  EXPECT_EQ(Col(found[0].utopicstr), "sports/football");
  demandtest::CapturedLog log;
  TopicPub miss("QMTPCPUB", {Eq("TOPICID", std::string(40, 'E'))});
  EXPECT_TRUE(miss.Sample().empty());
  EXPECT_EQ(log.Count("VYDMI230E"), 0) << "no inquiry for an unknown id";
}

// Topics named in two alternatives cannot narrow the inquiry; asked for the
// first level of the tree by default, those below it would find no row.
TEST_F(PubSubTables, topics_named_in_alternatives_are_found_below_the_first_level) {
  const std::vector<std::string> named{"sports/football", "tree/a/b"};
  for (const std::string& topic : named) {
    std::int32_t delivered = 0;
    ASSERT_EQ(zbm::Publish(hconn_, "", topic, "x", {}, &delivered), 0);
    Subscribe("ALT." + topic, topic, "TREE.Q");
  }
  const Conditions either{Eq("UTOPICSTR", named[0]), Or("UTOPICSTR", named[1])};
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<std::string> got;
  TopicStatus status("QMTPCST", either);
  for (const auto& r : status.Sample()) got.push_back(Col(r.utopicstr));
  EXPECT_EQ(sorted(got), named);
  got.clear();
  TopicPub pub("QMTPCPUB", either);
  for (const auto& r : pub.Sample()) got.push_back(Col(r.utopicstr));
  EXPECT_EQ(sorted(got), named);
  got.clear();
  TopicSub sub("QMTPCSUB", either);
  for (const auto& r : sub.Sample())
    if (Col(r.nodetype) == "vyd.DurableSubNode") got.push_back(Col(r.nodename));
  EXPECT_EQ(sorted(got), (std::vector<std::string>{"ALT." + named[0], "ALT." + named[1]}));
}

// ---- QMSUBST and QMPUBSUB ----

TEST_F(PubSubTables, subst_asks_for_every_subscription_unless_named) {
  const std::string id = Subscribe("APP.STATUS", "flat", "TREE.Q");
  struct Case {
    const char* what;
    Conditions conditions;
    const char* pattern;
    std::size_t rows;
  } cases[] = {
      {"no filter", {}, "*", 4},
      {"a prefix function code", {Prefix("USUBNAME", "APP")}, "*", 0},
      {"an id only", {Eq("SUBID", id)}, "", 1},
  };
  for (const Case& c : cases) {
    SubStatus table("QMSUBST", c.conditions);
    auto rows = table.Sample();
    EXPECT_EQ(rows.size(), c.rows) << c.what;
    EXPECT_STREQ(table.agent().NamePattern(), c.pattern) << c.what;
  }
  SubStatus one("QMSUBST", {Eq("SUBID", id)});
  auto rows = one.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Col(rows[0].usubname), "APP.STATUS");
  EXPECT_EQ(std::string(rows[0].ldatetime, 16), std::string(16, '0')) << "no message yet";
  EXPECT_NE(std::string(rows[0].actconn, 48), std::string(48, '0'));
}

TEST_F(PubSubTables, pubsub_status_row_and_failure_message_131) {
  PubSubStatus table("QMPUBSUB", {});
  auto rows = table.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Col(rows[0].qmname), kQmgr) << "from the reply";
  EXPECT_EQ(Col(rows[0].host_name), "host01");
  EXPECT_EQ(rows[0].pstype, 1);
  EXPECT_EQ(rows[0].psstatus, 3);
  PubSubStatus twice("QMPUBSUB", {Eq("PSTYPE", "1"), Or("PSTYPE", "2")});
  EXPECT_EQ(twice.agent().StatusType(), 0);
  // Only "equal" names the type to ask for: any other comparison asks for
  // every type and the request's filter keeps what it compares true.
  for (_IntfOper oper : {IntfOper_NE, IntfOper_GE, IntfOper_LT}) {
    PubSubStatus other("QMPUBSUB", {vog::Cond("PSTYPE", oper, oper == IntfOper_GE ? "1" : "2")});
    EXPECT_EQ(other.agent().StatusType(), 0) << oper;
    EXPECT_EQ(other.Sample().size(), 1u) << oper;
  }

  demandtest::CapturedLog log;
  zbm::InjectResult(zbm::Call::Put, 2, 2053);
  EXPECT_TRUE(table.Sample().empty());
  EXPECT_EQ(log.Count("VYDMI231E"), 1);
}

// ---- Text in other code pages ----

// True when every byte belongs to a whole, valid UTF-8 character.
bool ValidUtf8(const char* bytes, std::size_t size) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes);
  const auto n = static_cast<std::int32_t>(size);
  for (std::int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}
template <std::size_t N>
::testing::AssertionResult ValidColumn(const char (&column)[N]) {
  if (ValidUtf8(column, N)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not UTF-8: " << Hex(std::string(column, N));
}
// `count` times the text.
std::string Times(std::size_t count, const std::string& text) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += text;
  return s;
}
const std::string kA = "\xE3\x81\x82";    // a three-byte character
const std::string kName = "\xE5\x90\x8D";  // another

// Topic strings and names longer than their columns, of three-byte
// characters, placed so that every cut the columns make falls inside one.
TEST_F(PubSubTables, long_utf8_texts_are_cut_between_characters) {
  const std::string topic = "tree/" + Times(99, kA);  // 302 bytes: its last 256 begin inside a character
  const std::string name = Times(100, kName);         // 300 bytes
  const std::string subId = Subscribe(name, topic, "TREE.Q");
  SubDef def("QMSUBDEF", {Eq("SUBID", subId)});
  auto rows = def.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(ValidColumn(rows[0].utopicstr));
  EXPECT_EQ(std::string(rows[0].utopicstr, 256), topic.substr(47) + " ") << "the end, from a whole character";
  EXPECT_TRUE(ValidColumn(rows[0].usubname));
  EXPECT_EQ(std::string(rows[0].usubname, 256), name.substr(0, 255) + " ");

  // The topic tree names a topic by its end and a subscription by its
  // beginning, each with "..." where the rest was.
  const std::string shortTopic = "tree/" + Times(20, kA) + "z";  // 66 bytes
  const std::string shortName = "S" + Times(20, kName);          // 61 bytes
  Subscribe(shortName, shortTopic, "TREE.Q");
  TopicSub tree("QMTPCSUB", {Eq("UTOPICSTR", shortTopic)});
  std::map<std::string, std::string> names;
  for (const auto& r : tree.Sample()) {
    EXPECT_TRUE(ValidColumn(r.nodename)) << Col(r.nodetype);
    names[Col(r.nodetype)] = Col(r.nodename);
  }
  EXPECT_EQ(names["vyd.TopicNode"], "..." + shortTopic.substr(23));
  EXPECT_EQ(names["vyd.DurableSubNode"], shortName.substr(0, 43) + "...");

  // An attribute value too long for one row goes on in the next, each row
  // holding whole characters.
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "WIDE", {{2094, topic}}), 0);
  Attr attr("QMATTR", {Eq("ATTR_TYPE", "1"), Eq("TPCNAME", "WIDE")});
  std::string joined;
  for (const auto& r : attr.Sample()) {
    EXPECT_TRUE(ValidColumn(r.uattr_val));
    joined += Col(r.uattr_val);
  }
  EXPECT_EQ(joined, topic);
}

// A subscription name longer than its column shows as its first whole
// characters, and the filter compares a longer value cut the same way. The
// subscription is found by its whole name and by what its row shows, never
// by asking for a name cut inside it (another subscription, or none).
TEST_F(PubSubTables, names_longer_than_their_column_find_their_subscription) {
  const std::string wide = "LONG.WIDER." + Times(100, kName);  // 311 bytes; 256 would end inside a character
  const std::string plain = "LONG.PLAIN." + std::string(300, 'p');
  for (const std::string& name : {wide, plain}) {
    Subscribe(name, "flat", "TREE.Q");
    const std::string shown = name == wide ? name.substr(0, 254) : name.substr(0, 256);
    for (const std::string& value : {name, shown}) {
      SubDef def("QMSUBDEF", {Eq("USUBNAME", value)});
      auto rows = def.Sample();
      ASSERT_EQ(rows.size(), 1u) << name.substr(0, 11) << value.size();
      EXPECT_EQ(Col(rows[0].usubname), shown);
      SubStatus status("QMSUBST", {Eq("USUBNAME", value)});
      auto states = status.Sample();
      ASSERT_EQ(states.size(), 1u) << name.substr(0, 11) << value.size();
      EXPECT_EQ(Col(states[0].usubname), shown);
    }
  }
  // A name that fits is still asked as itself.
  SubDef exact("QMSUBDEF", {Eq("USUBNAME", "SYSTEM.DEFAULT.SUB")});
  EXPECT_EQ(exact.Sample().size(), 1u);
  EXPECT_STREQ(exact.agent().NamePattern(), "SYSTEM.DEFAULT.SUB");
}

// A queue manager that runs in another code page answers in it; the UTF-8
// columns show its text as UTF-8.
struct CodePageCase {
  std::int32_t ccsid;
  std::string topic;  // in the queue manager's code page
  std::string name;
  std::string topicUtf8;
  std::string nameUtf8;
};

class PubSubCodePages : public PubSubTables, public ::testing::WithParamInterface<CodePageCase> {
 protected:
  std::int32_t ManagerCcsid() const override { return GetParam().ccsid; }
};

TEST_P(PubSubCodePages, topic_strings_and_subscription_names_reach_their_columns_as_utf8) {
  const CodePageCase& c = GetParam();
  const std::string subId = Subscribe(c.name, c.topic, "TREE.Q");
  SubDef def("QMSUBDEF", {Eq("SUBID", subId)});
  auto rows = def.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Col(rows[0].utopicstr), c.topicUtf8);
  EXPECT_EQ(Col(rows[0].usubname), c.nameUtf8);
  EXPECT_TRUE(ValidColumn(rows[0].utopicstr));
  EXPECT_TRUE(ValidColumn(rows[0].usubname));
}

// The long values of QMATTR come from the same replies (and from topic
// strings cached from them): a subscription's texts, a topic object's
// string and a cached topic all show as UTF-8.
TEST_P(PubSubCodePages, long_attribute_values_reach_their_rows_as_utf8) {
  const CodePageCase& c = GetParam();
  zbm::SubscriptionSpec spec;
  spec.name = c.name;
  spec.topicString = c.topic;
  spec.destination = "TREE.Q";
  spec.userData = c.topic;
  spec.selector = "tag = '" + c.name + "'";
  std::string id;
  ASSERT_EQ(zbm::Subscribe(hconn_, spec, &id), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "LOCAL.TEXT", {{2094, c.topic}}), 0);
  CacheInstalled cache;
  const std::string topicId = cache.Keep(c.topic);

  using Values = std::vector<std::pair<std::int32_t, std::string>>;
  auto values = [](Attr& table) {
    Values out;
    for (const auto& r : table.Sample()) {
      EXPECT_TRUE(ValidColumn(r.uattr_val));
      out.emplace_back(r.attr_name, Col(r.uattr_val));
    }
    return out;
  };
  Attr sub("QMATTR", {Eq("ATTR_TYPE", "2"), Eq("ATTRUID", Hex(id))});
  const Values expected = {{1, c.topicUtf8}, {2, c.nameUtf8}, {3, c.topicUtf8}, {4, "tag = '" + c.nameUtf8 + "'"}};
  EXPECT_EQ(values(sub), expected);
  Attr object("QMATTR", {Eq("ATTR_TYPE", "1"), Eq("TPCNAME", "LOCAL.TEXT")});
  EXPECT_EQ(values(object), (Values{{1, c.topicUtf8}}));
  Attr cached("QMATTR", {Eq("ATTR_TYPE", "1"), Eq("ATTRUID", topicId)});
  EXPECT_EQ(values(cached), (Values{{1, c.topicUtf8}}));
}

INSTANTIATE_TEST_SUITE_P(
    Managers, PubSubCodePages,
    ::testing::Values(
        // Shift-JIS "スポーツ" and "結果"
        CodePageCase{943, "\x83\x58\x83\x7C\x81\x5B\x83\x63/news", "\x8C\x8B\x89\xCA",
                     "\xE3\x82\xB9\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x84/news", "\xE7\xB5\x90\xE6\x9E\x9C"},
        // GBK and GB 18030 "体育"
        CodePageCase{1386, "\xCC\xE5\xD3\xFD/live", "SUB.\xCC\xE5", "\xE4\xBD\x93\xE8\x82\xB2/live",
                     "SUB.\xE4\xBD\x93"},
        CodePageCase{5488, "\xCC\xE5\xD3\xFD/live", "SUB.\xCC\xE5", "\xE4\xBD\x93\xE8\x82\xB2/live",
                     "SUB.\xE4\xBD\x93"},
        // A byte that is no UTF-8 shows as the replacement character.
        CodePageCase{1208, "bad\xFF/topic", "SUB.\xC3", "bad\xEF\xBF\xBD/topic", "SUB.\xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<CodePageCase>& info) { return "ccsid" + std::to_string(info.param.ccsid); });

}  // namespace

// A topic string longer than the 256-byte UTOPICSTR column. A condition on
// the whole string asks for that topic, never for the topic its first whole
// characters spell (the one the framework's filter would then pass); a
// condition on what a QMSUBDEF row shows (the string's end) finds that
// subscription; a string longer than any topic the agent asks for names none.
TEST_F(PubSubTables, topic_strings_longer_than_their_column_ask_for_their_own_topic) {
  int n = 0;
  for (const std::string& topic : {LongTopic(300), "tree/" + Times(150, "\xC3\xA9")}) {
    SCOPED_TRACE(topic.size());
    const std::string head = topic.substr(0, UTF8HeadLength(topic.data(), static_cast<int>(topic.size()), 256));
    const std::string own = "LONG.T" + std::to_string(++n);
    Subscribe(own, topic, "TREE.Q");
    Subscribe("HEAD.T" + std::to_string(n), head, "TREE.Q");
    std::int32_t delivered = 0;
    ASSERT_EQ(zbm::Publish(hconn_, "", topic, "long", {}, &delivered), 0);
    ASSERT_EQ(zbm::Publish(hconn_, "", head, "head", {}, &delivered), 0);
    ASSERT_EQ(zbm::Publish(hconn_, "", head, "head", {}, &delivered), 0);

    SubDef whole("QMSUBDEF", {Eq("UTOPICSTR", topic)});
    EXPECT_EQ(Names(whole.Sample()), std::vector<std::string>{}) << "not the subscription of the cut topic";
    SubDef byName("QMSUBDEF", {Eq("USUBNAME", own)});
    auto mine = byName.Sample();
    ASSERT_EQ(mine.size(), 1u);
    SubDef shown("QMSUBDEF", {Eq("UTOPICSTR", Col(mine[0].utopicstr))});
    EXPECT_EQ(Names(shown.Sample()), std::vector<std::string>{own}) << "the end its row shows";

    TopicPub pub("QMTPCPUB", {Eq("UTOPICSTR", topic)});
    auto pubs = pub.Sample();
    ASSERT_EQ(pubs.size(), 1u);
    EXPECT_EQ(pubs[0].numpubs, 1) << "the publisher of the long topic";
    EXPECT_EQ(Col(pubs[0].utopicstr), head);

    TopicSub tree("QMTPCSUB", {Eq("UTOPICSTR", topic)});
    std::vector<std::string> subscribers;
    for (const auto& r : tree.Sample())
      if (Col(r.nodetype) == "vyd.DurableSubNode") subscribers.push_back(Col(r.nodename));
    EXPECT_EQ(subscribers, std::vector<std::string>{own});

    Attr attr("QMATTR", {Eq("ATTR_TYPE", "1"), Eq("UTOPICSTR", topic)});
    std::string joined;
    for (const auto& r : attr.Sample()) joined += Col(r.uattr_val);  // pieces end between characters
    EXPECT_EQ(joined, topic);
  }
  // Cut to the longest topic asked for, it would be the first one's.
  const std::string beyond = LongTopic(300).substr(0, 256) + std::string(kPubSubTopicCapacity, 'x');
  TopicPub pub("QMTPCPUB", {Eq("UTOPICSTR", beyond)});
  EXPECT_TRUE(pub.Sample().empty());
  SubDef def("QMSUBDEF", {Eq("UTOPICSTR", beyond)});
  EXPECT_TRUE(def.Sample().empty());
}

// A topic string as long as the column is asked for itself first: asked as
// every topic, the row limit would be spent on other subscriptions before
// the filter found the one that has it.
TEST_F(PubSubTables, an_exact_topic_as_long_as_its_column_keeps_its_row_within_the_limit) {
  const std::string topic = LongTopic(254);
  for (int i = 0; i < 3; ++i) Subscribe("AAA.S" + std::to_string(i), "other/" + std::to_string(i), "TREE.Q");
  Subscribe("ZZZ.TARGET", topic, "TREE.Q");
  SubDef all("QMSUBDEF", {Eq("UTOPICSTR", topic)});
  EXPECT_EQ(Names(all.Sample()), std::vector<std::string>{"ZZZ.TARGET"});
  SubDef limited("QMSUBDEF", {Eq("UTOPICSTR", topic), Eq("MAXROW", "2")});
  EXPECT_EQ(Names(limited.Sample()), std::vector<std::string>{"ZZZ.TARGET"});
}

// A value that may be what a row shows of a longer topic's end names both
// that topic itself and every longer one that ends so: each keeps its row,
// once, whichever exists first, and only those rows count against the row
// limit (the topic itself first). The same for topic objects.
TEST_F(PubSubTables, an_exact_topic_and_longer_ones_ending_as_it_shows_keep_their_rows) {
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::string topic = LongTopic(300);
  for (int i = 0; i < 3; ++i) Subscribe("AAA.S" + std::to_string(i), "other/" + std::to_string(i), "TREE.Q");
  Subscribe("LONG.S", topic, "TREE.Q");
  SubDef byName("QMSUBDEF", {Eq("USUBNAME", "LONG.S")});
  auto mine = byName.Sample();
  ASSERT_EQ(mine.size(), 1u);
  const std::string shown = Col(mine[0].utopicstr);
  ASSERT_EQ(shown, topic.substr(44));
  SubDef alone("QMSUBDEF", {Eq("UTOPICSTR", shown), Eq("MAXROW", "1")});
  EXPECT_EQ(Names(alone.Sample()), std::vector<std::string>{"LONG.S"}) << "other topics spend no row";

  Subscribe("EXACT.S", shown, "TREE.Q");
  SubDef both("QMSUBDEF", {Eq("UTOPICSTR", shown)});
  EXPECT_EQ(sorted(Names(both.Sample())), (std::vector<std::string>{"EXACT.S", "LONG.S"}));
  SubDef two("QMSUBDEF", {Eq("UTOPICSTR", shown), Eq("MAXROW", "2")});
  EXPECT_EQ(sorted(Names(two.Sample())), (std::vector<std::string>{"EXACT.S", "LONG.S"}));
  SubDef one("QMSUBDEF", {Eq("UTOPICSTR", shown), Eq("MAXROW", "1")});
  EXPECT_EQ(Names(one.Sample()), std::vector<std::string>{"EXACT.S"});

  auto topicNames = [&](const Conditions& conditions) {
    TopicDef table("QMTPCDEF", conditions);
    std::vector<std::string> names;
    for (const auto& r : table.Sample()) names.push_back(Col(r.tpcname));
    return sorted(names);
  };
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "SYSTEM.LONG.T", {{2094, topic}}), 0);
  EXPECT_EQ(topicNames({Eq("UTOPICSTR", shown)}), std::vector<std::string>{"SYSTEM.LONG.T"});
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "SYSTEM.EXACT.T", {{2094, shown}}), 0);
  EXPECT_EQ(topicNames({Eq("UTOPICSTR", shown)}), (std::vector<std::string>{"SYSTEM.EXACT.T", "SYSTEM.LONG.T"}));
  EXPECT_EQ(topicNames({Eq("UTOPICSTR", shown), Eq("MAXROW", "1")}), std::vector<std::string>{"SYSTEM.EXACT.T"});
}
