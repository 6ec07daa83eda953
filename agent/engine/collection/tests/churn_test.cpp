// Objects that come and go under the running cycle, as at a busy site:
// queues and channels deleted while their events are open, names defined
// again as another kind of queue, hundreds of objects and clients through
// the retention. What the agent keeps of an object must go with it,
// and what it shows of a name must be of the object that has it now.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "cycle_fixture.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/collection/GOZZBManagerResourceStats.h"
#include "history/CurrentEventProcessor.h"
#include "history/GOZCurEvent.h"
#include "history/GOZStatsSettings.h"
#include "history/VYD_GetQueueStatistics_Data.h"
#include "history/VYD_QueueStats.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetChannelDefinitions.h"
#include "requests/VYD_GetChannelStatistics.h"
#include "history/VYD_GetChannelStatistics_Data.h"
#include "requests/VYD_GetCurrentEvents.h"
#include "requests/VYD_GetCurrentEvents_Data.h"
#include "requests/VYD_GetQueueStatistics.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count: its allocator is not the one mallinfo reads.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace cycletest {
namespace {

long long HeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long long>(mallinfo2().uordblks);
#endif
}

const char* const kEventQueues[] = {"SYSTEM.ADMIN.QMGR.EVENT", "SYSTEM.ADMIN.CHANNEL.EVENT",
                                    "SYSTEM.ADMIN.PERFM.EVENT"};

std::string Unpadded(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

class Churn : public CycleFixture {
 protected:
  // Several passes with hundreds of objects under the sanitizers: on a
  // loaded machine a pass can take many seconds, so waits are generous
  // (they only last that long when something is wrong).
  bool WaitFor(const std::function<bool()>& pred, double seconds = 90) {
    return CycleFixture::WaitFor(pred, std::max(seconds, 90.0));
  }
  void SetUp() override {
    CycleFixture::SetUp();
    for (const char* q : kEventQueues) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    // Performance events: depth high at 80 % of a queue's depth.
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 53, int32_t{1}), 0);
  }
  // Passes every 30 agent seconds over the APP queues and channels only.
  void StartCollected() {
    Make();
    Configure("SET MANAGER NAME(QM1) EVENTS(REMOVE)\n"
              "SET QUEUE NAME(APP.*) MGRNAME(QM1) QDEFTYPE(PREDEFINED) STATISTICS(YES)\n"
              "SET CHANNEL NAME(APP.*) MGRNAME(QM1)\n"
              "PERFORM STARTMON SAMPINT(30)\n");
    Start();
    ASSERT_TRUE(manager_->WaitInitiation());
    ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1; }));
  }
  bool Passes(int n) {
    const int start = Cycles();
    return WaitFor([&] { return Cycles() >= start + n; }, 30);
  }
  // The queues and channels the open current events name, as the data
  // function gives them.
  std::vector<std::string> EventQueues() {
    std::vector<std::string> names;
    VYD_GetCurrentEvents_Data* record = nullptr;
    VYD_GetCurrentEvents("", kQmgr, &record, 0, nullptr, 0);
    for (VYD_GetCurrentEvents_Data* r = record; r != nullptr; r = r->next)
      names.push_back(Unpadded(r->resourceName, sizeof r->resourceName));
    VYD_FreeData8(record);
    return names;
  }
  int OpenEvents() {
    manager_->ResourceLock().get(1, 0);
    CurrentEventProcessor* p = manager_->NeedsInitiation() ? nullptr : manager_->GetCurrentEventProcessor();
    const int n = p ? p->Count() : -1;
    manager_->ResourceLock().release(1);
    return n;
  }
  // The statistics record of one queue: its queue type and the puts of its
  // newest row (-1 without a record or a row).
  struct Stats {
    int type = -1;
    long long puts = -1;
    std::string lastPut;  // time of the newest put the rows know of
  };
  Stats QueueStats(const char* queue) {
    Stats s;
    VYD_GetQueueStatistics_Data* record = nullptr;
    VYD_GetQueueStatistics(queue, kQmgr, &record, 0, nullptr, 0, nullptr);
    for (VYD_GetQueueStatistics_Data* r = record; r != nullptr; r = r->next) {
      if (Unpadded(r->queueName, sizeof r->queueName) != queue) continue;
      s.type = r->queueType;
      if (r->rows == nullptr) continue;
      s.puts = r->rows->enqueueCount;
      s.lastPut.assign(r->rows->lastPutTime, sizeof r->rows->lastPutTime);
    }
    VYD_FreeData4(record);
    return s;
  }
};

// Round after round, queues with a depth-high event open and channels with
// a stopped event open are deleted, some of them watched by the passes and
// some not: the events of the queues and of the watched channels close (a
// channel nobody watches cannot be told from one that exists), and the
// events of the queue and the channel that stay are kept.
TEST_F(Churn, events_of_deleted_queues_and_channels_close_and_those_of_living_ones_stay) {
  const std::int32_t kDepth = 10;
  const zbm::AttrMap depthEvents{{40, 80}, {41, 20}, {43, 1}};
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 73, int32_t{1}), 0);
  auto stoppedChannel = [](const std::string& name) {
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, name, {{1511, 1}}), 0);
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, name}, {3506, std::string("qmb.host(1414)")}}), 0);
    ASSERT_EQ(zbm::EndChannelInstances(kQmgr, name, 8, 0x20009999), 0);
  };
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.STAYS", kDepth, depthEvents), 0);
  ASSERT_NO_FATAL_FAILURE(stoppedChannel("APP.STAYS.CHL"));
  ASSERT_NO_FATAL_FAILURE(StartCollected());
  PutMessages("APP.STAYS", 9);
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 2; })) << "open events: " << OpenEvents();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> queues, channels;
    for (int i = 0; i < 3; ++i) {
      const std::string tail = std::to_string(round) + "." + std::to_string(i);
      queues.push_back("APP.Q" + tail);
      queues.push_back("OTHER.Q" + tail);
      channels.push_back("APP.C" + tail);
    }
    for (const std::string& q : queues) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q, kDepth, depthEvents), 0);
    for (const std::string& c : channels) ASSERT_NO_FATAL_FAILURE(stoppedChannel(c));
    for (const std::string& q : queues) PutMessages(q.c_str(), 9);
    const int opened = static_cast<int>(queues.size() + channels.size());
    ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 2 + opened; })) << "open events: " << OpenEvents();
    // Watched by a pass before they go: a pass already under way may have
    // listed the channels before they were defined, so the next one counts.
    ASSERT_TRUE(Passes(2));
    for (const std::string& q : queues) ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, q), 0);
    for (const std::string& c : channels) ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Channel, c), 0);
    EXPECT_TRUE(WaitFor([&] { return OpenEvents() == 2; })) << "open events: " << OpenEvents();
  }
  std::vector<std::string> left = EventQueues();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"APP.STAYS", "APP.STAYS.CHL"}));
}

// A queue deleted and defined again under its name is shown as what it is
// now: a former local queue as an alias with its base's numbers, a former
// alias as a local queue with its own, a local queue defined again as a
// local queue without the puts of the one before.
TEST_F(Churn, queue_defined_again_shows_the_new_queue) {
  const std::string never(16, '0');
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.WAS.LOCAL"), 0);
  ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "APP.WAS.ALIAS", "APP.ONE"), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.AGAIN"), 0);
  ASSERT_NO_FATAL_FAILURE(StartCollected());
  PutMessages("APP.AGAIN", 3);
  ASSERT_TRUE(WaitFor([&] {
    const Stats again = QueueStats("APP.AGAIN");
    return QueueStats("APP.WAS.LOCAL").type == 1 && QueueStats("APP.WAS.ALIAS").type == 3 && again.puts == 3 &&
           again.lastPut != never;
  }));
  // The new queues' creation stamps (to the second) differ from the old.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  for (const char* q : {"APP.WAS.LOCAL", "APP.WAS.ALIAS", "APP.AGAIN"})
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, q), 0);
  ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "APP.WAS.LOCAL", "APP.TWO"), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.WAS.ALIAS"), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.AGAIN"), 0);
  ASSERT_TRUE(Passes(2));
  // Both within one pass: no pass starts while the lock is held.
  manager_->ResourceLock().get(1, 0);
  PutMessages("APP.WAS.ALIAS", 4);
  PutMessages("APP.TWO", 7);
  manager_->ResourceLock().release(1);
  auto text = [&](const char* q) {
    const Stats s = QueueStats(q);
    return std::string(q) + ": type " + std::to_string(s.type) + " puts " + std::to_string(s.puts) + " last put " +
           s.lastPut + "; ";
  };
  EXPECT_TRUE(WaitFor([&] {
    const Stats nowAlias = QueueStats("APP.WAS.LOCAL");
    const Stats nowLocal = QueueStats("APP.WAS.ALIAS");
    const Stats again = QueueStats("APP.AGAIN");
    return nowAlias.type == 3 && nowAlias.puts == 7 && nowLocal.type == 1 && nowLocal.puts == 4 &&
           again.type == 1 && again.puts == 0 && again.lastPut == never;
  })) << text("APP.WAS.LOCAL") << text("APP.WAS.ALIAS") << text("APP.AGAIN");
}

// A channel deleted and defined again under its name as another type is
// one channel of the new type: the definition that the name finds is the
// new one, and the monitored resource of the old type goes.
TEST_F(Churn, channel_defined_again_as_another_type_is_one_channel_of_the_new_type) {
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "APP.RETYPED", {{1511, 1}}), 0);
  ASSERT_NO_FATAL_FAILURE(StartCollected());
  auto definition = [&] {
    VYD_GetChannelDefinitions_Data* record = nullptr;
    VYD_GetChannelDefinitions("APP.RETYPED", kQmgr, 0, 0, "", "", &record, nullptr, nullptr, 0, nullptr);
    const int type = record != nullptr ? record->channelType : -1;
    delete record;
    return type;
  };
  auto resources = [&] {
    int n = 0;
    manager_->ResourceLock().get(1, 0);
    for (std::int32_t i = 0; i < manager_->Channels().entries(); ++i)
      n += std::strncmp(manager_->Channels().at(i)->Name(), "APP.RETYPED ", 12) == 0;
    manager_->ResourceLock().release(1);
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return definition() == 1; }));
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Channel, "APP.RETYPED"), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "APP.RETYPED", {{1511, 2}}), 0);
  ASSERT_TRUE(Passes(3));
  EXPECT_EQ(definition(), 2);
  EXPECT_EQ(resources(), 1);
  VYD_GetChannelStatistics_Data* stats = nullptr;
  VYD_GetChannelStatistics("APP.RETYPED", "", kQmgr, &stats, 0, nullptr, 0, nullptr);
  std::vector<int> types;
  for (VYD_GetChannelStatistics_Data* r = stats; r != nullptr; r = r->next) types.push_back(r->channelType);
  VYD_FreeData5(stats);
  EXPECT_EQ(types, std::vector<int>{2}) << "the statistics of the name";
}

// Hundreds of queues (some with their depth-high event open) and channels
// (senders and receivers, running) defined and deleted, and clients of one server-connection channel coming and
// going from ever new addresses, round after round, with a retention of one
// minute that the histories' clock passes between rounds: the monitored
// resources and the statistics entries go back to what the objects that
// stay make, and the heap does not grow from round to round.
TEST_F(Churn, what_deleted_queues_and_channels_leave_goes_after_the_retention) {
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "CHURN.SVRCONN", {{1511, 7}}), 0);
  Make();
  Configure("SET MANAGER NAME(QM1) RETAINHIST(1) EVENTS(REMOVE)\n"
            "SET QUEUE NAME(*) MGRNAME(QM1) QDEFTYPE(PREDEFINED) STATISTICS(YES)\n"
            "SET CHANNEL NAME(*) MGRNAME(QM1)\n"
            "PERFORM STARTMON SAMPINT(10)\n");
  g_shift = 0;
  for (GOZStatsSettings* s : {&manager_->Statistics().Queues().Settings(),
                              &manager_->Statistics().Channels().Settings()})
    s->clock = [] { return static_cast<std::time_t>(ShiftedNow()); };
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(Passes(2));
  struct Held {
    int queues, channels, queueEntries, channelEntries, events;
    std::string Text() const {
      return "queues " + std::to_string(queues) + " channels " + std::to_string(channels) + " queue entries " +
             std::to_string(queueEntries) + " channel entries " + std::to_string(channelEntries) + " events " +
             std::to_string(events);
    }
    bool operator==(const Held&) const = default;
  };
  auto held = [&] {
    manager_->ResourceLock().get(1, 0);
    CurrentEventProcessor* events = manager_->GetCurrentEventProcessor();
    Held h{manager_->Queues().entries(), manager_->Channels().entries(), manager_->Statistics().Queues().entries(),
           manager_->Statistics().Channels().entries(), events != nullptr ? events->Count() : 0};
    manager_->ResourceLock().release(1);
    return h;
  };
  const Held base = held();
  int serial = 0;
  auto round = [&] {
    std::vector<std::string> queues, channels;
    for (int i = 0; i < 150; ++i) queues.push_back("CHURN.Q" + std::to_string(serial++));
    for (int i = 0; i < 20; ++i) channels.push_back("CHURN.C" + std::to_string(serial++));
    for (const std::string& q : queues)
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q, 10, {{40, 80}, {41, 20}, {43, 1}}), 0);
    for (std::size_t i = 0; i < 10; ++i) PutMessages(queues[i].c_str(), 9);
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const int type = i % 2 == 0 ? 1 : 3;
      ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, channels[i], {{1511, type}}), 0);
      for (int instance = 0; instance < (type == 3 ? 2 : 1); ++instance)
        ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, channels[i]},
                                                {3506, "host" + std::to_string(instance) + "(1414)"},
                                                {1534, 10 + instance}}),
                  0);
    }
    for (int client = 0; client < 10; ++client)
      ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("CHURN.SVRCONN")},
                                              {3506, "10.9." + std::to_string(serial) + "." + std::to_string(client)}}),
                0);
    ++serial;
    const int seen = static_cast<int>(queues.size());
    ASSERT_TRUE(WaitFor([&] { return held().queueEntries >= base.queueEntries + seen && held().events >= 10; }, 30));
    ASSERT_TRUE(Passes(2));  // a pass under way may predate the new objects
    for (const std::string& q : queues) ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, q), 0);
    for (const std::string& c : channels) ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Channel, c), 0);
    ASSERT_EQ(zbm::ClearChannelStatus(kQmgr, "CHURN.SVRCONN"), 0);
    ASSERT_TRUE(Passes(1));
    g_shift += 180;  // past the retention of the unseen
    ASSERT_TRUE(WaitFor([&] { return held() == base; }, 30)) << "before " << base.Text() << "\nafter  "
                                                              << held().Text();
  };
  // Taken between passes: one in flight holds its replies.
  auto heap = [&] {
    manager_->ResourceLock().get(1, 0);
    const long long bytes = HeapBytes();
    manager_->ResourceLock().release(1);
    return bytes;
  };
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(round());
  ASSERT_TRUE(Passes(1));
  const long long before = heap();
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(round());
  ASSERT_TRUE(Passes(1));
  const long long after = heap();
  g_shift = 0;
  // 450 queues (30 with an event), 60 channels and 30 clients went through;
  // a few hundred bytes kept by each would show.
  EXPECT_LE(after - before, 64 * 1024) << "heap before " << before << " after " << after;
}

}  // namespace
}  // namespace cycletest
