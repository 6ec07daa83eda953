#include "engine/ZBCopyQueue.h"

#include <cstring>

#include "foundation/Log.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBQueueException.h"
#include "juv/ras1.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBPutMessageOptions.h"

RAS1_UNIT("ZBCopyQueue");

namespace {

constexpr std::int32_t kCopyOpenOptions = 0x210;   // output, pass all context
constexpr std::int32_t kPassAllContext = 0x200;
constexpr std::int32_t kSaveAllContext = 0x80;
constexpr std::int32_t kQueueFull = 2053;
// Failures that pass with time: in use, page set full, resource problem,
// storage not available.
const std::int32_t kPassingReasons[] = {2042, 2192, 2102, 2071, 0};
// A queue that went away under its handle may be defined again later: its
// absence (unknown name, deleted again) is worth retrying too.
const std::int32_t kLostReasons[] = {2042, 2192, 2102, 2071, 2085, 2052, 0};

}  // namespace

ZBCopyQueue::ZBCopyQueue(ZBInterface* connection, const char* queueName, const char* copyQueueName,
                         std::int32_t openOptions, const char* modelQueueName, const char* qmgrName,
                         const char* alternateUser)
    : ZBOpenQueue(connection, queueName, openOptions, modelQueueName, qmgrName, alternateUser, true) {
  if (copyQueueName && *copyQueueName) {
    copyQueue_ =
        new ZBOpenQueue(connection, copyQueueName, kCopyOpenOptions, modelQueueName, qmgrName, alternateUser, true);
    if (!copyQueue_) TolvaExceptionHandler::Get()->TerminateOnNoMemory("ZBCopyQueue");
  }
}

ZBCopyQueue::~ZBCopyQueue() {
  auto* handler = TolvaExceptionHandler::Get();
  if (heldMessage_ && copyQueue_ && !copyQueue_->OpenFailed()) {
    // The held copy is the last trace of an event whose copy never made it.
    unsigned char msgId[24], correlId[24];
    std::memcpy(msgId, heldMessage_->MsgId(), 24);
    std::memcpy(correlId, heldMessage_->CorrelId(), 24);
    ZBPutMessageOptions pmo = CopyPutOptions();
    ZBInterface* connection = copyQueue_->CurrentConnection();
    if (ZBCallsSkipped() && connection != nullptr) {
      // The stop is under way and would skip the put: this one is made all
      // the same, or the copy is gone for good.
      if (!connection->ZBPutAtStop(copyQueue_, &pmo, heldMessage_) && (RAS1_FLAGS() & RAS1_ERROR))
        RAS1_PRINTF("Held event copy not put to %s at stop\n", copyQueue_->QueueName());
    } else if (handler->NoException()) {
      copyQueue_->Put(heldMessage_, &pmo, msgId, correlId, nullptr);
      int type = handler->ExceptionType();
      if (type == kZBQueueExceptionType || type == kZBExceptionType) handler->HandleAndRemove(0);
    }
  }
  delete heldMessage_;
  delete copyQueue_;
}

ZBPutMessageOptions ZBCopyQueue::CopyPutOptions() {
  // A copy carries the event's own context on from a handle that saved it
  // (remove mode). A browse handle saves none, and the queue manager refuses
  // to pass context from it (2097): every copy would fail and hold the
  // reading back, so a browsed event's copy takes the agent's own context.
  if ((OpenOptions() & kSaveAllContext) != 0)
    return ZBPutMessageOptions(kPassAllContext, static_cast<std::int32_t>(GetHandle()));
  return ZBPutMessageOptions(0, 0);
}

bool ZBCopyQueue::OpenFailed() {
  if (ZBOpenQueue::OpenFailed()) return true;
  return copyQueue_ != nullptr && copyQueue_->OpenFailed();
}

int ZBCopyQueue::RetryOpen(const std::int32_t* reasons) {
  int result = 1;
  if (ZBOpenQueue::OpenFailed()) result = ZBOpenQueue::RetryOpen(reasons);
  if (copyQueue_ && result == 1 && copyQueue_->OpenFailed()) result = copyQueue_->RetryOpen(reasons);
  return result;
}

int ZBCopyQueue::RetryReaderOpen() {
  const int result = RetryOpen(lost_ ? kLostReasons : kPassingReasons);
  if (!OpenFailed()) lost_ = false;
  return result;
}

bool ZBCopyQueue::RecoverLostQueue() {
  auto* handler = TolvaExceptionHandler::Get();
  const TolvaExceptionFacts e = handler->Facts();
  if (e.type != kZBQueueExceptionType || e.compCode != 2 || (e.reason != ZBRC_Q_DELETED && e.reason != ZBRC_HOBJ_ERROR))
    return false;
  ZBOpenQueue* self = this;
  ZBOpenQueue* dead = handler->Inspect([&](const TolvaException* x) -> ZBOpenQueue* {
    const auto* failure = dynamic_cast<const ZBQueueException*>(x);
    ZBOpenQueue* queue = failure != nullptr ? failure->Queue() : nullptr;
    return queue != nullptr && (queue == self || queue == copyQueue_) ? queue : nullptr;
  });
  if (dead == nullptr) return false;
  handler->HandleAndRemove(0);
  lost_ = true;
  ZBInterface* connection = dead->GetHandle() != 0 ? dead->CurrentConnection() : nullptr;
  if (connection != nullptr) {
    connection->ZBCloseQueue(dead, 0);
    // The queue is gone: a refused close of its handle says nothing new. A
    // lost queue manager stays registered for the collection thread.
    const int type = handler->ExceptionType();
    if (type != 0 && type != kZBQueueExceptionType) return true;
    handler->Remove();
  }
  // The plain open of the queue that was lost, not this reader's own retry
  // of both queues.
  dead->ZBOpenQueue::RetryOpen(nullptr);
  if (!OpenFailed()) {
    lost_ = false;
  } else if (handler->ExceptionType() == kZBQueueExceptionType) {
    handler->HandleAndRemove(0);
  }
  return true;
}

bool ZBCopyQueue::IsCopyError() const {
  return copyCompCode_ != 0 && !(copyCompCode_ == 2 && copyReason_ == kQueueFull);
}

void ZBCopyQueue::Get(ZBGetMessageOptions* gmo, ZBMessage* message) {
  auto* handler = TolvaExceptionHandler::Get();
  if (OpenFailed()) {
    RetryOpen(nullptr);
    if (OpenFailed()) return;
  }
  const bool redelivered = IsCopyError() && heldMessage_ != nullptr;
  if (!IsCopyError()) {
    ZBOpenQueue::Get(gmo, message);
  } else if (heldMessage_) {
    *message = *heldMessage_;
  }
  if (copyQueue_ && handler->NoException()) PutCopy(message, redelivered);
}

void ZBCopyQueue::PutCopy(ZBMessage* message, bool redelivered) {
  auto* handler = TolvaExceptionHandler::Get();
  unsigned char msgId[24], correlId[24];
  std::memcpy(msgId, message->MsgId(), 24);
  std::memcpy(correlId, message->CorrelId(), 24);
  ZBPutMessageOptions pmo = CopyPutOptions();
  copyQueue_->Put(message, &pmo, msgId, correlId, nullptr);
  // Put may rewrite the identifiers of the message it sent; the caller's
  // message keeps the ones it was read with.
  message->SetMsgId(msgId);
  message->SetCorrelId(correlId);

  int type = handler->ExceptionType();
  if (type == 0 && ZBCallsSkipped()) {
    // The stop overtook the put: no copy exists. This message is held (in
    // place of an older held one, unless it is that one) for the put as the
    // queue goes away.
    if (!redelivered) {
      delete heldMessage_;
      heldMessage_ = new ZBMessage(*message);
    }
    return;
  }
  if (type == 0) {
    copyCompCode_ = 0;
    copyReason_ = 0;
    if (queueFullReported_) {
      queueFullReported_ = 0;
      if (g_log) g_log->LogMessage(134, copyQueue_->QueueName(), QueueName());
    }
    delete heldMessage_;
    heldMessage_ = nullptr;
    return;
  }
  if (type != kZBQueueExceptionType && type != kZBExceptionType && type != kZBShutdownType) return;
  const TolvaExceptionFacts e = handler->Facts();
  copyCompCode_ = e.compCode;
  copyReason_ = e.reason;
  if (copyCompCode_ == 2 && copyReason_ == kQueueFull) {
    handler->Remove();
    if (!queueFullReported_) {
      queueFullReported_ = 1;
      if (g_log) g_log->LogMessage(133, copyQueue_->QueueName(), QueueName());
    }
  } else {
    handler->HandleAndKeep(0);
    // This message is held back until its copy exists, so it must be the
    // one delivered again: a copy still held from a full copy queue belongs
    // to an event already processed.
    if (!redelivered) {
      delete heldMessage_;
      heldMessage_ = nullptr;
    }
  }
  if (!heldMessage_) heldMessage_ = new ZBMessage(*message);
}
