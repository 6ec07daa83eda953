// The statistics histories between passes: while the collection thread waits
// to reach the queue manager again or tests a command server that does not
// answer, no pass looks at the queues and channels, so none of them may be
// judged gone. Their rows and history entries stay until a pass that did
// run says otherwise; a pass that runs still expires what it no longer sees.
#include <cstring>
#include <ctime>
#include <string>

#include "cycle_fixture.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/collection/GOZZBManagerResourceStats.h"

namespace cycletest {
namespace {

class CycleHistoryExpiry : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "APP.ALIAS", "APP.ONE"), 0);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "TO.QMB", {{1511, 1}}), 0);
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("TO.QMB")}, {3506, std::string("qmb.host(1414)")}}),
              0);
  }
  void TearDown() override {
    StopWatching();
    CycleFixture::TearDown();
  }

  // What the tables see of one queue or channel: its monitored resource and
  // its history entry, read under the resource lock.
  struct Seen {
    bool alias = false, local = false, channel = false;
    bool aliasEntry = false, localEntry = false, channelEntry = false;
    bool channelRunning = false;
    bool All() const { return alias && local && channel && aliasEntry && localEntry && channelEntry; }
  };
  static bool HasEntry(const GOZStatsQueue& list, const char* name) {
    for (std::int32_t i = 0; i < list.entries(); ++i)
      if (std::strcmp(list.at(i)->Name(), name) == 0) return true;
    return false;
  }
  static bool HasResource(MonitoredResourceQueue& list, const char* name, std::int32_t width) {
    std::string padded(name);
    padded.resize(static_cast<std::size_t>(width), ' ');
    return list.Find(padded.c_str(), width, 0) != nullptr;
  }
  Seen Look() {
    Seen s;
    manager_->ResourceLock().get(1, 0);
    s.alias = HasResource(manager_->Queues(), "APP.ALIAS", 48);
    s.local = HasResource(manager_->Queues(), "APP.TWO", 48);
    s.channel = HasResource(manager_->Channels(), "TO.QMB", 20);
    GOZZBManagerResourceStats& stats = manager_->Statistics();
    s.aliasEntry = HasEntry(stats.Queues(), "APP.ALIAS");
    s.localEntry = HasEntry(stats.Queues(), "APP.TWO");
    GOZChannelStatsQueue& channels = stats.Channels();
    for (std::int32_t i = 0; i < channels.entries(); ++i) {
      if (std::strcmp(channels.at(i)->Name(), "TO.QMB") != 0) continue;
      s.channelEntry = true;
      s.channelRunning = channels.at(i)->Running();
    }
    manager_->ResourceLock().release(1);
    return s;
  }

  // Passes every 30 agent seconds, an unseen entry kept one agent minute, and
  // the histories on the agent's clock, so retention passes within seconds.
  void StartCollected() {
    Make();
    Configure("SET MANAGER NAME(QM1) RETAINHIST(1)\nPERFORM STARTMON SAMPINT(30)\n");
    for (GOZStatsSettings* s : {&manager_->Statistics().Queues().Settings(),
                                &manager_->Statistics().Channels().Settings()})
      s->clock = [] { return static_cast<std::time_t>(ScaledNow()); };
    Start();
    ASSERT_TRUE(WaitFor([&] {
      Seen s = Look();
      return Verified() && Cycles() >= 2 && s.All() && s.channelRunning;
    }));
  }

  // From now on, any moment something is missing is kept.
  void Watch() {
    watching_ = true;
    watcher_ = std::thread([this] {
      while (watching_) {
        Seen s = Look();
        if (!s.alias || !s.aliasEntry) aliasLost_ = true;
        if (!s.local || !s.localEntry) localLost_ = true;
        if (!s.channel || !s.channelEntry) channelLost_ = true;
        if (s.channelEntry && !s.channelRunning) channelStopped_ = true;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  void StopWatching() {
    watching_ = false;
    if (watcher_.joinable()) watcher_.join();
  }

  std::thread watcher_;
  std::atomic<bool> watching_{false};
  std::atomic<bool> aliasLost_{false}, localLost_{false}, channelLost_{false}, channelStopped_{false};
};

struct Outage {
  const char* name;
  void (*begin)();
  void (*end)();
  int waitStatus;       // the status the agent shows during the outage
  double scaledLength;  // agent seconds the outage lasts once it shows
  bool channelRuns;     // the channel keeps running on the queue manager
};

// Each outage keeps the agent without a pass, cleaning up between its
// retries, for longer than the retention time: the command server tested
// again and again, or the queue manager reached again and again.
TEST_F(CycleHistoryExpiry, clean_ups_without_a_pass_keep_every_queue_and_channel_the_last_pass_saw) {
  const Outage outages[] = {
      {"command server stopped", [] { ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0); },
       [] { ASSERT_EQ(zbm::StartCommandServer(kQmgr), 0); }, 5, 200, true},
      {"queue manager stopped",
       [] { ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0); },
       [] { ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running), 0); }, 4, 200, false},
  };
  for (const Outage& o : outages) {
    SCOPED_TRACE(o.name);
    StartCollected();
    Watch();
    const int verified = Count("VYDMI197I");
    o.begin();
    ASSERT_TRUE(WaitStatus(o.waitStatus, 30));
    SleepScaled(o.scaledLength);
    o.end();
    ASSERT_TRUE(Recovered(verified));
    StopWatching();
    EXPECT_FALSE(aliasLost_.load()) << "the alias queue's row or history left without a pass";
    EXPECT_FALSE(localLost_.load()) << "the local queue's row or history left without a pass";
    EXPECT_FALSE(channelLost_.load()) << "the channel's row or history left without a pass";
    if (o.channelRuns) {
      EXPECT_FALSE(channelStopped_.load()) << "a running channel was recorded stopped";
    }
    EXPECT_TRUE(Look().All());
    Stop();
    delete manager_;
    manager_ = nullptr;
    handler_->Remove();
    handler_->InitSignals();
    aliasLost_ = localLost_ = channelLost_ = channelStopped_ = false;
  }
}

// What passes no longer see still goes: the alias queue at the first pass
// without it, the local queue and the channel once unseen for longer than
// the retention time.
TEST_F(CycleHistoryExpiry, passes_still_expire_what_they_no_longer_see) {
  StartCollected();
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.ALIAS"), 0);
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.TWO"), 0);
  ASSERT_EQ(zbm::ClearChannelStatus(kQmgr, "TO.QMB"), 0);
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Channel, "TO.QMB"), 0);
  const int cycles = Cycles();
  EXPECT_TRUE(WaitFor([&] {
    Seen s = Look();
    return Cycles() > cycles && !s.alias && !s.aliasEntry;
  }));
  EXPECT_TRUE(WaitFor([&] {
    Seen s = Look();
    return !s.local && !s.localEntry && !s.channel && !s.channelEntry;
  }, 30));
}

}  // namespace
}  // namespace cycletest
