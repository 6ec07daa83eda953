// The first-in, first-out list of requests of the monitored queue manager.
// Other threads queue requests (and wait for the synchronous ones); the
// collection thread takes the whole list in a pass.
//
// Lock order: the resource lock before this server's lock, never the other
// way round; a thread must not hold the resource lock while it queues a
// synchronous request.
#ifndef ENGINE_REQUESTSERVER_H
#define ENGINE_REQUESTSERVER_H

#include <atomic>
#include <deque>

#include "foundation/PZLock.h"
#include "foundation/PZMemoryManager.h"

class Request;
class ZBManagerResource;

class RequestServer : public PZMemoryManager {
 public:
  // `owner` (not owned) is the monitored queue manager whose wake event is
  // posted; it outlives the server.
  explicit RequestServer(ZBManagerResource* owner);
  // Requests still queued are answered as manager inactive first.
  ~RequestServer();
  RequestServer(const RequestServer&) = delete;
  RequestServer& operator=(const RequestServer&) = delete;

  // Appends the request, sets the pending flag and posts the wake event;
  // then, for a synchronous request, waits for its completion without limit.
  RequestServer& operator<<(Request* request);
  // Collection thread: runs ProcessRequest of every queued request in order.
  void Process();
  // Collection thread: answers every queued request as manager inactive.
  void ProcessManagerInactive();
  // Collection thread, as it ends: answers what is queued as manager
  // inactive; from then on every new request is answered so at once, on the
  // caller's thread, since nobody would ever take it.
  void Close();
  bool Closed() const { return closed_.load(); }
  // The single completion path of every request: LogCompletion, then delete
  // an asynchronous request (1) or post a synchronous one's event (0). Null:
  // 1. After the post the request belongs to its submitter again.
  static int RequestCompleted(Request* request);

  int Pending() const { return pending_.load(); }
  // Requests queued and not yet taken by a pass.
  std::size_t Queued();

 private:
  // Takes requests off the front one at a time (lock held) and runs `step`.
  template <typename Step>
  void Drain(Step step);

  ZBManagerResource* owner_;      // not owned
  PZLock lock_;                   // exclusive use only
  std::deque<Request*> requests_; // not owned
  std::atomic<int> pending_{0};   // 1 from an append until a pass takes the list
  std::atomic<bool> closed_{false};  // set by Close, under lock_
};

#endif  // ENGINE_REQUESTSERVER_H
