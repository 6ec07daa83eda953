// One channel instance's statistics record as the statistics data functions
// hand it out: keys and definition values of the instance and, last, its
// chain of sample rows. A channel statistics entry keeps one prepared record
// and copies it out. Counted through PZMemoryManager; chains are freed with
// VYD_FreeData5, which frees each record's rows too.
#ifndef HISTORY_VYD_GETCHANNELSTATISTICS_DATA_H
#define HISTORY_VYD_GETCHANNELSTATISTICS_DATA_H

#include <cstdint>
#include <cstring>

#include "foundation/PZMemoryManager.h"
#include "history/VYD_ChanStats.h"

struct VYD_GetChannelStatistics_Data : public PZMemoryManager {
  VYD_GetChannelStatistics_Data() { Init(); }
  // Clears the whole record to 0 (release the rows first).
  void Init() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
  // Copies every value of `other` but neither chain (next and rows nil).
  void CopyValues(const VYD_GetChannelStatistics_Data& other) {
    std::memcpy(static_cast<void*>(this), &other, sizeof *this);
    next = nullptr;
    rows = nullptr;
  }

  VYD_GetChannelStatistics_Data* next;  // next record of a one-shot list
  char channelName[20];                 // blank-padded
  char connectionName[264];             // blank-padded
  std::int32_t current;                 // 1; 0 in a copy when not seen this cycle
  std::int32_t running;                 // 1 with status, 2 without
  std::int32_t channelType;             // 1..9
  std::int32_t transportType;           // definition 1501
  std::int32_t shortRetryCount;         // 1505
  std::int32_t shortTimer;              // 1504
  std::int32_t longRetryCount;          // 1507
  std::int32_t longTimer;               // 1506
  std::int32_t xmitQueueDepth;          // without status: depth of the transmission queue
  VYD_ChanStats* rows;                  // sample rows of a handed-out copy
};

inline void VYD_GetChannelStatistics_Data__Init(VYD_GetChannelStatistics_Data* record) {
  record->Init();
}

#endif  // HISTORY_VYD_GETCHANNELSTATISTICS_DATA_H
