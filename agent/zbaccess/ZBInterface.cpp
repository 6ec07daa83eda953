#include "zbaccess/ZBInterface.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/ConfigFacts.h"
#include "foundation/Signals.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBException.h"
#include "foundation/ZBQueueException.h"
#include "foundation/ZBShutdown.h"
#include "juv/ras1.h"
#include "zbaccess/ZBAccessHooks.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBObjectDescriptor.h"
#include "zbaccess/ZBOpenQueue.h"
#include "zbaccess/ZBPutMessageOptions.h"
#include "zbm/zbm.h"

RAS1_UNIT("ZBInterface");

namespace {

bool Flow() { return (RAS1_FLAGS() & RAS1_FLOW) != 0; }

void TraceCall(const char* name) {
  if (Flow()) RAS1_PRINTF("%s call\n", name);
}

void TraceReturn(const char* name, ZBHCONN hconn, ZBLONG cc, ZBLONG rc) {
  if (Flow()) RAS1_PRINTF("%s return: ConnectionHandle=%d, ZBCC=%d, ZBRC=%d\n", name, hconn, cc, rc);
}

// A queue call refused before it reached the queue manager.
void RaiseQueue(ZBOpenQueue* queue, int operation, std::int32_t cc, std::int32_t rc) {
  ZBQueueException e(queue, operation, cc, rc);
  TolvaExceptionHandler::Get()->Create2(e);
}

}  // namespace

ZBInterface::ZBInterface(const char* qmgrName) {
  RAS1_ENTRY("ZBInterface::ZBInterface");
  ZBAccessInstallHooks();
  ZBAccessConnectionCreated(this);
  if (qmgrName != nullptr && qmgrName[0] != '\0') {
    VYDstrncpy(qmgrName_, qmgrName, sizeof qmgrName_);
  } else {
    std::memset(qmgrName_, ' ', 48);
    qmgrName_[48] = '\0';
  }
  if (IsQuiescing()) return;

  char name48[48];
  std::memset(name48, ' ', sizeof name48);
  std::memcpy(name48, qmgrName_, ::strnlen(qmgrName_, sizeof name48));
  ZBLONG cc = 0, rc = 0;
  TraceCall("ZBCONN");
  PlatformDependentConnect(name48, &hconn_, &cc, &rc);
  if (Flow()) {
    RAS1_PRINTF("ZBCONN return: ZBManager=%s,\n", qmgrName_);
    RAS1_PRINTF("               ConnectionHandle=%d, ZBCC=%d, ZBRC=%d\n", hconn_, cc, rc);
  }
  if (cc != ZBCC_OK) {
    hconn_ = 0;
    ZBShutdown e(cc, rc, this, ZBOP_CONN);
    TolvaExceptionHandler::Get()->Create2(e);
    return;
  }

  // The queue manager's own name goes straight into the name field.
  const std::int32_t selectors[3] = {ZBCA_Q_MGR_NAME, ZBIA_CODED_CHAR_SET_ID, ZBIA_PLATFORM};
  std::int32_t ints[2] = {0, 0};
  std::memcpy(qmgrName_, name48, 48);
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  const unsigned long long before = handler->Facts().serial;
  ManagerInquire(3, selectors, 2, ints, 48, qmgrName_);
  if (handler->Facts().serial == before) {
    ccsid_ = ints[0];
    platform_ = ints[1];
  }
  qmgrName_[48] = '\0';
  char* blank = std::strchr(qmgrName_, ' ');
  if (blank != nullptr) *blank = '\0';
}

ZBInterface::~ZBInterface() {
  RAS1_ENTRY("ZBInterface::~ZBInterface");
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  pendingHandle_ = 0;
  if (hconn_ != 0) {
    if (!openQueues_.empty()) {
      if (Flow()) RAS1_PRINTF("Closing %d open queues\n", static_cast<int>(openQueues_.size()));
      while (!openQueues_.empty()) {
        ZBOpenQueue* queue = openQueues_.front();
        openQueues_.erase(openQueues_.begin());
        ZBCloseQueue(queue, 0);
        // The queue keeps no handle now, so deleting it later makes no call here.
        queue->handle_ = 0;
        if (handler->ExceptionType() == kZBQueueExceptionType) handler->HandleAndRemove(0);
      }
    }
    ZBLONG cc = 0, rc = 0;
    bool disconnected = false;
    if (qmgrObject_ != 0) {
      TraceCall("QMgr ZBCLOSE");
      ZBCLOSE(hconn_, &qmgrObject_, 0, &cc, &rc);
      TraceReturn("QMgr ZBCLOSE", hconn_, cc, rc);
      qmgrObject_ = 0;
      if (PutFailed(cc, rc)) {
        Raise(cc, rc, ZBOP_CLOSE, nullptr);
        PlatformDependentDisconnect(&hconn_, &cc, &rc);
        disconnected = true;
      }
    }
    if (!disconnected) {
      TraceCall("ZBDISC");
      ZBHCONN before = hconn_;
      PlatformDependentDisconnect(&hconn_, &cc, &rc);
      TraceReturn("ZBDISC", before, cc, rc);
      if (PutFailed(cc, rc)) Raise(cc, rc, ZBOP_DISC, nullptr);
    }
    hconn_ = 0;
  }
  // Queues still listed keep their handles only if their close found no
  // connection; forget them so they never call back into this object.
  for (ZBOpenQueue* queue : openQueues_) queue->handle_ = 0;
  openQueues_.clear();
  ZBAccessConnectionDestroyed(this);
}

bool ZBCallsSkipped() { return TolvaExceptionHandler::Get()->NoException() && IsQuiescing(); }

bool ZBInterface::ZBDownCode(std::int32_t reason) {
  switch (reason) {
    case 2009:
    case 2059:
    case 2086:
    case 2087:
    case 2161:
    case 2162:
      return true;
    default:
      return false;
  }
}

bool ZBInterface::PutFailed(std::int32_t cc, std::int32_t rc) {
  return cc != ZBCC_OK && !IsQuiescing() && rc != ZBRC_CALL_IN_PROGRESS;
}

bool ZBInterface::PutWithWarning(std::int32_t cc) {
  // A put that ends with a warning (a priority above the queue manager's
  // maximum, a report option it does not know) has put the message: taken
  // as failed, a retried dead letter would be backed out and stay, retried
  // in vain for ever. The call's return trace already shows the reason.
  return cc == ZBCC_WARNING;
}

void ZBInterface::Raise(std::int32_t cc, std::int32_t rc, int operation, ZBOpenQueue* queue) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  if (ZBDownCode(rc)) {
    ZBShutdown e(cc, rc, this, operation);
    handler->Create2(e);
  } else if (queue != nullptr) {
    ZBQueueException e(queue, operation, cc, rc);
    handler->Create2(e);
  } else {
    ZBException e(cc, rc, this, operation);
    handler->Create2(e);
  }
}

bool ZBInterface::RaiseIfNotConnected(int operation) {
  if (hconn_ != 0) return false;
  ZBShutdown e(ZBCC_NOT_CONNECTED, 0, this, operation);
  TolvaExceptionHandler::Get()->Create2(e);
  return true;
}

void ZBInterface::RemoveOpenQueue(ZBOpenQueue* queue) {
  for (auto it = openQueues_.begin(); it != openQueues_.end(); ++it) {
    if (**it == *queue) {
      openQueues_.erase(it);
      return;
    }
  }
}

void ZBInterface::ZBQueueOpen(ZBOpenQueue* queue) {
  RAS1_ENTRY("ZBInterface::ZBQueueOpen");
  if (queue == nullptr || IsQuiescing()) return;
  pendingHandle_ = 0;
  if (RaiseIfNotConnected(ZBOP_OPEN)) return;
  ZBObjectDescriptor* od = queue->objectDescriptor_;
  if (od == nullptr) {
    RaiseQueue(queue, ZBOP_OPEN, ZBCC_FAILED, ZBRC_OD_ERROR);
    return;
  }
  CloseRefusedHandles();
  ZBLONG cc = 0, rc = 0;
  TraceCall("ZBOPEN");
  ZBOPEN(hconn_, od->GetZBOD(), queue->openOptions_, &pendingHandle_, &cc, &rc);
  TraceReturn("ZBOPEN", hconn_, cc, rc);
  // Handle 0 means "not open" to every queue: an open that claims success
  // without a handle has opened nothing the queue could use or close, and
  // listed so, the queue would stay on the list after it is gone.
  if (cc == ZBCC_OK && pendingHandle_ == 0) {
    cc = ZBCC_FAILED;
    rc = ZBRC_HOBJ_ERROR;
  }
  if (cc != ZBCC_OK) {
    Raise(cc, rc, ZBOP_OPEN, queue);
    pendingHandle_ = 0;
    return;
  }
  queue->handle_ = pendingHandle_;
  queue->sharedHandle_ = false;
  openQueues_.push_back(queue);
  pendingHandle_ = 0;
}

void ZBInterface::ZBGetQueue(ZBOpenQueue* queue, ZBGetMessageOptions* gmo, ZBMessage* message) {
  RAS1_ENTRY("ZBInterface::ZBGetQueue");
  if (queue == nullptr || gmo == nullptr || message == nullptr || IsQuiescing()) return;
  pendingHandle_ = 0;
  if (RaiseIfNotConnected(ZBOP_GET)) return;
  if (queue->handle_ == 0) {
    RaiseQueue(queue, ZBOP_GET, ZBCC_QUEUE_NOT_OPEN, 0);
    return;
  }
  // A buffer grown for one large message is not kept for every message
  // after it: a reader reuses its one buffer for the connection's life.
  if (message->Capacity() > kGetBufferKept) {
    message->SetDataLength(0);
    message->ReAllocate(kGetBufferKept);
  }
  ZBLONG cc = 0, rc = 0, length = 0;
  for (;;) {
    if (ConfigFacts::FirstManagerRemote()) {
      gmo->AddOptions(ZBGMO_CONVERT);
      message->SetEncoding(ZBENC_NATIVE);
      message->SetCodedCharSetId(ccsid_);
    }
    TraceCall("ZBGET");
    length = 0;
    ZBGET(hconn_, queue->handle_, message->GetZBMD(), gmo->GetZBGMO(), message->Capacity(), message->Data(),
          &length, &cc, &rc);
    TraceReturn("ZBGET", hconn_, cc, rc);
    if (rc != ZBRC_TRUNCATED_MSG_FAILED) break;
    // Grow to twice the message, so that similar messages that follow fit at
    // once. Give up when the buffer cannot grow or the agent is stopping:
    // the get then failed with 2080 and says so, or the caller would take
    // the buffer's old contents for the message.
    std::int64_t wanted = 2 * static_cast<std::int64_t>(length);
    std::int32_t capacity = static_cast<std::int32_t>(std::min<std::int64_t>(wanted, INT_MAX));
    if (capacity <= message->Capacity()) break;
    if (IsQuiescing()) break;
    if (message->ReAllocate(capacity) == nullptr || message->Capacity() < capacity) break;
  }
  // A warning other than 2080 (the message too long, left on the queue)
  // comes with the message, taken off the queue: truncated as accepted, or
  // as it was put where it could not be converted (2110 and 2116, and as
  // well a character set or encoding the queue manager cannot convert).
  // Raised, it would be lost; its data is used as delivered.
  if (rc == ZBRC_TRUNCATED_MSG_ACCEPTED || rc == ZBRC_FORMAT_ERROR || rc == ZBRC_TARGET_INTEGER_ENC_ERROR ||
      (cc == ZBCC_WARNING && rc != ZBRC_TRUNCATED_MSG_FAILED)) {
    cc = ZBCC_OK;
  }
  if (cc != ZBCC_OK) {
    Raise(cc, rc, ZBOP_GET, queue);
    return;
  }
  message->SetDataLength(length);
  message->SetHeadersConverted(false);
}

void ZBInterface::ZBPutQueue(ZBOpenQueue* queue, ZBPutMessageOptions* pmo, ZBMessage* message) {
  RAS1_ENTRY("ZBInterface::ZBPutQueue");
  if (queue == nullptr || pmo == nullptr || message == nullptr || IsQuiescing()) return;
  pendingHandle_ = 0;
  if (RaiseIfNotConnected(ZBOP_PUT)) return;
  if (queue->handle_ == 0) {
    RaiseQueue(queue, ZBOP_PUT, ZBCC_QUEUE_NOT_OPEN, 0);
    return;
  }
  ZBLONG cc = 0, rc = 0;
  TraceCall("ZBPUT");
  ZBPUT(hconn_, queue->handle_, message->GetZBMD(), pmo->GetZBPMO(), message->DataLength(), message->Data(), &cc,
        &rc);
  TraceReturn("ZBPUT", hconn_, cc, rc);
  if (PutFailed(cc, rc) && !PutWithWarning(cc)) Raise(cc, rc, ZBOP_PUT, queue);
}

bool ZBInterface::ZBPutAtStop(ZBOpenQueue* queue, ZBPutMessageOptions* pmo, ZBMessage* message) {
  RAS1_ENTRY("ZBInterface::ZBPutAtStop");
  if (queue == nullptr || pmo == nullptr || message == nullptr || hconn_ == 0 || queue->handle_ == 0) return false;
  if (!TolvaExceptionHandler::Get()->NoException()) return false;
  pendingHandle_ = 0;
  ZBLONG cc = 0, rc = 0;
  TraceCall("ZBPUT");
  ZBPUT(hconn_, queue->handle_, message->GetZBMD(), pmo->GetZBPMO(), message->DataLength(), message->Data(), &cc,
        &rc);
  TraceReturn("ZBPUT", hconn_, cc, rc);
  return cc == ZBCC_OK || PutWithWarning(cc);
}

void ZBInterface::ZBPut1(ZBOpenQueue* queue, ZBPutMessageOptions* pmo, ZBMessage* message,
                         const char* alternateUser) {
  RAS1_ENTRY("ZBInterface::ZBPut1");
  if (queue == nullptr || pmo == nullptr || message == nullptr || IsQuiescing()) return;
  pendingHandle_ = 0;
  if (RaiseIfNotConnected(ZBOP_PUT)) return;
  ZBObjectDescriptor* od = queue->objectDescriptor_;
  if (od == nullptr) {
    RaiseQueue(queue, ZBOP_PUT, ZBCC_FAILED, ZBRC_OD_ERROR);
    return;
  }
  if (alternateUser != nullptr) {
    od->SetAlternateUserId(alternateUser);
    pmo->SetOptions(pmo->Options() | ZBPMO_ALTERNATE_USER_AUTHORITY);
  }
  CloseRefusedHandles();
  ZBLONG cc = 0, rc = 0;
  TraceCall("ZBPUT1");
  ::ZBPUT1(hconn_, od->GetZBOD(), message->GetZBMD(), pmo->GetZBPMO(), message->DataLength(), message->Data(), &cc,
           &rc);
  TraceReturn("ZBPUT1", hconn_, cc, rc);
  if (PutFailed(cc, rc) && !PutWithWarning(cc)) Raise(cc, rc, ZBOP_PUT, queue);
}

void ZBInterface::ZBCloseQueue(ZBOpenQueue* queue, std::int32_t options) {
  RAS1_ENTRY("ZBInterface::ZBCloseQueue");
  if (queue == nullptr) return;
  if (RaiseIfNotConnected(ZBOP_CLOSE)) return;
  if (queue->handle_ == 0) {
    RemoveOpenQueue(queue);
    RaiseQueue(queue, ZBOP_CLOSE, ZBCC_QUEUE_NOT_OPEN, 0);
    return;
  }
  ZBLONG cc = 0, rc = 0;
  ZBHOBJ handle = queue->handle_;
  CloseHandle(&handle, options, &cc, &rc);
  if (PutFailed(cc, rc)) Raise(cc, rc, ZBOP_CLOSE, queue);
  RemoveOpenQueue(queue);
  queue->handle_ = 0;
}

void ZBInterface::Commit() {
  RAS1_ENTRY("ZBInterface::Commit");
  pendingHandle_ = 0;
  if (RaiseIfNotConnected(ZBOP_CMIT)) return;
  ZBLONG cc = 0, rc = 0;
  TraceCall("Commit");
  PlatformDependentCommit(hconn_, &cc, &rc);
  TraceReturn("Commit", hconn_, cc, rc);
  if (cc == ZBCC_FAILED) Raise(cc, rc, ZBOP_CMIT, nullptr);
}

void ZBInterface::Backout() {
  RAS1_ENTRY("ZBInterface::Backout");
  pendingHandle_ = 0;
  if (RaiseIfNotConnected(ZBOP_BACK)) return;
  ZBLONG cc = 0, rc = 0;
  TraceCall("Backout");
  PlatformDependentBackout(hconn_, &cc, &rc);
  TraceReturn("Backout", hconn_, cc, rc);
  if (cc != ZBCC_OK) Raise(cc, rc, ZBOP_BACK, nullptr);
}

void ZBInterface::ManagerInquire(std::int32_t selectorCount, const std::int32_t* selectors, std::int32_t intCount,
                                 std::int32_t* intAttrs, std::int32_t charLength, char* charAttrs) {
  RAS1_ENTRY("ZBInterface::ManagerInquire");
  pendingHandle_ = 0;
  if (RaiseIfNotConnected(ZBOP_INQ)) return;
  ZBLONG cc = 0, rc = 0;
  if (qmgrObject_ == 0) {
    CloseRefusedHandles();
    ZBObjectDescriptor od(ZBOT_Q_MGR, "");
    TraceCall("QMgr ZBOPEN");
    ZBOPEN(hconn_, od.GetZBOD(), ZBOO_INQUIRE, &qmgrObject_, &cc, &rc);
    TraceReturn("QMgr ZBOPEN", hconn_, cc, rc);
    if (cc != ZBCC_OK) {
      qmgrObject_ = 0;
      Raise(cc, rc, ZBOP_OPEN, nullptr);
      return;
    }
  }
  TraceCall("QMgr ZBINQ");
  ZBINQ(hconn_, qmgrObject_, selectorCount, selectors, intCount, intAttrs, charLength, charAttrs, &cc, &rc);
  TraceReturn("QMgr ZBINQ", hconn_, cc, rc);
  if (cc != ZBCC_OK) Raise(cc, rc, ZBOP_INQ, nullptr);
}

void ZBInterface::QueueInquire(const char* queueName, std::int32_t selectorCount, const std::int32_t* selectors,
                               std::int32_t intCount, std::int32_t* intAttrs, std::int32_t charLength,
                               char* charAttrs) {
  RAS1_ENTRY("ZBInterface::QueueInquire");
  pendingHandle_ = 0;
  if (RaiseIfNotConnected(ZBOP_INQ)) return;
  CloseRefusedHandles();
  ZBLONG cc = 0, rc = 0;
  // A blank dynamic name: a model queue's name fails (2011) rather than
  // making a queue only to be asked about.
  ZBObjectDescriptor od(ZBOT_Q, queueName, nullptr, "");
  TraceCall("ZBOPEN");
  ZBOPEN(hconn_, od.GetZBOD(), ZBOO_INQUIRE, &pendingHandle_, &cc, &rc);
  TraceReturn("ZBOPEN", hconn_, cc, rc);
  if (cc != ZBCC_OK) {
    Raise(cc, rc, ZBOP_OPEN, nullptr);
    pendingHandle_ = 0;
    return;
  }
  TraceCall("ZBINQ");
  ZBINQ(hconn_, pendingHandle_, selectorCount, selectors, intCount, intAttrs, charLength, charAttrs, &cc, &rc);
  TraceReturn("ZBINQ", hconn_, cc, rc);
  if (cc != ZBCC_OK) {
    // Destroying the raised object closes the pending handle (ExpCleanUp).
    Raise(cc, rc, ZBOP_INQ, nullptr);
    if (pendingHandle_ != 0) ExpCleanUp();
    return;
  }
  CloseHandle(&pendingHandle_, 0, &cc, &rc);
}

void ZBInterface::ExpCleanUp() {
  if (pendingHandle_ != 0 && hconn_ != 0) {
    ZBLONG cc = 0, rc = 0;
    CloseHandle(&pendingHandle_, 0, &cc, &rc);
  }
  pendingHandle_ = 0;
}

namespace {

// After this close the handle is no longer the connection's: it closed, or
// the queue manager does not know it (or the connection) any more.
bool HandleGone(ZBLONG cc, ZBLONG rc) {
  return cc == ZBCC_OK || rc == ZBRC_HOBJ_ERROR || rc == ZBRC_HCONN_ERROR || ZBInterface::ZBDownCode(rc);
}

}  // namespace

void ZBInterface::CloseHandle(ZBHOBJ* handle, std::int32_t options, ZBLONG* cc, ZBLONG* rc) {
  ZBHOBJ closing = *handle;
  TraceCall("ZBCLOSE");
  ZBCLOSE(hconn_, handle, options, cc, rc);
  TraceReturn("ZBCLOSE", hconn_, *cc, *rc);
  *handle = 0;
  if (HandleGone(*cc, *rc)) return;
  // The caller reports the refusal; the handle is closed plainly once more
  // at once, and else before each open until the queue manager takes it.
  ZBLONG againCc = 0, againRc = 0;
  TraceCall("ZBCLOSE");
  ZBCLOSE(hconn_, &closing, 0, &againCc, &againRc);
  TraceReturn("ZBCLOSE", hconn_, againCc, againRc);
  if (HandleGone(againCc, againRc)) return;
  if (std::find(refusedCloses_.begin(), refusedCloses_.end(), closing) == refusedCloses_.end())
    refusedCloses_.push_back(closing);
}

void ZBInterface::CloseRefusedHandles() {
  if (refusedCloses_.empty() || hconn_ == 0) return;
  std::vector<ZBHOBJ> handles;
  handles.swap(refusedCloses_);
  for (ZBHOBJ h : handles) {
    // Reported when first refused; a further refusal keeps it for later.
    ZBLONG cc = 0, rc = 0;
    TraceCall("ZBCLOSE");
    ZBCLOSE(hconn_, &h, 0, &cc, &rc);
    TraceReturn("ZBCLOSE", hconn_, cc, rc);
    if (!HandleGone(cc, rc)) refusedCloses_.push_back(h);
  }
}

void ZBInterface::PlatformDependentConnect(const char* name48, ZBHCONN* hconn, ZBLONG* cc, ZBLONG* rc) {
  ZBCONN(name48, hconn, cc, rc);
}

void ZBInterface::PlatformDependentDisconnect(ZBHCONN* hconn, ZBLONG* cc, ZBLONG* rc) {
  ZBDISC(hconn, cc, rc);
  if (Flow()) RAS1_PRINTF("After ZBDISC().\n");
}

void ZBInterface::PlatformDependentCommit(ZBHCONN hconn, ZBLONG* cc, ZBLONG* rc) { ZBCMIT(hconn, cc, rc); }

void ZBInterface::PlatformDependentBackout(ZBHCONN hconn, ZBLONG* cc, ZBLONG* rc) { ZBBACK(hconn, cc, rc); }
