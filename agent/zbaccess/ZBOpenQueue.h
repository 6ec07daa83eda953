// One queue opened through a ZBInterface, with the message operations the
// agent builds on a queue: gets (plain, any, specific, with the header
// walk), finding a message by its identity tag, taking a message or a group
// off for a retry or delete, purging, putting a message back without its
// dead-letter header, and the test that ends a get loop.
//
// Results come through the exception handler as with ZBInterface; the
// exception that ends a loop (2033 and the like) stays registered for the
// caller. When the connection is destroyed first it closes the queue
// (handle 0); every later call on the queue fails with 2/2018 and its
// destructor makes no call. Derived queues (servers, event and copy
// queues) override the virtual operations; the loops call the gets,
// PutRetryMessage and IsEndLoop through them.
//
// No lock: used by the thread that owns the connection.
#ifndef ZBACCESS_ZBOPENQUEUE_H
#define ZBACCESS_ZBOPENQUEUE_H

#include <cstddef>
#include <cstdint>

#include "foundation/PZMemoryManager.h"
#include "zbm/zbm_records.h"

class ZBInterface;
class ZBMessage;
class ZBGetMessageOptions;
class ZBPutMessageOptions;
class ZBObjectDescriptor;

// The agent's reason for a purge refused because the queue is too deep.
inline constexpr int ZBRC_PURGE_REFUSED = 8888;
// Deepest queue a checked purge empties.
inline constexpr std::int32_t kPurgeDepthLimit = 300000;

class ZBOpenQueue : public PZMemoryManager {
 public:
  // Makes the object descriptor and opens the queue at once. With a model
  // queue name the model is opened and `queueName` names the dynamic queue;
  // afterwards QueueName() is the name the queue manager resolved. A failed
  // open leaves handle 0, the outcome in LastCompCode/LastReason and the
  // exception registered (logged once). `connection` may be null (nothing
  // is then done); when given it must outlive every call on this queue.
  // `existingOnly` (without a model queue name): the name is opened with no
  // dynamic queue name, so a model queue of that name fails with 2011 and
  // nothing is made, while any other queue opens as usual. For names that
  // others hand in: looking at a queue must never create one.
  ZBOpenQueue(ZBInterface* connection, const char* queueName, std::int32_t openOptions,
              const char* modelQueueName = nullptr, const char* qmgrName = nullptr,
              const char* alternateUser = nullptr, bool existingOnly = false);
  // Copy: shares the other's handle and is not listed by the connection.
  // The handle stays the other's: destroying the copy does not close it.
  ZBOpenQueue(const ZBOpenQueue& other);
  ZBOpenQueue& operator=(const ZBOpenQueue&) = delete;
  // Closes the queue when it is open; a registered exception is logged and
  // kept.
  virtual ~ZBOpenQueue();

  // Opens again after a failed open. With `reasons` (ended by 0) only when
  // the last reason is in the list. 1 when an open was attempted.
  virtual int RetryOpen(const std::int32_t* reasons);
  // One get into the message.
  virtual void Get(ZBGetMessageOptions* gmo, ZBMessage* message);
  // Clears MsgId and CorrelId, then Get.
  virtual void GetAny(ZBGetMessageOptions* gmo, ZBMessage* message);
  // Sets each given identifier (24 bytes) and clears each missing one, then Get.
  virtual void GetSpecific(ZBGetMessageOptions* gmo, ZBMessage* message, const unsigned char* msgId,
                           const unsigned char* correlId);
  // Get, then (when nothing was registered) the header walk over the message.
  virtual void GetLocateHeaders(ZBGetMessageOptions* gmo, ZBMessage* message);
  // Browses for the first message with these identifiers whose tag equals
  // the 4 bytes of `tag`. A new message the caller releases (delete), or
  // null; the exception that ended the browse stays registered.
  virtual ZBMessage* FindMessage(const unsigned char* msgId, const unsigned char* correlId,
                                 const unsigned char* tag);
  // Takes the message under the browse cursor (empty group id: first byte
  // 0) or every message of the group under syncpoint; action 1 puts each on
  // `target` (a retry), any other only removes it. The caller commits or
  // backs out. 1 when the action was carried out.
  virtual int GetMessageForAction(int action, const unsigned char* groupId, ZBOpenQueue* target);
  // Removes as many messages as the queue (an alias: its base queue) holds,
  // without reading them. With `checkDepth` a depth above 300,000 is
  // refused with reason 8888 (completion code 1). 1 when it ran or was
  // refused, 0 when it could not start.
  virtual int PurgeMessages(int checkDepth);
  // Puts the message on `target` under syncpoint, without its dead-letter
  // header (RetryDeadLetter), whose fields go back into the descriptor, or
  // into the extension header in front of it. 1 when it was put.
  // The message should come from a plain get: after the header walk the
  // headers behind the dead-letter header are converted and would be put so.
  virtual int PutRetryMessage(ZBMessage* message, ZBOpenQueue* target);
  // True when a get loop must end; sets `result` to 0 for a queue failure
  // other than 2033, 2241 and 2242.
  virtual bool IsEndLoop(int& result);
  // True when the last open's completion code is not 0.
  virtual bool OpenFailed();

  // One put with the given identifiers (null clears) and, when given, an
  // alternate user id (then through ZBPUT1).
  void Put(ZBMessage* message, ZBPutMessageOptions* pmo, const unsigned char* msgId, const unsigned char* correlId,
           const char* alternateUser);
  // Inquires attributes of this queue by name.
  void inquire(std::int32_t selectorCount, const std::int32_t* selectors, std::int32_t intCount,
               std::int32_t* intAttrs, std::int32_t charLength, char* charAttrs);
  // Same connection, and both handles equal and not 0, or this handle 0 and
  // equal names.
  bool operator==(const ZBOpenQueue& other) const;

  // Converts one header in place to native encoding and the working
  // character set (the current connection's CCSID). `available` bytes may be
  // touched at most. 1 when it is now native (or needed nothing), 0 when it
  // is not a known header, does not fit, or its structure id failed to
  // convert.
  static int TranslateZBHeader(void* header, std::int32_t available, std::int32_t encoding, std::int32_t ccsid);
  // The header walk over a message just got: locates the headers, converts
  // them, and sets where the application data begins. Never reads past the
  // message's valid data.
  static void LocateHeaders(ZBMessage* message);
  // Where the dead-letter header that a retry takes off lies in the data,
  // -1 when there is none: at the front of a message announced as
  // dead-lettered, or right behind a leading extension header that announces
  // it (a dead-lettered member of a group, read with a version-1
  // descriptor). The whole header must lie in the valid data. Fills native
  // copies of the dead-letter header and, when the offset is not 0, of the
  // extension header in front of it; the message's bytes are not touched.
  static std::int32_t RetryDeadLetter(const ZBMessage& message, ZBMDE* extension, ZBDLH* header);

  const char* QueueName() const { return queueName_; }
  const char* QMgrName() const { return qmgrName_; }
  ZBHOBJ GetHandle() const { return handle_; }
  ZBInterface* Connection() const { return connection_; }
  // The connection this queue was made on, while that very connection lives
  // (not a later one made at its address); null otherwise.
  ZBInterface* CurrentConnection() const;
  std::int32_t OpenOptions() const { return openOptions_; }
  std::int32_t LastCompCode() const { return lastCompCode_; }
  std::int32_t LastReason() const { return lastReason_; }
  ZBObjectDescriptor* ObjectDescriptor() const { return objectDescriptor_; }
  // The object descriptor's dynamic queue name (terminated), "" when none.
  void DynamicQueueName(char* out, std::size_t size) const;

 protected:
  // For a derived queue that closed what it opened because it cannot use
  // it: from then on the open counts as failed with this outcome.
  void SetOpenRefused(std::int32_t compCode, std::int32_t reason) {
    lastCompCode_ = compCode;
    lastReason_ = reason;
  }

 private:
  friend class ZBInterface;

  // Records the outcome of an open just made.
  void RecordOpen(bool refreshName);
  // Releases a work message made by the loops.
  static void ReleaseMessage(ZBMessage* message);
  // The connection to call through for `operation`. Null without an
  // exception for a queue made without a connection; null with a queue
  // exception (2/2018, the connection handle is not valid) once the
  // connection it was opened on has gone: the agent reconnected since, and
  // the call must neither reach a destroyed object nor a later connection
  // made at its address, nor pass for a call that succeeded.
  ZBInterface* LiveConnection(int operation);

  ZBInterface* connection_;                    // not owned
  unsigned long long connectionGeneration_ = 0;  // of connection_ when given; 0 = none
  char queueName_[49];                         // resolved after an open
  char qmgrName_[49];                          // empty = the connection's
  ZBHOBJ handle_ = 0;                          // 0 = not open
  // The handle came with a copy: the queue that opened it closes it.
  bool sharedHandle_ = false;
  std::int32_t lastCompCode_ = 0;              // outcome of the last open
  std::int32_t lastReason_ = 0;
  std::int32_t openOptions_;
  ZBObjectDescriptor* objectDescriptor_ = nullptr;  // owned
};

#endif  // ZBACCESS_ZBOPENQUEUE_H
