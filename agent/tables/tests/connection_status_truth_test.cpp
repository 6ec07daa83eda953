// The connection and queue-status tables against what the queue manager
// really holds: an application's unit of work as QMCONNAPP and QMQ_HDL_ST
// show it while it runs and after it ends, and the handles that put through
// a transmission queue as they count among its open handles; the topology
// of one queue joins only the applications that really hold it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "live_sample_fixture.h"
#include "requests/VYD_GetAppTopData.h"
#include "tables/gen/vyd_qmapptop.h"
#include "tables/gen/vyd_qmconnapp.h"
#include "tables/gen/vyd_qmconnobj.h"
#include "tables/gen/vyd_qmq_hdl_st.h"
#include "tables/gen/vyd_qmq_qu_st.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;
using vog::Cond;

// One application with a handle of its own, driven from the test.
class Application {
 public:
  // `onManager`: the queue manager that holds the queue, when not this one.
  Application(const char* tag, const char* queue, ZBLONG options, const char* onManager = nullptr) {
    ZBLONG cc, rc;
    ZBCONN(kQmgr, &hconn_, &cc, &rc);
    zbm::SetApplication(hconn_, tag, 6);
    ZBOD od = zbm::NewOD(ZBOT_Q, queue);
    if (onManager != nullptr) {
      std::memset(od.ObjectQMgrName, ' ', sizeof od.ObjectQMgrName);
      std::memcpy(od.ObjectQMgrName, onManager, std::strlen(onManager));
    }
    ZBOPEN(hconn_, &od, options, &hobj_, &cc, &rc);
    EXPECT_EQ(cc, 0) << queue << " reason " << rc;
    id_ = TestApplications::IdText(hconn_);
  }
  ~Application() {
    ZBLONG cc, rc;
    ZBCLOSE(hconn_, &hobj_, 0, &cc, &rc);
    ZBDISC(&hconn_, &cc, &rc);
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void PutUnderSyncpoint() {
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO(ZBPMO_SYNCPOINT);
    char text[] = "in a unit of work";
    ZBLONG cc, rc;
    ZBPUT(hconn_, hobj_, &md, &pmo, sizeof text, text, &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
  }
  void Commit() {
    ZBLONG cc, rc;
    ZBCMIT(hconn_, &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
  }
  const std::string& Id() const { return id_; }

 private:
  ZBHCONN hconn_ = 0;
  ZBHOBJ hobj_ = 0;
  std::string id_;
};

class ConnectionTruth : public livetest::LiveSample {
 protected:
  vyd_qmconnapp_row ConnectionRow(const std::string& id) {
    for (const auto& b : Sample("QMCONNAPP", {Cond("CONNID", IntfOper_EQ, id)})) return As<vyd_qmconnapp_row>(b);
    ADD_FAILURE() << "no row of " << id;
    return vyd_qmconnapp_row{};
  }
};

// "%d.%d" of the recovery id: its high word and its low word.
bool RecoveryWords(const std::string& text, long* high, long* low) {
  return std::sscanf(text.c_str(), "%ld.%ld", high, low) == 2;
}

TEST_F(ConnectionTruth, a_unit_of_work_is_shown_while_it_runs_and_not_after) {
  Application idle("idle", "APP.IN", ZBOO_OUTPUT);
  Application worker("worker", "APP.IN", ZBOO_OUTPUT);
  worker.PutUnderSyncpoint();

  const vyd_qmconnapp_row running = ConnectionRow(worker.Id());
  EXPECT_EQ(running.uowstate, 1);
  // The queue manager counts its units of work from 1: the id reads as its
  // high word 0 and a small low word, not as the low word's bytes shifted.
  long high = -1, low = -1;
  ASSERT_TRUE(RecoveryWords(Col(running.qmurid), &high, &low)) << Col(running.qmurid);
  EXPECT_EQ(high, 0);
  EXPECT_GT(low, 0);
  EXPECT_LT(low, 1000000);
  // Begun today (century digit, then the year's last two digits).
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year % 100;
  const std::string started(running.uowstd_t, 16);
  EXPECT_EQ(started.substr(0, 3), std::string("1") + char('0' + year / 10) + char('0' + year % 10)) << started;
  EXPECT_EQ(std::string(running.uowlogd_t, 16), started);

  // The handle status of the queue names the same unit of work.
  bool listed = false;
  for (const auto& b : Sample("QMQ_HDL_ST", {Cond("QNAME", IntfOper_EQ, "APP.IN")})) {
    const auto& h = As<vyd_qmq_hdl_st_row>(b);
    if (Col(h.appltag) != "worker") continue;
    listed = true;
    EXPECT_EQ(Col(h.qmurid), Col(running.qmurid));
  }
  EXPECT_TRUE(listed);

  const vyd_qmconnapp_row none = ConnectionRow(idle.Id());
  EXPECT_EQ(none.uowstate, 0);
  EXPECT_EQ(std::string(none.uowstd_t, 16), std::string(16, '\0'));

  worker.Commit();
  const vyd_qmconnapp_row ended = ConnectionRow(worker.Id());
  EXPECT_EQ(ended.uowstate, 0);
  EXPECT_EQ(std::string(ended.uowstd_t, 16), std::string(16, '\0'));
  EXPECT_EQ(std::string(ended.uowlogd_t, 16), std::string(16, '\0'));
}

// Puts to a remote queue, by its definition or by naming the other queue
// manager, go through the transmission queue: the handles count among its
// open output handles and the handle list shows each of them.
TEST_F(ConnectionTruth, handles_through_a_transmission_queue_are_listed_as_counted) {
  // The far queue manager is reached through the transmission queue of its
  // name; the remote definition through the one it names.
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "FARQM"), 0);
  ASSERT_EQ(zbm::DefineRemoteQueue(kQmgr, "FAR.APP.IN", "APP.IN", "FARQM", "FARQM"), 0);
  Application byDefinition("remoteput", "FAR.APP.IN", ZBOO_OUTPUT);
  Application byManager("qmgrput", "APP.IN", ZBOO_OUTPUT, "FARQM");
  Application local("localput", "FARQM", ZBOO_OUTPUT);

  const auto status = Sample("QMQ_QU_ST", {Cond("QNAME", IntfOper_EQ, "FARQM")});
  ASSERT_EQ(status.size(), 1u);
  const int counted = As<vyd_qmq_qu_st_row>(status[0]).noutput;
  EXPECT_GE(counted, 3);

  int listed = 0;
  bool remote = false;
  bool qualified = false;
  for (const auto& b : Sample("QMQ_HDL_ST", {Cond("QNAME", IntfOper_EQ, "FARQM")})) {
    const auto& h = As<vyd_qmq_hdl_st_row>(b);
    EXPECT_EQ(Col(h.qname), "FARQM");
    if (h.ooutput == 1) ++listed;
    if (Col(h.appltag) == "remoteput") remote = h.ooutput == 1;
    if (Col(h.appltag) == "qmgrput") qualified = h.ooutput == 1;
  }
  EXPECT_EQ(listed, counted) << "open output count and handle list";
  EXPECT_TRUE(remote);
  EXPECT_TRUE(qualified);
}

// A queue named on another queue manager is no local queue of that name:
// the connection's handle is on the transmission queue, and the topology of
// the local queue does not join the application to it.
TEST_F(ConnectionTruth, a_queue_of_another_queue_manager_is_not_the_local_one) {
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "FARQM"), 0);
  Application remote("qmgrput", "APP.IN", ZBOO_OUTPUT, "FARQM");
  Application here("localput", "APP.IN", ZBOO_OUTPUT);

  const auto handles = Sample("QMCONNOBJ", {Cond("CONNID", IntfOper_EQ, remote.Id())});
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(Col(As<vyd_qmconnobj_row>(handles[0]).objname), "FARQM");
  EXPECT_EQ(As<vyd_qmconnobj_row>(handles[0]).objtype, 1);

  // Mode 4 for the local queue: its users, and only they.
  std::string users;
  for (const auto& b : Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, "4"), Cond("OBJNAME", IntfOper_EQ, "APP.IN")})) {
    const auto& r = As<vyd_qmapptop_row>(b);
    if (Col(r.ntype) == kAppTopApp) users += Col(r.nname) + ";";
  }
  EXPECT_EQ(users, "localput;");
}

// Mode 4 for no queue at all answers with the queue node of no name, hanging
// from nothing, not with an empty table.
TEST_F(ConnectionTruth, a_queue_search_naming_no_queue_shows_the_nameless_queue_node) {
  Application here("localput", "APP.IN", ZBOO_OUTPUT);
  const auto rows = Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, "4")});
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = As<vyd_qmapptop_row>(rows[0]);
  EXPECT_EQ(std::string(r.nuuid, 48), "_Queue" + std::string(42, '\0'));
  EXPECT_EQ(std::string(r.nname, 48), std::string(48, '\0'));
  EXPECT_EQ(std::string(r.tonuuid, 48), std::string(48, '\0'));
  EXPECT_EQ(Col(r.ntype), kAppTopQueue);
  EXPECT_EQ(r.objtype, 1);
  EXPECT_EQ(r.tmode, 4);
  EXPECT_EQ(r.qdepthrpct, -1);
}

// Mode 3 shows one queue node per handle; the queue's depth figures are
// inquired once, not once a handle.
TEST_F(ConnectionTruth, every_handle_shows_its_queue_at_the_cost_of_one_inquiry_a_queue) {
  constexpr int kHandles = 40;
  const std::vector<std::pair<std::string, ZBLONG>> opens(kHandles, {"APP.IN", ZBOO_BROWSE});
  const std::string hoarder = StartApp("hoarder", opens);
  const std::int64_t before = zbm::CommandsRead(kQmgr);
  const auto rows = Sample("QMAPPTOP", {Cond("TMODE", IntfOper_EQ, "3"), Cond("MAXROW", IntfOper_EQ, "-1")});
  const std::int64_t sent = zbm::CommandsRead(kQmgr) - before;
  int nodes = 0;
  for (const auto& b : rows) {
    const auto& r = As<vyd_qmapptop_row>(b);
    if (Col(r.tonuuid) != hoarder) continue;
    ++nodes;
    EXPECT_EQ(Col(r.nuuid), "APP.IN_Queue");
    EXPECT_EQ(r.qdepthrpct, 800) << "high-depth limit 80 %";
    EXPECT_EQ(r.qpctfull, 0);
  }
  EXPECT_EQ(nodes, kHandles);
  EXPECT_LE(sent, 10);
}

}  // namespace
