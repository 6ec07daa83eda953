#include "engine/collection/GOZEventQueueSet.h"

#include <new>

#include "engine/collection/GOZEventQueue.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"

namespace {

// Resource indexes (QMGR, CHANNEL, PERFM, LOGGER, CONFIG, COMMAND) in the
// order the readers are built.
constexpr int kBuildOrder[GOZZBManagerResource::kEventQueueCount] = {0, 2, 1, 3, 4, 5};

}  // namespace

GOZEventQueueSet::GOZEventQueueSet(ZBInterface* connection, std::int32_t openOptions, GOZZBManagerResource* owner)
    : owner_(owner) {
  readers_.reserve(64);
  auto* handler = TolvaExceptionHandler::Get();
  for (int index : kBuildOrder) {
    auto* reader = new GOZEventQueue(connection, owner->EventQueueName(index),
                                                    owner->EventCopyQueueName(index), openOptions, owner);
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

void GOZEventQueueSet::Collect() {
  for (GOZEventQueue* reader : readers_) reader->GetEvents(*owner_);
}

GOZEventQueue* GOZEventQueueSet::at(std::int32_t index) const {
  if (index < 0 || index >= entries()) return nullptr;
  return readers_[static_cast<std::size_t>(index)];
}
