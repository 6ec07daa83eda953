// What the tables show once a server-connection channel stops under its
// clients: their connections are gone, and the instance they talked over
// shows stopped with no conversation left, not running and busy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_sample_fixture.h"
#include "tables/gen/vyd_qmchan_st.h"
#include "tables/gen/vyd_qmchans.h"
#include "tables/gen/vyd_qmconnapp.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;
using vog::Cond;

// One address for both clients, and the value by which the tables' rows are matched to this test.
constexpr const char* kClient = "10.8.8.8";

class ChannelStopRows : public livetest::LiveSample {
 protected:
  // Handles stay in clients_ after the stop has broken their connections, so they are given back
  // here, before the base fixture's own teardown. The codes from ZBDISC are ignored, since a
  // broken connection need not end cleanly.
  void TearDown() override {
    ZBLONG cc = 0, rc = 0;
    for (ZBHCONN& h : clients_)
      if (h != 0) ZBDISC(&h, &cc, &rc);
    livetest::LiveSample::TearDown();
  }
  std::vector<ZBHCONN> clients_;
};

TEST_F(ChannelStopRows, a_stopped_server_connection_channel_shows_no_clients_left) {
  for (int i = 0; i < 2; ++i) {
    ZBHCONN h = 0;
    ZBLONG cc = 0, rc = 0;
    ZBCONN(kQmgr, &h, &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
    ASSERT_EQ(zbm::ConnectAsClient(h, "APP.SVRCONN", kClient), 0);
    clients_.push_back(h);
  }
  // The -1 defaults let a missing row be told from a row whose status or conversation count is 0.
  struct Shown {
    int connections = 0, instances = 0, status = -1, conversations = -1, listed = 0, listedStatus = -1;
  };
  // Runs a collection pass before sampling, so each call reads the state after the latest change.
  // Rows of other clients are skipped by address.
  auto shown = [this] {
    Pass();
    Shown s;
    // The comparison adds 1 for a row of this client and 0 for any other.
    for (const auto& r : Sample("QMCONNAPP")) s.connections += Col(As<vyd_qmconnapp_row>(r).conname) == kClient;
    for (const auto& r : Sample("QMCHAN_ST", {Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN")})) {
      const auto& row = As<vyd_qmchan_st_row>(r);
      if (Col(row.connam) != kClient) continue;
      ++s.instances;
      s.status = row.status;
      s.conversations = row.curshcnv;
    }
    for (const auto& r : Sample("QMCHANS", {Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN")})) {
      const auto& row = As<vyd_qmchans_row>(r);
      if (Col(row.chconnam) != kClient) continue;
      ++s.listed;
      s.listedStatus = row.chstatus;
    }
    return s;
  };
  const Shown running = shown();
  EXPECT_EQ(running.connections, 2);
  // Both clients share one channel instance, so two connections give one instance with two
  // conversations.
  EXPECT_EQ(running.instances, 1);
  EXPECT_EQ(running.status, 3);
  EXPECT_EQ(running.conversations, 2);

  ASSERT_EQ(zbm::EndChannelInstances(kQmgr, "APP.SVRCONN", 8, 0x20009519), 0);
  const Shown stopped = shown();
  EXPECT_EQ(stopped.connections, 0) << "the clients' connections were broken";
  // The instance row must outlast the stop; otherwise status and conversations would still hold
  // their -1 defaults.
  EXPECT_EQ(stopped.instances, 1);
  EXPECT_EQ(stopped.status, 6);
  EXPECT_EQ(stopped.conversations, 0);
  EXPECT_EQ(stopped.listed, 1);
  EXPECT_EQ(stopped.listedStatus, 6);
}

}  // namespace
