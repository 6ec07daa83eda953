// One queue's statistics record as the statistics data functions hand it
// out: the queue's keys and definition values and, last, its chain of
// sample rows. A queue statistics entry keeps one prepared record and copies
// it out. Counted through PZMemoryManager; chains of records are freed with
// VYD_FreeData4, which frees each record's rows too.
#ifndef HISTORY_VYD_GETQUEUESTATISTICS_DATA_H
#define HISTORY_VYD_GETQUEUESTATISTICS_DATA_H

#include <cstdint>
#include <cstring>

#include "foundation/PZMemoryManager.h"
#include "history/VYD_QueueStats.h"

struct VYD_GetQueueStatistics_Data : public PZMemoryManager {
  VYD_GetQueueStatistics_Data() { Init(); }
  // Clears the whole record to 0 (the rows are not freed: release them
  // first).
  void Init() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
  // Copies every value of `other` but neither chain (next and rows nil).
  void CopyValues(const VYD_GetQueueStatistics_Data& other) {
    std::memcpy(static_cast<void*>(this), &other, sizeof *this);
    next = nullptr;
    rows = nullptr;
  }

  VYD_GetQueueStatistics_Data* next;  // next record of a one-shot list
  char queueName[48];                 // blank-padded
  char description[64];               // string 2013, blank-padded
  std::int32_t queueType;             // 1 local, 3 alias
  std::int32_t current;               // 1; 0 in a copy when not seen this cycle
  std::int32_t definitionType;        // 7; alias: 0 or 999 (9999 unresolved)
  std::int32_t maxDepth;              // 15
  std::int32_t retentionInterval;     // 21
  std::int32_t usage;                 // 12
  std::int32_t depthHighLimit;        // 40
  char storageClass[8];               // never filled: blanks
  std::int16_t pageSet;               // never filled: 0
  std::int16_t bufferPool;            // never filled: 0
  char qsgName[4];                    // never filled: blanks
  char structureName[12];             // never filled: blanks
  std::int32_t qsgDisposition;        // never filled: -2
  char processName[48];               // string 2012, blank-padded
  char initQueueName[48];             // string 2008, blank-padded
  VYD_QueueStats* rows;               // sample rows of a handed-out copy
};

// Clears a record for reuse (the record of a first/next walk).
inline void VYD_GetQueueStatistics_Data__Init(VYD_GetQueueStatistics_Data* record) {
  record->Init();
}

#endif  // HISTORY_VYD_GETQUEUESTATISTICS_DATA_H
