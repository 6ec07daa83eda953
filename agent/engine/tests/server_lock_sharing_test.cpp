// While replies keep coming for more than 3 seconds, the reply loop lets a
// thread waiting for the resource lock in; it never does so for a server
// that is not verified yet.
#include <atomic>
#include <chrono>
#include <thread>

#include "command_fixture.h"

using namespace eng2test;

namespace {

// Each reply takes 2 seconds of (manual) time to handle.
class SlowCommand : public RecordingCommand {
 public:
  SlowCommand(Record& r, ManualProcessorClock& clock, std::atomic<int>& seen)
      : RecordingCommand(r, 13, 2016, "APP.*"), clock_(clock), seen_(seen) {}
  int ProcessSample(Sample* sample) override {
    clock_.Advance(2);
    ++seen_;
    return RecordingCommand::ProcessSample(sample);
  }

 private:
  ManualProcessorClock& clock_;
  std::atomic<int>& seen_;
};

class LockSharing : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    for (const char* q : {"APP.A", "APP.B", "APP.C", "APP.D", "APP.E"}) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
  }

  // Runs one command's replies under the resource lock while another
  // thread waits for the lock; gives the number of replies handled when the
  // other thread got in (-1: only after the loop).
  int RunWithWaiter(int verified) {
    manager_->SetCommandServerVerified(verified);
    std::atomic<int> seen{0};
    std::atomic<int> gotAt{-2};
    Record r;
    PZLock& lock = manager_->ResourceLock();
    lock.get(1, 0);
    EXPECT_EQ(Server().Submit(new SlowCommand(r, clock_, seen), 1), 1);
    // Let the replies arrive before the waiter queues up.
    for (int i = 0; i < 400 && ReplyQueueDepth() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::atomic<bool> loopDone{false};
    std::thread waiter([&] {
      lock.get(1, 0);
      gotAt = loopDone ? -1 : seen.load();
      lock.release(1);
    });
    for (int i = 0; i < 400 && lock.waiterCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Server().ProcessSysCommandMessages(1);
    loopDone = true;
    lock.release(1);
    waiter.join();
    EXPECT_EQ(r.names.size(), 5u);
    return gotAt;
  }
};

TEST_F(LockSharing, verified_server_shares_the_lock_after_3_seconds_of_replies) {
  int gotAt = RunWithWaiter(1);
  // Two replies make 4 seconds: the lock is shared before the third.
  EXPECT_EQ(gotAt, 2);
}

TEST_F(LockSharing, unverified_server_keeps_the_lock_for_the_whole_loop) {
  EXPECT_EQ(RunWithWaiter(0), -1);
}

}  // namespace
