#include "history/GOZAccountingProcessor.h"

#include <new>

#include "history/GOZAccountingContainer.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("GOZAccountingProcessor");

GOZAccountingProcessor::GOZAccountingProcessor(ZBInterface* connection, std::int32_t openOptions,
                                         GOZZBManagerResource* owner, GOZAccountingContainer* container)
    : GOZAccountStatisticsBaseProcessor(connection, kQueueName, openOptions, owner), container_(container) {}

void GOZAccountingProcessor::Collect(PCFMessage* message) {
  if (message == nullptr) return;
  GOZASBaseList* list = nullptr;
  // Without a container every message is dropped as unknown.
  switch (container_ == nullptr ? 0 : message->Command()) {
    case 167:
      list = &container_->ZBIAccounting();
      break;
    case 168:
      list = &container_->QueueAccounting();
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
