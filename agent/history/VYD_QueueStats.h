// One queue statistics row: the state of a queue at one sample and the
// messages put and got since the sample before. Rows are plain records,
// counted through PZMemoryManager, chained through `next`; whoever holds a
// chain frees it with VYD_FreeData6.
#ifndef HISTORY_VYD_QUEUESTATS_H
#define HISTORY_VYD_QUEUESTATS_H

#include <cstdint>
#include <cstring>

#include "foundation/PZMemoryManager.h"

struct VYD_QueueStats : public PZMemoryManager {
  // Every field 0 except the last put and last get times, which read
  // "0000000000000000" (no sample with puts or gets yet).
  VYD_QueueStats() { Clear(); }
  // Copies the values of `other`; the copy is not chained (`next` nil).
  void CopyValues(const VYD_QueueStats& other) {
    std::memcpy(static_cast<void*>(this), &other, sizeof *this);
    next = nullptr;
  }
  void Clear() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    std::memset(lastPutTime, '0', sizeof lastPutTime);
    std::memset(lastGetTime, '0', sizeof lastGetTime);
  }

  VYD_QueueStats* next;            // next row of a record's list
  char timestamp[16];              // sample creation; all '0' in an all-samples summary
  // The interval and the two counts are 64-bit: a summary row adds up many
  // samples.
  std::int64_t interval;           // hundredths of a second since the previous sample
  std::int32_t inhibitPut;         // reply parameter 10
  std::int32_t inhibitGet;         // 9
  std::int32_t currentDepth;       // 3
  std::int32_t highDepth;          // reset-statistics high depth since the previous sample
  std::int32_t openInputCount;     // 17
  std::int32_t openOutputCount;    // 18
  std::int32_t triggerControl;     // 24
  std::int32_t triggerType;        // 28
  std::int32_t triggerDepth;       // 29
  std::int32_t triggerMsgPriority; // 26
  char creationDate[12];           // string 2004
  char creationTime[8];            // string 2005
  char reserved1[24];              // never filled
  std::int64_t enqueueCount;       // messages put since the previous sample
  std::int64_t dequeueCount;       // messages got since the previous sample
  char reserved2[40];              // never filled
  char lastPutTime[16];            // newest sample of the entry with puts
  char lastGetTime[16];            // newest sample of the entry with gets
};

// Deletes a chain of rows (nil allowed).
inline void VYD_FreeRows(VYD_QueueStats* head) {
  while (head != nullptr) {
    VYD_QueueStats* next = head->next;
    delete head;
    head = next;
  }
}

#endif  // HISTORY_VYD_QUEUESTATS_H
