// The agent's picture of the monitored queue manager: identity, the
// attributes of the last Inquire Queue Manager reply, the status word and
// per-cycle counts of its queues and channels. One lives inside the
// monitored resource; readers get byte-for-byte copies (VYD_GetManager).
//
// Status words: 0 connection lost, 1 active, 3 initiating, 4 queue manager
// unavailable, 5 command server not responding, 6 command queue unavailable,
// 7 partial collection, 8 running as standby, 9 running elsewhere.
//
// Locking: the status word may be read and written from any thread. The
// collection thread changes every other field under the resource lock and
// then publishes a copy (Publish); a reader that cannot have the lock takes
// the published copy, so it never sees counters half refilled.
#ifndef ENGINE_VYD_GETMANAGER_DATA_H
#define ENGINE_VYD_GETMANAGER_DATA_H

#include <atomic>
#include <cstdint>
#include <mutex>

class MonitoredResource;
class PCFMessage;
class ZBManagerResource;

// Every field but the status word. Texts are fixed-width, without terminator.
struct VYD_ManagerFields {
  VYD_ManagerFields* next;
  char hostName[48];
  char platformLetter;
  char msgAccess;
  std::int16_t mainframeEventCount;
  char systemName[4];
  char qmgrName[48];
  char jobName[8];
  char startTime[16];
  char version[8];
  char commandQueue[48];
  char deadLetterQueue[48];
  char description[64];
  std::int32_t ccsid;
  std::int32_t commandLevel;
  std::int32_t maxHandles;
  std::int32_t maxMsgLength;
  std::int32_t maxPriority;
  std::int32_t platform;
  std::int32_t syncpoint;
  std::int32_t triggerInterval;
  std::int32_t maxUncommitted;
  std::int32_t authorityEvent;
  std::int32_t inhibitEvent;
  std::int32_t localEvent;
  std::int32_t performanceEvent;
  std::int32_t remoteEvent;
  std::int32_t startStopEvent;
  std::int32_t timeoutCount;
  // Per cycle (Reset clears them).
  std::int32_t queuesInAll;
  std::int32_t localQueues;
  std::int32_t remoteQueues;
  std::int32_t aliasQueues;
  std::int32_t xmitQueues;
  std::int32_t predefinedQueues;
  std::int32_t permDynQueues;
  std::int32_t tempDynQueues;
  std::int32_t openCount;
  std::int32_t highDepthQueues;
  std::int32_t getInhibitedQueues;
  std::int32_t putInhibitedQueues;
  std::int32_t clusterQueues;
  std::int32_t localMessages;
  std::int32_t dlqDepth;
  std::int32_t dlqMaxDepth;
  std::int32_t activeChannels;
  std::int32_t inactiveChannels;
  std::int32_t activeSenders;
  std::int32_t inactiveSenders;
  std::int32_t activeServers;
  std::int32_t inactiveServers;
  std::int32_t indoubtChannels;
  std::int32_t activeReceivers;
  std::int32_t inactiveReceivers;
  std::int32_t activeRequesters;
  std::int32_t inactiveRequesters;
  std::int32_t activeAutoClusterChannels;
  std::int32_t clusterSenders;
  std::int32_t autoClusterSenders;
  std::int32_t clusterReceivers;
  std::int32_t svrconnInstances;
  // Attributes.
  std::int32_t channelAutoDef;
  std::int32_t channelAutoDefEvent;
  char channelAutoDefExit[128];
  std::int32_t distributionLists;
  char alterationDate[12];
  char alterationTime[8];
  char clusterWorkloadExit[128];
  char clusterWorkloadData[32];
  std::int32_t clusterWorkloadLength;
  char qmgrIdentifier[48];
  char repositoryName[48];
  char repositoryNamelist[48];
  std::int32_t configurationEvent;
  char sslCrlNamelist[48];
  char sslKeyRepository[256];
  char sslCryptoHardware[256];
  // Mainframe figures: set by the constructor only (Init clears the page sets).
  char qsgName[4];
  // Log: suspend, quiesce, percent full, offload status, full offload, log
  // available, backup tape, multiple tape.
  std::int32_t logFigures[8];
  char logDataSet[44];
  // Page sets: count, not available, full, average use, highest use,
  // average extents, highest extents, average pages.
  std::int32_t pageSetFigures[8];
  std::int32_t accountingConnOverride;
  std::int32_t accountingInterval;
  std::int32_t zbiAccounting;
  std::int32_t queueAccounting;
  std::int32_t activityRecording;
  std::int32_t channelEvent;
  std::int32_t clusterWorkloadMruChannels;
  std::int32_t clusterWorkloadUseQ;
  std::int32_t commandEvent;
  std::int32_t ipAddressVersion;
  std::int32_t loggerEvent;
  std::int32_t autoClusterSenderMonitoring;
  std::int32_t channelMonitoring;
  std::int32_t queueMonitoring;
  std::int32_t traceRouteRecording;
  std::int32_t channelInitiatorControl;
  std::int32_t commandServerControl;
  std::int32_t sslEvent;
  std::int32_t sslFipsRequired;
  std::int32_t sslResetCount;
  std::int32_t autoClusterSenderStatistics;
  std::int32_t channelStatistics;
  std::int32_t statisticsInterval;
  std::int32_t zbiStatistics;
  std::int32_t queueStatistics;
  std::int32_t treeLifetime;
  char parentQmgr[48];
  std::int32_t maxPropertiesLength;
  std::int32_t pubSubMode;
  std::int32_t pubSubMaxMsgRetryCount;
  std::int32_t pubSubNpMsg;
  std::int32_t pubSubNpResponse;
  std::int32_t pubSubSyncpoint;
  std::int32_t markBrowseInterval;
  char defaultXmitQueue[48];
  char connectionName[48];
  char connectionPartner[48];
};

class VYD_GetManager_Data : public VYD_ManagerFields {
 public:
  // The command level of the 2.1 release, which keeps some values in the
  // registry instead of its replies.
  static constexpr std::int32_t kOldReleaseLevel = 110;

  // The initial values of every field; status word 3.
  VYD_GetManager_Data();
  VYD_GetManager_Data(const VYD_GetManager_Data&) = delete;
  VYD_GetManager_Data& operator=(const VYD_GetManager_Data&) = delete;

  std::int32_t Status() const { return status_.load(); }
  void SetStatus(std::int32_t status) { status_.store(status); }

  std::int32_t CommandLevel() const { return commandLevel; }
  void SetCommandLevel(std::int32_t level) { commandLevel = level; }
  // The dead-letter queue name, trailing blanks cut, in a terminated copy
  // kept beside the field.
  const char* DeadLetterQueue() const { return deadLetterName_; }
  void SetDeadLetterQueue(const char* name);
  std::int32_t QueueCount() const { return queuesInAll; }
  void SetQueueCount(std::int32_t count) { queuesInAll = count; }

  // After each (re)connection: start time, status 1, cleared mainframe
  // figures and time-out count, the resource's dead-letter queue.
  void Init(ZBManagerResource& manager);
  // Host name, queue-manager name, platform, platform letter and
  // message-access byte of the resource.
  void InitNames(ZBManagerResource& manager);
  // Before each collection cycle: every queue and channel counter to 0.
  void Reset();
  // Counts one monitored queue updated in the cycle.
  void PopulateQueueData(MonitoredResource& queue);
  // Counts one monitored channel (or cluster entry) updated in the cycle;
  // must run before the channel's status samples are taken off it.
  void PopulateChannelData(MonitoredResource& channel);
  // Stores the attributes of an Inquire Queue Manager reply.
  void Parse_Mgr_Data(PCFMessage* reply);
  // The version text from the command level of the reply.
  void setZBVersion(PCFMessage* reply);
  // The version text of a command level: "2.1.0" for 110, else its digits
  // as "d.d.rest" (701 gives "7.0.1"); terminated, room for any level.
  static void VersionText(std::int32_t level, char (&text)[24]);
  // Connection name and partner from the registry of the 2.1 release.
  static void SetZBWinValues(char* name, int nameSize, char* partner, int partnerSize);
  // The start time from the registry of the 2.1 release; unchanged on failure.
  static void SetZBWinStartDateTime(char* startTime);

  // Copies every field of `other`, the status word included.
  void CopyFrom(const VYD_GetManager_Data& other);
  // Collection thread, with the resource lock: makes the current fields the
  // copy readers get while the lock is busy.
  void Publish();
  // The last published fields (the status word is live).
  void CopyPublished(VYD_GetManager_Data& out) const;

 private:
  std::atomic<std::int32_t> status_;
  char deadLetterName_[49];               // terminated form of deadLetterQueue
  mutable std::mutex publishedMutex_;     // guards published_
  VYD_ManagerFields published_;
};

#endif  // ENGINE_VYD_GETMANAGER_DATA_H
