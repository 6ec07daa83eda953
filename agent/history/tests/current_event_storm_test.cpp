// Clearing events against a long list of open current events: each closes
// what it names without walking the whole list, so a storm of them costs its
// length, not its length times the open list, and what stays keeps its order.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "history/CurrentEventProcessor.h"
#include "history/GOZCurEvent.h"
#include "zbaccess/PCFMessage.h"

namespace {

std::unique_ptr<PCFMessage> Event(std::int32_t reason, std::int32_t nameId, const std::string& name,
                                  const char* connection = nullptr) {
  auto m = std::make_unique<PCFMessage>(PCFMessage::kCommandSize);
  m->SetType(7);
  m->SetReasonCode(reason);
  m->NewParameter2(2015, "QM1");
  m->NewParameter2(nameId, name.c_str());
  if (connection != nullptr) m->NewParameter2(3506, connection);
  if (reason == 2283) m->NewParameter1(1020, 7);
  return m;
}

std::string Name(const char* prefix, int i) { return prefix + std::to_string(i); }

TEST(CurrentEventStorm, clearing_events_cost_what_they_close_not_the_open_list) {
  constexpr int kOpen = 30000;  // channels that stay stopped
  constexpr int kPairs = 30000;  // queues that go high and low again in one pass
  std::vector<std::unique_ptr<PCFMessage>> owned;
  std::vector<PCFMessage*> list;
  CurrentEventProcessor processor(nullptr, &list, nullptr, nullptr, nullptr);
  for (int i = 0; i < kOpen; ++i) owned.push_back(Event(2283, 3501, Name("CH", i), "host(1414)"));
  for (const auto& m : owned) list.push_back(m.get());
  processor.MaintainCurrentEvents();
  ASSERT_EQ(processor.Count(), kOpen);

  // One pass: every queue high then low, and every other channel started.
  owned.clear();
  list.clear();
  for (int i = 0; i < kPairs; ++i) owned.push_back(Event(2224, 2016, Name("Q", i)));
  for (int i = 0; i < kPairs; ++i) owned.push_back(Event(2225, 2016, Name("Q", i)));
  for (int i = 0; i < kOpen; i += 2) owned.push_back(Event(2282, 3501, Name("CH", i), "host(1414)"));
  for (const auto& m : owned) list.push_back(m.get());
  // Processor time, not the wall clock, which other load stretches.
  const std::clock_t t0 = std::clock();
  processor.MaintainCurrentEvents();
  const std::clock_t spent = std::clock() - t0;

  ASSERT_EQ(processor.Count(), kOpen / 2);
  for (int i = 0; i < processor.Count(); ++i) {
    const GOZCurEvent* e = processor.Event(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->EventData().szResourceName), Name("CH", 2 * i + 1)) << "order kept";
  }
  // Linear, this is well under a second under the sanitizers; walking the
  // open list for each clearing event takes minutes.
  EXPECT_LT(spent, 20 * CLOCKS_PER_SEC);

  // Closed outside a pass (a change-queue reply does that): the rest moves up.
  GOZEventData started;
  started.PCFInit(Event(2282, 3501, "CH1   ").get());
  processor.DeleteCurrentEvent(2282, started);
  ASSERT_EQ(processor.Count(), kOpen / 2 - 1);
  EXPECT_EQ(std::string(processor.Event(0)->EventData().szResourceName), "CH3");
  EXPECT_EQ(processor.Event(kOpen / 2 - 1), nullptr);
}

}  // namespace
