// Handle status of a large queue manager: thousands of queues asked for by a
// generic name while thousands of handles are open. The answer must cost
// about what the queues and the handles hold, not their product.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "admin_client.h"
#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/installation.h"

using zbm::pcf::Param;

namespace {

const char* const kQm = "SAMPLE.QM";

class StatusAnswerVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    win::registry_reset();
    std::string err;
    ASSERT_EQ(zbm::StartInstallation(&err), 0) << err;
  }
  void TearDown() override {
    for (ZBHCONN& hc : connections_) {
      ZBLONG cc, rc;
      ZBDISC(&hc, &cc, &rc);
    }
    zbm::Reset();
  }
  // A connection holding `queue` open through `count` handles.
  ZBHCONN Hold(const std::string& queue, int count) {
    char name[48];
    zbm::SetField(name, kQm);
    ZBHCONN hc = 0;
    ZBLONG cc, rc;
    ZBCONN(name, &hc, &cc, &rc);
    EXPECT_EQ(cc, 0) << rc;
    connections_.push_back(hc);
    for (int i = 0; i < count; ++i) {
      ZBOD od = zbm::NewOD(ZBOT_Q, queue);
      ZBHOBJ h = 0;
      ZBOPEN(hc, &od, ZBOO_BROWSE, &h, &cc, &rc);
      EXPECT_EQ(cc, 0) << rc;
    }
    return hc;
  }
  std::vector<ZBHCONN> connections_;
};

// 30,000 queues asked for, 30,000 handles open on another queue, and three
// on the queues asked for. Each queue of the answer had walked every handle
// of every connection: more than a minute here, past the time a monitor
// waits for the answer.
TEST_F(StatusAnswerVolumeTest, handle_status_of_many_queues_with_many_handles_open_stays_linear) {
  constexpr int kQueues = 30000;
  for (int i = 0; i < kQueues; ++i) ASSERT_EQ(zbm::DefineLocalQueue(kQm, "ASKED." + std::to_string(i)), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQm, "HELD.Q"), 0);
  for (int i = 0; i < 120; ++i) Hold("HELD.Q", 250);
  Hold("ASKED.7", 2);
  Hold("ASKED.29999", 1);
  AdminClient client(kQm);

  const auto start = std::chrono::steady_clock::now();
  auto replies = client.Ask(Command(41, {Param::Str(2016, "ASKED.*"), Param::Int(1103, 1104)}), 120000);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20) << "handle status of " << kQueues << " queues";

  std::multiset<std::string> shown;
  for (const AdminReply& r : replies) {
    EXPECT_EQ(r.msg.header.compCode, 0);
    shown.insert(TextOf(r.msg, 2016));
  }
  EXPECT_EQ(shown, (std::multiset<std::string>{"ASKED.7", "ASKED.7", "ASKED.29999"}));
}

}  // namespace
