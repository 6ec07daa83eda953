/*
 * Sorts accounting messages into the container's two lists by PCF command and reports the size of
 * those lists as one figure. Collect picks the record class and its list together, lets the record
 * parse the message and then hands it to the list. The prune and size overrides answer for both
 * lists at once. Each override has its own answer for a null container, so the reader can exist
 * without one.
 */
#include "history/GOZAccountingProcessor.h"

#include <algorithm>
#include <new>

#include "foundation/TolvaExceptionHandler.h"
#include "history/GOZAccountingContainer.h"
#include "history/GOZQueueAccounting.h"
#include "history/GOZZBIAccounting.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("GOZAccountingProcessor");

GOZAccountingProcessor::GOZAccountingProcessor(ZBInterface* connection, std::int32_t openOptions,
                                               ZBManagerResource* owner, GOZAccountingContainer* container)
    : GOZAccountStatisticsBaseProcessor(connection, kQueueName, openOptions, owner), container_(container) {}

GOZASSeenMessages* GOZAccountingProcessor::SeenMessages() {
  return container_ == nullptr ? nullptr : &container_->SeenMessages();
}

std::size_t GOZAccountingProcessor::PruneDuringPass() {
  if (container_ == nullptr) return 0;
  container_->CheckLists();
  return container_->ZBIAccounting().Count() + container_->QueueAccounting().Count();
}

std::size_t GOZAccountingProcessor::HeldBytes() {
  if (container_ == nullptr) return 0;
  return container_->ZBIAccounting().HeldBytes() + container_->QueueAccounting().HeldBytes();
}

// HeldBytes adds the two lists, but the limit given here is the smaller of their maxima, not the
// sum: maxima of 100 and 60 give 60.
std::size_t GOZAccountingProcessor::PruneBytes() {
  if (container_ == nullptr) return GOZASBaseList::kMaximumHeldBytes;
  return std::min(container_->ZBIAccounting().MaximumHeldBytes(), container_->QueueAccounting().MaximumHeldBytes());
}

bool GOZAccountingProcessor::Collect(PCFMessage* message) {
  if (message == nullptr || container_ == nullptr) return false;
  GOZAccountStatisticsBase* record = nullptr;
  GOZASBaseList* list = nullptr;
  switch (message->Command()) {
    case 167:
      record = new GOZZBIAccounting();
      list = &container_->ZBIAccounting();
      break;
    case 168:
      record = new GOZQueueAccounting();
      list = &container_->QueueAccounting();
      break;
    default:
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Found unknown command, it is :[%d]", message->Command());
      return false;
  }
  if (record == nullptr) {
    TolvaExceptionHandler::Get()->TerminateOnNoMemory("GOZAccountStatisticsBase");
    return true;
  }
  // Parsing comes before the append, so the list receives a filled record and any size it reads
  // from the record covers the parsed groups.
  record->parsePCF(message);
  list->Append(record);
  return true;
}
