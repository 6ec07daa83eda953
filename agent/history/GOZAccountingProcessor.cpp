#include "history/GOZAccountingProcessor.h"

#include <new>

#include "foundation/TolvaExceptionHandler.h"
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
  switch (message->Command()) {
    case 167:
      list = &container_->ZBIAccounting();
      break;
    case 168:
      list = &container_->QueueAccounting();
      break;
    default:
      break;
  }
  if (list == nullptr || container_ == nullptr) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Found unknown command, it is :[%d]", message->Command());
    delete message;
    return;
  }
  auto* record = new GOZASRecord(message->Command(), message, LastStartTime());
  if (record == nullptr) {
    delete message;
    TolvaExceptionHandler::Get()->TerminateOnNoMemory("GOZASRecord");
    return;
  }
  list->Append(record);
}
