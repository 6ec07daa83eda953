#include "history/GOZStatisticsProcessor.h"

#include <new>

#include "history/GOZStatisticsContainer.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("GOZStatisticsProcessor");

GOZStatisticsProcessor::GOZStatisticsProcessor(ZBInterface* connection, std::int32_t openOptions,
                                         GOZZBManagerResource* owner, GOZStatisticsContainer* container)
    : GOZAccountStatisticsBaseProcessor(connection, kQueueName, openOptions, owner), container_(container) {}

void GOZStatisticsProcessor::Collect(PCFMessage* message) {
  if (message == nullptr) return;
  GOZASBaseList* list = nullptr;
  // Without a container every message is dropped as unknown.
  switch (container_ == nullptr ? 0 : message->Command()) {
    case 164:
      list = &container_->ZBIStatistics();
      break;
    case 165:
      list = &container_->QueueStatistics();
      break;
    case 166:
      list = &container_->ChannelStatistics();
      break;
    default:
      break;
  }
  if (list == nullptr) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Found unknown command, it is :[%d]", message->Command());
    delete message;
    return;
  }
  StoreRecord(message, list);
}
