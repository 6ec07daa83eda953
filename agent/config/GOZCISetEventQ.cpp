/*
 * Supplies the default event queue names and the starting state of the event queue records.
 */
#include "config/GOZCISetEventQ.h"

#include <cstring>

const char* const kDefaultEventQueueNames[kEvtQueueCount] = {
    "SYSTEM.ADMIN.QMGR.EVENT",   "SYSTEM.ADMIN.CHANNEL.EVENT",
    "SYSTEM.ADMIN.PERFM.EVENT",  "SYSTEM.ADMIN.LOGGER.EVENT",
    "SYSTEM.ADMIN.CONFIG.EVENT", "SYSTEM.ADMIN.COMMAND.EVENT"};

GOZCISetEventQ::GOZCISetEventQ() : szOwner{}, szQueues{}, iOwnerType(0) {}

GOZCISetEventQIn::GOZCISetEventQIn() {
  // The base constructor has already emptied all names; each default must fit 48 characters plus
  // the terminator.
  for (int i = 0; i < kEvtQueueCount; ++i)
    std::strcpy(szQueues[i], kDefaultEventQueueNames[i]);
}
