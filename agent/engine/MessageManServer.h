// The locked first-in, first-out queue of message-manipulation requests of
// the monitored queue manager. Callers queue a request and wait for it; the
// collection thread runs the queue with its connection. Requests are not
// owned by the server. Lock order as the request server: the resource lock
// before this server's lock.
#ifndef ENGINE_MESSAGEMANSERVER_H
#define ENGINE_MESSAGEMANSERVER_H

#include <atomic>
#include <deque>

#include "foundation/PZLock.h"
#include "foundation/PZMemoryManager.h"

class MessageManRequest;
class PZEvent;
class ZBInterface;

class MessageManServer : public PZMemoryManager {
 public:
  // `wake` (the collection thread's wake event, not owned) outlives the
  // server.
  explicit MessageManServer(PZEvent* wake);
  // Requests still queued are answered as manager inactive.
  ~MessageManServer();
  MessageManServer(const MessageManServer&) = delete;
  MessageManServer& operator=(const MessageManServer&) = delete;

  // Caller's thread: appends, sets the pending flag, posts the wake event,
  // then waits for the request's completion without limit.
  MessageManServer& operator<<(MessageManRequest* request);
  // Collection thread: runs every queued request with the monitored queue
  // manager's connection and posts each.
  void Process(ZBInterface* connection = nullptr);
  // Collection thread: answers every queued request with 2/2059 and posts it.
  void ProcessManagerInactive();
  // Collection thread, as it ends: answers what is queued as manager
  // inactive, and every later request at once on the caller's thread.
  void Close();

  int Pending() const { return pending_.load(); }

 private:
  PZEvent* wake_;                            // not owned
  PZLock lock_;                              // exclusive use only
  std::deque<MessageManRequest*> requests_;  // not owned
  std::atomic<int> pending_{0};
  bool closed_ = false;  // under lock_
};

#endif  // ENGINE_MESSAGEMANSERVER_H
