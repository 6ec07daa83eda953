// While the agent cannot use the queue manager it tries again at its own
// pace: requests that arrive meanwhile are answered, but do not make it try
// any sooner, or a busy workspace would turn the retries into a storm of
// connects, status probes and log messages.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "cycle_fixture.h"
#include "engine/Request.h"
#include "engine/RequestServer.h"

namespace cycletest {
namespace {

constexpr const char* kCommandQueue = "SYSTEM.ADMIN.COMMAND.QUEUE";

class CountedRequest : public Request {
 public:
  CountedRequest() : Request(1) {}
  void ProcessRequest() override { RequestServer::RequestCompleted(this); }
  void ProcessManagerInactive() override {
    inactive = 1;
    RequestServer::RequestCompleted(this);
  }
  std::atomic<int> inactive{0};
};

class RetryPace : public CycleFixture {
 protected:
  // A client asking every scaled second, as a workspace refreshing does.
  void StartClient() {
    busy_ = true;
    client_ = std::thread([this] {
      while (busy_) {
        CountedRequest request;
        *manager_->GetRequestServer() << &request;
        answered_ += 1;
        inactive_ += request.inactive.load();
        SleepScaled(1);
      }
    });
  }
  void StopClient() {
    busy_ = false;
    if (client_.joinable()) client_.join();
  }
  void TearDown() override {
    StopClient();
    CycleFixture::TearDown();
  }
  std::thread client_;
  std::atomic<bool> busy_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> inactive_{0};
};

struct PaceCase {
  const char* name;
  std::function<void()> breakIt;     // before the agent starts
  int waitingStatus;                 // what the agent shows while it retries
  std::function<int()> tries;        // tries seen so far
  int most;                          // tries allowed in three minutes
};

TEST_F(RetryPace, requests_do_not_hurry_the_retries) {
  const PaceCase cases[] = {
      // One try a minute: three, give or take one for where the window fell.
      {"command queue missing",
       [] {
         ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0);
         ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kCommandQueue), 0);
       },
       6, [this] { return Count("VYDMI112E"); }, 4},
      // Connects refused six times: at one try a minute the agent is still
      // refused after three minutes (a try is counted once it got through).
      {"connects refused",
       [] {
         for (int i = 0; i < 6; ++i) zbm::InjectResult(zbm::Call::Conn, 2, 2059, kQmgr);
       },
       4, [this] { return Count("VYDMI125I"); }, 0},
  };
  for (const PaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakIt();
    Make();
    Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(30)\n");
    Start();
    ASSERT_TRUE(WaitStatus(c.waitingStatus));
    ASSERT_TRUE(WaitFor([&] { return manager_->GetRequestServer() != nullptr; }));
    answered_ = 0;
    inactive_ = 0;
    StartClient();
    const int before = c.tries();
    SleepScaled(180);
    const int tries = c.tries() - before;
    StopClient();
    EXPECT_GT(answered_.load(), 20);
    EXPECT_EQ(inactive_.load(), answered_.load());
    EXPECT_LE(tries, c.most) << tries << " tries in 3 minutes";
    Stop();
    delete manager_;
    manager_ = nullptr;
    handler_->Remove();
    handler_->InitSignals();
    zbm::Reset();
    zbm::QueueManagerOptions options;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue), 0);
  }
}

}  // namespace
}  // namespace cycletest
