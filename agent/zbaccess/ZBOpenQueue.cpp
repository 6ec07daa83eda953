#include "zbaccess/ZBOpenQueue.h"

#include <cstring>

#include "foundation/ConfigFacts.h"
#include "foundation/Log.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBQueueException.h"
#include "juv/ras1.h"
#include "zbaccess/ZBAccessHooks.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbaccess/ZBObjectDescriptor.h"
#include "zbaccess/ZBPutMessageOptions.h"

RAS1_UNIT("ZBOpenQueue");

namespace {

constexpr int kNoStorage = 3;  // "Error allocating new storage for %s"
constexpr std::int32_t kWorkMessageSize = 1024;

TolvaExceptionHandler* Handler() { return TolvaExceptionHandler::Get(); }

void LogNoStorage(const char* what) {
  if (g_log != nullptr) g_log->LogError(kNoStorage, what);
}

// A header the agent cannot translate is that one message's: a walk past
// messages (to find one, or the members of a group) goes on, the message
// judged by what could be read of it. Left registered, the failure ended
// the walk, so another application's odd message in front of a group kept
// the whole group from being retried or deleted.
void PassUnreadableHeader() {
  TolvaExceptionHandler* handler = Handler();
  if (handler->Facts().type != kMessageTranExceptionType) return;
  handler->Remove();
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("A message whose headers cannot be read is passed over\n");
}

// A work message for the loops; null (after message 3) when it cannot be made.
ZBMessage* NewWorkMessage(std::int32_t capacity) {
  auto* message = new ZBMessage(capacity);
  if (message == nullptr || message->Capacity() < capacity) {
    delete message;
    LogNoStorage("ZBMessage");
    return nullptr;
  }
  return message;
}

}  // namespace

ZBOpenQueue::ZBOpenQueue(ZBInterface* connection, const char* queueName, std::int32_t openOptions,
                         const char* modelQueueName, const char* qmgrName, const char* alternateUser,
                         bool existingOnly)
    : connection_(connection), openOptions_(openOptions) {
  RAS1_ENTRY("ZBOpenQueue::ZBOpenQueue");
  ZBAccessInstallHooks();
  ZBAccessQueueCreated(this);
  if (connection_ != nullptr) connectionGeneration_ = ZBAccessConnectionGeneration(connection_);
  VYDstrncpy(queueName_, queueName != nullptr ? queueName : "", sizeof queueName_);
  VYDstrncpy(qmgrName_, qmgrName != nullptr ? qmgrName : "", sizeof qmgrName_);
  const char* qmgr = qmgrName_[0] != '\0' ? qmgrName_ : nullptr;
  if (modelQueueName != nullptr && modelQueueName[0] != '\0') {
    objectDescriptor_ = new ZBObjectDescriptor(ZBOT_Q, modelQueueName, qmgr, queueName_, alternateUser);
  } else {
    objectDescriptor_ = new ZBObjectDescriptor(ZBOT_Q, queueName_, qmgr, existingOnly ? "" : nullptr, alternateUser);
  }
  if (objectDescriptor_ == nullptr) {
    Handler()->TerminateOnNoMemory("ZBObjectDescriptor");
    return;
  }
  if (connection_ == nullptr) return;
  connection_->ZBQueueOpen(this);
  RecordOpen(true);
}

ZBOpenQueue::ZBOpenQueue(const ZBOpenQueue& other)
    : PZMemoryManager(),
      connection_(other.connection_),
      connectionGeneration_(other.connectionGeneration_),
      handle_(other.handle_),
      sharedHandle_(other.handle_ != 0),
      lastCompCode_(other.lastCompCode_),
      lastReason_(other.lastReason_),
      openOptions_(other.openOptions_) {
  ZBAccessInstallHooks();
  ZBAccessQueueCreated(this);
  std::memcpy(queueName_, other.queueName_, sizeof queueName_);
  std::memcpy(qmgrName_, other.qmgrName_, sizeof qmgrName_);
  if (other.objectDescriptor_ != nullptr) objectDescriptor_ = new ZBObjectDescriptor(*other.objectDescriptor_);
}

ZBOpenQueue::~ZBOpenQueue() {
  RAS1_ENTRY("ZBOpenQueue::~ZBOpenQueue");
  // A copy is not listed by its connection and so is not closed by it; make
  // no call when that connection has gone. A copy's handle is the queue's it
  // was copied from: closed here, it would be gone under that queue, which
  // its connection would no longer list either.
  if (handle_ != 0 && !sharedHandle_) {
    if (ZBInterface* connection = CurrentConnection()) connection->ZBCloseQueue(this, 0);
  }
  if (!Handler()->NoException()) Handler()->HandleAndKeep(0);
  delete objectDescriptor_;
  objectDescriptor_ = nullptr;
  ZBAccessQueueDestroyed(this);
}

void ZBOpenQueue::RecordOpen(bool refreshName) {
  // The open succeeded exactly when it produced a handle; an expected result
  // left registered by an earlier get (2033) must not count as a failure.
  if (handle_ != 0) {
    if (refreshName && objectDescriptor_ != nullptr) objectDescriptor_->ReturnQueueName(queueName_, 49);
    lastCompCode_ = 0;
    lastReason_ = 0;
    return;
  }
  const TolvaExceptionFacts e = Handler()->Facts();
  lastCompCode_ = e.compCode != 0 ? e.compCode : ZBCC_FAILED;
  lastReason_ = e.reason;
  Handler()->HandleAndKeep(0);
}

int ZBOpenQueue::RetryOpen(const std::int32_t* reasons) {
  if (reasons != nullptr) {
    bool listed = false;
    for (const std::int32_t* r = reasons; *r != 0; ++r) listed = listed || *r == lastReason_;
    if (!listed) return 0;
  }
  ZBInterface* connection = LiveConnection(ZBOP_OPEN);
  if (connection == nullptr) {
    if (connection_ != nullptr) RecordOpen(false);
    return connection_ != nullptr ? 1 : 0;
  }
  connection->ZBQueueOpen(this);
  RecordOpen(false);
  return 1;
}

ZBInterface* ZBOpenQueue::CurrentConnection() const {
  if (connection_ == nullptr || connectionGeneration_ == 0) return nullptr;
  return ZBAccessConnectionGeneration(connection_) == connectionGeneration_ ? connection_ : nullptr;
}

ZBInterface* ZBOpenQueue::LiveConnection(int operation) {
  if (connection_ == nullptr) return nullptr;
  if (ZBInterface* connection = CurrentConnection()) return connection;
  handle_ = 0;
  ZBQueueException e(this, operation, ZBCC_FAILED, ZBRC_HCONN_ERROR);
  Handler()->Create2(e);
  return nullptr;
}

void ZBOpenQueue::Get(ZBGetMessageOptions* gmo, ZBMessage* message) {
  if (ZBInterface* connection = LiveConnection(ZBOP_GET)) connection->ZBGetQueue(this, gmo, message);
}

void ZBOpenQueue::GetAny(ZBGetMessageOptions* gmo, ZBMessage* message) {
  if (message == nullptr) return;
  message->ClearMsgId();
  message->ClearCorrelId();
  // A get with conversion converts into the descriptor's encoding and
  // character set, which still hold those of the message read before: one
  // the queue manager could not convert would make every later one come in
  // its form. Any message is asked for in ours.
  message->SetEncoding(ZBENC_NATIVE);
  message->SetCodedCharSetId(0);
  Get(gmo, message);
}

void ZBOpenQueue::GetSpecific(ZBGetMessageOptions* gmo, ZBMessage* message, const unsigned char* msgId,
                              const unsigned char* correlId) {
  if (message == nullptr) return;
  if (msgId != nullptr) {
    unsigned char id[24];
    std::memcpy(id, msgId, sizeof id);
    message->SetMsgId(id);
  } else {
    message->ClearMsgId();
  }
  if (correlId != nullptr) {
    unsigned char id[24];
    std::memcpy(id, correlId, sizeof id);
    message->SetCorrelId(id);
  } else {
    message->ClearCorrelId();
  }
  Get(gmo, message);
}

void ZBOpenQueue::GetLocateHeaders(ZBGetMessageOptions* gmo, ZBMessage* message) {
  Get(gmo, message);
  if (message != nullptr && Handler()->NoException()) LocateHeaders(message);
}

void ZBOpenQueue::ReleaseMessage(ZBMessage* message) { delete message; }

ZBMessage* ZBOpenQueue::FindMessage(const unsigned char* msgId, const unsigned char* correlId,
                                    const unsigned char* tag) {
  RAS1_ENTRY("ZBOpenQueue::FindMessage");
  ZBGetMessageOptions gmo(ZBGMO_BROWSE_NEXT | ZBGMO_NO_SYNCPOINT, -1);
  ZBMessage* message = NewWorkMessage(kWorkMessageSize);
  if (message == nullptr) return nullptr;
  unsigned char wantedMsgId[24] = {};
  unsigned char wantedCorrelId[24] = {};
  if (msgId != nullptr) std::memcpy(wantedMsgId, msgId, 24);
  if (correlId != nullptr) std::memcpy(wantedCorrelId, correlId, 24);
  for (;;) {
    message->SetMsgId(wantedMsgId);
    message->SetCorrelId(wantedCorrelId);
    GetLocateHeaders(&gmo, message);
    PassUnreadableHeader();
    if (!Handler()->NoException()) break;
    ZBMessageUniqueifier identity;
    identity.SetMessageTag(*message);
    if (tag != nullptr && std::memcmp(identity.Tag(), tag, 4) == 0) return message;
  }
  ReleaseMessage(message);
  return nullptr;
}

int ZBOpenQueue::GetMessageForAction(int action, const unsigned char* groupId, ZBOpenQueue* target) {
  RAS1_ENTRY("ZBOpenQueue::GetMessageForAction");
  ZBMessage* message = NewWorkMessage(kWorkMessageSize);
  if (message == nullptr) return 0;
  ZBGetMessageOptions gmo(0, -1);
  int result = 0;
  // A delete uses none of the data: its gets read the message cut, or a
  // long message would cost twice its length to be thrown away. Only a
  // retry, which puts the message on, takes it whole.
  const std::int32_t take = ZBGMO_MSG_UNDER_CURSOR | ZBGMO_SYNCPOINT | (action == 1 ? 0 : ZBGMO_ACCEPT_TRUNCATED_MSG);
  // Finding the members of a group needs their descriptors and the headers
  // in front of their data, never the rest.
  constexpr std::int32_t kBrowseCut = ZBGMO_NO_SYNCPOINT | ZBGMO_ACCEPT_TRUNCATED_MSG;
  if (MessageDescriptor::NoGroupId(groupId)) {
    gmo.SetOptions(take);
    // No header walk: it converts every header it reads in place, and a
    // retry must put the headers behind the dead-letter header back in the
    // form the dead-letter header describes. PutRetryMessage converts the
    // dead-letter header alone.
    Get(&gmo, message);
    if (Handler()->NoException()) result = action == 1 ? PutRetryMessage(message, target) : 1;
    // A get or put the stop skipped did nothing: not done, for the caller to
    // back out.
    if (ZBCallsSkipped()) result = 0;
    ReleaseMessage(message);
    return result;
  }
  unsigned char group[24];
  std::memcpy(group, groupId, sizeof group);
  message->ClearMsgId();
  message->ClearCorrelId();
  gmo.SetOptions(ZBGMO_BROWSE_FIRST | kBrowseCut);
  GetLocateHeaders(&gmo, message);
  PassUnreadableHeader();
  if (!Handler()->NoException()) {
    ReleaseMessage(message);
    return 0;
  }
  for (;;) {
    const unsigned char* own = message->GroupId();
    if (own != nullptr && std::memcmp(own, group, sizeof group) == 0) {
      gmo.SetOptions(take);
      Get(&gmo, message);
      if (!Handler()->NoException()) {
        result = 0;
        break;
      }
      if (action == 1) {
        result = PutRetryMessage(message, target);
        if (result == 0) break;
      } else {
        result = 1;
      }
    }
    message->ClearMsgId();
    message->ClearCorrelId();
    message->ClearExtensionHeader();
    gmo.SetOptions(ZBGMO_BROWSE_NEXT | kBrowseCut);
    GetLocateHeaders(&gmo, message);
    PassUnreadableHeader();
    if (IsEndLoop(result)) break;
  }
  ReleaseMessage(message);
  return result;
}

bool ZBOpenQueue::IsEndLoop(int& result) {
  TolvaExceptionHandler* handler = Handler();
  const TolvaExceptionFacts e = handler->Facts();
  if (!e.Registered()) {
    // Once the stop began every call is skipped without a failure: nothing
    // would ever end the loop, and what it did is not complete.
    if (!ZBCallsSkipped()) return false;
    result = 0;
    return true;
  }
  if (e.type == kZBQueueExceptionType) {
    int reason = e.reason;
    if (reason != 2033 && reason != 2241 && reason != 2242) result = 0;
  }
  return true;
}

int ZBOpenQueue::PurgeMessages(int checkDepth) {
  RAS1_ENTRY("ZBOpenQueue::PurgeMessages");
  auto* message = new ZBMessage(0);
  if (message == nullptr) {
    LogNoStorage("ZBMessage");
    return 0;
  }
  ZBInterface* connection = LiveConnection(ZBOP_INQ);
  if (connection == nullptr) {
    ReleaseMessage(message);
    return 0;
  }
  TolvaExceptionHandler* handler = Handler();
  char name[49];
  VYDstrncpy(name, queueName_, sizeof name);
  std::int32_t selector = ZBIA_Q_TYPE;
  std::int32_t type = 0;
  connection->QueueInquire(name, 1, &selector, 1, &type, 0, nullptr);
  if (handler->NoException() && type == ZBQT_ALIAS) {
    // An alias holds nothing itself: its base queue's depth bounds the gets,
    // which still go through the alias's own handle.
    char base[49] = {};
    selector = ZBCA_BASE_Q_NAME;
    connection->QueueInquire(name, 1, &selector, 0, nullptr, 48, base);
    base[48] = '\0';
    char* blank = std::strchr(base, ' ');
    if (blank != nullptr) *blank = '\0';
    VYDstrncpy(name, base, sizeof name);
  }
  std::int32_t depth = 0;
  if (handler->NoException()) {
    selector = ZBIA_CURRENT_Q_DEPTH;
    connection->QueueInquire(name, 1, &selector, 1, &depth, 0, nullptr);
  }
  if (!handler->NoException()) {
    const TolvaExceptionFacts e = handler->Facts();
    if (RAS1_FLAGS() & RAS1_ERROR) {
      RAS1_PRINTF("ZBINQ return: ZBCC=%d, ZBRC=%d\n", e.compCode, e.reason);
    }
    ReleaseMessage(message);
    return 0;
  }
  if (checkDepth != 0 && depth > kPurgeDepthLimit) {
    ZBQueueException e(this, 2, 1, ZBRC_PURGE_REFUSED);
    handler->Create2(e);
    ReleaseMessage(message);
    return 1;
  }
  ZBGetMessageOptions gmo(ZBGMO_FAIL_IF_QUIESCING | ZBGMO_ACCEPT_TRUNCATED_MSG | ZBGMO_NO_SYNCPOINT, -1);
  for (std::int32_t i = 0; i < depth; ++i) {
    GetAny(&gmo, message);
    // A get the stop skipped removes nothing: no use going on.
    if (!handler->NoException() || ZBCallsSkipped()) break;
  }
  ReleaseMessage(message);
  return 1;
}

std::int32_t ZBOpenQueue::RetryDeadLetter(const ZBMessage& message, ZBMDE* extension, ZBDLH* header) {
  const unsigned char* data = message.Data();
  const std::int32_t length = data != nullptr ? message.DataLength() : 0;
  // Headers the walk has not converted yet are read on converted copies: the
  // message may still go to its target as it arrived.
  const bool native = message.HeadersConverted();
  std::int32_t encoding = message.Encoding();
  std::int32_t ccsid = message.CodedCharSetId();
  std::int32_t at = 0;
  if (std::memcmp(message.Format(), ZBFMT_MD_EXTENSION, 8) == 0) {
    ZBMDE mde;
    if (length < static_cast<std::int32_t>(sizeof mde)) return -1;
    std::memcpy(&mde, data, sizeof mde);
    if (!native && TranslateZBHeader(&mde, sizeof mde, encoding, ccsid) != 1) return -1;
    if (std::memcmp(mde.StrucId, "MDE ", 4) != 0 || mde.StrucLength < static_cast<std::int32_t>(sizeof mde) ||
        mde.StrucLength > length || std::memcmp(mde.Format, ZBFMT_DEAD_LETTER_HEADER, 8) != 0)
      return -1;
    at = mde.StrucLength;
    encoding = mde.Encoding;
    ccsid = mde.CodedCharSetId;
    if (extension != nullptr) *extension = mde;
  } else if (std::memcmp(message.Format(), ZBFMT_DEAD_LETTER_HEADER, 8) != 0) {
    return -1;
  }
  ZBDLH dlh;
  if (length - at < static_cast<std::int32_t>(sizeof dlh)) return -1;
  std::memcpy(&dlh, data + at, sizeof dlh);
  if (!native && TranslateZBHeader(&dlh, sizeof dlh, encoding, ccsid) != 1) return -1;
  if (std::memcmp(dlh.StrucId, "DLH ", 4) != 0) return -1;
  if (header != nullptr) *header = dlh;
  return at;
}

int ZBOpenQueue::PutRetryMessage(ZBMessage* message, ZBOpenQueue* target) {
  RAS1_ENTRY("ZBOpenQueue::PutRetryMessage");
  if (message == nullptr) return 0;
  constexpr std::int32_t kDlhLength = static_cast<std::int32_t>(sizeof(ZBDLH));
  ZBMDE mde;
  ZBDLH dlh;
  const std::int32_t at = RetryDeadLetter(*message, &mde, &dlh);
  if (at >= 0) {
    unsigned char* data = message->Data();
    message->SetPutApplType(dlh.PutApplType);
    message->SetPutApplName2(dlh.PutApplName, 28);
    message->SetPutDate2(dlh.PutDate, 8);
    message->SetPutTime2(dlh.PutTime, 8);
    if (at > 0) {
      // The extension header stays in front and now describes the data
      // behind it; it is put back in native form, which the descriptor
      // must then say.
      std::memcpy(mde.Format, dlh.Format, 8);
      mde.Encoding = dlh.Encoding;
      mde.CodedCharSetId = dlh.CodedCharSetId;
      std::memcpy(data, &mde, sizeof mde);
      if ((message->Encoding() & 0xF) != (ZBENC_NATIVE & 0xF)) message->SetEncoding(ZBENC_NATIVE);
      const std::int32_t working = ConfigFacts::ConnectionCCSID();
      if (message->CodedCharSetId() != 0 && message->CodedCharSetId() != working)
        message->SetCodedCharSetId(working);
    } else {
      message->SetEncoding(dlh.Encoding);
      message->SetCodedCharSetId(dlh.CodedCharSetId);
      message->SetFormat2(dlh.Format, 8);
    }
    const std::int32_t rest = message->DataLength() - at - kDlhLength;
    std::memmove(data + at, data + at + kDlhLength, static_cast<std::size_t>(rest));
    message->SetDataLength(at + rest);
    message->ClearLocatedHeaders();
    if (at > 0) message->SetLocatedHeader(ZBMessage::kExtension, 0);
    message->SetApplicationData(at, rest);
    message->SetApplicationDescription(dlh.Format, dlh.Encoding, dlh.CodedCharSetId);
  }
  if (target == nullptr) return 0;
  ZBPutMessageOptions pmo(ZBPMO_SYNCPOINT, 0);
  unsigned char msgId[24];
  unsigned char correlId[24];
  std::memcpy(msgId, message->MsgId(), sizeof msgId);
  std::memcpy(correlId, message->CorrelId(), sizeof correlId);
  target->Put(message, &pmo, msgId, correlId, nullptr);
  return Handler()->NoException() && !ZBCallsSkipped() ? 1 : 0;
}

bool ZBOpenQueue::OpenFailed() { return lastCompCode_ != 0; }

void ZBOpenQueue::Put(ZBMessage* message, ZBPutMessageOptions* pmo, const unsigned char* msgId,
                      const unsigned char* correlId, const char* alternateUser) {
  if (message == nullptr) return;
  ZBInterface* connection = LiveConnection(ZBOP_PUT);
  if (connection == nullptr) return;
  unsigned char id[24];
  if (msgId != nullptr) {
    std::memcpy(id, msgId, sizeof id);
    message->SetMsgId(id);
  } else {
    message->ClearMsgId();
  }
  if (correlId != nullptr) {
    std::memcpy(id, correlId, sizeof id);
    message->SetCorrelId(id);
  } else {
    message->ClearCorrelId();
  }
  if (alternateUser != nullptr) {
    message->SetUserIdentifier(alternateUser);
    connection->ZBPut1(this, pmo, message, alternateUser);
  } else {
    connection->ZBPutQueue(this, pmo, message);
  }
}

void ZBOpenQueue::inquire(std::int32_t selectorCount, const std::int32_t* selectors, std::int32_t intCount,
                          std::int32_t* intAttrs, std::int32_t charLength, char* charAttrs) {
  if (ZBInterface* connection = LiveConnection(ZBOP_INQ))
    connection->QueueInquire(queueName_, selectorCount, selectors, intCount, intAttrs, charLength, charAttrs);
}

bool ZBOpenQueue::operator==(const ZBOpenQueue& other) const {
  if (connection_ != other.connection_) return false;
  if (handle_ != 0) return handle_ == other.handle_;
  return std::strcmp(queueName_, other.queueName_) == 0;
}

void ZBOpenQueue::DynamicQueueName(char* out, std::size_t size) const {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  if (objectDescriptor_ != nullptr) objectDescriptor_->ReturnDynamicName(out, size);
}
