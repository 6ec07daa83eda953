// QMSUBDEF in destination-event mode when publications, not puts, fill a
// subscription's destination queue: the queue manager raises the queue's
// depth-high and queue-full events as for any put, and the running
// collection cycle lets the table name the subscriptions that feed it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "event_queue_cycle.h"
#include "tables/agents/vyd_qmsubdef_agent.h"
#include "vog/harness.h"
#include "zbm/defaults.h"
#include "zbm/pubsub.h"
#include "zbm/zbm.h"

namespace cycletest {
namespace {

const char* const kQueue = "SUB.DEST";

class PublicationEvents : public EventQueueCycle {
 protected:
  PublicationEvents() : EventQueueCycle(kQueue) {}

  void SetUp() override {
    EventQueueCycle::SetUp();
    if (HasFatalFailure()) return;
    zbm::SubscriptionSpec spec;
    spec.name = "FEED.SCORES";
    spec.topicString = "scores/#";
    spec.destination = kQueue;
    ASSERT_EQ(zbm::DefineSubscription(kQmgr, spec), 0);
    ASSERT_EQ(vyd_qmsubdef_init(), 0u);
    char name[48];
    zbm::SetField(name, kQmgr);
    ZBLONG cc = 0, reason = 0;
    ZBCONN(name, &hconn_, &cc, &reason);
    ASSERT_EQ(reason, 0);
  }
  void TearDown() override {
    ZBLONG cc = 0, reason = 0;
    if (hconn_ != 0) ZBDISC(&hconn_, &cc, &reason);
    EventQueueCycle::TearDown();
  }

  ZBHCONN hconn_ = 0;
};

TEST_F(PublicationEvents, a_queue_filled_by_publications_names_its_subscription) {
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());
  vog::TestRequest::Options options;
  options.conditions = {vog::Cond("DESTEVENT", IntfOper_EQ, "2224"), vog::OrCond("DESTEVENT", IntfOper_EQ, "2053")};
  vog::TestRequest request("QMSUBDEF", options);
  ASSERT_TRUE(request.ok());

  // The queue holds 10: depth high at the 8th publication, full at the 11th.
  int delivered = 0;
  for (int i = 0; i < 11; ++i) {
    std::int32_t n = 0;
    ASSERT_EQ(zbm::Publish(hconn_, "", "scores/" + std::to_string(i), "1-0", {}, &n), 0);
    delivered += n;
  }
  EXPECT_EQ(delivered, 10) << "the last one finds the queue full";

  std::vector<std::string> raw;
  ASSERT_TRUE(WaitFor([&] {
    raw = request.Sample();
    return raw.size() == 2;
  })) << raw.size();
  std::vector<std::pair<std::string, std::int32_t>> listed;
  for (const std::string& bytes : raw) {
    const auto& row = *reinterpret_cast<const vyd_qmsubdef_row*>(bytes.data());
    listed.emplace_back(Text(row.usubname, 256), row.destevent);
  }
  std::sort(listed.begin(), listed.end());
  const std::vector<std::pair<std::string, std::int32_t>> expected = {{"FEED.SCORES", 2053}, {"FEED.SCORES", 2224}};
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace cycletest
