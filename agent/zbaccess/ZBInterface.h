// One connection to one queue manager through the zbm API.
//
// No call returns a success value: every failure is registered with the
// process-wide TolvaExceptionHandler (ZBShutdown when the queue manager is
// gone, ZBQueueException for a queue operation, ZBException otherwise) and
// the caller asks the handler afterwards. While IsQuiescing() answers true
// (shutdown, or an unhandled failure still registered) the checking wrappers
// make no call at all.
//
// Deleting the object disconnects. Queues opened through it are owned by
// whoever made them; the destructor closes the ones still open (setting
// their handles to 0) but does not delete them. Exception objects that name
// the connection may outlive it safely (see ZBAccessHooks.h).
//
// No lock: a connection and its queues are used by one thread at a time.
#ifndef ZBACCESS_ZBINTERFACE_H
#define ZBACCESS_ZBINTERFACE_H

#include <cstdint>
#include <vector>

#include "foundation/PZMemoryManager.h"
#include "zbm/zbm_records.h"

class ZBOpenQueue;
class ZBMessage;
class ZBGetMessageOptions;
class ZBPutMessageOptions;

// Agent-private completion codes (reason 0).
inline constexpr int ZBCC_NOT_CONNECTED = 9101;
inline constexpr int ZBCC_QUEUE_NOT_OPEN = 9102;

// True when the stop has begun and no failure is registered: from then on
// the wrappers skip every call without a word, so a call that seems to have
// succeeded did nothing. Loops that wait for a call to fail, and work that
// would count a call as done (a put, a commit), ask this first.
bool ZBCallsSkipped();

class ZBInterface : public PZMemoryManager {
 public:
  // Connects to the named queue manager (at most 48 characters; null or
  // empty: the default one), then inquires its name, CCSID and platform.
  // A failed connect registers a ZBShutdown (operation ZBCONN) and leaves
  // the object unconnected for good.
  explicit ZBInterface(const char* qmgrName = nullptr);
  // Closes every queue still open through it (in the order opened), the
  // queue-manager object, and disconnects.
  ~ZBInterface();
  ZBInterface(const ZBInterface&) = delete;
  ZBInterface& operator=(const ZBInterface&) = delete;

  // Opens the queue's object descriptor with its open options; on success
  // the queue holds the handle and joins the open list.
  void ZBQueueOpen(ZBOpenQueue* queue);
  // Largest message buffer a get leaves in place for the next get.
  static constexpr std::int32_t kGetBufferKept = 4 * 1024 * 1024;

  // One get into the message, growing its buffer while the queue manager
  // answers 2080; when it cannot grow or the agent quiesces the get fails
  // with 2/2080. A buffer larger than kGetBufferKept (grown for an earlier
  // large message) is first cut back to that size, its old data dropped.
  // Reasons 2079, 2110 and 2116, and any other warning but 2080, count as
  // success: the message came with them.
  void ZBGetQueue(ZBOpenQueue* queue, ZBGetMessageOptions* gmo, ZBMessage* message);
  // Puts the message's valid data on the open queue.
  void ZBPutQueue(ZBOpenQueue* queue, ZBPutMessageOptions* pmo, ZBMessage* message);
  // The one put a stop does not skip: the last copy of an event that exists
  // nowhere else, put as its holder goes away. Made while the stop runs
  // (never with a failure registered); registers nothing. True when the
  // queue manager took the message.
  bool ZBPutAtStop(ZBOpenQueue* queue, ZBPutMessageOptions* pmo, ZBMessage* message);
  // Puts one message through the queue's object descriptor without a handle.
  // With an alternate user id the id goes into the descriptor and option
  // 0x1000 is added to `pmo` (it keeps it afterwards).
  void ZBPut1(ZBOpenQueue* queue, ZBPutMessageOptions* pmo, ZBMessage* message, const char* alternateUser);
  // Closes the queue and takes it off the open list, whatever the outcome;
  // a handle whose close the queue manager refused is closed again before
  // the next open through this connection.
  void ZBCloseQueue(ZBOpenQueue* queue, std::int32_t options);
  // End the unit of work. A commit warning passes; a backout warning raises.
  void Commit();
  void Backout();
  // Inquires queue-manager attributes; results land in the caller's arrays.
  // The inquiry handle is opened at the first call and kept.
  void ManagerInquire(std::int32_t selectorCount, const std::int32_t* selectors, std::int32_t intCount,
                      std::int32_t* intAttrs, std::int32_t charLength, char* charAttrs);
  // Inquires attributes of the named queue through a short-lived handle.
  void QueueInquire(const char* queueName, std::int32_t selectorCount, const std::int32_t* selectors,
                    std::int32_t intCount, std::int32_t* intAttrs, std::int32_t charLength, char* charAttrs);
  // Closes a pending object handle left by a failed call (exception clean-up).
  void ExpCleanUp();

  // True for the queue-manager-gone reasons 2009, 2059, 2086, 2087, 2161, 2162.
  static bool ZBDownCode(std::int32_t reason);

  // The queue manager's name (after connecting: as it reports it, cut at
  // the first blank).
  const char* ManagerName() const { return qmgrName_; }
  bool IsConnected() const { return hconn_ != 0; }
  ZBHCONN ConnectionHandle() const { return hconn_; }
  std::int32_t CCSID() const { return ccsid_; }
  std::int32_t Platform() const { return platform_; }
  // Queues open through this connection, in the order opened (not owned).
  const std::vector<ZBOpenQueue*>& OpenQueues() const { return openQueues_; }

  // The platform calls, isolated so that another platform changes them alone.
  void PlatformDependentConnect(const char* name48, ZBHCONN* hconn, ZBLONG* cc, ZBLONG* rc);
  void PlatformDependentDisconnect(ZBHCONN* hconn, ZBLONG* cc, ZBLONG* rc);
  void PlatformDependentCommit(ZBHCONN hconn, ZBLONG* cc, ZBLONG* rc);
  void PlatformDependentBackout(ZBHCONN hconn, ZBLONG* cc, ZBLONG* rc);

 private:
  // Registers the failure: ZBShutdown for the gone reasons, else a
  // ZBQueueException when `queue` is given, else a ZBException.
  void Raise(std::int32_t cc, std::int32_t rc, int operation, ZBOpenQueue* queue);
  // Without a connection: registers a ZBShutdown (ZBCC_NOT_CONNECTED, reason
  // 0) for `operation` and answers true; the caller then makes no call.
  bool RaiseIfNotConnected(int operation);
  // Takes the first entry equal to `queue` off the open list.
  void RemoveOpenQueue(ZBOpenQueue* queue);
  // A put/close failure that counts: not quiescing and not 2219.
  static bool PutFailed(std::int32_t cc, std::int32_t rc);
  // True when a put's completion is a warning: the message was put.
  static bool PutWithWarning(std::int32_t cc);
  // Every close of an object handle goes through here; cc/rc give its
  // outcome. A close the queue manager refuses while the handle is still its
  // own (not 2018, 2019 or a gone reason) leaves the handle open there: it is
  // closed plainly once more at once, and if that is refused too, again
  // before each open, so that failed closes never pile up against the
  // handles one connection may hold. `*handle` is 0 afterwards either way.
  void CloseHandle(ZBHOBJ* handle, std::int32_t options, ZBLONG* cc, ZBLONG* rc);
  // Closes again the handles whose close was refused; those refused again stay.
  void CloseRefusedHandles();

  char qmgrName_[49];                     // terminated, at most 48 characters
  ZBHCONN hconn_ = 0;                     // 0 = not connected
  ZBHOBJ qmgrObject_ = 0;                 // inquiry handle of the queue manager
  std::vector<ZBOpenQueue*> openQueues_;  // not owned, in the order opened
  std::int32_t ccsid_ = 0;
  std::int32_t platform_ = 0;
  ZBHOBJ pendingHandle_ = 0;              // handle between a call and its owner
  std::vector<ZBHOBJ> refusedCloses_;     // still open at the queue manager: their close failed
};

#endif  // ZBACCESS_ZBINTERFACE_H
