/*
 * Turns statistics messages into records and files them in the container's lists. Collect chooses
 * record type and list by command, has the record parse the message, then appends it. The other
 * overrides report on the storage: messages seen, records left after pruning, bytes held and the
 * byte limit. Without a container they return null, 0 or a default limit.
 */
#include "history/GOZStatisticsProcessor.h"

#include <algorithm>
#include <new>

#include "foundation/TolvaExceptionHandler.h"
#include "history/GOZStatisticsContainer.h"
#include "history/GOZChannelStatistics.h"
#include "history/GOZQueueStatistics.h"
#include "history/GOZZBIStatistics.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("GOZStatisticsProcessor");

GOZStatisticsProcessor::GOZStatisticsProcessor(ZBInterface* connection, std::int32_t openOptions,
                                               ZBManagerResource* owner, GOZStatisticsContainer* container)
    : GOZAccountStatisticsBaseProcessor(connection, kQueueName, openOptions, owner), container_(container) {}

GOZASSeenMessages* GOZStatisticsProcessor::SeenMessages() {
  return container_ == nullptr ? nullptr : &container_->SeenMessages();
}

// Prunes first and counts afterwards, so the result is what the three lists still hold: 5, 12 and
// 3 records give 20.
std::size_t GOZStatisticsProcessor::PruneDuringPass() {
  if (container_ == nullptr) return 0;
  container_->CheckLists();
  return container_->ZBIStatistics().Count() + container_->QueueStatistics().Count() +
         container_->ChannelStatistics().Count();
}

std::size_t GOZStatisticsProcessor::HeldBytes() {
  if (container_ == nullptr) return 0;
  return container_->ZBIStatistics().HeldBytes() + container_->QueueStatistics().HeldBytes() +
         container_->ChannelStatistics().HeldBytes();
}

// The smallest of the three list maxima is the answer, while HeldBytes adds the lists up: maxima
// of 30, 20 and 40 give 20.
std::size_t GOZStatisticsProcessor::PruneBytes() {
  if (container_ == nullptr) return GOZASBaseList::kMaximumHeldBytes;
  return std::min({container_->ZBIStatistics().MaximumHeldBytes(), container_->QueueStatistics().MaximumHeldBytes(),
                   container_->ChannelStatistics().MaximumHeldBytes()});
}

// Returns false when no record was made: a null message, no container or a command other than the
// three.
bool GOZStatisticsProcessor::Collect(PCFMessage* message) {
  if (message == nullptr || container_ == nullptr) return false;
  GOZAccountStatisticsBase* record = nullptr;
  GOZASBaseList* list = nullptr;
  switch (message->Command()) {
    case 164:
      record = new GOZZBIStatistics();
      list = &container_->ZBIStatistics();
      break;
    case 165:
      record = new GOZQueueStatistics();
      list = &container_->QueueStatistics();
      break;
    case 166:
      record = new GOZChannelStatistics();
      list = &container_->ChannelStatistics();
      break;
    default:
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Found unknown command, it is :[%d]", message->Command());
      return false;
  }
  if (record == nullptr) {
    TolvaExceptionHandler::Get()->TerminateOnNoMemory("GOZAccountStatisticsBase");
    return true;
  }
  // Parsing comes first, so the list receives a record that has already read its message.
  record->parsePCF(message);
  list->Append(record);
  return true;
}
