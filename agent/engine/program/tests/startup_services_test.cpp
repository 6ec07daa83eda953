// The services start-up makes for the rest of the agent: the pure-event
// processor, the topic-string cache, the error-log follower and the
// take-action callback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "entry_child.h"
#include "requests/VYD_MessageStatisticsCollector.h"
#include "history/VYD_PureEvents.h"
#include "requests/VYD_CommandHandler.h"
#include "requests/VYD_TopicStringCollection.h"
#include "vog/RequestDetail.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/wygoz.h"
#include "zbaccess/PCFMessage.h"

namespace {

// The caller owns the message and deletes it. Parameter 2016 carries the queue name, which the
// tests find again as the resource of the event row.
PCFMessage* EventMessage(std::int32_t reason, const char* queue) {
  PCFMessage* m = new PCFMessage(512);
  m->SetType(7);
  m->SetCommand(45);
  m->SetCompCode(1);
  m->SetReasonCode(reason);
  m->NewParameter2(2016, queue);
  return m;
}

TEST(PureEvents, events_are_parked_numbered_from_zero_until_somebody_listens) {
  ASSERT_EQ(setenv("WYGOZ_HIST_DIR", ::testing::TempDir().c_str(), 1), 0);
  VYD_PureEvents events;
  PCFMessage* high = EventMessage(2224, "APP.SMALL");
  events.ProcessEvent(high, "SAMPLE.QM", "host", 11);
  EXPECT_FALSE(events.CheckInitWaitTime());
  ASSERT_EQ(1, events.PendingCount());
  VYD_QMEventPRow row;
  ASSERT_TRUE(events.PendingRow(0, &row));
  // The row's fields are compared by a given length, so the check does not depend on a terminating
  // null.
  EXPECT_EQ("H0000000", std::string(row.event_id, 8));
  EXPECT_EQ(2224, row.event_name);
  EXPECT_EQ("APP.SMALL", std::string(row.ev_resrc, 9));
  delete high;
}

TEST(PureEvents, pending_list_keeps_the_newest_thousand) {
  ASSERT_EQ(setenv("WYGOZ_HIST_DIR", ::testing::TempDir().c_str(), 1), 0);
  VYD_PureEvents events;
  PCFMessage* m = EventMessage(2053, "APP.IN");
  // One message serves for all the calls, as ProcessEvent leaves it with the caller. The events
  // are numbered 0 to 1004; keeping a thousand drops the five oldest, so the list runs from
  // H0000005 to H0001004.
  for (int i = 0; i < 1005; ++i) events.ProcessEvent(m, "QM", "h", 11);
  ASSERT_EQ(VYD_PureEvents::kMaximumPending, events.PendingCount());
  VYD_QMEventPRow first, last;
  ASSERT_TRUE(events.PendingRow(0, &first));
  ASSERT_TRUE(events.PendingRow(VYD_PureEvents::kMaximumPending - 1, &last));
  EXPECT_EQ("H0000005", std::string(first.event_id, 8));
  EXPECT_EQ("H0001004", std::string(last.event_id, 8));
  delete m;
}

TEST(TopicStrings, the_recycler_stops_when_the_collection_event_is_posted) {
  VYD_TopicStringCollection cache;
  // Set before the thread starts and cleared only after the join, because the cache is a local
  // object and the recycler may use it until it ends.
  g_topicStrings = &cache;
  std::thread recycler([] { TopicstrRecycleDaemon(nullptr); });
  // This may run before the thread has begun to wait. The post must be noticed in either order, or
  // the join would hang.
  NotifyExit();
  recycler.join();
  g_topicStrings = nullptr;
  char id[41];
  // The cache still takes entries after its recycler has ended. 14 is the length of sports/results
  // without the null.
  EXPECT_EQ(0, cache.insert(VYD_TopicString::CopyTopicString("sports/results", 14), id, sizeof id));
  EXPECT_EQ(1u, cache.Size());
}

TEST(MessageStatistics, history_switch_starts_off_and_follows_the_history_request) {
  VYD_MessageStatisticsCollector c;
  EXPECT_EQ(0, c.HistorySwitch());
  c.setHistoryOn("QM1", 15);
  EXPECT_EQ(1, c.HistorySwitch());
  // 0 stands for a queue manager with history on but nothing collected yet; -1, below, for one
  // whose history is off.
  EXPECT_EQ(0, c.HistorySize("QM1"));
  c.setHistoryOff("QM1");
  EXPECT_EQ(0, c.HistorySwitch());
  EXPECT_EQ(-1, c.HistorySize("QM1"));
}

// The portal's take-action table: an object without columns.
class PortalRequest : public wygoz {
 public:
  explicit PortalRequest(RequestDetail* detail) : wygoz(detail, nullptr, nullptr) {}
  void TakeSample() override {}
};

TEST(CommandHandler, answers_at_once_without_a_monitored_queue_manager) {
  WygozAutomationCapsule none(nullptr, "ZB:PING QMGR", 0, "user", 0, "QORVTAKE");
  EXPECT_EQ(0, VYD_CommandHandler(&none));
  EXPECT_EQ(9017, none.Results());  // no request: the origin cannot be told
  EXPECT_TRUE(none.Finished());

  // Declared before the request, which is given its address, so that it is destroyed after it.
  RequestDetail detail;
  detail.table = "QORVTAKE";
  PortalRequest portal(&detail);
  // Here a request exists, but no queue manager is monitored, so the code differs from the one
  // above. The same 9021 appears as ENUM in the message text.
  WygozAutomationCapsule lost(&portal, "ZB:PING QMGR", 0, "user", 0, "QORVTAKE");
  EXPECT_EQ(0, VYD_CommandHandler(&lost));
  EXPECT_EQ(9021, lost.Results());
  EXPECT_EQ("TYPE=ATR;ATTR=QMCOMMAND.RESULT;ENUM=9021;~", lost.Message());
  EXPECT_TRUE(lost.Finished());
}

}  // namespace
