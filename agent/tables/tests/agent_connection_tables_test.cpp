// The connection tables against the sample queue manager with the agent's
// own connection and three applications on shared queues: QMCONNAPP,
// QMCONNOBJ (with the CONNID conditions that narrow the inquiry and those
// that must not) and QMAPPTOP in each topology mode, with MAXROW.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live_sample_fixture.h"
#include "tables/tests/framework_filter_check.h"
#include "requests/VYD_GetAppTopData.h"
#include "tables/gen/vyd_qmapptop.h"
#include "tables/gen/vyd_qmconnapp.h"
#include "tables/gen/vyd_qmconnobj.h"
#include "zbm/control.h"
#include "zbm/pubsub.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;
using vog::Cond;
using vog::OrCond;

// Integer conditions are written as text; the framework hands them out as
// 32-bit integers.
std::string Int(std::int32_t v) { return std::to_string(v); }

class ConnectionTables : public livetest::LiveSample {
 protected:
  void SetUp() override {
    LiveSample::SetUp();
    if (HasFatalFailure()) return;
    putter_ = StartApp("putter", {{"APP.IN", ZBOO_OUTPUT}, {"APP.OUT", ZBOO_OUTPUT}});
    getter_ = StartApp("getter", {{"APP.IN", ZBOO_INPUT_SHARED}});
    browser_ = StartApp("browser", {{"APP.IN", ZBOO_BROWSE}, {"APP.IN", ZBOO_BROWSE}}, 11);
    agent_ = IdText(manager_->Connection()->ConnectionHandle());
  }

  std::string Name(const std::string& id) const {
    if (id == putter_) return "putter";
    if (id == getter_) return "getter";
    if (id == browser_) return "browser";
    if (id == agent_) return "agent";
    return "other";
  }

  // Connection ids of QMCONNAPP rows.
  static std::vector<std::string> AppIds(const std::vector<std::string>& rows) {
    std::vector<std::string> ids;
    for (const auto& b : rows) ids.push_back(Col(As<vyd_qmconnapp_row>(b).connid));
    return ids;
  }
  // "owner:object" of QMCONNOBJ rows, sorted.
  std::vector<std::string> Handles(const std::vector<std::string>& rows) const {
    std::vector<std::string> out;
    for (const auto& b : rows) {
      const auto& r = As<vyd_qmconnobj_row>(b);
      out.push_back(Name(Col(r.connid)) + ":" + Col(r.objname));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // QMAPPTOP rows as "Q <qmgr> > Root", "A <tag> > <to>", "<queue id> > <owner>".
  std::vector<std::string> Picture(const std::vector<std::string>& rows) const {
    std::vector<std::string> out;
    for (const auto& b : rows) {
      const auto& r = As<vyd_qmapptop_row>(b);
      const std::string type = Col(r.ntype);
      if (type == kAppTopQmgr)
        out.push_back("Q " + Col(r.nuuid) + " > " + Col(r.tonuuid));
      else if (type == kAppTopApp)
        out.push_back("A " + Col(r.nname) + " > " + Col(r.tonuuid));
      else if (type == kAppTopQueue)
        out.push_back(Col(r.nuuid) + " > " + (r.tonuuid[0] == '\0' ? "-" : Name(Col(r.tonuuid))));
      else
        out.push_back("?");
    }
    return out;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  std::string putter_, getter_, browser_, agent_;
};

TEST_F(ConnectionTables, qmconnapp_one_row_per_connection) {
  auto rows = Sample("QMCONNAPP");
  ASSERT_GE(rows.size(), 5u) << "the agent, the command server and three applications";
  std::set<std::string> ids;
  std::map<std::string, std::string> tags;
  for (const auto& b : rows) {
    const auto& r = As<vyd_qmconnapp_row>(b);
    const std::string id(r.connid, 48);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    EXPECT_EQ(std::string(r.extconn, 32), id.substr(0, 32));
    EXPECT_EQ(std::string(r.conn, 16), id.substr(32));
    EXPECT_EQ(std::string(r.trvoreg, 8), std::string(8, ' '));
    EXPECT_EQ(Col(r.qmname), kQmgr);
    EXPECT_EQ(std::string(r.originnode, 128), std::string(origin_->OriginNode(), 128));
    EXPECT_GT(r.pid, 0);
    ids.insert(id);
    tags[Name(id)] = Col(r.appltag);
  }
  EXPECT_EQ(ids.size(), rows.size()) << "distinct ids";
  EXPECT_EQ(tags["putter"], "putter");
  EXPECT_EQ(tags["getter"], "getter");
  EXPECT_EQ(tags["browser"], "browser");
  EXPECT_EQ(tags.count("agent"), 1u) << "the agent's own connection";

  // CONNID selects through the framework's filter over every connection.
  auto one = Sample("QMCONNAPP", {Cond("CONNID", IntfOper_EQ, getter_)});
  EXPECT_EQ(AppIds(one), std::vector<std::string>{getter_});
  auto others = AppIds(Sample("QMCONNAPP", {Cond("CONNID", IntfOper_NE, getter_)}));
  EXPECT_EQ(others.size(), rows.size() - 1);
  EXPECT_EQ(std::count(others.begin(), others.end(), getter_), 0);
}

TEST_F(ConnectionTables, qmconnobj_handles_and_the_connid_conditions) {
  auto all = Sample("QMCONNOBJ");
  const auto handles = Handles(all);
  for (const char* h : {"putter:APP.IN", "putter:APP.OUT", "getter:APP.IN"})
    EXPECT_EQ(std::count(handles.begin(), handles.end(), h), 1) << h;
  EXPECT_EQ(std::count(handles.begin(), handles.end(), "browser:APP.IN"), 2) << "two handles on one queue";
  for (const auto& b : all) {
    const auto& r = As<vyd_qmconnobj_row>(b);
    if (Name(Col(r.connid)) != "putter") continue;
    EXPECT_EQ(r.objtype, 1);
    EXPECT_EQ(std::string(r.openopts, 8), "00000010") << "output";
    EXPECT_EQ(std::string(r.extconn, 32), putter_.substr(0, 32));
    EXPECT_EQ(std::string(r.conn, 16), putter_.substr(32));
    EXPECT_EQ(std::string(r.utopicstr, 256), std::string(256, ' '));
    EXPECT_EQ(std::string(r.subid, 48), std::string(48, ' '));
    EXPECT_EQ(std::string(r.dest, 48), std::string(48, ' '));
  }

  struct Case {
    const char* what;
    std::vector<RequestCondition> conditions;
    std::vector<std::string> expected;
  } cases[] = {
      {"equal narrows the inquiry", {Cond("CONNID", IntfOper_EQ, putter_)}, {"putter:APP.IN", "putter:APP.OUT"}},
      {"either of two", {Cond("CONNID", IntfOper_EQ, putter_), OrCond("CONNID", IntfOper_EQ, getter_)},
       {"getter:APP.IN", "putter:APP.IN", "putter:APP.OUT"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Handles(Sample("QMCONNOBJ", c.conditions)), c.expected) << c.what;

  // Not equal: every other connection's handles, not nothing.
  auto notPutter = Handles(Sample("QMCONNOBJ", {Cond("CONNID", IntfOper_NE, putter_)}));
  std::vector<std::string> expected;
  for (const auto& h : handles)
    if (h.rfind("putter:", 0) != 0) expected.push_back(h);
  EXPECT_EQ(notPutter, expected);
  EXPECT_FALSE(notPutter.empty());
}

TEST_F(ConnectionTables, qmapptop_applications_only) {
  const std::string qm = std::string(kQmgr);
  auto connections = Sample("QMCONNAPP").size();
  auto rows = Sample("QMAPPTOP");
  ASSERT_EQ(rows.size(), connections + 1);
  auto picture = Picture(rows);
  EXPECT_EQ(picture[0], "Q " + qm + " > Root");
  const auto& head = As<vyd_qmapptop_row>(rows[0]);
  EXPECT_EQ(Col(head.nname), qm);
  EXPECT_EQ(head.tmode, 1);
  EXPECT_EQ(head.maxrow, 200);
  EXPECT_EQ(head.appltype, -2);
  for (const char* tag : {"putter", "getter", "browser"})
    EXPECT_EQ(std::count(picture.begin(), picture.end(), "A " + std::string(tag) + " > " + qm), 1) << tag;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& r = As<vyd_qmapptop_row>(rows[i]);
    EXPECT_EQ(std::string(r.nuuid, 48).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(Col(r.qmname), qm);
  }

  // One application type; every row shows the type asked for.
  auto typed = Sample("QMAPPTOP", {Cond("APPLTYPE", IntfOper_EQ, Int(11))});
  EXPECT_EQ(Picture(typed), (std::vector<std::string>{"Q " + qm + " > Root", "A browser > " + qm}));
  for (const auto& b : typed) EXPECT_EQ(As<vyd_qmapptop_row>(b).appltype, 11);

  // MAXROW counts the queue-manager node.
  struct Limit {
    std::int32_t maxrow;
    std::size_t rows;
  } limits[] = {{3, 3}, {1, 1}, {-1, connections + 1}};
  for (const Limit& l : limits)
    EXPECT_EQ(Sample("QMAPPTOP", {Cond("MAXROW", IntfOper_EQ, Int(l.maxrow))}).size(), l.rows) << l.maxrow;
  // A mode without an inquiry of its own answers nothing.
  EXPECT_TRUE(Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(5))}).empty());
  // A mode asked for with anything but "equal" stays mode 1.
  EXPECT_EQ(Sample("QMAPPTOP", {Cond("TMODE", IntfOper_NE, Int(3))}).size(), connections + 1);
}

TEST_F(ConnectionTables, qmapptop_every_application_with_its_queues) {
  const std::string qm = std::string(kQmgr);
  auto rows = Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(3))});
  auto picture = Picture(rows);
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(picture[0], "Q " + qm + " > Root");
  auto count = [&](const std::string& node) { return std::count(picture.begin(), picture.end(), node); };
  EXPECT_EQ(count("APP.IN_Queue > putter"), 1);
  EXPECT_EQ(count("APP.OUT_Queue > putter"), 1);
  EXPECT_EQ(count("APP.IN_Queue > getter"), 1);
  EXPECT_EQ(count("APP.IN_Queue > browser"), 2) << "one queue node per handle";
  EXPECT_EQ(count("A putter > " + qm), 1);
  for (const auto& b : rows) {
    const auto& r = As<vyd_qmapptop_row>(b);
    EXPECT_EQ(r.tmode, 3);
    if (Col(r.nuuid) == "APP.IN_Queue") {
      EXPECT_EQ(Col(r.nname), "APP.IN");
      EXPECT_EQ(r.objtype, 1);
      EXPECT_EQ(r.qdepthrpct, 800) << "high-depth limit 80 %";
      EXPECT_EQ(r.qpctfull, 0) << "3 of 5000";
    }
  }
}

TEST_F(ConnectionTables, qmapptop_one_connection_and_one_queue) {
  const std::string qm = std::string(kQmgr);
  // Mode 2: the getter, the queue it holds and every other user of it,
  // each application once, each edge once.
  auto two = Picture(Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(2)), Cond("CONNID", IntfOper_EQ, getter_)}));
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(two[0], "Q " + qm + " > Root");
  EXPECT_EQ(Sorted(two), Sorted({"Q " + qm + " > Root", "A getter > " + qm, "A putter > " + qm,
                                 "A browser > " + qm, "APP.IN_Queue > putter", "APP.IN_Queue > getter",
                                 "APP.IN_Queue > browser"}));
  EXPECT_TRUE(Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(2))}).empty()) << "no connection named";

  struct Case {
    const char* queue;
    std::vector<std::string> expected;
  } cases[] = {
      {"APP.OUT", {"A putter > " + qm, "APP.OUT_Queue > putter"}},
      {"APP.IN",
       {"A putter > " + qm, "A getter > " + qm, "A browser > " + qm, "APP.IN_Queue > putter",
        "APP.IN_Queue > getter", "APP.IN_Queue > browser"}},
      {"APP.SMALL", {"APP.SMALL_Queue > -"}},
  };
  for (const Case& c : cases) {
    auto rows = Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(4)), Cond("OBJNAME", IntfOper_EQ, c.queue)});
    EXPECT_EQ(Sorted(Picture(rows)), Sorted(c.expected)) << c.queue;
    for (const auto& b : rows) EXPECT_EQ(Col(As<vyd_qmapptop_row>(b).objname), c.queue);
  }
  // A row limit cuts the search too.
  auto limited = Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(4)), Cond("OBJNAME", IntfOper_EQ, "APP.IN"),
                                     Cond("MAXROW", IntfOper_EQ, Int(2))});
  EXPECT_EQ(limited.size(), 2u);
}

// The queue search selects handles by name: an application holding the
// queue-manager object (whose name a queue may share) holds no queue.
// A subscription is among the handles of the connection it is open on, with
// its topic string, id, name and destination: the columns that only such a
// handle fills.
TEST_F(ConnectionTables, qmconnobj_shows_a_subscription_among_its_connections_handles) {
  ZBHCONN hconn = 0;
  std::string id;
  std::thread([&] {
    ZBLONG cc, rc;
    ZBCONN(kQmgr, &hconn, &cc, &rc);
    zbm::SetApplication(hconn, "subscriber", 6);
    zbm::SubscriptionSpec spec;
    spec.name = "PRICES.WATCH";
    spec.topicString = "prices/fruit";
    spec.destination = "APP.OUT";
    spec.durable = false;
    EXPECT_EQ(zbm::Subscribe(hconn, spec, &id), 0);
  }).join();
  ASSERT_EQ(id.size(), 24u);
  std::string idText;
  for (unsigned char b : id) {
    static const char kDigits[] = "0123456789ABCDEF";
    idText += kDigits[b >> 4];
    idText += kDigits[b & 0xF];
  }
  auto rows = Sample("QMCONNOBJ", {Cond("CONNID", IntfOper_EQ, IdText(hconn))});
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = As<vyd_qmconnobj_row>(rows[0]);
  EXPECT_EQ(r.objtype, 8);
  EXPECT_EQ(Col(r.utopicstr), "prices/fruit");
  EXPECT_EQ(Col(r.usubname), "PRICES.WATCH");
  EXPECT_EQ(Col(r.subid), idText);
  EXPECT_EQ(Col(r.dest), "APP.OUT");
  EXPECT_EQ(Col(r.destqmgr), std::string(kQmgr));
  ZBLONG cc, rc;
  ZBDISC(&hconn, &cc, &rc);
  EXPECT_TRUE(Sample("QMCONNOBJ", {Cond("CONNID", IntfOper_EQ, IdText(hconn))}).empty())
      << "a non-durable subscription ends with its connection";
}

TEST_F(ConnectionTables, qmapptop_queue_search_takes_queue_handles_only) {
  ZBHCONN hconn = 0;
  ZBHOBJ hobj = 0;
  std::thread([&] {
    ZBLONG cc, rc;
    ZBCONN(kQmgr, &hconn, &cc, &rc);
    zbm::SetApplication(hconn, "inquirer", 6);
    ZBOD od = zbm::NewOD(ZBOT_Q_MGR, "");
    ZBOPEN(hconn, &od, ZBOO_INQUIRE, &hobj, &cc, &rc);
    EXPECT_EQ(cc, ZBCC_OK);
  }).join();
  const std::string qm = std::string(kQmgr);
  std::string holder;
  // The picture with the holder's queue node named after it.
  auto named = [&](const std::vector<std::string>& rows) {
    auto picture = Picture(rows);
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (!holder.empty() && Col(As<vyd_qmapptop_row>(rows[i]).tonuuid) == holder)
        picture[i] = Col(As<vyd_qmapptop_row>(rows[i]).nuuid) + " > holder";
    return Sorted(picture);
  };
  auto mode4 = [&] {
    return named(Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(4)), Cond("OBJNAME", IntfOper_EQ, qm)}));
  };
  EXPECT_EQ(mode4(), std::vector<std::string>{qm + "_Queue > -"}) << "no queue of that name";
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, qm), 0);
  holder = StartApp("holder", {{qm, ZBOO_OUTPUT}});
  EXPECT_EQ(mode4(), Sorted({"A holder > " + qm, qm + "_Queue > holder"}));
  // Mode 2 searches the holder's queue the same way.
  auto two = named(Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(2)), Cond("CONNID", IntfOper_EQ, holder)}));
  EXPECT_EQ(two, Sorted({"Q " + qm + " > Root", "A holder > " + qm, qm + "_Queue > holder"}));
  ZBLONG cc, rc;
  ZBCLOSE(hconn, &hobj, 0, &cc, &rc);
  ZBDISC(&hconn, &cc, &rc);
}

// Mode 2 of a connection whose queues many applications share costs one
// inquiry of each application and of each queue's depth, not one of each
// for every queue they share; once MAXROW is reached nothing more is asked.
TEST_F(ConnectionTables, qmapptop_mode_2_asks_for_each_application_and_depth_once) {
  const std::string qm = std::string(kQmgr);
  std::vector<std::pair<std::string, ZBLONG>> opens;
  for (int q = 0; q < 5; ++q) {
    const std::string name = "SHARED." + std::to_string(q);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, name), 0);
    opens.emplace_back(name, ZBOO_OUTPUT);
  }
  const std::string owner = StartApp("owner", opens);
  for (int a = 0; a < 10; ++a) StartApp(("user" + std::to_string(a)).c_str(), opens);
  ASSERT_TRUE(zbm::ResetQueueStatistics(kQmgr, "SYSTEM.ADMIN.COMMAND.QUEUE").has_value());
  auto rows = Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(2)), Cond("CONNID", IntfOper_EQ, owner),
                                  Cond("MAXROW", IntfOper_EQ, Int(-1))});
  const auto commands = zbm::ResetQueueStatistics(kQmgr, "SYSTEM.ADMIN.COMMAND.QUEUE");
  ASSERT_TRUE(commands.has_value());
  // The queue manager, 11 applications, 5 queues held by each.
  auto picture = Picture(rows);
  EXPECT_EQ(rows.size(), 1u + 11u + 5u * 11u);
  for (int q = 0; q < 5; ++q) {
    const std::string node = "SHARED." + std::to_string(q) + "_Queue > other";
    EXPECT_EQ(std::count(picture.begin(), picture.end(), node), 11) << node;
  }
  for (const auto& b : rows) {
    const auto& r = As<vyd_qmapptop_row>(b);
    if (Col(r.ntype) == kAppTopQueue) {
      EXPECT_EQ(r.qpctfull, 0) << Col(r.nname);
    }
  }
  // The walk, then for each queue its handles, its depth and the owner;
  // each other application once (26), with room for a command of the
  // collection thread's own. Asking again for every shared queue cost 116.
  EXPECT_LE(commands->puts, 1 + 5 * 3 + 10 + 5) << "commands";

  // MAXROW 5: the queue manager, the owner, the first queue's node, one
  // user and its node; the queues after the first are not searched.
  rows = Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(2)), Cond("CONNID", IntfOper_EQ, owner),
                             Cond("MAXROW", IntfOper_EQ, Int(5))});
  EXPECT_EQ(rows.size(), 5u);
  // The walk, the first queue's handles, depth, owner and two users (6).
  EXPECT_LE(zbm::ResetQueueStatistics(kQmgr, "SYSTEM.ADMIN.COMMAND.QUEUE")->puts, 6 + 2) << "commands";
}

// Queues whose names begin with the same 42 characters share their node id;
// the picture of an application holding both still names each.
TEST_F(ConnectionTables, qmapptop_mode_2_shows_queues_that_share_their_node_id) {
  const std::string stem = "APP." + std::string(38, 'L');
  for (const char* end : {"ONE", "TWO"}) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, stem + end), 0);
  const std::string holder = StartApp("holder", {{stem + "ONE", ZBOO_OUTPUT}, {stem + "TWO", ZBOO_OUTPUT}});
  std::vector<std::string> queues;
  for (const auto& b : Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(2)), Cond("CONNID", IntfOper_EQ, holder)})) {
    const auto& r = As<vyd_qmapptop_row>(b);
    if (Col(r.ntype) != kAppTopQueue) continue;
    EXPECT_EQ(Col(r.nuuid), stem + "_Queue");
    EXPECT_EQ(Col(r.tonuuid), holder);
    queues.push_back(Col(r.nname));
  }
  EXPECT_EQ(Sorted(queues), (std::vector<std::string>{stem + "ONE", stem + "TWO"}));
}

// Thousands of connected applications: every connection reply reaches its
// table. The command server puts the replies while the agent reads them; a
// queue manager whose every call walked every connection's accounting record
// read them so slowly that the reply queue filled and replies were
// dead-lettered: the table missed their rows.
TEST_F(ConnectionTables, thousands_of_connections_each_give_their_row) {
  constexpr int kApplications = 8000;
  std::vector<ZBHCONN> connections(kApplications);
  std::thread([&] {
    char name[48];
    zbm::SetField(name, kQmgr);
    for (ZBHCONN& hconn : connections) {
      ZBLONG cc, rc;
      ZBCONN(name, &hconn, &cc, &rc);
      ASSERT_EQ(cc, ZBCC_OK) << rc;
    }
  }).join();
  const std::size_t expected = 5 + kApplications;  // with the agent, the command server and three applications
  for (int sample = 0; sample < 3; ++sample) {
    const auto ids = AppIds(Sample("QMCONNAPP"));
    EXPECT_EQ(ids.size(), expected) << "sample " << sample;
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "sample " << sample;
  }
  std::size_t applications = 0;
  for (const auto& b : Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(3)), Cond("MAXROW", IntfOper_EQ, Int(-1))}))
    applications += Col(As<vyd_qmapptop_row>(b).ntype) == kAppTopApp ? 1 : 0;
  EXPECT_EQ(applications, expected);
  const auto dead = zbm::ObjectAttributes(kQmgr, zbm::ObjectKind::Queue, "SYSTEM.DEAD.LETTER.QUEUE");
  ASSERT_TRUE(dead.has_value());
  EXPECT_EQ(std::get<std::int32_t>(dead->at(ZBIA_CURRENT_Q_DEPTH)), 0) << "no reply dead-lettered";
  std::thread([&] {
    for (ZBHCONN& hconn : connections) {
      ZBLONG cc, rc;
      ZBDISC(&hconn, &cc, &rc);
    }
  }).join();
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A condition in one OR group never narrows what another group asks for.
TEST_F(ConnectionTables, or_groups_answer_what_the_framework_filter_selects) {
  Register("QMCONNOBJ");
  const std::vector<std::string> keys{"connid", "objname"};
  const filtercheck::Case cases[] = {
      {"QMCONNOBJ", {Cond("CONNID", IntfOper_EQ, putter_), OrCond("OBJNAME", IntfOper_EQ, "APP.IN")}, keys, 5},
      {"QMCONNOBJ", {Cond("OBJNAME", IntfOper_EQ, "APP.OUT"), OrCond("CONNID", IntfOper_EQ, getter_)}, keys, 2},
      {"QMCONNOBJ", {Cond("CONNID", IntfOper_EQ, Lower(browser_)), OrCond("CONNID", IntfOper_EQ, getter_)}, keys, 3},
      {"QMCONNOBJ", {Cond("CONNID", IntfOper_EQ, putter_), Cond("OBJNAME", IntfOper_EQ, "APP.OUT")}, keys, 1},
  };
  for (const filtercheck::Case& c : cases) filtercheck::Check(c);
}

// Connection ids are hexadecimal digits: a request may write them in either
// case and means the same connection.
TEST_F(ConnectionTables, connection_ids_compare_in_one_case_form) {
  EXPECT_EQ(Handles(Sample("QMCONNOBJ", {Cond("CONNID", IntfOper_EQ, Lower(putter_))})),
            (std::vector<std::string>{"putter:APP.IN", "putter:APP.OUT"}));
  EXPECT_EQ(Handles(Sample("QMCONNOBJ", {Cond("CONNID", IntfOper_NE, Lower(putter_))})),
            Handles(Sample("QMCONNOBJ", {Cond("CONNID", IntfOper_NE, putter_)})));
  EXPECT_EQ(AppIds(Sample("QMCONNAPP", {Cond("CONNID", IntfOper_EQ, Lower(getter_))})),
            std::vector<std::string>{getter_});
  const auto upper = Sorted(Picture(Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(2)),
                                                        Cond("CONNID", IntfOper_EQ, getter_)})));
  const auto lower = Sorted(Picture(Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, Int(2)),
                                                        Cond("CONNID", IntfOper_EQ, Lower(getter_))})));
  EXPECT_EQ(lower, upper);
  EXPECT_EQ(lower.size(), 7u);
}

}  // namespace
