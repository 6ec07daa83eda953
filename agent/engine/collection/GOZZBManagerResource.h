// The one monitored queue manager of the agent. The collection thread
// (StatDaemon) owns its connection: it connects, opens the command server,
// builds the per-connection objects (event-queue set, current-event
// processor) and runs the collection cycle until the connection is lost or
// the agent stops; then it builds everything again.
//
// Other threads only: read the status word (any time), queue requests on the
// request server or the message-manipulation server (which post the wake
// event), read the collections and statistics under ResourceLock(), and
// post WakeEvent(). WaitInitiation() is the hand-off to the start-up code.
//
// Timing is injectable (EngineTiming) so tests can run the cycle with short
// slices and a scaled clock.
#ifndef ENGINE_COLLECTION_GOZZBMANAGERRESOURCE_H
#define ENGINE_COLLECTION_GOZZBMANAGERRESOURCE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/GOZCIQAccessQueue.h"
#include "config/GOZZBMgrResTarget.h"
#include "engine/MonitoredManagerFacts.h"
#include "engine/ZBManagerResource.h"
#include "foundation/PZEvent.h"
#include "history/GOZAccountingContainer.h"
#include "history/GOZStatisticsContainer.h"
#include "foundation/PZLock.h"

class CurrentEventProcessor;
class GOZEventQueueSet;
class GOZZBManagerResourceStats;
class MessageManServer;
class GOZAccountingProcessor;
class GOZStatisticsProcessor;
class PCFMessage;
class VYD_Originnode_Data;

// The clock and waits of the collection thread. Defaults are the real ones
// (seconds of the steady clock, 1 s slices, 5 s connect slices, 60 s pauses).
struct EngineTiming {
  // Seconds, with fractions; the due tests and the first-pass stopwatch use
  // it. Null: the steady clock.
  std::function<double()> now;
  std::uint32_t sliceMs = 1000;          // one cycle sleep slice ("1 second")
  std::uint32_t connectSliceMs = 5000;   // one of the twelve waits after a failed connect
  std::uint32_t pauseMs = 60000;         // re-initiation pause, command-queue retry
  std::uint32_t statusProbeMs = 60000;   // most the status program may take before it is ended
};

class GOZZBManagerResource : public ZBManagerResource, public GOZZBMgrResTarget, public MonitoredManagerFacts {
 public:
  static constexpr int kEventQueueCount = 6;

  // Names copied (48 characters at most); a blank name means the default
  // queue manager. Nothing connects until StatDaemon runs.
  GOZZBManagerResource(const char* managerName, const char* replyQueueName);
  // Deletes the current-event processor, the event-queue set, the servers
  // and the statistics, then the base part (command server, connection).
  // The collection thread must have ended.
  ~GOZZBManagerResource() override;

  // Thread function of the collection thread; `argument` is the resource.
  // Returns 0 when the shutdown flag is seen.
  static unsigned long StatDaemon(void* argument);
  // Exit callback: wakes the collection thread, marks the node offline and
  // asks the framework loop to return.
  static void NotifyShutdown();

  // One (re)initiation pass: connect, open the command server, build the
  // per-connection objects. NeedsInitiation() is 0 when it completed.
  void Initiate();
  // The collection cycle; returns when the connection must be rebuilt, the
  // queue manager runs as standby/elsewhere, or at shutdown.
  void CycleTimer();
  // 1 when the cycle must end (see the status word); handles a reply time-out.
  int IsZBShutdown();
  // Blocks until an initiation pass posted the initiation event; returns 1.
  int WaitInitiation();
  // Runs "dspzb -n -m <name>" and sets status 8 (standby) or 9 (elsewhere).
  void setGOZManagerDataStatus();
  // The status that probe reports: 8, 9, or 0 for anything else.
  std::int32_t ProbeStandbyStatus();
  // One sample pass (resource lock held by the caller) and its upkeep.
  void CollectSample();
  void MaintainQueues();
  void MaintainChannels();

  // ---- status word (in the manager record) ----
  std::int32_t Status() { return ManagerData().Status(); }
  void SetStatus(std::int32_t status) { ManagerData().SetStatus(status); }

  // ---- configuration (GOZZBMgrResTarget) ----
  void ApplyConfigSettings(const GOZZBMgrResSettings& settings, const GOZCIQAccessQueue& managerRules,
                           const GOZCIQAccessQueue& groupRules) override;
  void ClearQueueMasks() override;
  void AddQueueMask(const char* mask, bool predefined, bool permDynamic, bool tempDynamic,
                    int statistics) override;
  void ClearChannelMasks() override;
  void AddChannelMask(const char* mask) override;

  // ---- settings ----
  std::int32_t SampleInterval() const override { return sampleInterval_; }
  void SetSampleInterval(std::int32_t seconds) { sampleInterval_ = seconds; }
  std::int32_t AggrHist() const { return aggrHist_; }
  std::int32_t EventsMode() const { return eventsMode_; }   // 1 remove, 2 browse, 3 none
  void SetEventsMode(std::int32_t mode) { eventsMode_ = mode; }
  std::int32_t MaxEvent() const { return maxEvent_; }
  std::int32_t MsgAccess() const override { return msgAccess_; }
  std::int32_t RetainHist() const { return retainHist_; }  // minutes
  std::int32_t CommandAllowed() const { return command_; }
  const char* EventQueueName(int i) const { return eventQueue_[i]; }
  const char* EventCopyQueueName(int i) const { return eventCopyQueue_[i]; }
  // Index order: QMGR, CHANNEL, PERFM, LOGGER, CONFIG, COMMAND.
  void SetEventQueueNames(int i, const char* queue, const char* copyQueue);
  const char* DeadLetterQueueName() const override { return dlqName_; }
  // The configured queue-manager name, or the connected one's when the
  // configured name is blank.
  const char* MonitoredName() const override { return connectedName_[0] ? connectedName_ : ManagerName(); }
  const char* SystemName() const override { return ZBManagerResource::SystemName(); }
  std::int32_t Platform() const override { return ZBManagerResource::Platform(); }
  MonitoredManagerFacts* Facts() override { return this; }
  const char* ActionAuthUsers() const { return actionAuthUsers_; }
  const char* ActionAccount() const { return actionAccount_; }
  const GOZCIQAccessQueue& ManagerAccessRules() const { return managerRules_; }
  const GOZCIQAccessQueue& GroupAccessRules() const { return groupRules_; }

  // ---- per-connection objects and servers (collection thread) ----
  MessageManServer* GetMessageManServer() const { return messageManServer_.get(); }
  GOZEventQueueSet* EventQueueSet() const { return eventQueueSet_.get(); }
  CurrentEventProcessor* GetCurrentEventProcessor() const { return currentEvents_.get(); }
  VYD_Originnode_Data* OriginNode() const override { return originNode_.get(); }
  // Event messages received in the current pass (owned; freed by the cycle).
  std::vector<PCFMessage*>& EventMessages() { return eventMessages_; }
  void DeleteEventMessages();

  int NeedsInitiation() const { return needsInitiation_; }
  PZEvent& InitiationEvent() { return initiationEvent_; }
  PZLock& AccountingLock() { return accountingLock_; }
  // The accounting and statistics records (read under AccountingLock() /
  // StatisticsLock()); they survive reconnections.
  GOZAccountingContainer& AccountingContainer() { return accountingContainer_; }
  GOZStatisticsContainer& StatisticsContainer() { return statisticsContainer_; }
  // The readers of the current connection; null when not configured or the
  // command level is below 600.
  GOZAccountingProcessor* AccountingReader() const { return accountingReader_.get(); }
  GOZStatisticsProcessor* StatisticsReader() const { return statisticsReader_.get(); }
  PZLock& StatisticsLock() { return statisticsLock_; }
  // The queue and channel statistics lists (read under ResourceLock()).
  GOZZBManagerResourceStats& Statistics() { return *statistics_; }

  // Answers every pending request and message-manipulation request as
  // manager inactive.
  void AnswerPendingInactive();
  // The collection thread's end: closes the request and message-manipulation
  // servers, so later requests are answered as inactive at once.
  void CloseServers();
  // Makes the request server and the message-manipulation server when they
  // do not exist yet (both live until the resource is deleted). 0 after an
  // allocation failure, which is reported to the exception handler.
  int CreateServers();

  // What NotifyShutdown does besides waking the collection thread: mark the
  // node offline (none until the tables install it) and make the framework
  // loop return (GOZ_Shutdown unless replaced). Either may be null.
  static void SetShutdownActions(void (*setOffline)(), void (*frameworkShutdown)(int));
  // The queue manager's display program run by the status probe
  // (default "dspzb", searched on PATH).
  static void SetStatusProgram(const char* path);

  // ---- timing ----
  static EngineTiming& Timing();
  static double Now();
  // 1 until the first sample pass of the process has ended.
  static std::atomic<int>& FirstCycle();

 private:
  // Prunes both statistics lists under the resource lock where the cycle
  // moves on without a completed pass (nothing expires there).
  void PruneStatistics();
  // Keep counts and, when configured and the command level allows, the
  // accounting and statistics readers of this connection.
  void CreateAccountStatisticsReaders();
  // Builds the command server; 1 when it is open, 0 to end the pass.
  int OpenCommandServer(int& commandQueueEventWritten);
  // Deletes the permanent dynamic reply queues of earlier servers that the
  // connection can reach; the others are kept for the next connection.
  void DeletePermanentReplyQueues();
  // Names and origin node once the queue-manager name is known.
  void SetNamesAndOriginNode();
  // Adds the dead-letter queue `name` to the queues collected, unless a mask
  // of that very text already collects it, and marks the masks others
  // cover. 0 when the mask could not be made (the handler was told).
  int AddDeadLetterMask(const char* name);
  // Waits `ms` between two tries to reach the queue manager; only a stop
  // ends it early. Requests posted meanwhile are answered as manager
  // inactive at once, without bringing the next try forward.
  void PauseAnswering(std::uint32_t ms);
  void DeletePerConnection();

  std::int32_t sampleInterval_ = 60;
  std::int32_t aggrHist_ = 15;
  std::int32_t eventsMode_ = 3;
  std::int32_t maxEvent_ = 1000;
  std::int32_t msgAccess_ = 3;
  std::int32_t retainHist_ = 120;
  std::int32_t command_ = 1;
  std::int32_t accountingInfo_ = 0;
  std::int32_t statisticsInfo_ = 0;
  std::int32_t recentAccountingSamples_ = 5;
  std::int32_t recentStatisticsSamples_ = 5;
  int firstInitiation_ = 1;
  std::atomic<int> needsInitiation_{1};  // read by requesting threads
  char eventQueue_[kEventQueueCount][49];
  char eventCopyQueue_[kEventQueueCount][49];
  char dlqName_[49];
  char connectedName_[49];
  char actionAuthUsers_[256];
  char actionAccount_[20];
  GOZCIQAccessQueue managerRules_;
  GOZCIQAccessQueue groupRules_;

  std::unique_ptr<MessageManServer> messageManServer_;   // owned
  std::unique_ptr<GOZEventQueueSet> eventQueueSet_;      // owned, per connection
  std::unique_ptr<CurrentEventProcessor> currentEvents_; // owned, per connection
  std::unique_ptr<VYD_Originnode_Data> originNode_;      // owned
  std::unique_ptr<GOZZBManagerResourceStats> statistics_; // owned
  std::vector<PCFMessage*> eventMessages_;         // owned, per pass
  std::unique_ptr<GOZAccountingProcessor> accountingReader_;  // owned, per connection
  std::unique_ptr<GOZStatisticsProcessor> statisticsReader_;  // owned, per connection
  GOZAccountingContainer accountingContainer_;
  GOZStatisticsContainer statisticsContainer_;

  PZLock accountingLock_;
  PZLock statisticsLock_;
  PZEvent initiationEvent_;
  char terminateText_[160];        // outlives Terminate's use of it
  // Permanent dynamic reply queues this resource made from its model and
  // has not deleted yet: such a queue outlives the connection that made it,
  // so it is deleted once that connection is done with it (at once, or on
  // the next connection when the old one broke).
  std::vector<std::string> permanentReplyQueues_;
};

// The one monitored queue manager as the collection cycle's resource. It is
// no second pointer: it reads and sets the engine's g_monitoredManager, and
// reads null while that is null or a bare resource without the cycle.
class MonitoredManagerView {
 public:
  operator GOZZBManagerResource*() const;
  GOZZBManagerResource* operator->() const { return *this; }
  MonitoredManagerView& operator=(GOZZBManagerResource* manager);
};
// Null until the start-up code makes the manager.
extern MonitoredManagerView g_GOZZBManagerResource;

#endif  // ENGINE_COLLECTION_GOZZBMANAGERRESOURCE_H
