// One SET QUEUE definition: a queue-name mask, the queue definition types to
// monitor and whether queue statistics are collected, for a manager or group.
#pragma once

#include "foundation/PZMemoryManager.h"

class GOZBaseContainer;

class GOZCISetQueue : public PZMemoryManager {
 public:
  // Definition-type bits.
  static constexpr int kTempDyn = 1;
  static constexpr int kPermDyn = 2;
  static constexpr int kPredefined = 4;

  GOZCISetQueue();
  GOZCISetQueue(const GOZCISetQueue&) = default;
  GOZCISetQueue& operator=(const GOZCISetQueue&) = default;

  // Appends a copy to the owner's list and the container's list (the
  // container keeps it alive). Owner not found: message 52 or 53, result 0.
  int insert(GOZBaseContainer& container) const;
  // Takes the entry with this mask out of the first owner of this name that
  // holds one, and entry `index` out of the container's list. Owner or
  // entry not found: message 56, result 0.
  int Remove(GOZBaseContainer& container, int index) const;
  // Container entry `index` and the first owner entry with this mask take
  // this record's types and statistics. No owner holds it: 52 or 53.
  int Modify(GOZBaseContainer& container, int index) const;

  // Detail trace line with mask, owner and owner type.
  void dumpData() const;

  char szQueueMask[49];  // queue-name mask (NAME)
  char szOwner[49];      // MGRNAME or GROUP value
  int iDefTypes;         // kTempDyn | kPermDyn | kPredefined
  int iStatus;           // 1 when STATUS was given
  int iOwnerType;        // 1 manager, 2 group, 0 none
  int iStatistics;       // 1 YES, 0 NO
};
