// Channel definitions on demand: Inquire Channel (command 25) and Inquire
// Cluster Queue Manager (command 70), one after the other in one walk when
// the caller asks for both. Rows of QMCH_DATA, or channel-detail records
// for QMCH_DEF, one reply per call. A reply naming a cluster queue manager
// (2031) marks its row or record as channel type 254.
#ifndef REQUESTS_VYD_GETCHANNELINFO_H
#define REQUESTS_VYD_GETCHANNELINFO_H

#include <cstdint>

#include "tables/gen/vyd_qmch_data_row.h"

class DemandRequest;
class PCFMessage;

// Every attribute of one channel or cluster entry. Texts are fixed-width and
// blank-padded; the "list" texts are comma-joined names ended by a
// terminator when there is room.
struct VYD_GetChannelDetails_Data {
  VYD_GetChannelDetails_Data* next;
  char channelName[20];
  std::int32_t channelType;
  std::int32_t transportType;
  std::int32_t dataConversion;
  std::int32_t mcaType;
  std::int32_t putAuthority;
  std::int32_t spareInteger;
  char xmitQName[48];
  std::int32_t batchSize;
  char description[64];
  std::int32_t disconnectInterval;
  std::int32_t longRetryCount;
  std::int32_t longRetryInterval;
  std::int32_t maximumMessageLength;
  char mcaName[20];
  char mcaUserId[12];
  char modeName[8];
  char msgExitUserData[999];
  char msgExitNames[999];
  char spareText[12];
  char rcvExitUserData[999];
  char rcvExitNames[999];
  char secExitUserData[32];
  char secExitName[128];
  char sendExitUserData[999];
  char sendExitNames[999];
  std::int32_t sequenceNumberWrap;
  std::int32_t shortRetryCount;
  std::int32_t shortRetryInterval;
  char tpName[64];
  char userId[12];
  char connectionName[264];
  char qmgrName[48];
  std::int32_t batchInterval;
  std::int32_t heartbeatInterval;
  char msgRetryExitUserData[32];
  char msgRetryExitName[128];
  std::int32_t msgRetryCount;
  std::int32_t msgRetryInterval;
  std::int32_t nonPersistentMsgSpeed;
  char clusterNamelist[48];
  std::int32_t networkPriority;
  std::int32_t batchHeartbeat;
  char localAddress[48];
  std::int32_t sslClientAuth;
  char sslCipherSpec[32];
  char sslPeerName[256];
  std::int32_t keepAliveInterval;
  char clusterQmgrName[48];
  char clusterName[48];
  char qmgrIdentifier[48];
  std::int32_t qmgrType;
  std::int32_t suspendState;
  std::int32_t qmgrDefinitionType;
  std::int32_t headerCompression;
  std::int32_t messageCompression;
  std::int32_t channelMonitoring;
  std::int32_t channelStatistics;
  std::int32_t clusterWorkloadPriority;
  std::int32_t clusterWorkloadRank;
  std::int32_t clusterWorkloadWeight;
  std::int32_t sharingConversations;
  std::int32_t propertyControl;
  std::int32_t maximumInstances;
  std::int32_t maximumInstancesPerClient;
  std::int32_t clientChannelWeight;
  std::int32_t connectionAffinity;
};

// Between calls; all 0 before the first call. A caller that stops early
// deletes `request` and, for the record form, `record`.
struct VYD_ChannelInquiryState {
  DemandRequest* request;
  VYD_GetChannelDetails_Data* record;  // record form only
  std::int32_t inquiry;                // 1 Inquire Channel, 2 Inquire Cluster Queue Manager
};

// `kind` 1 rows, 2 records (traces only). Null when nothing is to be parsed.
DemandRequest* MakeRequestChannel(int kind, const char* name, const char* qmgr);
DemandRequest* MakeRequestClusqmgr(int kind, const char* name, const char* qmgr);

// `selection` 1 channels only, 2 cluster entries only, else both in turn.
int VYD_GetChannelInfo(vyd_qmch_data_row* row, VYD_ChannelInquiryState* state, const char* name,
                       const char* qmgr, int selection);
int VYD_GetChannelDetails(VYD_GetChannelDetails_Data** result, VYD_ChannelInquiryState* state, const char* name,
                          const char* qmgr, int selection);

void ParseChannelInfo(PCFMessage* reply, const char* name, vyd_qmch_data_row* row, int* accepted);
void ParseChannelDetails(PCFMessage* reply, const char* name, VYD_GetChannelDetails_Data* record, int* accepted);

#endif  // REQUESTS_VYD_GETCHANNELINFO_H
