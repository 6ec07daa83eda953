// The channel definitions and cluster queue-manager entries the collection
// thread keeps, as records for the QMCHANNEL table; the call kinds of the
// queue definitions. Type group: 0 every entry, 1 channels only, 2 cluster
// entries (type 254) only, anything else nothing.
#ifndef REQUESTS_VYD_GETCHANNELDEFINITIONS_H
#define REQUESTS_VYD_GETCHANNELDEFINITIONS_H

#include <cstdint>

#include "requests/DataIterator.h"

class MonitoredResource;
class MonitoredResourceQueue;
class PCFMessage;

struct VYD_GetChannelDefinitions_Data {
  VYD_GetChannelDefinitions_Data* next;
  char channelName[20];
  std::int32_t seenThisCycle;
  std::int32_t channelType;
  std::int32_t transportType;
  std::int32_t batchSize;
  char description[64];
  std::int32_t maximumMessageLength;
  char connectionName[264];
  char clusterNamelist[48];
  char qsgName[4];
  std::int32_t qsgDisposition;
  char clusterQmgrName[48];
  char clusterName[48];
  char alterationDate[12];
  char alterationTime[8];
  std::int32_t clusterQmgrType;
  std::int32_t suspended;
  std::int32_t clusterQmgrDefinitionType;
  char clusterDate[12];
  char clusterTime[8];

  void Parse_Channel_Data(PCFMessage* reply);
};

void VYD_GetChannelDefinitions_Data__Init(VYD_GetChannelDefinitions_Data* record);

class VYD_ChannelDefinitionsIterator : public DataIterator {
 public:
  explicit VYD_ChannelDefinitionsIterator(MonitoredResourceQueue& list) : list_(list) {}
  MonitoredResource* Next();

 private:
  MonitoredResourceQueue& list_;  // the manager's channel list, not owned
};

void VYD_GetChannelDefinitions(const char* name, const char* qmgr, std::int32_t channelType, int typeGroup,
                               const char* key2, const char* key3, VYD_GetChannelDefinitions_Data** record,
                               void* unused8, DataIterator** iterator, int kind, void* unused11);

#endif  // REQUESTS_VYD_GETCHANNELDEFINITIONS_H
