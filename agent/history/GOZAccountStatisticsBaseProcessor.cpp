#include "history/GOZAccountStatisticsBaseProcessor.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/PassReadBound.h"
#include "engine/QueueMessageProcessorClock.h"
#include "engine/ZBManagerResource.h"
#include "history/GOZASSeenMessages.h"
#include "history/GOZAccountStatisticsBase.h"
#include "juv/ras1.h"
#include "foundation/Signals.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBMessage.h"

RAS1_UNIT("GOZAccountStatisticsBaseProcessor");

namespace {

constexpr std::int32_t kStartDate = 2711;
constexpr std::int32_t kStartTime = 2712;
constexpr std::int32_t kGetOptions = 0x2004;
constexpr std::int32_t kBrowseNext = 0x20;
constexpr std::int32_t kConvert = 0x4000;
constexpr std::int32_t kBrowse = 0x8;

std::int64_t Now() { return QueueMessageProcessorClock::Current()->Now(); }

constexpr std::int32_t kWriterName = 2015;

// True when the message named as its writer (`writer`) a queue manager
// other than the one `connection` reaches: a queue manager whose
// accounting queue leads to this one's. Its rows would carry this queue
// manager's name. A message that names none is taken as this queue
// manager's.
bool WrittenByAnotherManager(const char* writer, ZBInterface* connection) {
  if (writer[0] == '\0' || connection == nullptr) return false;
  const std::string_view own = VYDTrimmed(connection->ManagerName(), 48);
  return !own.empty() && VYDTrimmed(writer, 48) != own;
}

}  // namespace

GOZAccountStatisticsBaseProcessor::GOZAccountStatisticsBaseProcessor(ZBInterface* connection, const char* queueName,
                                                                     std::int32_t openOptions,
                                                                     ZBManagerResource* owner)
    : ZBCopyQueue(connection, queueName, "", openOptions),
      owner_(owner),
      buffer_(new ZBMessage(1024)),
      openOptions_(openOptions),
      lastReopen_(Now()) {
  if (buffer_ == nullptr) TolvaExceptionHandler::Get()->TerminateOnNoMemory("ZBMessage");
}

GOZAccountStatisticsBaseProcessor::~GOZAccountStatisticsBaseProcessor() { delete buffer_; }

int GOZAccountStatisticsBaseProcessor::getStartDateTime(PCFMessage* message, std::time_t* start, char* writer) {
  if (writer != nullptr) writer[0] = '\0';
  if (message == nullptr || start == nullptr) return 0;
  char date[13] = {};
  char time[9] = {};
  PCFMessageIterator it(message);
  // Top level only: the cursor steps over a group whole.
  const std::int32_t count = message->NumberParameters();
  for (std::int32_t i = 0; i < count && !it.AtEnd(); ++i, it.Next()) {
    if (it.Parameter() == kStartDate) GOZASInfoBase::TakeText(it, date, 12);
    if (it.Parameter() == kStartTime) GOZASInfoBase::TakeText(it, time, 8);
    if (it.Parameter() == kWriterName && writer != nullptr) GOZASInfoBase::TakeText(it, writer, 48);
  }
  return GOZAccountStatisticsBase::DateTimeToTime(date, time, start) ? 1 : 0;
}

int GOZAccountStatisticsBaseProcessor::CollectData() {
  auto* handler = TolvaExceptionHandler::Get();
  stoppedAtBound_ = false;
  if (buffer_ == nullptr) return 0;
  if (OpenFailed()) {
    if (!retryAllowed_) return 0;
    const std::int64_t now = Now();
    if (now - lastReopen_ <= kReopenSeconds) return 0;
    retryAllowed_ = RetryReaderOpen();
    lastReopen_ = now;
    if (OpenFailed()) {
      if (handler->ExceptionType() == kZBQueueExceptionType) handler->HandleAndRemove(0);
      return 0;
    }
  }
  std::int32_t options = kGetOptions;
  if (openOptions_ & kBrowse) options |= kBrowseNext;
  if (owner_ == nullptr || owner_->ManagerData().CommandLevel() != VYD_GetManager_Data::kOldReleaseLevel) options |= kConvert;
  ZBGetMessageOptions gmo(options, -1);

  int result = 0;
  // Records made since the container was last pruned, and how many may be
  // made before the next pruning: at least kPruneEvery, else as many as it
  // kept, so that each pruning's walk is paid for by the records before it.
  std::size_t sincePrune = 0;
  std::size_t pruneAfter = kPruneEvery;
  // Records of many groups each reach the container's bounds in few
  // records: their memory calls for a pruning as well.
  std::size_t pruneAtBytes = HeldBytes() + PruneBytes();
  // While quiescing the get is skipped without an exception: the buffer
  // would be read again and again. A pass reads a bounded number of
  // messages and bytes (the container's lock is held meanwhile).
  PassReadBound bound;
  while (handler->NoException() && !IsQuiescing() && bound.More()) {
    GetAny(&gmo, buffer_);
    if (handler->NoException()) {
      result = 1;
      bound.Count(buffer_->DataLength());
      // A browsing reader made after a re-initiation starts again at the
      // first message; those it recorded before are passed over.
      GOZASSeenMessages* seen = (openOptions_ & kBrowse) ? SeenMessages() : nullptr;
      if (seen == nullptr || seen->Insert(buffer_->MsgId())) {
        auto* message = new PCFMessage(*buffer_);
        if (message == nullptr) {
          handler->TerminateOnNoMemory("ZBMessage");
          return result;
        }
        std::time_t start = 0;
        char writer[49] = {};
        const char* reason = nullptr;
        if (!message->IsWellFormed()) {
          reason = "not a well-formed PCF message";
        } else if (const bool started = getStartDateTime(message, &start, writer) != 0;
                   WrittenByAnotherManager(writer, CurrentConnection())) {
          reason = "written by another queue manager";
        } else if (!started) {
          reason = "no interval start date and time";
        } else {
          lastStart_ = start;
          if (!Collect(message)) {
            reason = "unknown command";
          } else if (++sincePrune >= pruneAfter || HeldBytes() >= pruneAtBytes) {
            const std::size_t kept = PruneDuringPass();
            sincePrune = 0;
            pruneAfter = kept > static_cast<std::size_t>(kPruneEvery) ? kept : kPruneEvery;
            pruneAtBytes = HeldBytes() + PruneBytes();
          }
        }
        if (reason != nullptr) {
          ++unparsed_;
          if (RAS1_FLAGS() & RAS1_ERROR) {
            RAS1_PRINTF("Accounting or statistics message not used: %s (command %d, %d bytes)", reason,
                        message->Command(), static_cast<int>(message->DataLength()));
          }
        }
        delete message;
      }
    }
    lastGet_ = std::time(nullptr);
  }
  stoppedAtBound_ = handler->NoException() && !IsQuiescing() && !bound.More();
  if (RecoverLostQueue()) {
    lastReopen_ = Now();
    return result;
  }
  EndPass();
  return result;
}

void GOZAccountStatisticsBaseProcessor::EndPass() {
  auto* handler = TolvaExceptionHandler::Get();
  const TolvaExceptionFacts e = handler->Facts();
  const int type = e.type;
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
