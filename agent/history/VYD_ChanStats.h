// One channel statistics row, made from a channel-status reply of one
// channel instance; the seven traffic counters are differences to the
// instance's previous sample. Plain record, counted through PZMemoryManager,
// chained through `next`; whoever holds a chain frees it with VYD_FreeData7.
#ifndef HISTORY_VYD_CHANSTATS_H
#define HISTORY_VYD_CHANSTATS_H

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "foundation/PZMemoryManager.h"

struct VYD_ChanStats : public PZMemoryManager {
  // Every number 0 and every text empty, except -1 in the indicator pairs,
  // substate, batch-size pair, messages available, key resets and the two
  // compression pairs (a value the reply did not carry).
  VYD_ChanStats() { Clear(); }
  void CopyValues(const VYD_ChanStats& other) {
    std::memcpy(static_cast<void*>(this), &other, sizeof *this);
    next = nullptr;
  }
  void Clear();

  VYD_ChanStats* next;                // next row of a record's list
  char timestamp[16];                 // sample creation; all '0' in an all-samples summary
  // The interval and the seven counters are 64-bit: a summary row adds up
  // many samples, and a counter's growth over one interval may pass 2^31.
  std::int64_t interval;              // hundredths of a second covered; 0 when stopped
  char currentLuwId[16];              // 3532
  std::int32_t currentSeqNumber;      // 1532
  std::int32_t inDoubtStatus;         // 1528
  std::int32_t instanceType;          // 1523
  std::int32_t channelStatus;         // 1527; 101 in a stopped sample
  std::int32_t stopRequested;         // 1543
  char reserved1[8];                  // never filled
  char startDate[12];                 // 3529
  char startTime[8];                  // 3528
  char reserved2[8];                  // never filled
  char lastMsgDate[12];               // 3525
  char lastMsgTime[8];                // 3524
  char lastLuwId[16];                 // 3531
  std::int32_t lastSeqNumber;         // 1529
  char jobName[28];                   // 3530
  std::int32_t mcaStatus;             // 1542
  char localAddress[48];              // 3520
  char remoteQmName[48];              // 2017
  std::int32_t xmitQueueDepth;        // depth of the monitored queue named by 3505
  std::int32_t longRetriesLeft;       // 1540
  std::int32_t shortRetriesLeft;      // 1541
  std::int32_t compressionRate[2];    // 1611
  std::int32_t compressionTime[2];    // 1612
  std::int32_t exitTime[2];           // 1606
  std::int32_t networkTime[2];        // 1605
  std::int32_t xmitQueueTime[2];      // 1604
  char remoteAppTag[48];              // 3548
  std::int32_t substate;              // 1609
  std::int32_t batchSize[2];          // 1607
  std::int32_t xmitQMsgsAvailable;    // 1608
  char sslKeyResetDate[12];           // 3558
  char sslKeyResetTime[8];            // 3559
  std::int32_t sslKeyResets;          // 1610
  std::int32_t headerCompression[2];  // 1575
  std::int32_t messageCompression[2]; // 1576
  char xmitQueueName[48];             // 3505
  // The seven counters, differences to the previous sample.
  std::int64_t currentMessages;       // 1531
  std::int64_t batches;               // 1537
  std::int64_t buffersReceived;       // 1539
  std::int64_t buffersSent;           // 1538
  std::int64_t bytesReceived;         // 1536
  std::int64_t bytesSent;             // 1535
  std::int64_t messages;              // 1534
  char reserved3[16];                 // never filled
};

inline void VYD_ChanStats::Clear() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  for (std::int32_t* pair : {compressionRate, compressionTime, exitTime, networkTime, xmitQueueTime,
                             batchSize, headerCompression, messageCompression}) {
    pair[0] = -1;
    pair[1] = -1;
  }
  substate = -1;
  xmitQMsgsAvailable = -1;
  sslKeyResets = -1;
}

// Deletes a chain of rows (nil allowed).
inline void VYD_FreeRows(VYD_ChanStats* head) {
  while (head != nullptr) {
    VYD_ChanStats* next = head->next;
    delete head;
    head = next;
  }
}

#endif  // HISTORY_VYD_CHANSTATS_H
