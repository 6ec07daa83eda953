// Queueing a request when memory has run out: the request is answered at
// once, as when the server is closed, and the server's lock is free for the
// next request and the next pass.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Request.h"
#include "engine/RequestServer.h"
#include "foundation/tests/eventually.h"
#include "win/tests/failing_allocator.h"

namespace {

int g_answered = 0;  // requests answered as manager inactive
int g_run = 0;       // requests a pass ran

class CountedRequest : public Request {
 public:
  CountedRequest() : Request(0) {}
  void ProcessRequest() override {
    ++g_run;
    RequestServer::RequestCompleted(this);
  }
  void ProcessManagerInactive() override {
    ++g_answered;
    RequestServer::RequestCompleted(this);
  }
};

TEST(ServerWithoutMemory, a_request_that_cannot_be_queued_is_answered_and_the_lock_stays_free) {
  // Left to leak if the lock stays held: a pass waits on it for ever.
  auto server = std::make_unique<RequestServer>(nullptr);
  constexpr int kRequests = 300;  // more than one block of the queue holds
  std::vector<CountedRequest*> made;
  for (int i = 0; i < kRequests; ++i) made.push_back(new CountedRequest);
  {
    NoMemory none(1);
    for (CountedRequest* r : made) EXPECT_NO_THROW(*server << r);
  }
  const int queued = static_cast<int>(server->Queued());
  EXPECT_GT(g_answered, 0);
  EXPECT_EQ(queued + g_answered, kRequests);
  // The lock was given back: a pass on another thread (the lock's owner may
  // take it again) takes what was queued, and the next request queues as
  // ever.
  std::atomic<bool> passed{false};
  std::thread pass([&server, &passed] {
    server->Process();
    passed = true;
  });
  if (!eventually([&] { return passed.load(); })) {
    pass.detach();
    static_cast<void>(server.release());
    FAIL() << "the server's lock stayed held";
  }
  pass.join();
  EXPECT_EQ(g_run, queued);
  *server << new CountedRequest;
  EXPECT_EQ(server->Queued(), 1u);
  server->Process();
  EXPECT_EQ(g_run, queued + 1);
}

}  // namespace
