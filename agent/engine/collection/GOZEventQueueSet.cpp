#include "engine/collection/GOZEventQueueSet.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/collection/GOZEventQueue.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"

namespace {

// Resource indexes (QMGR, CHANNEL, PERFM, LOGGER, CONFIG, COMMAND) in the
// order the readers are built.
constexpr int kBuildOrder[GOZZBManagerResource::kEventQueueCount] = {0, 2, 1, 3, 4, 5};
// The SET EVENTQOUT keywords, by resource index.
constexpr const char* kCopyKeywords[GOZZBManagerResource::kEventQueueCount] = {"QMGRQ",  "CHANNELQ", "PERFMQ",
                                                                                 "LOGGERQ", "CONFIGQ",  "COMMANDQ"};

// The copy queue of reader `index`, or "" when it names one of the event
// queues the set reads: every copy would be read back as a new event and
// copied again, so one event would come out thousands of times a pass, for
// ever (its own queue), or twice (another reader's).
const char* UsableCopyQueue(GOZZBManagerResource* owner, int index) {
  const char* copy = owner->EventCopyQueueName(index);
  if (copy == nullptr || VYDTrimmedLength(copy, std::strlen(copy)) == 0) return "";
  for (int i = 0; i < GOZZBManagerResource::kEventQueueCount; ++i) {
    const char* read = owner->EventQueueName(i);
    if (read == nullptr || !VYDSameQueueName(copy, read)) continue;
    if (g_log) {
      const std::string option = std::string(kCopyKeywords[index]) + "(" + copy + ")";
      g_log->LogMessage(80, "OUT", option.c_str(), "it names an event queue that is read; events are not copied");
    }
    return "";
  }
  return copy;
}

}  // namespace

GOZEventQueueSet::GOZEventQueueSet(ZBInterface* connection, std::int32_t openOptions, GOZZBManagerResource* owner)
    : owner_(owner) {
  readers_.reserve(64);
  auto* handler = TolvaExceptionHandler::Get();
  for (int index : kBuildOrder) {
    auto* reader = new GOZEventQueue(connection, owner->EventQueueName(index), UsableCopyQueue(owner, index),
                                     openOptions, owner);
    if (!reader) {
      handler->TerminateOnNoMemory("GOZEventQueue");
      return;
    }
    int type = handler->ExceptionType();
    if (type == kZBQueueExceptionType || type == kZBExceptionType) {
      handler->HandleAndRemove(0);
    } else if (type != 0) {
      delete reader;
      return;
    }
    readers_.push_back(reader);
  }
}

GOZEventQueueSet::~GOZEventQueueSet() {
  for (GOZEventQueue* reader : readers_) delete reader;
  readers_.clear();
}

bool GOZEventQueueSet::Collect() {
  bool more = false;
  for (GOZEventQueue* reader : readers_) {
    reader->GetEvents(*owner_);
    more = more || reader->StoppedAtBound();
  }
  return more;
}

GOZEventQueue* GOZEventQueueSet::at(std::int32_t index) const {
  if (index < 0 || index >= entries()) return nullptr;
  return readers_[static_cast<std::size_t>(index)];
}
