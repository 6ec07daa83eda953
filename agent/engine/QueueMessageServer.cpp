#include "engine/QueueMessageServer.h"

#include <chrono>
#include <thread>

#include "engine/QueueMessageProcessorClock.h"
#include "engine/QueueMessageProcessorQueue.h"
#include "engine/ZBManagerResource.h"
#include "foundation/Signals.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBQueueException.h"
#include "juv/ras1.h"
#include "win/thread.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBMessage.h"

RAS1_UNIT("QueueMessageServer");

namespace {

constexpr std::int32_t kOpenReplyQueue = 0x2004;  // exclusive input, fail if quiescing
constexpr std::int32_t kGetWait = 0x2005;         // wait, no syncpoint, fail if quiescing
constexpr std::int32_t kGetNoWait = 0x2004;       // no syncpoint, fail if quiescing
constexpr std::int32_t kLongestWaitMs = 30000;
// The longest single get: a stop is seen between two gets, and a command
// server that stays silent would otherwise hold a stopping agent for up to
// kLongestWaitMs. The expiry is still tested after each empty get.
constexpr std::int32_t kStopCheckMs = 1000;
constexpr double kLockShareSeconds = 3.0;
constexpr int kHandOverPolls = 50;  // ms at most that a waiter is given
constexpr std::int32_t kPermanentDynamic = 2;  // definition type of such a queue

// The wait of the next get: until the nearest expiry, within 1 ms .. 30 s.
std::int32_t WaitInterval(const QueueMessageProcessorQueue& processors, QueueMessageProcessorClock* clock) {
  std::int64_t next = processors.FindNextTimeout();
  if (next == 0) return kLongestWaitMs;
  std::int64_t ms = (next - clock->Now()) * 1000;
  if (ms <= 0) return 1;
  if (ms > kLongestWaitMs) return kLongestWaitMs;
  return static_cast<std::int32_t>(ms);
}

// What the processors are handed of a message just read: a copy with the
// received descriptor in a buffer of just its size. The receiving buffer is
// kept for the next get, and a reply a processor keeps holds no more than
// the reply.
ZBMessage* HandedCopy(const ZBMessage& received) {
  ZBMessage* copy = new ZBMessage(received.Data(), received.DataLength());
  if (copy == nullptr) return nullptr;
  static_cast<MessageDescriptor&>(*copy) = static_cast<const MessageDescriptor&>(received);
  copy->SetDataLength(received.MessageLength());
  copy->SetHeadersConverted(received.HeadersConverted());
  return copy;
}

// Lets table agents waiting for the resource lock in while replies keep
// flowing. Only a thread that holds the lock exclusively gives it up.
void ShareResourceLock() {
  ZBManagerResource* manager = g_monitoredManager;
  if (manager == nullptr) return;
  PZLock& lock = manager->ResourceLock();
  if (lock.exclusiveDepth() <= 0 || lock.exclusiveOwner() != GetCurrentThreadId()) return;
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Data collection breaks out.\n");
  const bool waited = lock.waiterCount() > 0;
  lock.release(1);
  // The lock is not handed over: a woken waiter must take it before we ask
  // again, or we would win every time. Give it a moment to.
  for (int i = 0; waited && i < kHandOverPolls; ++i) {
    if (lock.exclusiveDepth() != 0 || lock.sharedCount() != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  lock.get(1, 0);
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Data collection continues.\n");
}

}  // namespace

QueueMessageServer::QueueMessageServer(const char* queueName, ZBInterface* connection, const char* modelQueueName)
    : ZBOpenQueue(connection, queueName, kOpenReplyQueue, modelQueueName) {
  if (modelQueueName != nullptr && modelQueueName[0] != '\0' && GetHandle() != 0) TakeDynamicQueue(modelQueueName);
}

QueueMessageServer::~QueueMessageServer() {
  if (deleteOnClose_ && GetHandle() != 0) {
    if (ZBInterface* connection = CurrentConnection()) connection->ZBCloseQueue(this, ZBCO_DELETE_PURGE);
  }
}

void QueueMessageServer::TakeDynamicQueue(const char* model) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  ZBInterface* connection = CurrentConnection();
  if (connection == nullptr) return;
  // Only a model makes the queue manager hand back another name: a local or
  // alias queue opens as itself.
  if (VYDSameQueueName(QueueName(), model)) {
    connection->ZBCloseQueue(this, ZBCO_NONE);
    if (!handler->NoException()) handler->HandleAndRemove(0);
    SetOpenRefused(ZBCC_FAILED, ZBRC_Q_TYPE_ERROR);
    handler->Create2(ZBQueueException(this, ZBOP_OPEN, ZBCC_FAILED, ZBRC_Q_TYPE_ERROR));
    handler->HandleAndKeep(0);  // logged once, kept for the caller as an open failure
    return;
  }
  std::int32_t selector = ZBIA_DEFINITION_TYPE;
  std::int32_t definitionType = 0;
  inquire(1, &selector, 1, &definitionType, 0, nullptr);
  if (!handler->NoException()) {
    // Not known to be permanent: left to the queue manager.
    handler->HandleAndRemove(0);
    return;
  }
  deleteOnClose_ = definitionType == kPermanentDynamic;
}

void QueueMessageServer::ProcessMessages(int wait, QueueMessageProcessorQueue& processors) {
  RAS1_ENTRY("QueueMessageServer::ProcessMessages");
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  QueueMessageProcessorClock* clock = QueueMessageProcessorClock::Current();
  double stopwatch = clock->StopwatchSeconds();
  ZBGetMessageOptions gmo(kGetWait, 0);
  readFailed_ = false;

  // A waiting loop ends when only background processors are left: nobody
  // waits for them. A loop without wait still reads what is there for them.
  // One receiving buffer for the whole loop: it grows to the largest reply
  // once instead of every reply starting small and growing.
  ZBMessage received(1024);
  if (received.Capacity() < 1024) {
    handler->TerminateOnNoMemory("ZBMessage");
    return;
  }
  while (wait == 0 ? processors.entries() > 0 : processors.Awaited() > 0) {
    // Each get starts from a new descriptor, as from a new message.
    static_cast<MessageDescriptor&>(received) = MessageDescriptor();
    received.SetDataLength(0);
    std::int32_t asked = 0;
    if (wait == 0) {
      gmo.SetOptions(kGetNoWait);
      gmo.SetWaitInterval(0);
    } else {
      asked = WaitInterval(processors, clock);
      gmo.SetOptions(kGetWait);
      std::int32_t real = clock->GetWait(asked);
      if (real > kStopCheckMs) {
        // Only that share of the interval counts as waited when the get
        // comes back empty, so a clock that lets waits run faster than
        // real time keeps its pace.
        asked = static_cast<std::int32_t>(static_cast<std::int64_t>(asked) * kStopCheckMs / real);
        real = kStopCheckMs;
      }
      gmo.SetWaitInterval(real);
    }
    GetAny(&gmo, &received);

    const TolvaExceptionFacts e = handler->Facts();
    int type = e.type;
    if (type == 0) {
      ZBMessage* message = HandedCopy(received);
      if (message == nullptr) {
        handler->TerminateOnNoMemory("ZBMessage");
        return;
      }
      // An unclaimed reply (a late one to an expired command) goes here.
      processors.Process(message);
      delete message;
      if (IsQuiescing()) return;
      // Messages that keep coming (anyone may put to this queue) must not
      // keep a command waiting past its time-out: the expiry test runs after
      // a message too once the nearest expiry has come.
      const std::int64_t next = processors.FindNextTimeout();
      if (next != 0 && next <= clock->Now()) processors.TestTimeout();
      // The stopwatch runs over continuous reply handling of a verified
      // server; it restarts once the lock was shared, or when not verified.
      ZBManagerResource* manager = g_monitoredManager;
      if (manager == nullptr || manager->CommandServerVerified() == 0) {
        stopwatch = clock->StopwatchSeconds();
      } else if (clock->StopwatchSeconds() - stopwatch > kLockShareSeconds) {
        ShareResourceLock();
        stopwatch = clock->StopwatchSeconds();
      }
    } else if ((type == kZBQueueExceptionType || type == kZBExceptionType) && e.compCode == 2 && e.reason == 2033) {
      handler->Remove();
      if (wait != 0) clock->WaitedEmpty(asked);
      processors.TestTimeout();
      if (wait == 0 || IsQuiescing()) return;
      stopwatch = clock->StopwatchSeconds();
    } else if (type == kZBQueueExceptionType || type == kZBExceptionType) {
      handler->HandleAndKeep(0);
      readFailed_ = true;
      return;
    } else {
      return;
    }
  }
}
