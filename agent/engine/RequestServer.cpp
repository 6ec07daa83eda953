#include "engine/RequestServer.h"

#include "engine/Request.h"
#include "engine/ServerQueue.h"
#include "engine/ZBManagerResource.h"
#include "juv/ras1.h"

RAS1_UNIT("RequestServer");

RequestServer::RequestServer(ZBManagerResource* owner) : owner_(owner) {}

RequestServer::~RequestServer() {
  // Nobody may be left waiting on a request this server will never run.
  if (!requests_.empty()) ProcessManagerInactive();
}

RequestServer& RequestServer::operator<<(Request* request) {
  RAS1_ENTRY("RequestServer::operator<<");
  if (request == nullptr) return *this;
  const bool synchronous = request->IsSynchronous() != 0;
  lock_.get(1, 0);
  // Closed, nobody would ever take it; without memory to queue it, it would
  // be lost: either way it is answered at once, on this thread.
  if (closed_.load() || !AppendRequest(requests_, request)) {
    lock_.release(1);
    request->ProcessManagerInactive();  // completes it, as a pass would
    return *this;
  }
  pending_.store(1);
  if (owner_ != nullptr) owner_->WakeEvent().post();
  lock_.release(1);
  // The collection thread may already have completed it; the event keeps
  // that post.
  if (synchronous) request->CompletionEvent().wait();
  return *this;
}

template <typename Step>
void RequestServer::Drain(Step step) {
  lock_.get(1, 0);
  pending_.store(0);
  while (!requests_.empty()) {
    Request* request = requests_.front();
    requests_.pop_front();
    step(request);  // may complete (and so hand back or delete) the request
  }
  lock_.release(1);
}

void RequestServer::Process() {
  RAS1_ENTRY("RequestServer::Process");
  Drain([](Request* r) { r->ProcessRequest(); });
}

void RequestServer::ProcessManagerInactive() {
  RAS1_ENTRY("RequestServer::ProcessManagerInactive");
  Drain([](Request* r) { r->ProcessManagerInactive(); });
}

void RequestServer::Close() {
  lock_.get(1, 0);
  closed_.store(true);
  lock_.release(1);
  ProcessManagerInactive();
}

int RequestServer::RequestCompleted(Request* request) {
  if (request == nullptr) return 1;
  request->LogCompletion();
  if (request->IsSynchronous() == 0) {
    delete request;
    return 1;
  }
  request->CompletionEvent().post();
  return 0;
}

std::size_t RequestServer::Queued() {
  lock_.get(1, 0);
  std::size_t n = requests_.size();
  lock_.release(1);
  return n;
}
