// One message-manipulation operation on one queue (list, get, contents,
// browse, retry, delete, purge), handed to the MessageManServer by
// VYD_MsgManipulate and run once by the collection thread with its
// connection. Only the collection thread touches the request while it is
// queued; afterwards it belongs to the caller again, who reads its codes and
// messages and deletes it (VYD_FreeData9). A browse keeps its queue open
// between calls; deleting the request closes it.
#ifndef ENGINE_MESSAGEMANREQUEST_H
#define ENGINE_MESSAGEMANREQUEST_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "config/RequesterGate.h"
#include "foundation/PZEvent.h"
#include "foundation/PZMemoryManager.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbm/zbm_records.h"

class ZBInterface;
class ZBMessage;
class ZBOpenQueue;

// The dead-letter header of a dead-letter message, at the start of its data
// ("ZBDEAD  ") or right behind the extension header in front of it (a
// member of a group), as the header walk of its fetch read and converted it:
// copied into *header, true. False when the message is none, or its data
// only claims such a header (cut short, another structure, a character set
// or encoding the walk could not read); nothing of such bytes is a
// destination or a description of the data behind them.
bool VYD_LeadingDeadLetterHeader(const ZBMessage& message, ZBDLH* header);

// A descriptor's or header's put date ("YYYYMMDD") and put time
// ("HHMMSSTH", hundredths last) as a universal-time instant and its
// hundredths. Other applications set these fields as they please: false,
// and nothing set, when either is not a real date or time of day of the
// years 1900 to 2899, or the hundredths are neither digits nor blank. A
// leap second reads as second 59.
bool VYD_MessagePutTime(const char* date8, const char* time8, std::time_t* when, int* hundredths);

class MessageManRequest : public PZMemoryManager {
 public:
  // Request operation codes.
  enum Code : std::int32_t {
    kList = 1,
    kRetry = 2,
    kGet = 3,
    kDelete = 4,
    kStartBrowse = 5,
    kGetNext = 6,
    kEndBrowse = 7,
    kContents = 8,
    kPurgeChecked = 9,
    kPurge = 10,
  };
  // Longest list: count of messages and bytes of data kept.
  static constexpr std::size_t kListMaxMessages = 5000;
  static constexpr std::size_t kListMaxBytes = 4 * 1024 * 1024;
  // Bytes of data a list or a browse step keeps of each message (the rest
  // is left unread; the message length says how long it is).
  static constexpr std::int32_t kListDataBytes = 1024;
  // Bytes of data a contents request keeps of the message as stored: the
  // 64 KiB its dump shows and a margin for the last row's characters and
  // the one looked at past them. A longer message is kept cut; its valid
  // data length, longer than the dump, tells that the rest was left out.
  static constexpr std::int32_t kContentsDataBytes = 64 * 1024 + 4 * 1024;
  // Bytes kept of the converted copy: a character may grow to four bytes
  // in conversion, so this holds every character the dump pairs with those
  // of the stored copy.
  static constexpr std::int32_t kContentsConvertedBytes = 4 * kContentsDataBytes;
  // Bytes of data a get of one message keeps at most: the details show
  // only the headers in front of the data, which are read past the first
  // kilobyte only when one runs past it; the records of a distribution
  // header this long already make more rows than one answer holds. A longer
  // message is kept cut; its message length tells.
  static constexpr std::int32_t kDetailDataBytes = 4 * 1024 * 1024;

  // Decides whether the resolved retry target (queue, and queue manager;
  // empty = the monitored one) may be used and whom to open it as. Runs on
  // the collection thread; the caller who installs it keeps what it refers
  // to alive until the request is answered.
  using TargetCheck = std::function<bool(const char* queue, const char* qmgr, ActingUser* actAs)>;
  // The MSGACCESS level the requester has on a queue that the named one
  // reaches (the base queue of an alias, the transmission queue of a remote
  // definition) under the same user as on the named queue; NONE (1) when
  // another user would act there. Runs on the collection thread, like
  // TargetCheck.
  using ReachCheck = std::function<int(const char* queue)>;

  // Null identifiers, tag or names leave the fields zero (empty). `actAs`
  // is whom the queue-manager calls run as (the gate's decision); without
  // one, or with one that acts for nobody, every queue open is refused with
  // 2035 and nothing is touched.
  explicit MessageManRequest(std::int32_t code, const char* queueName = nullptr,
                             const unsigned char* msgId = nullptr, const unsigned char* correlId = nullptr,
                             const unsigned char* tag = nullptr, const ActingUser* actAs = nullptr,
                             const char* targetQMgr = nullptr, const char* targetQueue = nullptr);
  // Releases every message and closes a queue still open.
  virtual ~MessageManRequest();
  MessageManRequest(const MessageManRequest&) = delete;
  MessageManRequest& operator=(const MessageManRequest&) = delete;

  // Runs the operation of the current code with the connection (collection
  // thread). Without a connection: completion code 2, reason 9100.
  virtual void Process(ZBInterface* connection);
  // The queue manager is not there: completion code 2, reason 2059.
  virtual void ProcessManagerInactive();

  // The operations, each with the connection.
  void GetMessageList(ZBInterface* connection);
  void RetryMessage(ZBInterface* connection);
  void GetMessage(ZBInterface* connection);
  void GetMessageContents(ZBInterface* connection);
  void DeleteMessage(ZBInterface* connection);
  void PurgeMessages(ZBInterface* connection);
  void StartBrowse(ZBInterface* connection);
  void GetNext(ZBInterface* connection);
  void EndBrowse(ZBInterface* connection);

  // ---- set by VYD_MsgManipulate before queueing ----
  void SetOperation(std::int32_t code) { operation_ = code; }
  // False: only descriptors are fetched (the user may not read data).
  void SetDataAllowed(bool allowed) { dataAllowed_ = allowed; }
  void SetTargetCheck(TargetCheck check) { targetCheck_ = std::move(check); }
  // An alias opens its base queue: the request then needs `needed` there
  // too (else it is refused with 9008 and nothing is opened), and data is
  // read only when the base grants the data level as well.
  void SetReachCheck(ReachCheck check, int needed) {
    reachCheck_ = std::move(check);
    reachNeeded_ = needed;
  }

  // ---- results, read by the caller after the completion ----
  std::int32_t Operation() const { return operation_; }
  // The queues the opened name led to (an alias's base, a remote
  // definition's target), in order; empty when it was the queue itself.
  const std::vector<std::string>& Reached() const { return reached_; }
  std::int32_t CompletionCode() const { return completionCode_; }
  std::int32_t Reason() const { return reason_; }
  std::int32_t ConversionReason() const { return conversionReason_; }
  // Fetched messages in order; owned by the request.
  std::vector<ZBMessage*>& Messages() { return messages_; }
  const char* QueueName() const { return queueName_; }
  const char* ResolvedTargetQMgr() const { return resolvedTargetQMgr_; }
  const char* ResolvedTargetQueue() const { return resolvedTargetQueue_; }
  const char* AltUserId() const { return altUserId_; }
  const ActingUser& ActAs() const { return actAs_; }
  const unsigned char* GroupId() const { return groupId_; }
  bool HasOpenQueue() const { return openQueue_ != nullptr; }
  PZEvent& CompletionEvent() { return completion_; }

 protected:
  // First non-zero value wins.
  void SetCodes(std::int32_t compCode, std::int32_t reason);

 private:
  enum class OpenKind { kList, kGet, kStartBrowse, kAction };

  // Opens queueName_ with `options` (plus alternate-user authority when
  // there is a user). False when it failed: the failure is dealt with by
  // the open rules of `kind` and the queue is closed.
  bool Open(ZBInterface* connection, std::int32_t options, OpenKind kind);
  // Whether the queue `queueName_` reaches may be worked on (ReachCheck).
  bool ReachAllowed(ZBInterface* connection);
  // Whether the resolved retry target may reach the queue it lands on (an
  // alias's base, a remote definition's transmission queue): TargetCheck
  // allows that queue too, under the same user.
  bool TargetBaseAllowed(ZBInterface* connection, const ActingUser& targetUser);
  void CloseQueue();
  // A message for one step of a list or browse: its descriptor, its length
  // and at most kListDataBytes of its data (only the headers in front of the
  // data when data may not be read).
  ZBMessage* NewListMessage();
  // A message for one fetch: 1024 bytes, read cut and kept to its headers
  // when data may not be read.
  ZBMessage* NewMessage();
  // Browse options, with accept-truncated when no data may be read.
  std::int32_t BrowseOptions(std::int32_t options) const;
  // Finds the wanted message (identifiers and tag) with browse options;
  // the message on success, else null with the exception registered.
  // `whole`: the headers in front of the data are fetched whatever the user
  // may read (an action needs them), and only the head of the message.
  // `asStored`: the headers are left as they lie on the queue, neither
  // located nor converted. `limit` (not with `whole`): at most that many
  // bytes of data are read, the rest of a longer message is left unread.
  ZBMessage* FindWanted(std::int32_t options, bool whole = false, bool asStored = false, std::int32_t limit = 0);
  // Reads the message under the browse cursor again into `message`, no
  // further than its length or `limit`. False when that failed (the
  // exception registered, or no room).
  bool ReadFurther(ZBMessage* message, std::int32_t limit, bool asStored);
  // Browses one message into `message` and locates its headers; a header
  // that cannot be read leaves the message fetched (logged, not failed).
  // `asStored`: the headers stay as they lie on the queue (only where the
  // application data begins is learnt).
  void BrowseLocate(ZBGetMessageOptions* gmo, ZBMessage* message, bool asStored = false);
  // Learns where the application data of a message just got begins without
  // touching its bytes; a header that cannot be read is logged once per
  // request and leaves the message as it is.
  void LocateAsStored(ZBMessage* message);
  // Takes a header translation failure off the handler, logging the first
  // of the request.
  void ForgiveHeaderFailure();
  // The exception rules after the queue calls of list and get next.
  void HandleBrowseFailure(bool nothingListed);
  // The exception rules after the calls of get and the first fetch of
  // contents.
  void HandleGetFailure();
  // Commits the unit of work of a retry, delete or purge whose calls went
  // through. False, with 2/2059 and nothing committed, once the agent stops:
  // its calls may have been skipped (the caller backs out).
  bool CommitAction(ZBInterface* connection);
  // The exception rules of retry, delete and purge.
  void HandleActionFailure(ZBInterface* connection, bool begun, bool succeeded, bool retry);

  ZBOpenQueue* openQueue_ = nullptr;   // owned; open between browse calls
  char queueName_[49];
  unsigned char msgId_[24];
  unsigned char correlId_[24];
  ZBGetMessageOptions gmo_;             // a browse's options
  unsigned char tag_[4];
  std::int32_t operation_;
  std::int32_t completionCode_ = 0;
  std::int32_t reason_ = 0;
  std::int32_t conversionReason_ = -1;  // contents: 0 converted, else why not
  std::vector<ZBMessage*> messages_;    // owned, in the order fetched
  PZEvent completion_;
  char resolvedTargetQMgr_[49];
  char resolvedTargetQueue_[49];
  char targetQMgr_[49];                 // the caller's, may be empty
  char targetQueue_[49];                // the caller's; empty = the dead-letter header's
  char altUserId_[13];                  // actAs_'s id, blank-filled; blanks for the agent
  ActingUser actAs_;                    // whom the queue-manager calls run as
  unsigned char groupId_[24];
  bool dataAllowed_ = true;
  bool headerFailureLogged_ = false;     // an unreadable header was logged
  TargetCheck targetCheck_;
  ReachCheck reachCheck_;
  std::vector<std::string> reached_;
  int reachNeeded_ = 0;
};

#endif  // ENGINE_MESSAGEMANREQUEST_H
