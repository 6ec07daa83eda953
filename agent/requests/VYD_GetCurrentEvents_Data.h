// One row record of the current-events tables, built from one open current
// event of the monitored queue manager. Records of a one-shot list are
// chained through `next` and freed with VYD_FreeData8.
#ifndef REQUESTS_VYD_GETCURRENTEVENTS_DATA_H
#define REQUESTS_VYD_GETCURRENTEVENTS_DATA_H

#include <cstdint>

#include "foundation/PZMemoryManager.h"

class GOZCurEvent;

class VYD_GetCurrentEvents_Data : public PZMemoryManager {
 public:
  VYD_GetCurrentEvents_Data();
  VYD_GetCurrentEvents_Data(const VYD_GetCurrentEvents_Data&) = delete;
  VYD_GetCurrentEvents_Data& operator=(const VYD_GetCurrentEvents_Data&) = delete;
  // Frees the message copy.
  ~VYD_GetCurrentEvents_Data();

  // Frees the message copy and clears link, count and length for reuse.
  void Init();
  // Fills the record from `event` (the host and queue-manager names from the
  // origin-node record). No memory for a copy: the agent stops through the
  // exception handler.
  void Populate_CurEv(GOZCurEvent* event);

  VYD_GetCurrentEvents_Data* next = nullptr;
  char systemName[4];
  char hostName[48];
  char qmName[48];
  char eventId[8];
  char putDate[8];           // YYYYMMDD
  char putTime[8];           // HHMMSSTH
  std::int32_t openingReason = 0;
  std::int32_t clearingReason = 0;
  char resourceName[48];
  char eventQMgrName[48];
  std::int32_t reasonQualifier = 0;
  std::int32_t applType = 0;
  char applName[28];
  std::int32_t parameterCount = 0;
  std::int32_t messageLength = 0;
  unsigned char* message = nullptr;  // owned, messageLength bytes
};

// Frees a chain of records made by VYD_GetCurrentEvents kind 0. Nil is fine.
void VYD_FreeData8(VYD_GetCurrentEvents_Data* head);

#endif  // REQUESTS_VYD_GETCURRENTEVENTS_DATA_H
