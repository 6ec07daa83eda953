// On-demand requests whose answers do not come in time, as table requests
// on framework threads meet them: every caller is answered by its own
// command's time-out, never by whatever happens to read the reply queue
// next. The test thread plays the collection thread's request step.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "command_fixture.h"
#include "engine/DemandRequest.h"
#include "engine/DisplayQueueDemandCmd.h"
#include "engine/RequestServer.h"
#include "foundation/TolvaException.h"

using namespace eng2test;

namespace {

// A caller blocked in Execute on its own thread.
class Caller {
 public:
  explicit Caller(DemandRequest* request) : request_(request) {
    thread_ = std::thread([this] {
      result_ = request_->Execute();
      done_ = true;
    });
  }
  ~Caller() {
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const { return done_.load(); }
  int Join() {
    thread_.join();
    return result_;
  }

 private:
  DemandRequest* request_;
  int result_ = -1;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// An inquiry whose submit takes a second (a slow put under load): the
// commands of one pass then expire in different seconds.
class SlowSubmitInquiry : public DisplayQueueDemandCmd {
 public:
  SlowSubmitInquiry(const char* name, ManualProcessorClock& clock)
      : DisplayQueueDemandCmd(name, 1, 60), clock_(clock) {}
  PCFMessage* PCFCommand() override {
    clock_.Advance(1);
    return DisplayQueueDemandCmd::PCFCommand();
  }

 private:
  ManualProcessorClock& clock_;
};

class RequestTimeouts : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.A"), 0);
    manager_->SetRequestServer(new RequestServer(manager_));
    manager_->ManagerData().SetStatus(1);
  }

  RequestServer& Requests() { return *manager_->GetRequestServer(); }

  void WaitQueued(std::size_t n) {
    for (int i = 0; i < 5000 && Requests().Queued() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Requests().Queued(), n);
  }

  // The request step of a pass whose command server stops answering right
  // after it was found ready.
  void ServeSilently() {
    manager_->ResourceLock().get(1, 0);
    Requests().Process();
    Server().ProcessSysCommandMessages(1);
    manager_->ResourceLock().release(1);
  }
};

// Requests submitted in one pass but in different seconds: the first one's
// time-out must not leave the later ones to wait for the next pass, which
// may be a whole sampling interval away.
TEST_F(RequestTimeouts, each_unanswered_request_of_a_pass_is_answered_by_its_own_time_out) {
  ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0);
  std::vector<std::unique_ptr<DemandRequest>> requests;
  std::vector<std::unique_ptr<Caller>> callers;
  for (int i = 0; i < 3; ++i) {
    DemandCommand* command =
        i == 0 ? new DisplayQueueDemandCmd("APP.A", 1, 60) : new SlowSubmitInquiry("APP.A", clock_);
    requests.push_back(std::make_unique<DemandRequest>(command));
    callers.push_back(std::make_unique<Caller>(requests.back().get()));
    WaitQueued(requests.size());
  }
  const std::int64_t start = clock_.Now();
  ServeSilently();
  EXPECT_EQ(Server().Submitted().entries(), 0u) << "commands left pending after the pass";
  EXPECT_LE(clock_.Now() - start, 63);
  for (std::size_t i = 0; i < callers.size(); ++i) {
    for (int n = 0; n < 5000 && !callers[i]->Done(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(callers[i]->Done()) << "caller " << i << " still waits";
  }
  // Release the waiters of an unmended server before joining them.
  for (int i = 0; i < 5 && Server().Submitted().entries() > 0; ++i) {
    handler_->Remove();
    manager_->ResourceLock().get(1, 0);
    Server().ProcessSysCommandMessages(1);
    manager_->ResourceLock().release(1);
  }
  for (std::size_t i = 0; i < callers.size(); ++i) {
    EXPECT_EQ(callers[i]->Join(), 0);
    EXPECT_EQ(requests[i]->ReturnCode(), 9009) << i;
  }
  // The collection thread still learns of the time-out and tests the
  // command server again.
  EXPECT_EQ(handler_->ExceptionType(), kZBShutdownType);
}

}  // namespace
