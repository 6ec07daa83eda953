// What the tables show of the queue manager's own state when that state
// moves: client conversations and their server-connection instances, the
// listeners' processes, the age of messages on monitored queues, the topic
// nodes publications leave, and the definitions a queue manager refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live_sample_fixture.h"
#include "tables/gen/vyd_qmchan_st.h"
#include "tables/gen/vyd_qmconnapp.h"
#include "tables/gen/vyd_qmlsstatus.h"
#include "tables/gen/vyd_qmnamels.h"
#include "tables/gen/vyd_qmq_qu_st.h"
#include "tables/gen/vyd_qmtpcdef.h"
#include "tables/gen/vyd_qmtpcst.h"
#include "zbm/errlog.h"
#include "zbm/pubsub.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;
using vog::Cond;

// Marks the connections made by this test. The counting helpers compare with it, so other
// connections in the live sample do not disturb the numbers.
constexpr const char* kClient = "10.7.7.7";

// Keeps the handle of each client it opens, so a test that stops halfway still has its clients
// disconnected, before the base fixture is torn down.
class QueueManagerTruth : public livetest::LiveSample {
 protected:
  void TearDown() override {
    for (ZBHCONN& h : clients_) Disconnect(h);
    livetest::LiveSample::TearDown();
  }
  // A client of APP.SVRCONN from kClient, connected on this thread.
  ZBHCONN& Client() {
    ZBHCONN h = 0;
    ZBLONG cc = 0, rc = 0;
    ZBCONN(kQmgr, &h, &cc, &rc);
    EXPECT_EQ(cc, 0) << rc;
    // ZBCONN has to come first, since this call needs its handle; it then gives the connection its
    // channel and client address. A failure is only recorded, and the handle is still stored for
    // TearDown.
    EXPECT_EQ(zbm::ConnectAsClient(h, "APP.SVRCONN", kClient), 0);
    clients_.push_back(h);
    return clients_.back();
  }
  // Takes the handle by reference because ZBDISC is given its address: what the call writes back
  // lands in clients_, not in a copy.
  static void Disconnect(ZBHCONN& h) {
    if (h == 0) return;
    ZBLONG cc = 0, rc = 0;
    ZBDISC(&h, &cc, &rc);
  }
  // Current conversations of each running instance from kClient.
  static std::multiset<int> Conversations() {
    // A multiset keeps two instances with equal counts apart and makes the order of the rows
    // irrelevant.
    std::multiset<int> out;
    for (const auto& r : Sample("QMCHAN_ST", {Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN")})) {
      const auto& row = As<vyd_qmchan_st_row>(r);
      if (Col(row.connam) == kClient) out.insert(row.curshcnv);
    }
    return out;
  }
  // Counts connections rather than channel instances: two conversations sharing an instance are
  // two here and one entry in Conversations. The comparison adds 1 or 0 for each row.
  static int ClientConnections() {
    int n = 0;
    for (const auto& r : Sample("QMCONNAPP")) n += Col(As<vyd_qmconnapp_row>(r).conname) == kClient;
    return n;
  }

  // Client hands out references into this container. A deque keeps them valid when more clients
  // are appended, where a vector could move its elements.
  std::deque<ZBHCONN> clients_;
};

TEST_F(QueueManagerTruth, client_conversations_share_instances_and_end_with_them) {
  // The limit is set before the first client connects. Three clients at two per instance then need
  // two instances, one full and one with a single conversation, and the limit is shown as
  // maxshcnv.
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Channel, "APP.SVRCONN", 1615, int32_t{2}), 0);
  ZBHCONN& first = Client();
  ZBHCONN& second = Client();
  ZBHCONN& third = Client();
  EXPECT_EQ(Conversations(), (std::multiset<int>{1, 2})) << "two conversations at most per instance";
  for (const auto& r : Sample("QMCHAN_ST", {Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN")})) {
    const auto& row = As<vyd_qmchan_st_row>(r);
    if (Col(row.connam) == kClient) {
      EXPECT_EQ(row.maxshcnv, 2);
    }
  }
  EXPECT_EQ(ClientConnections(), 3);

  // However the three clients are spread over the instances, only the one holding the first is
  // left, with one conversation.
  Disconnect(second);
  Disconnect(third);
  EXPECT_EQ(Conversations(), (std::multiset<int>{1}));
  Disconnect(first);
  EXPECT_TRUE(Conversations().empty()) << "no instance outlives its last client";
  EXPECT_EQ(ClientConnections(), 0);
}

TEST_F(QueueManagerTruth, each_listener_runs_in_a_process_of_its_own) {
  ASSERT_EQ(zbm::StartListener(kQmgr, "LISTENER.SPARE"), 0);
  // Takes a fresh sample on each call and maps listener name to process id, so the runs before and
  // after a restart can be compared by name.
  auto pids = [] {
    std::map<std::string, int> out;
    for (const auto& r : Sample("QMLSSTATUS")) {
      const auto& row = As<vyd_qmlsstatus_row>(r);
      out[Col(row.lsname)] = row.pid;
    }
    return out;
  };
  const auto both = pids();
  // Two rows are required before the lookups below, since at() throws for a name that is not
  // there.
  ASSERT_EQ(both.size(), 2u);
  const int tcp = both.at("LISTENER.TCP"), spare = both.at("LISTENER.SPARE");
  EXPECT_NE(tcp, spare);
  // The queue manager runs inside the test program, so getpid() gives its process id.
  for (int pid : {tcp, spare}) {
    EXPECT_GT(pid, 0);
    EXPECT_NE(pid, int(::getpid())) << "the queue manager's process is not a listener's";
  }
  // Only the spare listener is restarted. Its id has to change while that of LISTENER.TCP stays,
  // which shows that ids belong to a single run and are not handed out anew for each sample.
  ASSERT_EQ(zbm::StopListener(kQmgr, "LISTENER.SPARE"), 0);
  ASSERT_EQ(zbm::StartListener(kQmgr, "LISTENER.SPARE"), 0);
  const auto again = pids();
  EXPECT_NE(again.at("LISTENER.SPARE"), spare) << "a new run is a new process";
  EXPECT_EQ(again.at("LISTENER.TCP"), tcp);
}

TEST_F(QueueManagerTruth, message_age_is_shown_only_for_a_monitored_queue) {
  struct Case {
    const char* what;
    int32_t manager, queue;
    bool shown;
  };
  // A queue value of -3 defers to the manager, 0 switches the queue off and 1 switches it on. With
  // the manager at 1 and the queue at -3 the age is shown; with the manager at -1 even a queue set
  // to 1 shows none.
  const Case cases[] = {
      {"off everywhere", 0, -3, false},
      {"on for the queue", 0, 1, true},
      {"the queue follows the manager", 1, -3, true},
      {"the queue switched off", 1, 0, false},
      {"the manager's none overrides the queue", -1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both levels are set in every round, because the cases share one queue manager and a value
    // left from the case before would change the result.
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 123, c.manager), 0);
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.IN", 123, c.queue), 0);
    const auto rows = Sample("QMQ_QU_ST", {Cond("QNAME", IntfOper_EQ, "APP.IN")});
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = As<vyd_qmq_qu_st_row>(rows[0]);
    // The queue must hold messages, so that an age of -1 can only come from monitoring and not
    // from an empty queue.
    ASSERT_GT(row.curdepth, 0);
    if (c.shown)
      EXPECT_GE(row.msgage, 0);
    else
      EXPECT_EQ(row.msgage, -1);
  }
}

TEST_F(QueueManagerTruth, a_published_topic_node_ages_once_nobody_uses_it) {
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 183, int32_t{1}), 0);  // tree life: 1 s
  ZBHCONN publisher = 0;
  ZBLONG cc = 0, rc = 0;
  ZBCONN(kQmgr, &publisher, &cc, &rc);
  ASSERT_EQ(cc, 0);
  int32_t delivered = 0;
  ASSERT_EQ(zbm::Publish(publisher, "", "scores/live", "1-0", {}, &delivered), 0);
  auto shown = [] {
    for (const auto& r : Sample("QMTPCST", {Cond("UTOPICSTR", IntfOper_EQ, "scores/live")}))
      if (Col(As<vyd_qmtpcst_row>(r).utopicstr) == "scores/live") return true;
    return false;
  };
  // The wait of 1.2 seconds is longer than the tree life of 1 second, so a node still shown is
  // held by the open connection and not by its age.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(shown()) << "its publisher is still connected";
  ZBDISC(&publisher, &cc, &rc);
  bool gone = false;
  // The time at which the node goes is not exact, so the table is asked again every 200 ms for up
  // to 20 seconds, and the loop ends as soon as the node is missing. The steady clock keeps the
  // limit right if the system time changes.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !gone && std::chrono::steady_clock::now() < until;) {
    gone = !shown();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(gone) << "the node outlived the tree life";
}

TEST_F(QueueManagerTruth, definitions_a_queue_manager_refuses) {
  // The accepted list sits on both limits at once, 256 names of 48 characters. The refused ones
  // pass one limit each: a 257th name, or a name of 49 characters.
  const std::vector<std::string> full(256, std::string(48, 'Q'));
  std::vector<std::string> tooMany = full;
  tooMany.push_back("APP.IN");
  const std::vector<std::string> tooLong{"APP.IN", std::string(49, 'L')};
  struct Case {
    const char* what;
    zbm::ObjectKind kind;
    const char* name;
    zbm::AttrMap attrs;
    int32_t reason;
  };
  // A reason of 0 means the definition was accepted. The last case defines SPORTS again with the
  // string it already holds, which must not count as a clash with itself.
  const Case cases[] = {
      {"256 names", zbm::ObjectKind::Namelist, "FULL.LIST", {{2020, full}}, 0},
      {"257 names", zbm::ObjectKind::Namelist, "LONG.LIST", {{2020, tooMany}}, 3015},
      {"a name of 49 characters", zbm::ObjectKind::Namelist, "WIDE.LIST", {{2020, tooLong}}, 3015},
      {"a topic string another topic holds", zbm::ObjectKind::Topic, "SPORTS.AGAIN",
       {{2094, std::string("sports")}}, 2100},
      {"the topic's own string again", zbm::ObjectKind::Topic, "SPORTS", {{2094, std::string("sports")}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zbm::DefineObject(kQmgr, c.kind, c.name, c.attrs, true), c.reason);
  }
  // A change is held to the same rules.
  EXPECT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Namelist, "APP.QUEUES", 2020, tooMany), 3015);
  // SPORTS holds this string already, so NEWS is refused with the same reason as a new topic would
  // be.
  EXPECT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Topic, "NEWS", 2094, std::string("sports")), 2100);

  std::set<std::string> lists;
  for (const auto& r : Sample("QMNAMELS")) {
    const auto& row = As<vyd_qmnamels_row>(r);
    lists.insert(Col(row.namelist));
    // The refused change to 257 names must leave the list as it was, with its 3 names.
    if (Col(row.namelist) == "APP.QUEUES") {
      EXPECT_EQ(row.nlcount, 3);
    }
    if (Col(row.namelist) == "FULL.LIST") {
      EXPECT_EQ(row.nlcount, 256);
    }
  }
  // Of the three new lists only the accepted one appears: a refused definition leaves no object
  // behind.
  EXPECT_EQ(lists, (std::set<std::string>{"APP.QUEUES", "FULL.LIST"}));
  std::multiset<std::string> holders;
  // The prefix match covers both SPORTS and SPORTS.AGAIN, so the refused topic would be seen here
  // had it been created.
  RequestCondition startsSports = Cond("TPCNAME", IntfOper_EQ, "SPORTS");
  startsSports.functionCode = 6;  // the framework's prefix function
  for (const auto& r : Sample("QMTPCDEF", {startsSports})) {
    const auto& row = As<vyd_qmtpcdef_row>(r);
    if (Col(row.utopicstr) == "sports") holders.insert(Col(row.tpcname));
  }
  EXPECT_EQ(holders, (std::multiset<std::string>{"SPORTS"}));
}

// The sample of the source tree is only read: a queue manager started from
// it in place writes no error log there.
TEST_F(QueueManagerTruth, the_sample_in_place_keeps_no_error_log) {
  EXPECT_EQ(zbm::ErrorLogDirectory(kQmgr), "");
  EXPECT_EQ(zbm::ErrorLogDirectory("QM2"), "");
}

}  // namespace
