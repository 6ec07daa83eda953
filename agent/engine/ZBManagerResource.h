// The monitored resource that stands for the queue manager: it owns the
// connection and the command server, the queue and channel masks, and the
// collections of queue and channel resources the sample passes fill. It is
// its own owning manager, so queue-manager replies are applied to it like
// replies about queues and channels.
//
// It also carries the state that the command machinery shares with the
// collection thread (resource lock, wake event, command-server-verified and
// partial-collection flags, manager record, request server). Everything is
// changed on the collection thread; other threads read the collections under
// the resource lock. No lock of its own.
#ifndef ENGINE_ZBMANAGERRESOURCE_H
#define ENGINE_ZBMANAGERRESOURCE_H

#include <cstddef>
#include <cstdint>

#include "engine/MonitoredResource.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/ResourceMaskQueue.h"
#include "foundation/PZEvent.h"
#include "foundation/PZLock.h"
#include "engine/VYD_GetManager_Data.h"

class MonitoredManagerFacts;
class PCFMessage;
class RequestServer;
class SystemCommandServer;
class ZBInterface;

class ZBManagerResource : public MonitoredResource {
 public:
  // Names are copied (at most 48 characters each). Reads the system name,
  // version, start date and time and platform of the installation.
  ZBManagerResource(const char* managerName, const char* replyQueueName);
  // Cleanup, then the command server, the connection (disconnecting), the
  // request server, then the collections and the masks.
  ~ZBManagerResource() override;

  // Empties both mask lists and both collections (deleting their contents)
  // and replaces the latest sample by an empty one.
  void Cleanup();

  const char* Name() const override { return managerName_; }
  // Appends string 2015 (queue-manager name).
  void InsertResourceId(PCFMessage* message) override;
  std::int32_t ResourceType() const override { return kResourceTypeManager; }
  // The facts of the monitored manager when this resource is the one the
  // collection cycle runs; null for a bare resource.
  virtual MonitoredManagerFacts* Facts() { return nullptr; }

  // Inquires the dead-letter queue name into `buffer` (trailing blanks cut,
  // at most size-1 characters). On failure the buffer is unchanged and the
  // exception stays registered (an API failure is logged first).
  void GetDLQName(char* buffer, std::size_t size);
  // Inquires the command level (only with a connection); unchanged on
  // failure, exception left registered as GetDLQName.
  void SetFunctionLevel();

  // ---- facts ----
  const char* ManagerName() const { return managerName_; }
  const char* ReplyQueueName() const { return replyQueueName_; }
  const char* SystemName() const { return systemName_; }
  const char* VersionId() const { return versionId_; }
  // The version text the manager record derives from the command level
  // (at most 28 characters).
  void SetVersionId(const char* text);
  const char* StartDate() const { return startDate_; }
  const char* StartTime() const { return startTime_; }
  std::int32_t Platform() const { return platform_; }
  std::int32_t CommandLevel() const { return commandLevel_; }
  void SetCommandLevel(std::int32_t level) { commandLevel_ = level; }

  // Seconds handed to the queue-manager inquiry and the mask commands.
  std::int32_t ManagerInquiryTimeout() const { return inquiryTimeout_; }
  void SetManagerInquiryTimeout(std::int32_t seconds) { inquiryTimeout_ = seconds; }
  // Number of sample passes (stamped into resources by ApplySample).
  std::int32_t CycleCount() const { return cycleCount_; }
  void IncrementCycleCount() { ++cycleCount_; }
  // A sample pass ran to its end: what it found is what the tables show
  // until the next one that does.
  void PassCompleted() { lastCompletePass_ = cycleCount_; }
  std::int32_t LastCompletePass() const { return lastCompletePass_; }
  // For readers of what the passes keep (under the resource lock): whether
  // something stamped `stamp` is still there as far as the passes know. The
  // last complete pass found it, or a pass since did: one running (whose
  // replies let readers in between them), or one cut short. The count also
  // moves where no pass looks at anything (a time-out, the waits for the
  // queue manager), so only a complete pass that missed it says it is gone.
  bool SeenInLatestPass(std::int32_t stamp) const { return stamp >= lastCompletePass_; }

  // ---- owned per-connection objects ----
  ZBInterface* Connection() const { return connection_; }
  // Replaces (and deletes) the connection; the resource owns the new one.
  void SetConnection(ZBInterface* connection);
  SystemCommandServer* CommandServer() const { return commandServer_; }
  // Replaces (and deletes) the command server; owned from now on.
  void SetCommandServer(SystemCommandServer* server);

  // ---- collections and masks ----
  ResourceMaskQueue& QueueMasks() { return queueMasks_; }
  ResourceMaskQueue& ChannelMasks() { return channelMasks_; }
  MonitoredResourceQueue& Queues() { return queues_; }
  MonitoredResourceQueue& Channels() { return channels_; }

  // ---- shared with the collection thread ----
  PZLock& ResourceLock() { return resourceLock_; }
  PZEvent& WakeEvent() { return wakeEvent_; }
  int CommandServerVerified() const { return commandServerVerified_; }
  void SetCommandServerVerified(int v) { commandServerVerified_ = v; }
  int PartialCollection() const { return partialCollection_; }
  void SetPartialCollection(int v) { partialCollection_ = v; }
  VYD_GetManager_Data& ManagerData() { return managerData_; }
  RequestServer* GetRequestServer() const { return requestServer_; }
  // Installs the request server (owned from now on; the old one is deleted).
  void SetRequestServer(RequestServer* server);

 private:
  char systemName_[49];
  char versionId_[29];
  char startDate_[16];
  char startTime_[16];
  std::int32_t platform_ = 0;
  std::int32_t inquiryTimeout_ = 0;       // seconds
  std::int32_t cycleCount_ = 0;
  std::int32_t lastCompletePass_ = 0;      // cycle count of the last complete sample pass
  ZBInterface* connection_ = nullptr;          // owned
  SystemCommandServer* commandServer_ = nullptr;  // owned
  char replyQueueName_[49];
  char managerName_[49];
  std::int32_t commandLevel_ = 0;
  ResourceMaskQueue queueMasks_;
  ResourceMaskQueue channelMasks_;
  MonitoredResourceQueue queues_;
  MonitoredResourceQueue channels_;

  PZLock resourceLock_;                   // collections, statistics, requests
  PZEvent wakeEvent_;                     // the collection thread's sleep
  int commandServerVerified_ = 0;
  int partialCollection_ = 0;             // set by a 33844 reply in a pass
  VYD_GetManager_Data managerData_;       // holds the status word
  RequestServer* requestServer_ = nullptr;  // owned
};

// The one monitored queue manager of the process (set by the start-up code
// or a test; null until then). The reply loop, the requests and the 33844
// handling reach it here; the layers above read the same pointer as the
// collection cycle's resource (g_GOZZBManagerResource) or through its facts
// (MonitoredManagerFacts::Current()).
extern ZBManagerResource* g_monitoredManager;
// The connection of the monitored queue manager; replaced at each connect,
// null while there is none.
extern ZBInterface* g_currentConnection;

#endif  // ENGINE_ZBMANAGERRESOURCE_H
