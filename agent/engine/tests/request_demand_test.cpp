// On-demand requests run by the collection thread for a waiting caller:
// result codes, responses, time-outs, failed submits and the manager going
// away. The test thread plays the collection thread; callers run on their
// own threads and block in Execute.
#include <atomic>
#include <chrono>
#include <thread>

#include "command_fixture.h"
#include "engine/DemandRequest.h"
#include "engine/DisplayQueueDemandCmd.h"
#include "engine/RequestServer.h"
#include "foundation/TolvaException.h"

using namespace eng2test;

namespace {

// Runs Execute on a thread of its own, because Execute blocks until the request is completed and
// the test thread has to do the completing. The object keeps only a pointer, so declare the
// request before its Caller: destruction then joins the thread before the request goes away.
class Caller {
 public:
  explicit Caller(DemandRequest* request) : request_(request) {
    // Started in the body rather than the initializer list, so that result_ already holds its -1
    // when the thread writes to it. The lambda captures this, so the object must stay where it is.
    thread_ = std::thread([this] { result_ = request_->Execute(); });
  }
  // Covers a test that leaves early through a failed ASSERT: destroying a std::thread that is
  // still joinable terminates the process.
  ~Caller() {
    if (thread_.joinable()) thread_.join();
  }
  // Call it once only. The join also orders the thread's write of result_ before the read here, so
  // no atomic is needed.
  int Join() {
    thread_.join();
    return result_;
  }

 private:
  DemandRequest* request_;
  int result_ = -1;
  std::thread thread_;
};

class DemandRequests : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    // All three names match APP.*, so one generic inquiry is expected to bring three replies.
    for (const char* q : {"APP.A", "APP.B", "APP.C"}) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    manager_->SetRequestServer(new RequestServer(manager_));
    // Status 1 lets Execute queue its request; the standby test below sets 8 and 9, which are
    // answered without queuing.
    manager_->ManagerData().SetStatus(1);
  }

  RequestServer& Requests() { return *manager_->GetRequestServer(); }

  // Waits (bounded) until `n` requests are queued.
  void WaitQueued(std::size_t n) {
    // The caller thread queues at its own pace, so the tests wait here before a pass; a pass run
    // too early would find no request and leave the caller blocked. Gives up after 2000 sleeps of
    // 1 ms.
    for (int i = 0; i < 2000 && Requests().Queued() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Requests().Queued(), n);
  }

  // One request step of the collection cycle.
  void ServePass() {
    manager_->ResourceLock().get(1, 0);
    // The null test comes first because Server() is used right after it. A server that is absent
    // or fails its test sends the waiting requests to ProcessManagerInactive, so they are still
    // answered.
    if (manager_->CommandServer() != nullptr && Server().TestCommandServer() != 0) {
      // Process submits the queued commands and the next call reads their replies, so the order
      // matters. The lock is held across both.
      Requests().Process();
      Server().ProcessSysCommandMessages(1);
    } else {
      Requests().ProcessManagerInactive();
    }
    manager_->ResourceLock().release(1);
  }

  static std::string ResponseName(const DemandRequest& r, std::size_t i) {
    char name[49];
    r.Responses().at(i)->ResourceName(name, 48);
    return name;
  }
};

TEST_F(DemandRequests, inquiry_with_three_replies_returns_them_in_arrival_order) {
  DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
  Caller caller(&request);
  WaitQueued(1);
  EXPECT_EQ(Requests().Pending(), 1);
  ServePass();
  // Join first, then look at the request: its results are settled once Execute has returned.
  EXPECT_EQ(caller.Join(), 1);
  EXPECT_EQ(request.ReturnCode(), 0);
  EXPECT_EQ(request.CompletionCode(), 0);
  ASSERT_EQ(request.Responses().size(), 3u);
  EXPECT_EQ(ResponseName(request, 0), "APP.A");
  EXPECT_EQ(ResponseName(request, 2), "APP.C");
  // Only the final reply of the set is checked for Control 1.
  EXPECT_EQ(request.Responses().at(2)->Control(), 1);
  EXPECT_EQ(Requests().Pending(), 0);
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(DemandRequests, big_endian_ebcdic_replies_are_translated_for_the_caller) {
  ASSERT_EQ(zbm::SetCommandReplyForm(kQmgr, 273, 500), 0);
  DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
  Caller caller(&request);
  WaitQueued(1);
  ServePass();
  EXPECT_EQ(caller.Join(), 1);
  ASSERT_EQ(request.Responses().size(), 3u);
  EXPECT_EQ(ResponseName(request, 1), "APP.B");
  // Proves that integers are converted as well as names: a big-endian 1 read in little-endian
  // order would be 16777216.
  EXPECT_EQ(request.Responses().at(2)->Control(), 1);
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(DemandRequests, replies_in_a_code_page_the_agent_cannot_read_are_not_handed_on) {
  ASSERT_EQ(zbm::SetCommandReplyForm(kQmgr, 546, 1047), 0);  // EBCDIC without a table here
  DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
  Caller caller(&request);
  WaitQueued(1);
  ServePass();
  // The replies did arrive, but the request fails as a whole with code 6, and no exception is left
  // in the handler.
  EXPECT_EQ(caller.Join(), 0);
  EXPECT_EQ(request.ReturnCode(), 6);
  EXPECT_TRUE(request.Responses().empty()) << "names in an unreadable code page handed to the caller";
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(DemandRequests, error_reply_without_parameters_completes_at_once) {
  DemandRequest request(new DisplayQueueDemandCmd("NO.SUCH.QUEUE", 1, 60));
  Caller caller(&request);
  WaitQueued(1);
  ServePass();
  EXPECT_EQ(caller.Join(), 0);
  // Execute returns 0 although ReturnCode is 0 too: the exchange itself worked, and the failure
  // shows in the completion code and reason of the reply.
  EXPECT_EQ(request.ReturnCode(), 0);
  EXPECT_EQ(request.CompletionCode(), 2);
  EXPECT_EQ(request.Reason(), 2085);
  // The error reply itself is kept as a response.
  EXPECT_EQ(request.Responses().size(), 1u);
}

TEST_F(DemandRequests, timeout_after_an_error_reply_keeps_the_first_failure) {
  // With the command server silent, the only replies are the two put below.
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
  Caller caller(&request);
  WaitQueued(1);
  // ServePass is written out here so that replies can be put between submitting and reading, under
  // the same lock.
  manager_->ResourceLock().get(1, 0);
  Requests().Process();
  ASSERT_EQ(Server().Submitted().entries(), 1u);
  auto* command = static_cast<SystemCommand*>(Server().Submitted().at(0));
  // An error reply that carries parameters does not end the command.
  PutReply(*command, 13, 0, 1, 2, 3008, "APP.A");
  PutReply(*command, 13, 0, 2, 2, 2085, "APP.B");
  std::int64_t start = clock_.Now();
  Server().ProcessSysCommandMessages(1);
  manager_->ResourceLock().release(1);
  EXPECT_EQ(caller.Join(), 0);
  // 9009 reports the time-out, while completion code and reason stay those of the first error
  // reply: 3008 is kept and the later 2085 does not replace it.
  EXPECT_EQ(request.ReturnCode(), 9009);
  EXPECT_EQ(request.CompletionCode(), 2);
  EXPECT_EQ(request.Reason(), 3008);
  EXPECT_EQ(request.Responses().size(), 2u);
  // The command's limit is 60 seconds, measured on the fixture's clock with one second of slack
  // either way.
  EXPECT_GE(clock_.Now() - start, 59);
  EXPECT_LE(clock_.Now() - start, 61);
  EXPECT_EQ(handler_->ExceptionType(), kZBShutdownType);  // the collection thread re-tests the server
}

TEST_F(DemandRequests, requests_queued_before_a_pass_complete_each_on_their_own_replies) {
  DemandRequest first(new DisplayQueueDemandCmd("APP.B", 1, 60));
  Caller a(&first);
  WaitQueued(1);
  DemandRequest second(new DisplayQueueDemandCmd("APP.*", 1, 60));
  Caller b(&second);
  WaitQueued(2);
  // One pass serves both. APP.B matches both inquiries, yet the first request must end with one
  // response and the second with three.
  ServePass();
  EXPECT_EQ(a.Join(), 1);
  EXPECT_EQ(b.Join(), 1);
  ASSERT_EQ(first.Responses().size(), 1u);
  EXPECT_EQ(ResponseName(first, 0), "APP.B");
  EXPECT_EQ(second.Responses().size(), 3u);
}

TEST_F(DemandRequests, standby_or_elsewhere_answers_at_once_without_queuing) {
  struct Case {
    int status;
    int reason;
  };
  for (Case c : {Case{8, 2543}, Case{9, 2059}}) {
    manager_->ManagerData().SetStatus(c.status);
    DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
    // Called on the test thread itself, which works only because nothing is queued; a queued
    // request would block here with nobody left to serve it.
    EXPECT_EQ(request.Execute(), 1) << c.status;
    EXPECT_EQ(request.ReturnCode(), 0);
    EXPECT_EQ(request.CompletionCode(), 1);
    EXPECT_EQ(request.Reason(), c.reason);
    EXPECT_TRUE(request.Responses().empty());
    EXPECT_EQ(Requests().Queued(), 0u);
    EXPECT_EQ(Requests().Pending(), 0);
  }
}

TEST_F(DemandRequests, command_server_failing_its_test_answers_manager_inactive) {
  // The server object still exists but fails TestCommandServer, so ServePass takes its inactive
  // branch.
  ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0);
  DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
  Caller caller(&request);
  WaitQueued(1);
  ServePass();
  EXPECT_EQ(caller.Join(), 0);
  EXPECT_EQ(request.ReturnCode(), 9);
  EXPECT_EQ(request.CompletionCode(), 2);
  EXPECT_EQ(request.Reason(), 2059);
  EXPECT_TRUE(handler_->NoException());
}

TEST_F(DemandRequests, request_without_command_completes_with_9012) {
  DemandRequest request(nullptr);
  Caller caller(&request);
  WaitQueued(1);
  ServePass();
  EXPECT_EQ(caller.Join(), 0);
  // A null command is still queued and waits for a pass like the others; with no reply behind it,
  // completion code and reason are 0.
  EXPECT_EQ(request.ReturnCode(), 9012);
  EXPECT_EQ(request.CompletionCode(), 0);
  EXPECT_EQ(request.Reason(), 0);
}

TEST_F(DemandRequests, server_destroyed_with_request_pending_leaves_no_waiter) {
  ASSERT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
  DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
  Caller caller(&request);
  WaitQueued(1);
  manager_->ResourceLock().get(1, 0);
  Requests().Process();
  ASSERT_EQ(Server().Submitted().entries(), 1u);
  // Removing the server must complete the commands it still holds; otherwise the Join below would
  // never return.
  manager_->SetCommandServer(nullptr);  // reconnection: the old server goes
  manager_->ResourceLock().release(1);
  EXPECT_EQ(caller.Join(), 0);
  EXPECT_EQ(request.ReturnCode(), 9);
  EXPECT_EQ(request.CompletionCode(), 2);
  EXPECT_EQ(request.Reason(), 2059);
}

// Once the collection thread has ended nobody takes requests: a new one is
// answered as manager inactive at once instead of waiting for ever.
TEST_F(DemandRequests, request_after_the_server_closed_is_answered_at_once) {
  Requests().Close();
  DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
  // Caller has no such flag, and its Join would hang if the request were queued after all; this
  // lets the test poll for about two seconds instead.
  std::atomic<bool> done{false};
  std::thread caller([&] {
    request.Execute();
    done = true;
  });
  for (int i = 0; i < 2000 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done.load());
  if (!done.load()) ServePass();  // release the waiter of an unmended server
  caller.join();
  EXPECT_EQ(request.ReturnCode(), 9);
  EXPECT_EQ(request.CompletionCode(), 2);
  EXPECT_EQ(request.Reason(), 2059);
  EXPECT_EQ(Requests().Queued(), 0u);
}

TEST_F(DemandRequests, failed_submit_reports_the_failure_and_cleans_the_handler) {
  struct Case {
    int injectedReason;
    int rc, cc, reason;
  };
  // 2053 is passed through as the reason with return code 3, while 2009 becomes return code 9 with
  // 9011 as both completion code and reason.
  for (Case c : {Case{2053, 3, 2, 2053}, Case{2009, 9, 9011, 9011}}) {
    zbm::InjectResult(zbm::Call::Put, 2, c.injectedReason);
    DemandRequest request(new DisplayQueueDemandCmd("APP.*", 1, 60));
    Caller caller(&request);
    WaitQueued(1);
    manager_->ResourceLock().get(1, 0);
    // No replies are read here, so the failed put has to complete the request inside Process.
    Requests().Process();
    manager_->ResourceLock().release(1);
    EXPECT_EQ(caller.Join(), 0) << c.injectedReason;
    EXPECT_EQ(request.ReturnCode(), c.rc);
    EXPECT_EQ(request.CompletionCode(), c.cc);
    EXPECT_EQ(request.Reason(), c.reason);
    EXPECT_TRUE(handler_->NoException());
    EXPECT_EQ(Server().Submitted().entries(), 0u);
  }
}

TEST_F(DemandRequests, asynchronous_request_is_deleted_by_the_server_on_completion) {
  // Static because member functions of a local class cannot use the function's automatic
  // variables; it is set to 0 below so that a repeated run starts afresh.
  static int destroyed = 0;
  struct Async : Request {
    Async() : Request(0) {}
    ~Async() override { ++destroyed; }
    // RequestCompleted deletes the request, so nothing may touch the object after this call.
    void ProcessRequest() override { RequestServer::RequestCompleted(this); }
  };
  destroyed = 0;
  Requests() << new Async;  // does not wait
  EXPECT_EQ(Requests().Queued(), 1u);
  ServePass();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(RequestServer::RequestCompleted(nullptr), 1);
}

}  // namespace
