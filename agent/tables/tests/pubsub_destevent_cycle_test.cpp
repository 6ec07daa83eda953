// QMSUBDEF in destination-event mode against the running collection cycle:
// a subscription's destination queue of the stand-in fills up, the queue
// manager raises depth-high and queue-full events, and the table answers
// which subscriptions feed that queue, once per open event.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "event_queue_cycle.h"
#include "history/VYD_PureEvents.h"
#include "tables/agents/vyd_qmsubdef_agent.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/pubsub.h"
#include "zbm/zbm.h"

namespace cycletest {
namespace {

const char* const kQueue = "SUB.DEST";

class DestinationEvents : public EventQueueCycle {
 protected:
  DestinationEvents() : EventQueueCycle(kQueue) {}

  void SetUp() override {
    EventQueueCycle::SetUp();
    if (HasFatalFailure()) return;
    // Fed by the queue: of this manager, named or left empty (one blank
    // comes back empty); not fed: one to a queue of that name elsewhere,
    // one to another queue.
    Define("FEED.NAMED", kQueue, "");
    Define("FEED.EMPTY", kQueue, " ");
    Define("ELSEWHERE", kQueue, "QM2");
    Define("OTHER.QUEUE", "APP.ONE", "");
    ASSERT_EQ(vyd_qmsubdef_init(), 0u);
  }
  void Define(const std::string& name, const std::string& queue, const std::string& destQmgr) {
    zbm::SubscriptionSpec spec;
    spec.name = name;
    spec.topicString = "events/" + name;
    spec.destination = queue;
    spec.destinationQmgr = destQmgr;
    ASSERT_EQ(zbm::DefineSubscription(kQmgr, spec), 0);
  }
};

TEST_F(DestinationEvents, subscriptions_feeding_a_filling_queue_are_listed_per_event) {
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());

  vog::TestRequest::Options options;
  options.conditions = {vog::Cond("DESTEVENT", IntfOper_EQ, "2224"), vog::OrCond("DESTEVENT", IntfOper_EQ, "2053")};
  vog::TestRequest request("QMSUBDEF", options);
  ASSERT_TRUE(request.ok());
  EXPECT_TRUE(request.Sample().empty()) << "no open event yet";

  Put(11);  // depth high at 8, then queue full
  std::vector<std::string> raw;
  ASSERT_TRUE(WaitFor([&] {
    raw = request.Sample();
    return raw.size() == 4;
  })) << raw.size();
  std::vector<std::pair<std::string, std::int32_t>> listed;
  for (const std::string& bytes : raw) {
    const auto& row = *reinterpret_cast<const vyd_qmsubdef_row*>(bytes.data());
    listed.emplace_back(Text(row.usubname, 256), row.destevent);
    EXPECT_EQ(Text(row.destqmgr, 48), kQmgr) << "an empty destination manager is this one";
    EXPECT_EQ(Text(row.dest, 48), kQueue);
    EXPECT_EQ(row.maxrow, -1);
    EXPECT_EQ(row.status, 0);
  }
  std::sort(listed.begin(), listed.end());
  const std::vector<std::pair<std::string, std::int32_t>> expected = {
      {"FEED.EMPTY", 2053}, {"FEED.EMPTY", 2224}, {"FEED.NAMED", 2053}, {"FEED.NAMED", 2224}};
  EXPECT_EQ(listed, expected);
  auto* agent = dynamic_cast<vyd_qmsubdef_agent*>(request.object());
  ASSERT_NE(agent, nullptr);
  EXPECT_STREQ(agent->NamePattern(), "*");
  EXPECT_EQ(agent->RowLimitValue(), -1);
  EXPECT_EQ(agent->DestQEvents(), nullptr) << "the list lives within one sample";
}

}  // namespace
}  // namespace cycletest
