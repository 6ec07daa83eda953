#include "engine/collection/GOZEventQueue.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/collection/GOZZBManagerResource.h"
#include "engine/PassReadBound.h"
#include "engine/QueueResource.h"
#include "foundation/Log.h"
#include "foundation/TextHelpers.h"
#include "history/VYD_PureEvents.h"
#include "foundation/Signals.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBMessage.h"

RAS1_UNIT("GOZEventQueue");

namespace {

constexpr std::int32_t kBrowse = 0x8;
constexpr std::int32_t kGetNoWaitOptions = 0x2004;  // no syncpoint, fail if quiescing
constexpr std::int32_t kBrowseNext = 0x20;
constexpr std::int32_t kConvert = 0x4000;
constexpr std::int32_t kStringType = 4;

bool IsStatisticsEvent(std::int32_t reason) { return reason == 2053 || (reason >= 2224 && reason <= 2227); }

std::string Padded48(const char* text) {
  std::string s(text ? text : "");
  if (s.size() > 48) s.resize(48);
  s.resize(48, ' ');
  return s;
}

}  // namespace

GOZEventQueue::GOZEventQueue(ZBInterface* connection, const char* queueName, const char* copyQueueName,
                             std::int32_t openOptions, void* owner)
    : ZBCopyQueue(connection, queueName, copyQueueName, openOptions),
      owner_(owner),
      openOptions_(openOptions) {
  message_ = new ZBMessage(1024);
  if (!message_) TolvaExceptionHandler::Get()->TerminateOnNoMemory("ZBMessage");
  lastReopen_ = lastGet_ = GOZZBManagerResource::Now();
}

GOZEventQueue::~GOZEventQueue() { delete message_; }

void GOZEventQueue::GetEvents(GOZZBManagerResource& manager) {
  auto* handler = TolvaExceptionHandler::Get();
  stoppedAtBound_ = false;
  if (!message_) return;
  double now = GOZZBManagerResource::Now();
  if (OpenFailed()) {
    if (!reopenAllowed_ || now - lastReopen_ <= kRetrySeconds) return;
    reopenAllowed_ = RetryReaderOpen();
    lastReopen_ = now;
    if (OpenFailed()) {
      if (handler->ExceptionType() == kZBQueueExceptionType) handler->HandleAndRemove(0);
      return;
    }
  }
  if (IsCopyError() && now - lastGet_ < kRetrySeconds) return;

  std::int32_t options = kGetNoWaitOptions;
  if (openOptions_ & kBrowse) options |= kBrowseNext;
  if (manager.ManagerData().CommandLevel() != VYD_GetManager_Data::kOldReleaseLevel) options |= kConvert;
  ZBGetMessageOptions gmo(options, 0);

  // While quiescing the get is skipped without an exception: the buffer
  // would be read again and again. A pass reads a bounded number of
  // messages and bytes (the pass's list grows with every message, and the
  // manager resource's lock is held meanwhile).
  PassReadBound bound;
  while (handler->NoException() && !IsQuiescing() && bound.More()) {
    GetAny(&gmo, message_);
    if (!handler->NoException()) {
      lastGet_ = GOZZBManagerResource::Now();
      break;
    }
    bound.Count(message_->DataLength());
    auto* event = new PCFMessage(*message_);
    if (!event) {
      handler->TerminateOnNoMemory("ZBMessage");
      return;
    }
    // A copy takes the buffer's size, and the reader's buffer keeps what it
    // grew to for one large message: every event after it, in the pass's
    // list and in each current event copied from it, would hold as much.
    // (A cut, not a growth: past the PCF maximum it is no overflow.)
    if (event->DataLength() > 0 && event->Capacity() > event->DataLength())
      event->ZBMessage::ReAllocate(event->DataLength());
    if (!event->IsEvent()) {
      // Skipped, and reading goes on: ending the pass here would let any
      // application with put access hold the events behind its messages
      // back one pass per message, and for good if it keeps putting them.
      if (g_log) g_log->LogMessage(106);
      RAS1_DUMP(message_->GetZBMD(), 364, "Contents of ZBMD follow");
      std::int32_t shown = message_->DataLength() < 500 ? message_->DataLength() : 500;
      if (shown > 0) RAS1_DUMP(message_->Data(), shown, "Contents of message follow");
      delete event;
      lastGet_ = GOZZBManagerResource::Now();
      continue;
    }
    // Texts left in a character set that could not be converted (message 22
    // said so) cannot name a queue or an open event: another character set's
    // bytes compare unequal to the same name, and unreadable names of
    // different objects come out alike (all empty, for instance), so a
    // clearing event would close another object's event. Such an event is
    // only logged, by its reason and the texts as they came.
    const bool readable = !event->TextsUnread();
    if (readable && IsStatisticsEvent(event->Reason())) ApplyToQueue(manager, event);
    if (g_pureEvents)
      g_pureEvents->ProcessEvent(event, manager.MonitoredName(), manager.SystemName(), manager.Platform());
    if (readable) {
      manager.EventMessages().push_back(event);
    } else {
      delete event;
    }
    lastGet_ = GOZZBManagerResource::Now();
  }
  stoppedAtBound_ = handler->NoException() && !IsQuiescing() && !bound.More();

  if (RecoverLostQueue()) {
    lastReopen_ = GOZZBManagerResource::Now();
    return;
  }
  const TolvaExceptionFacts e = handler->Facts();
  int type = e.type;
  if (type == kZBQueueExceptionType) {
    if (e.compCode == 2 && e.reason == 2033) {
      handler->Remove();
    } else {
      handler->HandleAndRemove(0);
    }
  } else if (type == kZBExceptionType) {
    handler->HandleAndRemove(0);
  }
}

void GOZEventQueue::ApplyToQueue(GOZZBManagerResource& manager, PCFMessage* event) {
  std::string qmgr(48, ' ');
  std::string queue;
  PCFMessageIterator it(event);
  // Bounded by the header's count, as the statistics it carries are read:
  // a name behind the counted structures would credit them to another queue.
  for (std::int32_t i = 0; i < event->NumberParameters() && !it.AtEnd(); ++i, it.Next()) {
    if (it.Type() != kStringType || it.StringLength() <= 0) continue;
    std::string value(it.String(), static_cast<std::size_t>(it.StringLength()));
    switch (it.Parameter()) {
      case 2015:
        qmgr = Padded48(value.c_str());
        break;
      case 2016:
      case 2002:
        if (it.Parameter() == 2002 && !queue.empty()) break;
        if (value.size() > 48) value.resize(48);
        value.resize(VYDTrimmedLength(value.data(), value.size()));
        queue = value;
        break;
      default:
        break;
    }
  }
  if (queue.empty() || qmgr != Padded48(manager.MonitoredName())) return;
  std::string key = Padded48(queue.c_str());
  auto* resource = dynamic_cast<QueueResource*>(manager.Queues().Find(key.c_str(), 0, 0));
  if (resource) resource->ApplyQueueStatistics(event);
}
