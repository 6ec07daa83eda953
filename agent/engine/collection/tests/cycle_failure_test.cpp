// The collection thread while the queue manager misbehaves under a pass: the
// connection breaks, the command server falls silent, the reply queue cannot
// be read or the command queue cannot be written. A pass that did not get its
// answers must not be taken for a complete one: the rows it could not
// refresh stay (none lost, none doubled), and the cycle comes back to
// sampling once the queue manager does.
#include <algorithm>
#include <string>

#include "cycle_fixture.h"
#include "engine/MonitoredResourceQueue.h"

namespace cycletest {
namespace {

constexpr const char* kCommandQueue = "SYSTEM.ADMIN.COMMAND.QUEUE";

class CycleFailure : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    ASSERT_EQ(zbm::DefineRemoteQueue(kQmgr, "APP.REMOTE", "IN", "QM2", "QM2.XMIT"), 0);
    ASSERT_EQ(zbm::AddClusterQueueManager(
                  kQmgr, {{3501, std::string("TO.CL1")}, {2031, std::string("QM9")}, {2029, std::string("CL1")}}),
              0);
  }
  void TearDown() override {
    StopWatching();
    CycleFixture::TearDown();
  }

  // What the tables see of the two collections, read under the resource lock.
  struct Rows {
    int queues = -1;
    int channels = -1;
    bool remote = false;
    bool cluster = false;
  };
  Rows ReadRows() {
    Rows r;
    manager_->ResourceLock().get(1, 0);
    r.queues = manager_->Queues().entries();
    r.channels = manager_->Channels().entries();
    std::string remote("APP.REMOTE");
    remote.resize(48, ' ');
    r.remote = manager_->Queues().Find(remote.c_str(), 48, 0) != nullptr;
    std::string cluster("TO.CL1");
    cluster.resize(20, ' ');
    r.cluster = manager_->Channels().Find(cluster.c_str(), 20, 0) != nullptr;
    manager_->ResourceLock().release(1);
    return r;
  }

  // Starts with a few passes done: every row known.
  void StartCollected() {
    Make();
    Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(30)\n");
    Start();
    ASSERT_TRUE(WaitFor([&] {
      Rows r = ReadRows();
      return Verified() && Cycles() >= 2 && r.remote && r.cluster;
    }));
    settled_ = ReadRows();
  }

  // Watches the rows from now on: any moment one is missing or doubled is kept.
  void Watch() {
    watching_ = true;
    watcher_ = std::thread([this] {
      while (watching_) {
        Rows r = ReadRows();
        if (!r.remote) remoteMissing_ = true;
        if (!r.cluster) clusterMissing_ = true;
        if (r.queues != settled_.queues || r.channels != settled_.channels) countChanged_ = true;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  void StopWatching() {
    watching_ = false;
    if (watcher_.joinable()) watcher_.join();
  }
  void ExpectRowsKept() {
    StopWatching();
    EXPECT_FALSE(remoteMissing_.load()) << "a remote queue's row was dropped by a pass that failed";
    EXPECT_FALSE(clusterMissing_.load()) << "a cluster queue manager's row was dropped by a pass that failed";
    EXPECT_FALSE(countChanged_.load()) << "rows lost or doubled";
  }

  Rows settled_;
  std::thread watcher_;
  std::atomic<bool> watching_{false};
  std::atomic<bool> remoteMissing_{false};
  std::atomic<bool> clusterMissing_{false};
  std::atomic<bool> countChanged_{false};
};

TEST_F(CycleFailure, connection_broken_mid_pass_keeps_the_rows_and_recovers_with_the_queue_manager) {
  StartCollected();
  Watch();
  const std::int64_t read = zbm::CommandsRead(kQmgr);
  // The next command of a pass is held by the command server; the queue
  // manager stops while the pass waits for its replies.
  ASSERT_EQ(zbm::DelayNextCommand(kQmgr, 2000), 0);
  ASSERT_TRUE(WaitFor([&] { return zbm::CommandsRead(kQmgr) > read; }));
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 0 || manager_->Status() == 4; }));
  ASSERT_TRUE(WaitStatus(4, 30));
  const int verified = Count("VYDMI197I");
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running), 0);
  ASSERT_TRUE(Recovered(verified));
  ExpectRowsKept();
}

TEST_F(CycleFailure, silent_command_server_in_a_pass_keeps_the_rows_it_could_not_refresh) {
  StartCollected();
  Watch();
  const int verified = Count("VYDMI197I");
  // The manager inquiry of the next pass goes unanswered: the pass runs into
  // its time-out before the channels were asked.
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  ASSERT_TRUE(Recovered(verified));
  ExpectRowsKept();
}

struct InhibitCase {
  const char* name;
  const char* queue;
  int selector;
};

// A reply queue that cannot be read and a command queue that cannot be
// written both leave a pass without answers; once the queue is enabled again
// the cycle samples again.
TEST_F(CycleFailure, inhibited_reply_or_command_queue_keeps_the_rows_and_sampling_resumes) {
  for (InhibitCase c : {InhibitCase{"reply queue get-inhibited", kReplyQueue, ZBIA_INHIBIT_GET},
                        InhibitCase{"command queue put-inhibited", kCommandQueue, ZBIA_INHIBIT_PUT}}) {
    SCOPED_TRACE(c.name);
    StartCollected();
    Watch();
    const int cycles = Cycles();
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, c.queue, c.selector, 1), 0);
    ASSERT_TRUE(WaitFor([&] { return Cycles() > cycles; }));
    SleepScaled(100);
    EXPECT_NE(manager_->Status(), 1) << "nothing can be collected, yet the manager reads active";
    const int verified = Count("VYDMI197I");
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, c.queue, c.selector, 0), 0);
    EXPECT_TRUE(Recovered(verified));
    ExpectRowsKept();
    Stop();
    delete manager_;
    manager_ = nullptr;
    handler_->Remove();
    handler_->InitSignals();
    remoteMissing_ = clusterMissing_ = countChanged_ = false;
  }
}

}  // namespace
}  // namespace cycletest
