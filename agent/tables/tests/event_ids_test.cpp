// Event ids and the open current events over a long run, through the event
// tables of the running collection cycle: ids stay eight characters and name
// one event past ten million events (and past the range of a 32-bit
// counter), and the open current events stay bounded, the oldest going first
// and a repeated condition before a distinct one.
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "event_queue_cycle.h"
#include "history/CurrentEventProcessor.h"
#include "history/VYD_PureEvents.h"
#include "tables/agents/vyd_qmev_det_agent.h"
#include "tables/agents/vyd_qmeventc_agent.h"
#include "tables/agents/vyd_qmeventh_agent.h"
#include "vog/harness.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/pcf.h"

namespace cycletest {
namespace {

using zbm::pcf::Param;


// The channel names (parameter 3501) of a detail answer.
std::vector<std::string> DetailChannels(const std::vector<std::string>& rows) {
  std::vector<std::string> names;
  for (const std::string& r : rows)
    if (D(r).parm_name == 3501) names.push_back(Text(D(r).parm_value, 264));
  return names;
}

class EventIds : public EventQueueCycle {
 protected:
  EventIds() : EventQueueCycle("APP.IDS") {}

  void SetUp() override {
    EventQueueCycle::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vyd_qmeventc_init(), 0u);
    ASSERT_EQ(vyd_qmeventh_init(), 0u);
    ASSERT_EQ(vyd_qmev_det_init(), 0u);
  }

  // A channel-stopped event (qualifier 7: opened whatever came before) or,
  // with `started`, the channel-started event that closes it; `padding`
  // more bytes of text make it as large as a sender likes.
  static void ChannelEvent(const std::string& channel, bool started = false, std::size_t padding = 0) {
    zbm::pcf::Message m;
    m.header.type = zbm::pcf::kEvent;
    m.header.command = 46;
    m.header.compCode = 1;
    m.header.reason = started ? 2282 : 2283;
    m.params = {Param::Str(2015, "QM1"), Param::Str(3501, channel), Param::Str(3506, "host(1414)"),
                Param::Int(1020, 7)};
    if (padding > 0) m.params.push_back(Param::Str(3023, std::string(padding, 'x')));
    const std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m);
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_EVENT, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, "SYSTEM.ADMIN.CHANNEL.EVENT", md,
                          std::string(bytes.begin(), bytes.end())), 0);
  }

  // The open current events as event id and channel name, in list order.
  static std::vector<std::pair<std::string, std::string>> Open() {
    std::vector<std::pair<std::string, std::string>> open;
    for (const std::string& r : Sample("QMEVENTC"))
      open.emplace_back(std::string(C(r).event_id, 8), Text(C(r).ev_resrc, 48));
    return open;
  }

  // Runs `change` on the current-event processor, under the lock the
  // collection thread keeps it under.
  template <class Change>
  void WithProcessor(Change change) {
    manager_->ResourceLock().get(1, 0);
    CurrentEventProcessor* processor = manager_->GetCurrentEventProcessor();
    if (processor != nullptr) change(*processor);
    manager_->ResourceLock().release(1);
    ASSERT_NE(processor, nullptr);
  }
};

TEST_F(EventIds, logged_event_ids_stay_eight_characters_and_distinct_past_ten_million) {
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());
  g_pureEvents->SetNextIdForTest(9999999);
  const std::vector<std::string> channels = {"CH.LOG1", "CH.LOG2", "CH.LOG3"};
  for (const std::string& c : channels) ChannelEvent(c);
  auto logged = [] {
    std::vector<std::string> rows;
    for (const std::string& r : Sample("QMEVENTH"))
      if (H(r).event_name == 2283) rows.push_back(r);
    return rows;
  };
  // (An id and time that two events share would show only the first.)
  ASSERT_TRUE(WaitFor([&] { return logged().size() == channels.size(); })) << logged().size();

  const std::vector<std::string> rows = logged();
  std::set<std::string> ids;
  for (const std::string& r : rows) {
    const std::string id(H(r).event_id, 8);
    EXPECT_TRUE(std::regex_match(id, std::regex("H[0-9]{7}"))) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), rows.size()) << "ids repeat: " << *ids.begin();
  EXPECT_EQ(std::string(H(rows[0]).event_id, 8), "H9999999");
  EXPECT_EQ(std::string(H(rows[1]).event_id, 8), "H0000000");
  // Each id and time answers for its own event alone.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto detail = Sample("QMEV_DET", {vog::Cond("EVENT_ID", IntfOper_EQ, std::string(H(rows[i]).event_id, 8)),
                                            vog::Cond("EVDAT_TIME", IntfOper_EQ,
                                                      std::string(H(rows[i]).evdat_time, 16))});
    EXPECT_EQ(DetailChannels(detail), std::vector<std::string>{channels[i]}) << i;
  }
}

TEST_F(EventIds, current_event_ids_name_one_open_event_past_the_counter_range) {
  // Every open event has an id of its own, whose detail is that event's.
  auto expectOneEventPerId = [&](std::size_t count) {
    const auto open = Open();
    ASSERT_EQ(open.size(), count);
    std::set<std::string> ids;
    for (const auto& [id, channel] : open) {
      EXPECT_TRUE(std::regex_match(id, std::regex("C[0-9]{7}"))) << id;
      ids.insert(id);
      EXPECT_EQ(DetailChannels(Sample("QMEV_DET", {vog::Cond("EVENT_ID", IntfOper_EQ, id)})),
                std::vector<std::string>{channel})
          << id;
    }
    EXPECT_EQ(ids.size(), open.size());
  };
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());
  ChannelEvent("CH.OLD");  // stays open while the numbers come round again
  ASSERT_TRUE(WaitFor([&] { return Open().size() == 1; }));
  const std::string oldId = Open()[0].first;

  // Ten million events later the number of the open event comes round.
  WithProcessor([&](CurrentEventProcessor& p) { p.SetNextIdForTest(10000000 + std::stoul(oldId.substr(1))); });
  ChannelEvent("CH.WRAP");
  ASSERT_TRUE(WaitFor([&] { return Open().size() == 2; }));
  expectOneEventPerId(2);

  // Past what a 32-bit counter holds.
  WithProcessor([&](CurrentEventProcessor& p) { p.SetNextIdForTest(2147483647); });
  ChannelEvent("CH.BIG1");
  ChannelEvent("CH.BIG2");
  ASSERT_TRUE(WaitFor([&] { return Open().size() == 4; }));
  expectOneEventPerId(4);
}

TEST_F(EventIds, open_current_events_are_bounded_repeats_and_then_the_oldest_going_first) {
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());
  WithProcessor([](CurrentEventProcessor& p) { p.SetOpenLimitForTest(3); });
  auto channels = [&] {
    std::vector<std::string> names;
    for (const auto& [id, channel] : Open()) names.push_back(channel);
    return names;
  };
  for (const char* c : {"CH.A", "CH.B", "CH.C"}) ChannelEvent(c);
  ASSERT_TRUE(WaitFor([&] { return channels().size() == 3; }));
  // CH.B stopped again: its earlier twin goes, the other channels stay.
  ChannelEvent("CH.B");
  ASSERT_TRUE(WaitFor([&] { return channels() == std::vector<std::string>{"CH.A", "CH.C", "CH.B"}; }))
      << channels().size();
  // A new condition: the oldest goes.
  ChannelEvent("CH.D");
  ASSERT_TRUE(WaitFor([&] { return channels() == std::vector<std::string>{"CH.C", "CH.B", "CH.D"}; }))
      << channels().size();
  // What is kept still closes.
  ChannelEvent("CH.B", true);
  ASSERT_TRUE(WaitFor([&] { return channels() == std::vector<std::string>{"CH.C", "CH.D"}; }))
      << channels().size();
}

// Whoever may put to an event queue chooses how large an event is: large
// events that never close (a channel nobody starts again) are bounded by the
// bytes they hold as well, the oldest going first, while small events still
// find room beside them.
TEST_F(EventIds, open_current_events_are_bounded_by_the_bytes_their_messages_hold) {
  ASSERT_NO_FATAL_FAILURE(StartMonitoring());
  static constexpr std::size_t kPadding = 200 * 1024;
  static constexpr std::size_t kLimit = 1024 * 1024;  // two such events, not three
  WithProcessor([](CurrentEventProcessor& p) { p.SetHeldBytesLimitForTest(kLimit); });
  auto channels = [&] {
    std::vector<std::string> names;
    for (const auto& [id, channel] : Open()) names.push_back(channel);
    return names;
  };
  for (const char* c : {"CH.A", "CH.B", "CH.C", "CH.D"}) ChannelEvent(c, false, kPadding);
  ChannelEvent("CH.E");
  ASSERT_TRUE(WaitFor([&] { return channels().size() == 3 && channels().back() == "CH.E"; }))
      << channels().size();
  EXPECT_EQ(channels(), (std::vector<std::string>{"CH.C", "CH.D", "CH.E"}));
  WithProcessor([](CurrentEventProcessor& p) { EXPECT_LE(p.HeldBytes(), kLimit); });
  // The large events kept are whole: their detail is there to read.
  const auto open = Open();
  EXPECT_EQ(DetailChannels(Sample("QMEV_DET", {vog::Cond("EVENT_ID", IntfOper_EQ, open[0].first)})),
            std::vector<std::string>{"CH.C"});
}

}  // namespace
}  // namespace cycletest
