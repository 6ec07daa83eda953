// On-demand inquiries that run out of time on the running collection
// thread: every caller (a table request on a framework thread) is answered
// by its own command's time-out, not by whatever next reads the reply
// queue, which may be a sample pass minutes away.
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/DemandRequest.h"
#include "engine/DisplayQueueDemandCmd.h"
#include "engine/RequestServer.h"
#include "engine/collection/tests/cycle_fixture.h"

namespace {

using cycletest::kQmgr;

// An inquiry whose put takes a few seconds of agent time (a busy queue
// manager): the commands taken by one pass then expire in different seconds.
class SlowSubmitInquiry : public DisplayQueueDemandCmd {
 public:
  explicit SlowSubmitInquiry(const char* name) : DisplayQueueDemandCmd(name, 1, 60) {}
  PCFMessage* PCFCommand() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(3 * 1000 / cycletest::kScale)));
    return DisplayQueueDemandCmd::PCFCommand();
  }
};

// A caller blocked in Execute; notes when (agent seconds) it was answered.
struct Caller {
  explicit Caller(DemandCommand* command) : request(command) {
    thread = std::thread([this] {
      result = request.Execute();
      answeredAt = cycletest::ScaledNow();
      done = true;
    });
  }
  ~Caller() {
    if (thread.joinable()) thread.join();
  }
  DemandRequest request;
  std::thread thread;
  int result = -1;
  double answeredAt = 0;
  std::atomic<bool> done{false};
};

class DemandTimeoutCycle : public cycletest::CycleFixture {};

TEST_F(DemandTimeoutCycle, a_time_out_in_a_pass_does_not_strand_the_other_requests_of_that_pass) {
  Make();
  // Sample passes far apart: nothing else reads the reply queue meanwhile.
  Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(900)\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return Verified() && Cycles() >= 1 && CommandLevel() > 0 && manager_->Status() == 1; }));
  RequestServer& requests = *manager_->GetRequestServer();

  // The first sample pass is over once the command server stays idle (the
  // next is 900 seconds away): no command of it is left for the delay below.
  auto idle = [&] {
    const std::int64_t before = zbm::CommandsRead(kQmgr);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return zbm::QueueContents(kQmgr, "SYSTEM.ADMIN.COMMAND.QUEUE")->empty() && zbm::CommandsRead(kQmgr) == before;
  };
  ASSERT_TRUE(WaitFor(idle));
  // Both are queued before the collection thread can take either: it
  // waits for the resource lock this thread holds.
  manager_->ResourceLock().get(1, 0);
  const bool stillIdle = idle();
  // The command server takes 80 seconds over the first command, so neither
  // is answered within its 60 seconds.
  EXPECT_EQ(zbm::DelayNextCommand(kQmgr, 80 * 1000 / static_cast<int>(cycletest::kScale)), 0);
  const double start = cycletest::ScaledNow();
  Caller first(new DisplayQueueDemandCmd("APP.*", 1, 60));
  const bool firstQueued = WaitFor([&] { return requests.Queued() == 1; });
  Caller second(new SlowSubmitInquiry("APP.*"));
  const bool bothQueued = firstQueued && WaitFor([&] { return requests.Queued() == 2; });
  manager_->ResourceLock().release(1);
  ASSERT_TRUE(stillIdle);
  ASSERT_TRUE(bothQueued);

  ASSERT_TRUE(WaitFor([&] { return first.done.load() && second.done.load(); }, 60));
  first.thread.join();
  second.thread.join();
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.request.ReturnCode(), 9009);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.request.ReturnCode(), 9009);
  EXPECT_LT(second.answeredAt - start, 400) << "the second caller waited far past its time-out";
}

}  // namespace
