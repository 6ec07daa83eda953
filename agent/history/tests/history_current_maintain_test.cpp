// Opening and closing current events from the event messages of a pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "history/CurrentEventProcessor.h"
#include "history/GOZCurEvent.h"
#include "zbaccess/PCFMessage.h"

namespace {

struct Event {
  std::int32_t reason;
  const char* resource;  // queue (2016) or, with a connection, channel (3501)
  const char* connection = nullptr;
  // Zero leaves the qualifier or the error id out of the message altogether, which is not the same
  // as sending a zero.
  std::int32_t qualifier = 0;
  std::int32_t errorId = 0;
};

std::unique_ptr<PCFMessage> Make(const Event& e) {
  auto m = std::make_unique<PCFMessage>(PCFMessage::kCommandSize);
  m->SetType(7);
  m->SetReasonCode(e.reason);
  m->NewParameter2(2015, "QM1");
  // A null connection makes a queue event. A blank one is still a connection: it makes a channel
  // event, and the cases that close all connections of a channel depend on that.
  if (e.connection) {
    m->NewParameter2(3501, e.resource);
    m->NewParameter2(3506, e.connection);
  } else {
    m->NewParameter2(2016, e.resource);
  }
  if (e.qualifier) m->NewParameter1(1020, e.qualifier);
  if (e.errorId) m->NewParameter1(1013, e.errorId);
  return m;
}

// Runs one pass per group of events; returns "reason:resource" of what is open.
std::vector<std::string> RunPasses(const std::vector<std::vector<Event>>& passes) {
  std::vector<PCFMessage*> list;
  // One processor serves all passes, since an event opened in one is closed in a later one. It is
  // given the address of the list, so the list is refilled in place and not replaced.
  CurrentEventProcessor processor(nullptr, &list, nullptr, nullptr, nullptr);
  for (const auto& pass : passes) {
    // The messages die with their pass, while the open events are read after the last one, so the
    // processor must have its own copy of what it keeps.
    std::vector<std::unique_ptr<PCFMessage>> owned;
    for (const Event& e : pass) {
      owned.push_back(Make(e));
      list.push_back(owned.back().get());
    }
    processor.MaintainCurrentEvents();
    EXPECT_EQ(list.size(), pass.size()) << "the messages stay for the cycle to free";
    list.clear();
  }
  std::vector<std::string> open;
  for (std::int32_t i = 0; i < processor.Count(); ++i) {
    const GOZEventData& d = processor.Event(i)->EventData();
    open.push_back(std::to_string(d.iReason) + ":" + d.szResourceName);
  }
  return open;
}

struct Case {
  const char* label;
  std::vector<std::vector<Event>> passes;
  std::vector<std::string> open;
};

TEST(CurrentEventPasses, reasons_open_and_close_by_their_pairs) {
  // Each case gets a fresh processor. In the first, four events open and 2225 for Q1 closes three
  // of them, leaving Q2. Repeats are treated by kind: the same 2053 opens twice, and so does 2283
  // with qualifier 7, but with qualifier 9 the second is ignored. The error id counts by its low
  // four hex digits, so 0x20009519 and 0x9514 open nothing while 0x9515 does.
  const Case cases[] = {
      {"two identical full events open twice, one depth-low closes both and the depth-high",
       {{{2053, "Q1"}, {2053, "Q1"}, {2224, "Q1"}, {2224, "Q2"}}, {{2225, "Q1"}}},
       {"2224:Q2"}},
      {"service interval, bridge and blocked channel pairs",
       {{{2226, "Q1"}, {2126, "B1"}, {2296, "C1", "conn"}}, {{2227, "Q1"}, {2125, "B1"}}},
       {"2296:C1"}},
      {"blocked channel closed", {{{2296, "C1", "conn"}}, {{2295, "C1", "conn"}}}, {}},
      {"unknown reasons do nothing", {{{2222, "Q1"}, {2282, "C9", "x"}}}, {}},
      {"same channel-stopped message is not opened twice",
       {{{2283, "C1", "h1", 9}}, {{2283, "C1", "h1", 9}}},
       {"2283:C1"}},
      {"qualifier 7 opens every time", {{{2283, "C1", "h1", 7}, {2283, "C1", "h1", 7}}}, {"2283:C1", "2283:C1"}},
      {"error ids ending 9519 or 9514 open nothing",
       {{{2283, "C1", "h1", 9, 0x20009519}, {2283, "C2", "h1", 9, 0x9514}, {2283, "C3", "h1", 9, 0x9515}}},
       {"2283:C3"}},
      {"stopped channel closed by blank connection closes every connection",
       {{{2283, "C1", "h1", 7}, {2283, "C1", "h2", 7}, {2283, "C2", "h1", 7}}, {{2282, "C1", " "}}},
       {"2283:C2"}},
      {"stopped channel closed by a connection closes only that one",
       {{{2283, "C1", "h1", 7}, {2283, "C1", "h2", 7}}, {{2282, "C1", "h2"}}},
       {"2283:C1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RunPasses(c.passes), c.open) << c.label;
}

TEST(CurrentEventPasses, a_flood_of_channel_events_costs_its_length_not_its_square) {
  // Any application may put events; each of these is sent twice, and one
  // blank-connection message closes them all.
  constexpr int kEvents = 20000;
  std::vector<std::string> connections;
  std::vector<std::unique_ptr<PCFMessage>> owned;
  std::vector<PCFMessage*> list;
  for (int i = 0; i < kEvents; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "h%07d", i);
    connections.emplace_back(name);
  }
  // All names are in place before the first c_str(), as growth of the vector could move a short
  // string away from under its pointer.
  for (int i = 0; i < kEvents; ++i) owned.push_back(Make({2283, "C1", connections[i].c_str(), 9}));
  for (const auto& m : owned) list.push_back(m.get());
  // The same messages once more, with qualifier 9, so none opens again and the count stays at
  // 20,000. Scanning the open events for each message would cost about 200 million comparisons in
  // each half.
  for (const auto& m : owned) list.push_back(m.get());
  CurrentEventProcessor processor(nullptr, &list, nullptr, nullptr, nullptr);
  // Processor time, not the wall clock, which other load stretches.
  const std::clock_t t0 = std::clock();
  processor.MaintainCurrentEvents();
  EXPECT_EQ(processor.Count(), kEvents);
  auto closing = Make({2282, "C1", " "});
  list = {closing.get()};
  processor.MaintainCurrentEvents();
  EXPECT_EQ(processor.Count(), 0);
  // Linear, this is about 2 s under the sanitizers; quadratic, minutes.
  EXPECT_LT(std::clock() - t0, 40 * CLOCKS_PER_SEC);
  // A closed event's message opens again.
  list = {owned[0].get()};
  // Whatever recognises a repeated message has to forget it when its event closes; otherwise the
  // count would stay 0 here.
  processor.MaintainCurrentEvents();
  EXPECT_EQ(processor.Count(), 1);
}

TEST(CurrentEventPasses, without_a_message_list_nothing_happens) {
  CurrentEventProcessor processor(nullptr, nullptr, nullptr, nullptr, nullptr);
  processor.MaintainCurrentEvents();
  EXPECT_EQ(processor.Count(), 0);
}

}  // namespace
