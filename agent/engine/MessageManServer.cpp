#include "engine/MessageManServer.h"

#include "foundation/PZEvent.h"
#include "engine/MessageManRequest.h"
#include "engine/ServerQueue.h"

MessageManServer::MessageManServer(PZEvent* wake) : wake_(wake) {}

MessageManServer::~MessageManServer() {
  if (!requests_.empty()) ProcessManagerInactive();
}

MessageManServer& MessageManServer::operator<<(MessageManRequest* request) {
  if (request == nullptr) return *this;
  lock_.get(1, 0);
  // As the request server: closed, or no memory to queue it, it is answered
  // at once rather than left waiting or thrown out with the lock held.
  if (closed_ || !AppendRequest(requests_, request)) {
    lock_.release(1);
    request->ProcessManagerInactive();
    return *this;
  }
  pending_.store(1);
  if (wake_ != nullptr) wake_->post();
  lock_.release(1);
  request->CompletionEvent().wait();
  return *this;
}

void MessageManServer::Close() {
  lock_.get(1, 0);
  closed_ = true;
  lock_.release(1);
  ProcessManagerInactive();
}

void MessageManServer::Process(ZBInterface* connection) {
  lock_.get(1, 0);
  pending_.store(0);
  while (!requests_.empty()) {
    MessageManRequest* request = requests_.front();
    requests_.pop_front();
    request->Process(connection);
    request->CompletionEvent().post();  // the caller owns it again
  }
  lock_.release(1);
}

void MessageManServer::ProcessManagerInactive() {
  lock_.get(1, 0);
  pending_.store(0);
  while (!requests_.empty()) {
    MessageManRequest* request = requests_.front();
    requests_.pop_front();
    request->ProcessManagerInactive();
    request->CompletionEvent().post();
  }
  lock_.release(1);
}
