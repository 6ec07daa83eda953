#include "engine/MessageManRequest.h"

#include <cstring>

#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "foundation/Signals.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbaccess/ZBOpenQueue.h"
#include "zbm/zbm_records.h"

RAS1_UNIT("MessageManRequest");

namespace {

constexpr std::int32_t kInternalError = 9100;
constexpr std::int32_t kNotConnected = 2059;
constexpr std::int32_t kNoTarget = 9006;
constexpr std::int32_t kAccessDenied = 9008;
constexpr std::int32_t kNotAuthorized = 2035;
constexpr std::int32_t kUnknownObjectName = 2085;
constexpr std::int32_t kNoMessage = 2033;
constexpr int kHandleNoStorage = 17;

// Open options.
constexpr std::int32_t kOpenBrowse = ZBOO_BROWSE | ZBOO_FAIL_IF_QUIESCING;                              // 0x2008
constexpr std::int32_t kOpenExclusive = ZBOO_BROWSE | ZBOO_INPUT_EXCLUSIVE | ZBOO_FAIL_IF_QUIESCING;    // 0x200C
constexpr std::int32_t kOpenShared = ZBOO_BROWSE | ZBOO_INPUT_SHARED | ZBOO_FAIL_IF_QUIESCING;          // 0x200A
constexpr std::int32_t kOpenTarget = ZBOO_OUTPUT;                                                       // 0x10
// Get options.
constexpr std::int32_t kBrowseNext = ZBGMO_BROWSE_NEXT | ZBGMO_NO_SYNCPOINT | ZBGMO_FAIL_IF_QUIESCING;  // 0x2024
constexpr std::int32_t kContentsCopy =
    ZBGMO_BROWSE_MSG_UNDER_CURSOR | ZBGMO_CONVERT | ZBGMO_NO_SYNCPOINT | ZBGMO_FAIL_IF_QUIESCING;       // 0x6804
constexpr std::int32_t kMessageBuffer = 1024;
// Finding the message an action works on.
constexpr std::int32_t kFindForAction = ZBGMO_BROWSE_NEXT | ZBGMO_NO_SYNCPOINT;

TolvaExceptionHandler* Handler() { return TolvaExceptionHandler::Get(); }

void CopyText(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text != nullptr) std::memcpy(field, text, strnlen(text, size - 1));
}

void CopyBytes(unsigned char* field, std::size_t size, const unsigned char* bytes) {
  if (bytes != nullptr)
    std::memcpy(field, bytes, size);
  else
    std::memset(field, 0, size);
}

// A fixed field of the queue manager's records, without its trailing blanks.
void FieldText(char* out, std::size_t size, const char* field, std::size_t width) {
  std::size_t n = VYDTrimmed(field, width).size();
  if (n > size - 1) n = size - 1;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

// One text attribute of a queue, asked as the agent itself.
bool QueueText(ZBInterface* connection, const char* queue, std::int32_t selector, char (&out)[49]) {
  char text[48];
  std::memset(text, ' ', sizeof text);
  connection->QueueInquire(queue, 1, &selector, 0, nullptr, sizeof text, text);
  if (!Handler()->NoException()) return false;
  FieldText(out, sizeof out, text, sizeof text);
  return out[0] != '\0';
}

// Where a message got from or put to a queue really lands.
enum class Reach {
  kItself,   // the queue named
  kOther,    // `reached`: an alias's base, a remote definition's target
  kUnknown,  // the queue could not be asked about
};

// The base queue of an alias; for a remote definition the transmission
// queue it names, else the queue named like its queue manager, or, when
// that is this queue manager, the local queue it names. Asked after the
// requester's open succeeded: a queue that cannot be asked about now is
// unknown, and an unknown reach is refused, never taken as the queue named.
Reach ReachedQueue(ZBInterface* connection, const char* queue, char (&reached)[49]) {
  TolvaExceptionHandler* handler = Handler();
  std::int32_t selector = ZBIA_Q_TYPE;
  std::int32_t type = 0;
  connection->QueueInquire(queue, 1, &selector, 1, &type, 0, nullptr);
  bool found = false;
  if (handler->NoException()) {
    if (type == ZBQT_ALIAS) {
      found = QueueText(connection, queue, ZBCA_BASE_Q_NAME, reached);
    } else if (type == ZBQT_REMOTE) {
      found = QueueText(connection, queue, ZBCA_XMIT_Q_NAME, reached);
      if (!found && handler->NoException()) {
        found = QueueText(connection, queue, ZBCA_REMOTE_Q_MGR_NAME, reached);
        char self[49];
        CopyText(self, sizeof self, connection->ManagerName());
        if (found && std::strcmp(reached, self) == 0) found = QueueText(connection, queue, ZBCA_REMOTE_Q_NAME, reached);
      }
    }
  }
  if (!handler->NoException()) {
    const TolvaExceptionFacts failure = handler->Facts();
    if (failure.type != kZBQueueExceptionType && failure.type != kZBExceptionType) return Reach::kUnknown;
    handler->Remove();
    // A name that is no queue here (a remote queue manager reached through
    // the default transmission queue or a cluster) ends the chain: the
    // queue manager routes on, as it did for the open.
    return failure.reason == kUnknownObjectName ? Reach::kItself : Reach::kUnknown;
  }
  return found ? Reach::kOther : Reach::kItself;
}

void LogNoStorage(const char* what) {
  if (g_log != nullptr) g_log->LogMessage(3, what);
}

// Whether the failed open just made met a model queue: the names a request
// is given are opened without a dynamic queue name, so a model queue makes
// nothing and fails with 2011 instead. Looking at or acting on messages
// must never create a queue, so such a name is one the requester may not
// act on; the failure is taken off the handler.
bool ModelQueueRefused() {
  TolvaExceptionHandler* handler = Handler();
  const TolvaExceptionFacts failure = handler->Facts();
  if (failure.type != kZBQueueExceptionType || failure.reason != ZBRC_DYNAMIC_Q_NAME_ERROR) return false;
  handler->Remove();
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("A model queue is refused: no queue is made for a message request\n");
  return true;
}

// Whether the header walk of a message read cut stopped at a header that
// runs past what was read (or headers fill all of it).
bool HeaderRunsPast(const ZBMessage& message) {
  if (message.MessageLength() <= message.DataLength()) return false;
  if (message.ApplicationOffset() < 0) return true;
  for (const char* header : {ZBFMT_MD_EXTENSION, ZBFMT_XMIT_Q_HEADER, ZBFMT_DEAD_LETTER_HEADER, ZBFMT_DIST_HEADER})
    if (std::memcmp(message.ApplicationFormat(), header, 8) == 0) return true;
  return false;
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Two digits at `at`.
int Digits2(const char* at) { return (at[0] - '0') * 10 + (at[1] - '0'); }

}  // namespace

bool VYD_LeadingDeadLetterHeader(const ZBMessage& message, ZBDLH* header) {
  // Only a header the walk reached (and so converted) counts: the walk went
  // from the front through it when it located this or a later dead-letter
  // header (a message dead-lettered twice carries another behind it; only
  // the one a retry takes off describes the message).
  if (!message.HeadersConverted()) return false;
  const std::int32_t at = ZBOpenQueue::RetryDeadLetter(message, nullptr, header);
  if (at < 0 || message.LocatedOffset(ZBMessage::kDeadLetter) < at) return false;
  return at == 0 || message.LocatedOffset(ZBMessage::kExtension) == 0;
}

bool VYD_MessagePutTime(const char* date8, const char* time8, std::time_t* when, int* hundredths) {
  if (date8 == nullptr || time8 == nullptr) return false;
  // Hundredths are optional: some applications leave them blank. The rest
  // is read as the event path reads a put time, so both show the same
  // texts alike (a leap second as second 59; years 1900-2899, the timestamp
  // then refusing a year the shift into local time takes out of them).
  const bool noHundredths = time8[6] == ' ' && time8[7] == ' ';
  if (!noHundredths && !(IsDigitChar(time8[6]) && IsDigitChar(time8[7]))) return false;
  VYD_DateTimeFields f;
  if (!VYD_ReadDateTime(VYD_DT_MQMD, date8, time8, &f)) return false;
  std::tm tm = VYD_BrokenDown(f);
  if (when != nullptr) *when = timegm(&tm);
  if (hundredths != nullptr) *hundredths = noHundredths ? 0 : Digits2(time8 + 6);
  return true;
}

MessageManRequest::MessageManRequest(std::int32_t code, const char* queueName, const unsigned char* msgId,
                                     const unsigned char* correlId, const unsigned char* tag, const ActingUser* actAs,
                                     const char* targetQMgr, const char* targetQueue)
    : gmo_(0, -1), operation_(code) {
  CopyText(queueName_, sizeof queueName_, queueName);
  CopyBytes(msgId_, sizeof msgId_, msgId);
  CopyBytes(correlId_, sizeof correlId_, correlId);
  CopyBytes(tag_, sizeof tag_, tag);
  std::memset(resolvedTargetQMgr_, 0, sizeof resolvedTargetQMgr_);
  std::memset(resolvedTargetQueue_, 0, sizeof resolvedTargetQueue_);
  CopyText(targetQMgr_, sizeof targetQMgr_, targetQMgr);
  CopyText(targetQueue_, sizeof targetQueue_, targetQueue);
  if (actAs != nullptr) actAs_ = *actAs;
  std::memset(altUserId_, ' ', 12);
  altUserId_[12] = '\0';
  // The gate hands out only ids of at most 12 characters.
  std::memcpy(altUserId_, actAs_.Id().data(), actAs_.Id().size() < 12 ? actAs_.Id().size() : 12);
  std::memset(groupId_, 0, sizeof groupId_);
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("AlternateUserId is [%s]\n", altUserId_);
}

MessageManRequest::~MessageManRequest() {
  for (ZBMessage* m : messages_) delete m;
  delete openQueue_;
}

void MessageManRequest::SetCodes(std::int32_t compCode, std::int32_t reason) {
  if (completionCode_ == 0) completionCode_ = compCode;
  if (reason_ == 0) reason_ = reason;
}

void MessageManRequest::Process(ZBInterface* connection) {
  RAS1_ENTRY("MessageManRequest::Process");
  if (connection == nullptr) {
    SetCodes(2, kInternalError);
    return;
  }
  // A request that reaches the collection thread after the stop began would
  // only run skipped calls: it is answered as the stop answers those queued.
  if (ZBCallsSkipped()) {
    ProcessManagerInactive();
    return;
  }
  switch (operation_) {
    case kList: GetMessageList(connection); break;
    case kRetry: RetryMessage(connection); break;
    case kGet: GetMessage(connection); break;
    case kDelete: DeleteMessage(connection); break;
    case kStartBrowse: StartBrowse(connection); break;
    case kGetNext: GetNext(connection); break;
    case kEndBrowse: EndBrowse(connection); break;
    case kContents: GetMessageContents(connection); break;
    case kPurgeChecked:
    case kPurge: PurgeMessages(connection); break;
    default: SetCodes(2, kInternalError); break;
  }
}

void MessageManRequest::ProcessManagerInactive() { SetCodes(2, kNotConnected); }

bool MessageManRequest::ReachAllowed(ZBInterface* connection) {
  reached_.clear();
  if (!reachCheck_) return true;
  // An alias may name a remote definition: both steps are judged.
  char from[49];
  CopyText(from, sizeof from, queueName_);
  for (int step = 0; step < 2; ++step) {
    char reached[49];
    const Reach reach = ReachedQueue(connection, from, reached);
    if (reach == Reach::kUnknown) return false;
    if (reach == Reach::kItself) break;
    reached_.emplace_back(reached);
    const int level = reachCheck_(reached);
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("%s reaches %s at level %d\n", from, reached, level);
    if (level < kMsgAccessData) dataAllowed_ = false;
    if (level < reachNeeded_) return false;
    std::memcpy(from, reached, sizeof from);
  }
  return true;
}

bool MessageManRequest::Open(ZBInterface* connection, std::int32_t options, OpenKind kind) {
  CloseQueue();
  // Nobody to act for: the queue is not opened at all, least of all under
  // the agent's own authority.
  if (!actAs_.MayAct()) {
    SetCodes(2, kNotAuthorized);
    return false;
  }
  const bool alternate = !actAs_.IsAgent();
  if (alternate) options |= ZBOO_ALTERNATE_USER_AUTHORITY;
  openQueue_ = new ZBOpenQueue(connection, queueName_, options, nullptr, nullptr,
                               alternate ? actAs_.Id().c_str() : nullptr, true);
  TolvaExceptionHandler* handler = Handler();
  if (openQueue_ == nullptr) {
    LogNoStorage("ZBOpenQueue");
    if (kind != OpenKind::kList) SetCodes(2, kInternalError);
    return false;
  }
  if (!openQueue_->OpenFailed() && handler->NoException()) {
    // The rules name queues; through an alias the base queue is what is
    // read or emptied, and the rules of that queue hold as well. Asked once
    // the queue is known to be there, so a missing one is reported once.
    if (ReachAllowed(connection)) return true;
    CloseQueue();
    // The connection lost while asking is the collection thread's to deal
    // with; it stays registered and is the answer.
    const TolvaExceptionFacts lost = handler->Facts();
    if (lost.type == kZBShutdownType) SetCodes(lost.compCode, lost.reason);
    else SetCodes(2, kAccessDenied);
    return false;
  }
  if (ModelQueueRefused()) {
    CloseQueue();
    SetCodes(2, kAccessDenied);
    return false;
  }
  if (kind == OpenKind::kAction) {
    CloseQueue();  // the action's own rules deal with the failure
    return false;
  }
  const TolvaExceptionFacts failure = TolvaExceptionHandler::Get()->Facts();
  switch (failure.type) {
    case kZBNewExceptionType:
      handler->HandleAndRemove(kHandleNoStorage);
      if (kind == OpenKind::kGet && (RAS1_FLAGS() & RAS1_ERROR)) RAS1_PRINTF("Warning Exit due to NEW Exception\n");
      if (kind != OpenKind::kList) SetCodes(2, kInternalError);
      break;
    case kZBQueueExceptionType:
      SetCodes(failure.compCode, failure.reason);
      handler->HandleAndRemove(0);
      break;
    case kZBShutdownType:
      SetCodes(failure.compCode, failure.reason);  // kept for the collection thread
      break;
    default:
      if (kind == OpenKind::kGet && (RAS1_FLAGS() & RAS1_ERROR))
        RAS1_PRINTF("Warning Exit due to Unknown Exception\n");
      if (kind != OpenKind::kList) SetCodes(2, kInternalError);
      break;
  }
  CloseQueue();
  return false;
}

void MessageManRequest::CloseQueue() {
  delete openQueue_;
  openQueue_ = nullptr;
}

ZBMessage* MessageManRequest::NewMessage() {
  // Without the right to read data a message is read cut, for the headers
  // in front of its data (BrowseLocate keeps no more).
  return new ZBMessage(dataAllowed_ ? kMessageBuffer : kListDataBytes);
}

ZBMessage* MessageManRequest::NewListMessage() { return new ZBMessage(kListDataBytes); }

std::int32_t MessageManRequest::BrowseOptions(std::int32_t options) const {
  return dataAllowed_ ? options : (options | ZBGMO_ACCEPT_TRUNCATED_MSG);
}

ZBMessage* MessageManRequest::FindWanted(std::int32_t options, bool whole, bool asStored, std::int32_t limit) {
  const bool bounded = !whole && limit > 0;
  // A bound past what a contents dump reads is reached in two steps: the
  // search reads heads, and the message found is read again, no further
  // than it is long, only when a header runs past its head.
  const bool twoSteps = bounded && dataAllowed_ && limit > kContentsDataBytes;
  ZBMessage* message = nullptr;
  if (whole || twoSteps)
    message = new ZBMessage(kMessageBuffer);
  else if (bounded && dataAllowed_)
    message = new ZBMessage(limit);
  else
    message = NewMessage();
  if (message == nullptr) return nullptr;
  // Bounded, a long message is read cut rather than again into a buffer
  // twice as long as itself: what it costs is set by what is shown, not by
  // whoever put the message. An action reads the head alone, whatever the
  // user may read: the headers it needs lie in front of the data.
  if (bounded || whole) options |= ZBGMO_ACCEPT_TRUNCATED_MSG;
  ZBGetMessageOptions gmo(whole ? options : BrowseOptions(options), -1);
  for (;;) {
    message->SetMsgId(msgId_);
    message->SetCorrelId(correlId_);
    BrowseLocate(&gmo, message, asStored);
    if (!Handler()->NoException()) break;
    // Only an exception ends this search; a skipped browse raises none.
    if (ZBCallsSkipped()) {
      SetCodes(2, kNotConnected);
      break;
    }
    ZBMessageUniqueifier identity;
    identity.SetMessageTag(*message);
    if (std::memcmp(identity.Tag(), tag_, sizeof tag_) != 0) continue;
    if (!twoSteps || !HeaderRunsPast(*message) || ReadFurther(message, limit, asStored)) return message;
    break;
  }
  delete message;
  return nullptr;
}

bool MessageManRequest::ReadFurther(ZBMessage* message, std::int32_t limit, bool asStored) {
  const std::int32_t wanted = message->MessageLength() < limit ? message->MessageLength() : limit;
  // Without the room the caller reports the message as not made.
  if (message->ReAllocate(wanted) == nullptr || message->Capacity() < wanted) return false;
  // The browse cursor stays on the message found.
  ZBGetMessageOptions gmo(
      ZBGMO_BROWSE_MSG_UNDER_CURSOR | ZBGMO_NO_SYNCPOINT | ZBGMO_FAIL_IF_QUIESCING | ZBGMO_ACCEPT_TRUNCATED_MSG, -1);
  message->SetMsgId(msgId_);
  message->SetCorrelId(correlId_);
  BrowseLocate(&gmo, message, asStored);
  if (!Handler()->NoException()) return false;
  if (ZBCallsSkipped()) {
    SetCodes(2, kNotConnected);
    return false;
  }
  return true;
}

void MessageManRequest::BrowseLocate(ZBGetMessageOptions* gmo, ZBMessage* message, bool asStored) {
  if (asStored) {
    openQueue_->Get(gmo, message);
    if (!Handler()->NoException()) return;
    LocateAsStored(message);
  } else {
    openQueue_->GetLocateHeaders(gmo, message);
  }
  // Group, segment and dead-letter fields travel in headers in front of the
  // data: a user who may see descriptors sees them, but not the data.
  if (!dataAllowed_)
    message->KeepLeading(message->ApplicationOffset() >= 0 ? message->ApplicationOffset() : message->DataLength());
  ForgiveHeaderFailure();
}

void MessageManRequest::LocateAsStored(ZBMessage* message) {
  // The walk converts the headers it reads in place: where the application
  // data begins is learnt on a copy.
  ZBMessage walked(*message);
  ZBOpenQueue::LocateHeaders(&walked);
  message->SetApplicationData(walked.ApplicationOffset(), walked.ApplicationLength());
  message->SetApplicationDescription(walked.ApplicationFormat(), walked.ApplicationEncoding(),
                                     walked.ApplicationCCSID());
  ForgiveHeaderFailure();
}

void MessageManRequest::ForgiveHeaderFailure() {
  // A header in a character set the agent cannot read does not undo the
  // browse: the message was fetched and the cursor is past it. It is kept
  // with the headers behind that point unlocated, so that one odd message
  // (the dead-letter queue gathers them from every platform) neither ends a
  // list and hides the rest of the queue nor makes itself unreachable. The
  // failure is logged once per request.
  TolvaExceptionHandler* handler = Handler();
  if (handler->Facts().type != kMessageTranExceptionType) return;
  if (headerFailureLogged_) {
    handler->Remove();
  } else {
    handler->HandleAndRemove(0);
    headerFailureLogged_ = true;
  }
}

void MessageManRequest::HandleBrowseFailure(bool nothingListed) {
  const TolvaExceptionFacts failure = TolvaExceptionHandler::Get()->Facts();
  if (!failure.Registered()) return;
  TolvaExceptionHandler* handler = Handler();
  if (failure.type == kZBQueueExceptionType && failure.compCode == 2 && failure.reason == kNoMessage) {
    handler->Remove();  // the end of the queue is no failure
    if (nothingListed) SetCodes(failure.compCode, failure.reason);
    return;
  }
  if (failure.type == kZBQueueExceptionType || failure.type == kMessageTranExceptionType) {
    SetCodes(failure.compCode, failure.reason);
    handler->HandleAndRemove(0);
  } else if (failure.type == kZBShutdownType) {
    SetCodes(failure.compCode, failure.reason);
  } else {
    handler->HandleAndRemove(0);
  }
}

void MessageManRequest::HandleGetFailure() {
  const TolvaExceptionFacts failure = TolvaExceptionHandler::Get()->Facts();
  TolvaExceptionHandler* handler = Handler();
  switch (failure.type) {
    case 0: SetCodes(2, kInternalError); break;  // no message and no reason: the message could not be made
    case kZBQueueExceptionType:
      SetCodes(failure.compCode, failure.reason);  // 2033: not on the queue
      handler->Remove();
      break;
    case kMessageTranExceptionType:
      SetCodes(failure.compCode, failure.reason);
      handler->HandleAndRemove(0);
      break;
    case kZBShutdownType: SetCodes(failure.compCode, failure.reason); break;
    default: SetCodes(2, kInternalError); break;
  }
}

bool MessageManRequest::CommitAction(ZBInterface* connection) {
  // A get under syncpoint may have run and the put to the target been
  // skipped: committing would take the message off its queue and put it
  // nowhere. It goes back instead, and the caller hears it was not done.
  if (ZBCallsSkipped()) {
    SetCodes(2, kNotConnected);
    return false;
  }
  connection->Commit();
  return true;
}

void MessageManRequest::HandleActionFailure(ZBInterface* connection, bool begun, bool succeeded, bool retry) {
  TolvaExceptionHandler* handler = Handler();
  const TolvaExceptionFacts failure = TolvaExceptionHandler::Get()->Facts();
  if (!failure.Registered()) {
    if (!succeeded) {
      if (begun) connection->Backout();
      SetCodes(2, kInternalError);
    }
    return;
  }
  switch (failure.type) {
    case kZBNewExceptionType:
      handler->HandleAndRemove(kHandleNoStorage);
      if (RAS1_FLAGS() & RAS1_ERROR)
        RAS1_PRINTF(retry ? "Warning - Exit due to NEW Exception\n" : "Warning Exit due to NEW Exception\n");
      if (begun) connection->Backout();
      SetCodes(2, kInternalError);  // whatever was under way went back: not done
      break;
    case kZBQueueExceptionType:
      SetCodes(failure.compCode, failure.reason);
      handler->HandleQueueExp(3, nullptr, begun ? connection : nullptr);  // log, remove, back out
      break;
    case kMessageTranExceptionType:
      SetCodes(failure.compCode, failure.reason);
      handler->HandleAndRemove(0);
      if (begun) connection->Backout();
      break;
    case kZBShutdownType:
      SetCodes(failure.compCode, failure.reason);
      if (begun) connection->Backout();  // the exception stays for the collection thread
      break;
    default:
      // The exception is kept for the collection thread, and whatever the
      // unit of work holds goes back. The caller must hear that: a commit
      // the queue manager refused (its failure carries no queue) would
      // otherwise answer 0 for a move or delete that was backed out.
      if (failure.compCode != 0 && failure.reason != 0)
        SetCodes(failure.compCode, failure.reason);
      else
        SetCodes(2, kInternalError);
      if (begun) connection->Backout();
      break;
  }
}

void MessageManRequest::GetMessageList(ZBInterface* connection) {
  RAS1_ENTRY("MessageManRequest::GetMessageList");
  if (!Open(connection, kOpenBrowse, OpenKind::kList)) return;
  TolvaExceptionHandler* handler = Handler();
  // Bounded: a deep queue is listed in part, each message with at most a
  // little of its data, so a listing can never swallow the queue.
  ZBGetMessageOptions gmo(kBrowseNext | ZBGMO_ACCEPT_TRUNCATED_MSG, -1);
  std::size_t bytes = 0;
  while (handler->NoException()) {
    if (messages_.size() >= kListMaxMessages || bytes >= kListMaxBytes) break;
    ZBMessage* message = NewListMessage();
    if (message == nullptr) {
      LogNoStorage("ZBMessage");
      CloseQueue();
      return;
    }
    message->ClearMsgId();
    message->ClearCorrelId();
    BrowseLocate(&gmo, message);
    if (ZBCallsSkipped()) {
      delete message;
      SetCodes(2, kNotConnected);
      break;
    }
    if (handler->NoException()) {
      bytes += static_cast<std::size_t>(message->DataLength());
      messages_.push_back(message);
    } else {
      delete message;
    }
  }
  HandleBrowseFailure(messages_.empty());
  CloseQueue();
}

void MessageManRequest::GetMessage(ZBInterface* connection) {
  RAS1_ENTRY("MessageManRequest::GetMessage");
  if (!Open(connection, kOpenBrowse, OpenKind::kGet)) return;
  ZBMessage* message = FindWanted(kBrowseNext, false, false, kDetailDataBytes);
  if (message != nullptr) {
    messages_.push_back(message);
  } else {
    if (Handler()->NoException() && !ZBCallsSkipped()) LogNoStorage("ZBMessage");
    HandleGetFailure();
  }
  CloseQueue();
}

void MessageManRequest::GetMessageContents(ZBInterface* connection) {
  RAS1_ENTRY("MessageManRequest::GetMessageContents");
  if (!Open(connection, kOpenBrowse, OpenKind::kGet)) return;
  // The stored copy shows the message as it lies on the queue: the header
  // walk would convert its headers in place, and the dump would show bytes
  // the message does not hold, read in a character set they are not in.
  // Both copies are read no further than the dump can show.
  ZBMessage* plain = FindWanted(kBrowseNext, false, true, kContentsDataBytes);
  if (plain == nullptr) {
    if (Handler()->NoException() && !ZBCallsSkipped()) LogNoStorage("ZBMessage");
    HandleGetFailure();
    CloseQueue();
    return;
  }
  messages_.push_back(plain);
  auto* converted = new ZBMessage(kContentsConvertedBytes);
  if (converted == nullptr) {
    LogNoStorage("ZBMessage");
    SetCodes(2, kInternalError);
    CloseQueue();
    return;
  }
  // What the copy is asked for: the descriptor's encoding and character
  // set, 0 being the queue manager's.
  const std::int32_t wantEncoding = converted->Encoding();
  const std::int32_t wantCcsid = converted->CodedCharSetId() != 0 ? converted->CodedCharSetId() : connection->CCSID();
  ZBGetMessageOptions gmo(kContentsCopy | ZBGMO_ACCEPT_TRUNCATED_MSG, -1);
  // Contents that cannot be read answer why, unlike a list or a browse,
  // which must go on past such a message. A copy read cut is no failure.
  // Its headers are located as the stored copy's are: walked in place, the
  // headers the queue manager left unconverted (it converts no dead-letter
  // or transmission header) would be dumped as bytes the copy does not
  // hold, and one in a character set the agent cannot translate would cost
  // the user a copy the queue manager delivered.
  openQueue_->Get(&gmo, converted);
  if (Handler()->NoException() && !ZBCallsSkipped()) LocateAsStored(converted);
  // A stop that came after the stored copy skips this read: its untouched
  // buffer must not pass for a converted copy.
  if (ZBCallsSkipped()) {
    delete converted;
    SetCodes(2, kNotConnected);
    CloseQueue();
    return;
  }
  TolvaExceptionHandler* handler = Handler();
  if (handler->NoException()) {
    messages_.push_back(converted);
    // A conversion the queue manager could not make is only a warning, and
    // the connection lets that warning pass: the copy then comes back as
    // stored (a cut copy's warning tells only the cut). Its descriptor
    // tells, and the status must not claim a converted copy the user would
    // read as one.
    const std::int32_t gotCcsid =
        converted->CodedCharSetId() != 0 ? converted->CodedCharSetId() : connection->CCSID();
    const bool asAsked = converted->Encoding() == wantEncoding && (wantCcsid == 0 || gotCcsid == wantCcsid);
    conversionReason_ = asAsked ? 0 : ZBRC_FORMAT_ERROR;
    CloseQueue();
    return;
  }
  delete converted;
  const TolvaExceptionFacts failure = TolvaExceptionHandler::Get()->Facts();
  switch (failure.type) {
    case kZBQueueExceptionType:
      SetCodes(failure.compCode, failure.reason);
      conversionReason_ = failure.reason;
      handler->Remove();
      break;
    case kMessageTranExceptionType:
      SetCodes(failure.compCode, failure.reason);
      conversionReason_ = failure.reason;
      handler->HandleAndRemove(0);
      break;
    case kZBShutdownType:
      SetCodes(failure.compCode, failure.reason);
      conversionReason_ = failure.reason;
      break;
    default:
      SetCodes(2, kInternalError);
      conversionReason_ = kInternalError;
      break;
  }
  CloseQueue();
}

bool MessageManRequest::TargetBaseAllowed(ZBInterface* connection, const ActingUser& targetUser) {
  // Only a queue of the monitored queue manager can be asked about; a
  // queue elsewhere is reached through the transmission queue judged above.
  if (resolvedTargetQMgr_[0] != '\0' && std::strcmp(resolvedTargetQMgr_, connection->ManagerName()) != 0)
    return true;
  char from[49];
  CopyText(from, sizeof from, resolvedTargetQueue_);
  for (int step = 0; step < 2; ++step) {
    char reached[49];
    const Reach reach = ReachedQueue(connection, from, reached);
    if (reach == Reach::kUnknown) return false;
    if (reach == Reach::kItself) break;
    ActingUser reachedUser;
    if (!targetCheck_(reached, "", &reachedUser) || !(reachedUser == targetUser)) return false;
    std::memcpy(from, reached, sizeof from);
  }
  return true;
}

void MessageManRequest::RetryMessage(ZBInterface* connection) {
  RAS1_ENTRY("MessageManRequest::RetryMessage");
  if (!Open(connection, kOpenExclusive, OpenKind::kAction)) {
    HandleActionFailure(connection, false, false, true);
    return;
  }
  TolvaExceptionHandler* handler = Handler();
  ZBMessage* message = FindWanted(kFindForAction, true);
  bool begun = false;
  bool moved = false;
  ZBOpenQueue* target = nullptr;
  // A refused target leaves the message where it was.
  const auto refuse = [&](std::int32_t reason) {
    delete target;
    delete message;
    connection->Backout();
    SetCodes(2, reason);
    CloseQueue();
  };
  if (message != nullptr) {
    connection->Commit();
    begun = true;
    bool chosen = false;
    if (targetQueue_[0] != '\0') {
      CopyText(resolvedTargetQueue_, sizeof resolvedTargetQueue_, targetQueue_);
      CopyText(resolvedTargetQMgr_, sizeof resolvedTargetQMgr_, targetQMgr_);
      chosen = true;
    } else if (ZBDLH dlh; VYD_LeadingDeadLetterHeader(*message, &dlh)) {
      // The header the move takes off names where the message goes.
      FieldText(resolvedTargetQueue_, sizeof resolvedTargetQueue_, dlh.DestQName, sizeof dlh.DestQName);
      FieldText(resolvedTargetQMgr_, sizeof resolvedTargetQMgr_, dlh.DestQMgrName, sizeof dlh.DestQMgrName);
      chosen = resolvedTargetQueue_[0] != '\0';
    }
    if (!chosen) {
      refuse(kNoTarget);
      return;
    }
    // The target is judged as the source was: the rules and the user's own
    // authority decide, the request cannot send a message anywhere it likes.
    // Without a check nobody may put it anywhere.
    ActingUser targetUser;
    if (!targetCheck_ || !targetCheck_(resolvedTargetQueue_, resolvedTargetQMgr_, &targetUser) ||
        !targetUser.MayAct()) {
      refuse(kAccessDenied);
      return;
    }
    const bool alternate = !targetUser.IsAgent();
    target = new ZBOpenQueue(connection, resolvedTargetQueue_,
                             kOpenTarget | (alternate ? ZBOO_ALTERNATE_USER_AUTHORITY : 0), nullptr,
                             resolvedTargetQMgr_[0] != '\0' ? resolvedTargetQMgr_ : nullptr,
                             alternate ? targetUser.Id().c_str() : nullptr, true);
    if (target != nullptr && target->OpenFailed() && ModelQueueRefused()) {
      refuse(kAccessDenied);
      return;
    }
    if (target != nullptr && target->OpenFailed()) {
      delete target;  // its exception is dealt with below
      target = nullptr;
    } else if (target != nullptr && handler->NoException() && !TargetBaseAllowed(connection, targetUser)) {
      refuse(kAccessDenied);
      return;
    }
    if (!MessageDescriptor::NoGroupId(message->GroupId())) std::memcpy(groupId_, message->GroupId(), sizeof groupId_);
    if (target != nullptr && handler->NoException()) {
      moved = openQueue_->GetMessageForAction(1, groupId_, target) == 1;
      const TolvaExceptionFacts after = TolvaExceptionHandler::Get()->Facts();
      if (moved && after.type == kZBQueueExceptionType && after.reason == kNoMessage) handler->Remove();
      if (moved && handler->NoException()) moved = CommitAction(connection);
    }
    delete message;
  }
  HandleActionFailure(connection, begun, moved, true);
  delete target;
  CloseQueue();
}

void MessageManRequest::DeleteMessage(ZBInterface* connection) {
  RAS1_ENTRY("MessageManRequest::DeleteMessage");
  if (!Open(connection, kOpenExclusive, OpenKind::kAction)) {
    HandleActionFailure(connection, false, false, false);
    return;
  }
  TolvaExceptionHandler* handler = Handler();
  ZBMessage* message = FindWanted(kFindForAction, true);
  bool begun = false;
  bool deleted = false;
  if (message != nullptr) {
    connection->Commit();
    begun = true;
    if (!MessageDescriptor::NoGroupId(message->GroupId())) std::memcpy(groupId_, message->GroupId(), sizeof groupId_);
    deleted = openQueue_->GetMessageForAction(2, groupId_, nullptr) == 1;
    const TolvaExceptionFacts after = TolvaExceptionHandler::Get()->Facts();
    if (deleted && after.type == kZBQueueExceptionType && after.reason == kNoMessage) handler->Remove();
    if (deleted && handler->NoException()) deleted = CommitAction(connection);
    delete message;
  }
  HandleActionFailure(connection, begun, deleted, false);
  CloseQueue();
}

void MessageManRequest::PurgeMessages(ZBInterface* connection) {
  RAS1_ENTRY("MessageManRequest::PurgeMessages");
  if (!Open(connection, kOpenShared, OpenKind::kAction)) {
    HandleActionFailure(connection, false, false, false);
    return;
  }
  TolvaExceptionHandler* handler = Handler();
  connection->Commit();
  const bool purged = openQueue_->PurgeMessages(operation_ == kPurgeChecked ? 1 : 0) == 1;
  const TolvaExceptionFacts after = TolvaExceptionHandler::Get()->Facts();
  if (purged && after.type == kZBQueueExceptionType && after.reason == kNoMessage) handler->Remove();
  const bool done = purged && handler->NoException() && CommitAction(connection);
  HandleActionFailure(connection, true, done, false);
  CloseQueue();
}

void MessageManRequest::StartBrowse(ZBInterface* connection) {
  RAS1_ENTRY("MessageManRequest::StartBrowse");
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("OpenOption =%d\n", kOpenBrowse);
  const bool alternate = !actAs_.IsAgent();
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("OpenOption (after check %s)=%d\n", altUserId_,
                kOpenBrowse | (alternate ? ZBOO_ALTERNATE_USER_AUTHORITY : 0));
  if (!Open(connection, kOpenBrowse, OpenKind::kStartBrowse)) return;
  // Each step keeps the head of its message only (NewListMessage).
  gmo_.SetOptions(kBrowseNext | ZBGMO_ACCEPT_TRUNCATED_MSG);
  gmo_.SetWaitInterval(-1);
}

void MessageManRequest::GetNext(ZBInterface*) {
  RAS1_ENTRY("MessageManRequest::GetNext");
  if (openQueue_ == nullptr) return;
  ZBMessage* message = NewListMessage();
  if (message == nullptr) {
    LogNoStorage("ZBMessage");
    CloseQueue();
    return;
  }
  message->ClearMsgId();
  message->ClearCorrelId();
  BrowseLocate(&gmo_, message);
  if (ZBCallsSkipped()) {
    delete message;
    SetCodes(2, kNotConnected);
    return;
  }
  if (Handler()->NoException()) {
    messages_.push_back(message);
  } else {
    delete message;
  }
  HandleBrowseFailure(false);
}

void MessageManRequest::EndBrowse(ZBInterface*) { CloseQueue(); }
