// One SET CHANNEL definition: a channel-name mask for a manager or group.
#pragma once

#include "foundation/PZMemoryManager.h"

class GOZBaseContainer;

class GOZCISetChannel : public PZMemoryManager {
 public:
  GOZCISetChannel();
  GOZCISetChannel(const GOZCISetChannel&) = default;
  GOZCISetChannel& operator=(const GOZCISetChannel&) = default;

  // As GOZCISetQueue::insert; owner not found: message 54 or 55.
  int insert(GOZBaseContainer& container) const;
  // As GOZCISetQueue::Remove; not found: message 57.
  int Remove(GOZBaseContainer& container, int index) const;

  char szChannelMask[21];  // channel-name mask (NAME)
  char szOwner[49];        // MGRNAME or GROUP value
  int iStatus;             // 1 when STATUS was given
  int iOwnerType;          // 1 manager, 2 group, 0 none
};
