// Queue inquiries on demand (Inquire Queue, command 13): rows of the
// QMQ_DATA table one reply per call, and queue-detail records for the
// QMQ_DEF table one reply per call.
//
// A walk starts with the caller's state cleared to nil and ends with the
// call that returns 0, which has deleted the request (and, in the record
// form, the record). A caller that stops earlier deletes the request (and
// frees the record) itself. The calling thread blocks on its own request;
// it must not hold the resource lock.
#ifndef REQUESTS_VYD_GETQUEUEINFO_H
#define REQUESTS_VYD_GETQUEUEINFO_H

#include <cstdint>

#include "tables/gen/vyd_qmq_data_row.h"

class DemandRequest;
class PCFMessage;

// One queue with every attribute the QMQ_DEF table shows. Texts are
// fixed-width and blank-padded, without terminator.
struct VYD_GetQueueDetails_Data {
  VYD_GetQueueDetails_Data* next;
  char qName[48];
  char description[64];
  std::int32_t defaultPersistence;
  std::int32_t defaultPriority;
  std::int32_t queueType;
  std::int32_t scope;
  std::int32_t inhibitPut;
  std::int32_t inhibitGet;
  char clusterName[48];
  char clusterNamelist[48];
  std::int32_t defaultBind;
  char qsgName[12];
  std::int32_t qsgDisposition;
  std::int32_t nonPersistentMessageClass;
  std::int32_t queueAccounting;
  std::int32_t queueMonitoring;
  std::int32_t queueStatistics;
  std::int32_t clusterWorkloadPriority;
  std::int32_t clusterWorkloadRank;
  std::int32_t clusterWorkloadUseQueue;
  std::int32_t defaultReadAhead;
  std::int32_t defaultPutResponse;
  std::int32_t propertyControl;
  char relatedName1[48];   // base queue, remote queue manager, backout queue or cluster queue manager
  char relatedName2[48];   // initiation queue, remote queue or queue-manager identifier
  std::int32_t typeNumber; // backout threshold, cluster queue type or base type
  char relatedName3[48];   // process or transmission queue
  char triggerData[64];
  std::int32_t defaultInputOpenOption;
  std::int32_t definitionType;
  std::int32_t hardenGetBackout;
  std::int32_t maximumMessageLength;
  std::int32_t maximumDepth;
  std::int32_t messageDeliverySequence;
  std::int32_t retentionInterval;
  std::int32_t shareability;
  std::int32_t triggerControl;
  std::int32_t triggerDepth;
  std::int32_t triggerMessagePriority;
  std::int32_t triggerType;
  std::int32_t usage;
  std::int32_t depthHighLimit;
  std::int32_t depthLowLimit;
  std::int32_t depthMaximumEvent;
  std::int32_t depthHighEvent;
  std::int32_t depthLowEvent;
  std::int32_t serviceInterval;
  std::int32_t serviceIntervalEvent;
  std::int32_t distributionLists;
  std::int32_t reservedNumber;
  char reservedName[48];
};

// State of a record-form walk, both nil before the first call.
struct VYD_QueueDetailsState {
  DemandRequest* request;
  VYD_GetQueueDetails_Data* record;
};

// Builds and executes the Inquire Queue request for `name` (a name or mask,
// at most 48 characters); `type` 1 (rows) or 2 (records) shows only in
// traces. Null when nothing is to be parsed (message 125 logged unless the
// reason is 2101 or the queue manager is standby or elsewhere).
DemandRequest* MakeRequestQueue(int type, const char* name, const char* qmgr);

// Row form: 1 with `row` filled from the next accepted reply, 0 at the end.
// `nonEmptyOnly` skips queues whose current depth is below 1. The sixth
// argument is not read.
int VYD_GetQueueInfo(vyd_qmq_data_row* row, DemandRequest** request, const char* name, const char* qmgr,
                     int nonEmptyOnly, void* unused);

// Record form: 1 with *result set to the state's record filled from the
// next queue, 0 at the end. Every call of one walk hands out the same record.
int VYD_GetQueueDetails(VYD_GetQueueDetails_Data** result, VYD_QueueDetailsState* state, const char* name,
                        const char* qmgr);

// Fill the row or record from one reply; *accepted tells whether it
// carried a parameter of the row (the queue name for records).
void ParseQueueInfo(PCFMessage* reply, const char* name, vyd_qmq_data_row* row, int* accepted);
void ParseQueueDetails(PCFMessage* reply, const char* name, VYD_GetQueueDetails_Data* record, int* accepted);

#endif  // REQUESTS_VYD_GETQUEUEINFO_H
