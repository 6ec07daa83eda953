// The queue definitions the collection thread keeps (the latest reply of
// every monitored queue) as records for the QMQUEUE table, walked in list
// order without a new inquiry. Call kinds 1 first, 2 next, 3 close (the
// caller holds the resource lock for the whole walk); kind 0 looks up one
// named queue and takes the lock itself.
#ifndef REQUESTS_VYD_GETQUEUEDEFINITIONS_H
#define REQUESTS_VYD_GETQUEUEDEFINITIONS_H

#include <cstdint>

#include "requests/DataIterator.h"

class MonitoredResource;
class MonitoredResourceQueue;
class PCFMessage;

// One queue definition. Texts fixed-width, without terminator.
struct VYD_GetQueueDefinitions_Data {
  VYD_GetQueueDefinitions_Data* next;
  char qName[48];
  char description[64];
  std::int32_t defaultPersistence;
  std::int32_t defaultPriority;
  std::int32_t queueType;
  std::int32_t seenThisCycle;
  std::int32_t inhibitPut;
  std::int32_t inhibitGet;
  char clusterName[48];
  char clusterNamelist[48];
  char alterationDate[12];
  char alterationTime[8];
  char creationDate[12];   // or the cluster date
  char creationTime[8];    // or the cluster time
  std::int32_t definitionType;  // or the cluster queue type
  std::int32_t usage;
  char baseOrRemoteQmgr[48];
  char remoteQueue[48];
  char clusterQmgrName[48];

  // Stores every parameter of the reply the record names; clears nothing.
  void Parse_Q_Data(PCFMessage* reply);
};

// Initial values of a queue-definition record.
void VYD_GetQueueDefinitions_Data__Init(VYD_GetQueueDefinitions_Data* record);

// Walks a list of monitored queues in order, reading its length afresh.
class VYD_QueueDefinitionsIterator : public DataIterator {
 public:
  explicit VYD_QueueDefinitionsIterator(MonitoredResourceQueue& list) : list_(list) {}
  MonitoredResource* Next();

 private:
  MonitoredResourceQueue& list_;  // the manager's queue list, not owned
};

// See the file comment. *record is nil once the walk has ended; the record
// of kind 0 belongs to the caller, who deletes it.
void VYD_GetQueueDefinitions(const char* name, const char* qmgr, const char* key2, const char* key3,
                             VYD_GetQueueDefinitions_Data** record, void* unused6, DataIterator** iterator, int kind,
                             void* unused9);

#endif  // REQUESTS_VYD_GETQUEUEDEFINITIONS_H
