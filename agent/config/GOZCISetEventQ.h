// The six event queue names of a SET EVENTQIN (queues to read) or SET
// EVENTQOUT (queues that receive copies) statement.
#pragma once

#include "foundation/PZMemoryManager.h"

// Positions of the six event queues, in statement and storage order.
enum GOZEventQueueIndex {
  kEvtQmgr = 0,
  kEvtChannel = 1,
  kEvtPerfm = 2,
  kEvtLogger = 3,
  kEvtConfig = 4,
  kEvtCommand = 5,
  kEvtQueueCount = 6
};

// Default names of the queues the agent reads, in the order above.
extern const char* const kDefaultEventQueueNames[kEvtQueueCount];

class GOZCISetEventQ : public PZMemoryManager {
 public:
  GOZCISetEventQ();
  virtual ~GOZCISetEventQ() = default;

  char szOwner[49];                    // MGRNAME or GROUP value
  char szQueues[kEvtQueueCount][49];   // QMGRQ .. COMMANDQ
  int iOwnerType;                      // 1 manager, 2 group, 0 none yet
};

// Starts with the six SYSTEM.ADMIN event queues.
class GOZCISetEventQIn : public GOZCISetEventQ {
 public:
  GOZCISetEventQIn();
};

// Starts with six empty names: no copies.
class GOZCISetEventQOut : public GOZCISetEventQ {
 public:
  GOZCISetEventQOut() = default;
};
