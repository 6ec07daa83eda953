/*
 * Runs the connection life cycle of the monitored manager on the collection thread: connect, open
 * what a pass needs, tear it down after a loss and try again until shutdown. StatDaemon settles
 * leftover exceptions and calls Initiate, then enters CycleTimer once needsInitiation_ is clear;
 * IsZBShutdown sets that flag again when the connection is lost. Failures are registered in
 * TolvaExceptionHandler rather than thrown, so a step has to settle what it raised before later
 * steps test NoException. The manager record is reset and published under ResourceLock, because
 * requests copy it meanwhile. While no connection exists, pending requests are answered as
 * inactive, and initiationEvent_ releases whoever waits in WaitInitiation.
 */
#include "engine/collection/GOZZBManagerResource.h"

#include <chrono>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "config/GOZBaseContainer.h"
#include "engine/ChannelMask.h"
#include "engine/collection/GOZEventQueueSet.h"
#include "engine/NTEventLog.h"
#include "engine/QueueMask.h"
#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "engine/collection/GOZZBManagerResourceStats.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "foundation/Signals.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBException.h"
#include "history/CurrentEventProcessor.h"
#include "engine/MessageManServer.h"
#include "history/GOZAccountingProcessor.h"
#include "history/GOZStatisticsProcessor.h"
#include "engine/VYD_Originnode_Data.h"
#include "vog/goz.h"
#include "juv/ras1.h"
#include "win/process.h"
#include "zbaccess/ChildRun.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBOpenQueue.h"

RAS1_UNIT("GOZZBManagerResource");

MonitoredManagerView g_GOZZBManagerResource;

// Yields null while no manager is registered, so users test the view as they would a pointer. The
// downcast is unchecked: it relies on Facts() belonging to a GOZZBManagerResource.
MonitoredManagerView::operator GOZZBManagerResource*() const {
  MonitoredManagerFacts* facts = g_monitoredManager != nullptr ? g_monitoredManager->Facts() : nullptr;
  return static_cast<GOZZBManagerResource*>(facts);
}

// The view holds no pointer of its own; assigning to it changes g_monitoredManager, and so what
// every other reader of that global sees.
MonitoredManagerView& MonitoredManagerView::operator=(GOZZBManagerResource* manager) {
  g_monitoredManager = manager;
  return *this;
}

namespace {
// Accounting and statistics messages exist from this command level on.
constexpr std::int32_t kAccountStatisticsLevel = 600;
}  // namespace

namespace {

// Definition type of a dynamic queue that stays after its connection.
constexpr std::int32_t kPermanentDynamic = 2;

constexpr const char* kCommandQueue = "SYSTEM.ADMIN.COMMAND.QUEUE";
// The position is the resource index used by eventQueue_, eventCopyQueue_ and the reader set: 0
// QMGR, 1 CHANNEL, 2 PERFM. GOZEventQueueSet builds its readers in another order but looks names
// up by this index, so reordering the table would mix up queues and copy queues.
constexpr const char* kDefaultEventQueues[GOZZBManagerResource::kEventQueueCount] = {
    "SYSTEM.ADMIN.QMGR.EVENT",   "SYSTEM.ADMIN.CHANNEL.EVENT", "SYSTEM.ADMIN.PERFM.EVENT",
    "SYSTEM.ADMIN.LOGGER.EVENT", "SYSTEM.ADMIN.CONFIG.EVENT",  "SYSTEM.ADMIN.COMMAND.EVENT"};

constexpr std::uint16_t kEventError = 0x0001;
constexpr std::uint16_t kEventInformation = 0x0004;
constexpr std::uint32_t kEventConnectFailed = 0xC0002C24;
constexpr std::uint32_t kEventCommandQueue = 0xC0002BC0;
constexpr std::uint32_t kEventInitiated = 0x400030D4;

// Both actions are run by NotifyShutdown, which skips a null one.
void (*g_setOffline)() = nullptr;
void (*g_frameworkShutdown)(int) = &GOZ_Shutdown;
// A static inside the function is built at first use, so setting the program does not depend on
// the initialization order of other globals.
std::string& StatusProgram() {
  static std::string program = "dspzb";
  return program;
}

void CopyName(char* out, std::size_t size, const char* in) { VYDstrncpy(out, in, size); }

// Null, empty and all-space text count as blank. A blank manager name is the case in which the
// name must be learned from the connection.
bool IsBlank(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

// The variable arguments are handed on unchecked, so their number and types must fit the text of
// that message number. Without a log the message is dropped.
void LogMsg(int number, ...) {
  if (!g_log) return;
  va_list args;
  va_start(args, number);
  g_log->SendMessage(0, number, args);
  va_end(args);
}

// The RQMODEL to build a dynamic reply queue from: the first SET MANAGER's,
// else the default group's; null when neither names one.
const char* ReplyModel() {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (!c) return nullptr;
  if (!c->managers.empty() && c->managers[0] && c->managers[0]->settings.szRQModel[0] &&
      !IsBlank(c->managers[0]->settings.szRQModel))
    return c->managers[0]->settings.szRQModel;
  if (!c->groups.empty() && c->groups[0] && c->groups[0]->settings.szRQModel[0] &&
      !IsBlank(c->groups[0]->settings.szRQModel))
    return c->groups[0]->settings.szRQModel;
  return nullptr;
}

}  // namespace

// ---- timing ----

EngineTiming& GOZZBManagerResource::Timing() {
  static EngineTiming timing;
  return timing;
}

double GOZZBManagerResource::Now() {
  const EngineTiming& t = Timing();
  if (t.now) return t.now();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<int>& GOZZBManagerResource::FirstCycle() {
  static std::atomic<int> first{1};
  return first;
}

void GOZZBManagerResource::SetShutdownActions(void (*setOffline)(), void (*frameworkShutdown)(int)) {
  g_setOffline = setOffline;
  g_frameworkShutdown = frameworkShutdown;
}

void GOZZBManagerResource::SetStatusProgram(const char* path) { StatusProgram() = path ? path : "dspzb"; }

// ---- construction ----

GOZZBManagerResource::GOZZBManagerResource(const char* managerName, const char* replyQueueName)
    : ZBManagerResource(managerName, replyQueueName) {
  for (int i = 0; i < kEventQueueCount; ++i) {
    CopyName(eventQueue_[i], sizeof eventQueue_[i], kDefaultEventQueues[i]);
    eventCopyQueue_[i][0] = '\0';
  }
  dlqName_[0] = '\0';
  connectedName_[0] = '\0';
  actionAuthUsers_[0] = '\0';
  actionAccount_[0] = '\0';
  terminateText_[0] = '\0';
  // The defaults cover resources of any name, the queue mask with its predefined flag set. They
  // stay until ClearQueueMasks or ClearChannelMasks removes them.
  QueueMasks().insert(new QueueMask("*", 1, 0, 0, 0));
  ChannelMasks().insert(new ChannelMask("*"));
  statistics_.reset(new GOZZBManagerResourceStats());
  // The first resource built becomes the monitored one; a later one does not displace it, and the
  // destructor clears the global only for the object it points to.
  if (!g_monitoredManager) g_monitoredManager = this;
}

// Users go before what they use: currentEvents_ holds a pointer to eventMessages_, and the readers
// were built on the connection, which is still there at this point.
GOZZBManagerResource::~GOZZBManagerResource() {
  currentEvents_.reset();
  accountingReader_.reset();
  statisticsReader_.reset();
  eventQueueSet_.reset();
  DeleteEventMessages();
  messageManServer_.reset();
  originNode_.reset();
  statistics_.reset();
  if (g_currentConnection == Connection()) g_currentConnection = nullptr;
  if (g_monitoredManager == this) g_monitoredManager = nullptr;
}

void GOZZBManagerResource::DeleteEventMessages() {
  for (PCFMessage* m : eventMessages_) delete m;
  eventMessages_.clear();
}

// An index out of range is ignored. A null or empty queue name falls back to the default of that
// index, so a setting can be taken back by passing an empty one.
void GOZZBManagerResource::SetEventQueueNames(int i, const char* queue, const char* copyQueue) {
  if (i < 0 || i >= kEventQueueCount) return;
  CopyName(eventQueue_[i], sizeof eventQueue_[i], queue && *queue ? queue : kDefaultEventQueues[i]);
  CopyName(eventCopyQueue_[i], sizeof eventCopyQueue_[i], copyQueue);
}

// ---- configuration ----

void GOZZBManagerResource::ApplyConfigSettings(const GOZZBMgrResSettings& s, const GOZCIQAccessQueue& managerRules,
                                               const GOZCIQAccessQueue& groupRules) {
  aggrHist_ = s.iAggrHist;
  eventsMode_ = s.iEvents;
  maxEvent_ = s.iMaxEvent;
  msgAccess_ = s.iMsgAccess;
  retainHist_ = s.iRetainHist;
  command_ = s.iCommand;
  // The copy takes the size of the member, so the field in the settings must be at least that
  // large. The last byte is then overwritten, which bounds the text even when the setting fills
  // its field.
  std::memcpy(actionAccount_, s.szActionAccount, sizeof actionAccount_);
  actionAccount_[sizeof actionAccount_ - 1] = '\0';
  std::memcpy(actionAuthUsers_, s.szActionAuthUsers, sizeof actionAuthUsers_);
  actionAuthUsers_[sizeof actionAuthUsers_ - 1] = '\0';
  // The names are taken as 48-byte fields that need not be terminated: 48 bytes are copied and
  // byte 48 is set to zero, hence buffers of 49.
  for (int i = 0; i < kEventQueueCount; ++i) {
    char queue[49], copy[49];
    std::memcpy(queue, s.szEventQ[i], 48);
    queue[48] = '\0';
    std::memcpy(copy, s.szEventCopyQ[i], 48);
    copy[48] = '\0';
    SetEventQueueNames(i, queue, copy);
  }
  // Zero or a negative interval keeps the present interval and inquiry time-out; a positive one
  // sets both, so that they stay equal.
  if (s.iSampleInterval > 0) {
    sampleInterval_ = s.iSampleInterval;
    SetManagerInquiryTimeout(s.iSampleInterval);
  }
  accountingInfo_ = s.iAccountingInfo;
  statisticsInfo_ = s.iStatisticsInfo;
  recentAccountingSamples_ = s.iRecentAccountingSamples;
  recentStatisticsSamples_ = s.iRecentStatisticsSamples;
  managerRules_ = managerRules;
  groupRules_ = groupRules;
  statistics_->Configure(aggrHist_, retainHist_);
}

void GOZZBManagerResource::ClearQueueMasks() { QueueMasks().clearAndDestroy(); }

// The list takes ownership; clearAndDestroy deletes the masks. Overlaps with other masks are not
// worked out here but by TestSuperceded, which Initiate calls once the masks are complete.
void GOZZBManagerResource::AddQueueMask(const char* mask, bool predefined, bool permDynamic, bool tempDynamic,
                                        int statistics) {
  auto* m = new QueueMask(mask, predefined ? 1 : 0, permDynamic ? 1 : 0, tempDynamic ? 1 : 0,
                                         statistics);
  if (!m) {
    TolvaExceptionHandler::Get()->TerminateOnNoMemory("QueueMask");
    return;
  }
  QueueMasks().insert(m);
}

void GOZZBManagerResource::ClearChannelMasks() { ChannelMasks().clearAndDestroy(); }

void GOZZBManagerResource::AddChannelMask(const char* mask) {
  auto* m = new ChannelMask(mask);
  if (!m) {
    TolvaExceptionHandler::Get()->TerminateOnNoMemory("ChannelMask");
    return;
  }
  ChannelMasks().insert(m);
}

// ---- helpers ----

void GOZZBManagerResource::PauseAnswering(std::uint32_t ms) {
  // Waited in slices so a stop is seen within one slice even when nobody
  // posts the wake event. A post is a request (or a stop): answered, it must
  // not end the pause, or steady requests would turn the retries into a
  // storm of connects, status probes and log messages.
  using Clock = std::chrono::steady_clock;
  // A zero slice would make the loop spin, so it becomes 1000 ms. A pause of 2500 ms is then
  // waited as 1000, 1000 and about 500 ms.
  const std::uint32_t slice = Timing().sliceMs ? Timing().sliceMs : 1000;
  auto* handler = TolvaExceptionHandler::Get();
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!handler->IsShutdown()) {
    // The time left is computed anew from the fixed end on each round, so a wait cut short by a
    // post does not lengthen or shorten the whole pause.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    const std::uint32_t step = left < slice ? static_cast<std::uint32_t>(left) : slice;
    if (WakeEvent().waitWithTimeout(step)) AnswerPendingInactive();
  }
}

// The result is 1 in every case, also when initiation failed or the agent stops: it tells that the
// wait is over, not that a connection exists.
int GOZZBManagerResource::WaitInitiation() {
  initiationEvent_.wait();
  return 1;
}

void GOZZBManagerResource::CloseServers() {
  if (RequestServer* rs = GetRequestServer()) rs->Close();
  if (messageManServer_) messageManServer_->Close();
}

// Pending is tested first, so this can be called after each wait, whether or not a request caused
// the wake-up.
void GOZZBManagerResource::AnswerPendingInactive() {
  if (RequestServer* rs = GetRequestServer(); rs && rs->Pending()) rs->ProcessManagerInactive();
  if (messageManServer_ && messageManServer_->Pending()) messageManServer_->ProcessManagerInactive();
}

void GOZZBManagerResource::CreateAccountStatisticsReaders() {
  auto* handler = TolvaExceptionHandler::Get();
  // Mode 1 opens for removing messages and mode 2 for browsing; any other mode gives 0, which
  // below means that no reader is made.
  auto options = [](std::int32_t mode) -> std::int32_t {
    if (mode == 1) return GOZAccountStatisticsBaseProcessor::kRemoveOptions;
    if (mode == 2) return GOZAccountStatisticsBaseProcessor::kBrowseOptions;
    return 0;
  };
  const bool levelAllows = CommandLevel() >= kAccountStatisticsLevel;
  if (const std::int32_t open = options(accountingInfo_)) {
    // A count of zero or less means 5 samples. The container is sized even when the command level
    // is too low for a reader: at level 530 the count is set but nothing is opened, at 600 both
    // happen.
    accountingContainer_.SetKeepCount(recentAccountingSamples_ > 0 ? recentAccountingSamples_ : 5);
    if (levelAllows && !accountingReader_) {
      accountingReader_.reset(new GOZAccountingProcessor(Connection(), open, this, &accountingContainer_));
      if (!accountingReader_) {
        handler->TerminateOnNoMemory("GOZAccountingProcessor");
        return;
      }
      // A failed open keeps the reader, which retries it later.
      if (handler->ExceptionType() == kZBQueueExceptionType) handler->HandleAndRemove(0);
    }
  }
  if (const std::int32_t open = options(statisticsInfo_)) {
    statisticsContainer_.SetKeepCount(recentStatisticsSamples_ > 0 ? recentStatisticsSamples_ : 5);
    if (levelAllows && !statisticsReader_) {
      statisticsReader_.reset(new GOZStatisticsProcessor(Connection(), open, this, &statisticsContainer_));
      if (!statisticsReader_) {
        handler->TerminateOnNoMemory("GOZStatisticsProcessor");
        return;
      }
      if (handler->ExceptionType() == kZBQueueExceptionType) handler->HandleAndRemove(0);
    }
  }
}

// Existing servers are kept, and DeletePerConnection does not touch them: they outlive connections
// so that requests can be answered while there is none.
int GOZZBManagerResource::CreateServers() {
  auto* handler = TolvaExceptionHandler::Get();
  if (!GetRequestServer()) {
    auto* rs = new RequestServer(this);
    if (!rs) {
      handler->TerminateOnNoMemory("RequestServer");
      return 0;
    }
    SetRequestServer(rs);
  }
  if (!messageManServer_) {
    messageManServer_.reset(new MessageManServer(&WakeEvent()));
    if (!messageManServer_) {
      handler->TerminateOnNoMemory("MessageManServer");
      return 0;
    }
  }
  return 1;
}

// Initiate and OpenCommandServer call this during their waits, when no collection pass runs. It
// takes ResourceLock itself and does nothing if the lock was not obtained.
void GOZZBManagerResource::PruneStatistics() {
  PZLockGuard lock(ResourceLock());
  if (!lock.Held()) return;
  statistics_->CleanUpQueues(*this, false);
  statistics_->CleanUpChannels(*this, false);
}

void GOZZBManagerResource::SetNamesAndOriginNode() {
  // The origin node doubles as the "names are set" mark. For a configured name this runs before
  // the first connection, for a blank one only after connectedName_ is filled in. Without a
  // current connection the CCSID is passed as 0.
  if (originNode_) return;
  ManagerData().InitNames(*this);
  originNode_.reset(new
      VYD_Originnode_Data(MonitoredName(), SystemName(), Platform(), 1,
                          g_currentConnection ? g_currentConnection->CCSID() : 0));
  if (!originNode_) TolvaExceptionHandler::Get()->TerminateOnNoMemory("VYD_Originnode_Data");
}

int GOZZBManagerResource::AddDeadLetterMask(const char* name) {
  // Every connection and every change of the name comes here. A mask of the
  // same text is not covered by its twin, so a second one would ask the
  // same question again in every pass, one more after each reconnection.
  ResourceMaskQueue& masks = QueueMasks();
  for (std::int32_t i = 0; i < masks.entries(); ++i) {
    const ResourceMask* mask = masks.at(i);
    // Only a mask that includes predefined queues counts as a twin. One with the same text but
    // without that flag would not select the dead-letter queue, so another mask is still added.
    if (mask->IncludePredefined() != 0 && std::strcmp(mask->MaskName(), name) == 0) return 1;
  }
  auto* mask = new QueueMask(name, 1, 0, 0, 0);
  if (!mask) {
    TolvaExceptionHandler::Get()->TerminateOnNoMemory("QueueMask");
    return 0;
  }
  masks.insert(mask);
  // Done on each insertion, since the new name may be covered by a wider mask already in the list.
  masks.TestSuperceded();
  return 1;
}

void GOZZBManagerResource::DeletePerConnection() {
  auto* handler = TolvaExceptionHandler::Get();
  // Exceptions are settled after each step, because one left registered would make later steps
  // that test NoException do nothing. The callers hold ResourceLock around the whole teardown.
  auto settle = [handler] {
    if (!handler->NoException()) handler->HandleAndRemove(0);
  };
  // Everything that uses the connection goes before the connection.
  SetCommandServer(nullptr);
  settle();
  // Needs the old connection still in place and no exception registered, hence its place after the
  // first settle and before SetConnection(nullptr).
  DeletePermanentReplyQueues();
  eventQueueSet_.reset();
  settle();
  currentEvents_.reset();
  settle();
  accountingReader_.reset();
  settle();
  statisticsReader_.reset();
  settle();
  DeleteEventMessages();
  // Compared while Connection() still returns the old connection; after SetConnection(nullptr) the
  // test could not recognize it.
  if (g_currentConnection == Connection()) g_currentConnection = nullptr;
  SetConnection(nullptr);
  settle();
}

// ---- the collection thread ----

unsigned long GOZZBManagerResource::StatDaemon(void* argument) {
  // Thread entry: the argument is the resource itself. With null the loop and the final teardown
  // are skipped.
  auto* self = static_cast<GOZZBManagerResource*>(argument);
  auto* handler = TolvaExceptionHandler::Get();
  std::new_handler previous = std::get_new_handler();
  InstallZBNewHandler();
  SetSignalHandlers();
  handler->RegisterExit(&GOZZBManagerResource::NotifyShutdown);
  while (self && !handler->IsShutdown()) {
    // Looks at what the previous round left behind, such as the exception of an initiation that
    // returned early. The listed types are logged and removed so that the next round starts clear;
    // any other type ends the agent.
    switch (handler->ExceptionType()) {
      case 0:
        break;
      case 1:
      case 3:
      case 4:
      case 5:
      case 6:
      case 9:
        handler->HandleAndRemove(0);
        break;
      default:
        handler->Terminate(nullptr);
        break;
    }
    // Terminate may have requested the stop just above, and no new connection is to be started
    // then.
    if (handler->IsShutdown()) break;
    self->Initiate();
    // A round that did not complete goes back through the switch above. Initiate then takes its
    // retry branch, whose pause keeps this loop from spinning.
    if (self->needsInitiation_) continue;
    self->CycleTimer();
  }
  if (self) {
    PZLockGuard lock(self->ResourceLock());
    // Nobody takes requests from here on: answer them at once as inactive,
    // and stop showing the manager as active.
    self->CloseServers();
    self->SetStatus(0);
    self->DeletePerConnection();
    lock.Release();
    // Anybody still waiting for the hand-off is released.
    self->initiationEvent_.post();
  }
  std::set_new_handler(previous);
  return 0;
}

// An exit hook gets no object, so the resource is found through the global view. The post cuts
// short a wait on the wake event, letting the collection thread see the stop before its slice
// ends.
void GOZZBManagerResource::NotifyShutdown() {
  if (g_GOZZBManagerResource) g_GOZZBManagerResource->WakeEvent().post();
  if (g_setOffline) g_setOffline();
  if (g_frameworkShutdown) g_frameworkShutdown(0);
}

void GOZZBManagerResource::DeletePermanentReplyQueues() {
  auto* handler = TolvaExceptionHandler::Get();
  ZBInterface* connection = Connection();
  // With an exception already registered, the NoException test after the delete would report a
  // failure that is not the delete's own. The names are then simply kept for a later call.
  if (permanentReplyQueues_.empty() || connection == nullptr || !connection->IsConnected() ||
      !handler->NoException())
    return;
  std::vector<std::string> left;
  for (const std::string& name : permanentReplyQueues_) {
    ZBOpenQueue stale(connection, name.c_str(), ZBOO_INQUIRE | ZBOO_FAIL_IF_QUIESCING);
    // An unknown name counts as done: somebody else deleted the queue. Of three names A (deleted
    // here), B (unknown) and C (open refused for another reason), only C remains in the list.
    bool gone = stale.OpenFailed() && stale.LastReason() == ZBRC_UNKNOWN_OBJECT_NAME;
    if (!stale.OpenFailed()) {
      connection->ZBCloseQueue(&stale, ZBCO_DELETE_PURGE);
      gone = handler->NoException();
    }
    // Its failure is no failure of the pass: the queue is tried again later.
    handler->Remove();
    if (!gone) left.push_back(name);
  }
  permanentReplyQueues_.swap(left);
}

// Loops until a command server is set and returns 1. It returns 0 on shutdown, when the reply
// queue is missing and no model is configured, or on an exception that is not a queue exception.
// The flag belongs to the caller, so the event log gets one entry for a whole Initiate call.
int GOZZBManagerResource::OpenCommandServer(int& commandQueueEventWritten) {
  auto* handler = TolvaExceptionHandler::Get();
  DeletePermanentReplyQueues();
  while (!CommandServer()) {
    if (handler->IsShutdown()) return 0;
    bool fromModel = false;
    auto* server = new SystemCommandServer(kCommandQueue, ReplyQueueName(), nullptr, Connection());
    if (!server) {
      handler->TerminateOnNoMemory("SystemCommandServer");
      return 0;
    }
    const TolvaExceptionFacts e = handler->Facts();
    if (e.type == kZBQueueExceptionType) {
      // Only a reply queue that is not there calls for the model: an
      // unknown command queue is waited for as any command queue that
      // cannot be opened, not taken for a missing reply queue (a dynamic
      // reply queue made at every attempt, or the agent ended for want of
      // an RQMODEL it does not need).
      if (e.operation == ZBOP_OPEN && e.reason == 2085 && server->OpenFailed()) {
        handler->HandleAndRemove(0);
        delete server;
        server = nullptr;
        const char* model = ReplyModel();
        if (model) {
          // A reply queue name AGENT.REPLY gives the pattern AGENT.REPLY.*. The name in use later
          // comes from the server's QueueName(), not from this pattern.
          std::string dynamicName = std::string(ReplyQueueName()) + ".*";
          server = new SystemCommandServer(kCommandQueue, dynamicName.c_str(), model, Connection());
          if (!server) {
            handler->TerminateOnNoMemory("SystemCommandServer");
            return 0;
          }
          fromModel = true;
        } else {
          std::snprintf(terminateText_, sizeof terminateText_,
                        "SystemCommandServer: reply queue %s is not defined and no RQMODEL is configured",
                        ReplyQueueName());
          handler->Terminate(terminateText_);
          return 0;
        }
      }
    }
    // Read anew instead of taken from the facts above: the first failure was removed if the model
    // was tried, and the second server may have left one of its own.
    int type = handler->ExceptionType();
    if (type == kZBQueueExceptionType) {
      handler->HandleAndRemove(0);
      LogMsg(12);
      if (!commandQueueEventWritten) {
        ReportToEventLog(kEventError, kEventCommandQueue, "");
        commandQueueEventWritten = 1;
      }
      SetStatus(6);
      delete server;
      // Deleting the server can itself raise an exception, which would otherwise be taken for the
      // outcome of the next attempt.
      if (!handler->NoException()) handler->HandleAndRemove(0);
      LogMsg(26);
      PauseAnswering(Timing().pauseMs);
      PruneStatistics();
      AnswerPendingInactive();
      continue;
    }
    if (type != 0) {
      delete server;
      // The exception stays registered on purpose; StatDaemon's switch decides whether it is
      // removed or ends the agent.
      return 0;
    }
    SetCommandServer(server);
    if (fromModel) {
      // A permanent reply queue stays after the connection: remember it.
      const std::int32_t selector = ZBIA_DEFINITION_TYPE;
      // Starts at 0, so an inquiry that fills nothing in does not pass for a permanent queue. A
      // failed inquiry costs no more than the memory of this name: the command server stays in
      // use.
      std::int32_t type = 0;
      Connection()->QueueInquire(server->QueueName(), 1, &selector, 1, &type, 0, nullptr);
      if (!handler->NoException()) {
        handler->Remove();
      } else if (type == kPermanentDynamic) {
        permanentReplyQueues_.emplace_back(server->QueueName());
      }
    }
  }
  return 1;
}

// Works in stages: prepare or tear down, connect, read the manager's facts, open the command
// server, then build the readers and processors. The last statement clears needsInitiation_; each
// earlier return leaves it as it was, so StatDaemon starts over. The hand-off event is posted on
// the early returns too, or a waiter in WaitInitiation would hang.
void GOZZBManagerResource::Initiate() {
  auto* handler = TolvaExceptionHandler::Get();
  int connectEventWritten = 0;
  int commandQueueEventWritten = 0;
  if (handler->IsShutdown()) {
    initiationEvent_.post();
    return;
  }
  SetStatus(3);
  {
    PZLockGuard lock(ResourceLock());  // requests copy the record under it
    ManagerData().Reset();
    SetCommandServerVerified(0);
  }

  if (firstInitiation_) {
    if (!CreateServers()) {
      initiationEvent_.post();
      return;
    }
    // With a configured name such as QM1, names and origin node are known now, so the waiter is
    // released before any connection is tried. With a blank name it waits until the connection
    // attempt is over.
    if (!IsBlank(ManagerName())) {
      SetNamesAndOriginNode();
      initiationEvent_.post();
    }
  } else {
    AnswerPendingInactive();
    {
      PZLockGuard lock(ResourceLock());
      DeletePerConnection();
    }
    PauseAnswering(Timing().pauseMs);
    {
      // Requests compare resources' stamps with the count under the lock.
      PZLockGuard lock(ResourceLock());
      // Counting on while disconnected makes resources age, so that the pruning that follows can
      // tell the ones last seen in earlier cycles.
      IncrementCycleCount();
    }
    PruneStatistics();
    AnswerPendingInactive();
  }
  // Cleared after the servers exist: if creating them failed, the next call takes the first-time
  // branch again.
  firstInitiation_ = 0;

  while (!Connection()) {
    if (handler->IsShutdown()) {
      initiationEvent_.post();
      return;
    }
    // Null stands for no configured name; the name is then taken from the connection once it is
    // made.
    auto* connection = new ZBInterface(IsBlank(ManagerName()) ? nullptr : ManagerName());
    if (!connection) {
      initiationEvent_.post();
      handler->TerminateOnNoMemory("ZBInterface");
      return;
    }
    if (handler->NoException() && connection->IsConnected()) {
      SetConnection(connection);
      break;
    }
    // Only a shutdown-type failure is waited out in this loop. Anything else, including a
    // connection object that is neither connected nor has an exception, goes back to StatDaemon.
    if (handler->ExceptionType() != kZBShutdownType) {
      delete connection;
      initiationEvent_.post();
      return;
    }
    std::int32_t before = Status();
    // Probed first, so readers never see 4 between two standby reports.
    const std::int32_t probed = ProbeStandbyStatus();
    SetStatus(probed ? probed : 4);
    bool changed = Status() != before;
    // An unchanged status means this failure has been reported. Going from 3 to 4 logs it, further
    // attempts at 4 are silent, and a change from 4 to 8 logs again. The event log entry is
    // written once per call regardless.
    if (!changed) {
      handler->Remove();
    } else {
      handler->HandleAndRemove(0);
      LogMsg(13, ManagerName());
      if (!connectEventWritten) {
        ReportToEventLog(kEventError, kEventConnectFailed, "s", ManagerName());
        connectEventWritten = 1;
      }
    }
    delete connection;
    if (!handler->NoException()) handler->HandleAndRemove(0);
    if (changed) LogMsg(26);
    // The wait between attempts is twelve times connectSliceMs, cut so that a stop and pending
    // requests are looked at after each part.
    for (int i = 0; i < 12 && !handler->IsShutdown(); ++i) {
      PauseAnswering(Timing().connectSliceMs);
      AnswerPendingInactive();
    }
    PruneStatistics();
  }

  // Set before SetNamesAndOriginNode below, which reads the CCSID from it.
  g_currentConnection = Connection();
  initiationEvent_.post();
  if (IsBlank(ManagerName())) {
    CopyName(connectedName_, sizeof connectedName_, Connection()->ManagerName());
    // The reported name may be padded with blanks: "QM1   " becomes "QM1", and an all-blank name
    // becomes empty.
    for (std::size_t n = std::strlen(connectedName_); n > 0 && connectedName_[n - 1] == ' '; --n)
      connectedName_[n - 1] = '\0';
    SetNamesAndOriginNode();
  }

  SetFunctionLevel();
  // A queue-manager exception is logged and the connection goes on with what is known; other
  // exceptions end this attempt. The dead-letter inquiry below follows the same rule.
  if (handler->ExceptionType() == kZBExceptionType) {
    LogMsg(27);
    handler->Remove();
  } else if (!handler->NoException()) {
    return;
  }
  char dlq[49] = "";
  GetDLQName(dlq, sizeof dlq);
  if (handler->ExceptionType() == kZBExceptionType) {
    LogMsg(27);
    handler->Remove();
  } else if (!handler->NoException()) {
    return;
  } else {
    // Reached only after a successful inquiry. When it failed with a queue-manager exception,
    // dlqName_ keeps its earlier value, and the mask below is made from that.
    CopyName(dlqName_, sizeof dlqName_, dlq);
    PZLockGuard lock(ResourceLock());
    ManagerData().SetDeadLetterQueue(dlqName_);
  }

  // A fresh connection: the manager record starts over as active.
  {
    PZLockGuard lock(ResourceLock());
    ManagerData().InitNames(*this);
    ManagerData().Init(*this);
    ManagerData().Publish();
  }
  SetStatus(1);

  if (!OpenCommandServer(commandQueueEventWritten)) return;

  // Mode 3 builds no event readers at all, which leaves eventQueueSet_ null.
  if (eventsMode_ != 3) {
    // The event readers test bit 0x8 of these options to decide whether to browse: 0x2008 has it,
    // so messages stay on the queue, while 0x2084 lacks it and each get removes its message.
    std::int32_t options = eventsMode_ == 1 ? 0x2084 : 0x2008;
    eventQueueSet_.reset(new (std::nothrow) GOZEventQueueSet(Connection(), options, this));
    if (!eventQueueSet_) {
      handler->TerminateOnNoMemory("GOZEventQueueSet");
      return;
    }
  }

  if (dlqName_[0] && !AddDeadLetterMask(dlqName_)) return;
  // Needed even after AddDeadLetterMask, which returns before its own test when the mask already
  // exists, and which is not called without a dead-letter queue.
  QueueMasks().TestSuperceded();
  ChannelMasks().TestSuperceded();

  // Made after the command server, which it takes as an argument. It also keeps a pointer to
  // eventMessages_, the list that the event readers append to.
  currentEvents_.reset(new
      CurrentEventProcessor(Connection(), &eventMessages_, &Queues(), &ManagerData(), CommandServer()));
  if (!currentEvents_) {
    handler->TerminateOnNoMemory("CurrentEventProcessor");
    return;
  }
  currentEvents_->SetChannels(&Channels());

  LogMsg(25, SystemName(), MonitoredName());
  ReportToEventLog(kEventInformation, kEventInitiated, "ss", SystemName(), MonitoredName());
  SetStatus(3);
  CreateAccountStatisticsReaders();
  // Last on purpose: StatDaemon enters CycleTimer as soon as this is 0, so everything a pass uses
  // has to exist by now.
  needsInitiation_ = 0;
}

// Returns 1 when the cycle has to be abandoned, on a stop or a lost connection, and 0 when it may
// go on. It also settles the registered exception, so it is more than a query: calling it removes
// what a step left.
int GOZZBManagerResource::IsZBShutdown() {
  auto* handler = TolvaExceptionHandler::Get();
  if (handler->IsShutdown()) return 1;
  const TolvaExceptionFacts e = handler->Facts();
  if (e.type == kZBQueueExceptionType || e.type == kZBExceptionType) {
    // Left by a reply read that failed (a get-inhibited reply queue, say):
    // nothing else takes it off, and while it stays every later step and
    // pass is skipped. Logged and removed; the command server is tested
    // again before the next pass, as after a time-out.
    SetCommandServerVerified(0);
    handler->HandleAndRemove(0);
    return 0;
  }
  if (e.type != kZBShutdownType) {
    // Nothing in the cycle hands these on (a reply too big to extend, a
    // conversion failing outside the message reader, a plain failure): left
    // registered, every later step and pass would be skipped for good.
    // Logged once, where the step that left it ends, and removed.
    if (e.type != 0) handler->HandleAndRemove(0);
    return 0;
  }
  // A time-out arrives with the shutdown type but does not mean the connection is gone. The pass
  // is counted and the record cleared, and the same connection is used again.
  if (e.operation == ZBOP_TIMEOUT) {
    {
      // A request copies the manager record under the lock; cleared
      // outside it, the row would mix zeroed and old counters.
      PZLockGuard lock(ResourceLock());
      SetCommandServerVerified(0);
      IncrementCycleCount();
      ManagerData().Reset();
    }
    handler->HandleAndRemove(0);
    return 0;
  }
  // The connection is lost: the flag sends StatDaemon back to Initiate, which tears down and
  // reconnects.
  needsInitiation_ = 1;
  SetStatus(0);
  handler->HandleAndRemove(0);
  return 1;
}

void GOZZBManagerResource::setGOZManagerDataStatus() {
  // A probe result of 0 says nothing about standby, so the present status is left alone.
  if (const std::int32_t probed = ProbeStandbyStatus()) SetStatus(probed);
}

// Runs the status program and returns 8 or 9 for the two standby texts. It returns 0 for any other
// text, for output it cannot parse and for a program that failed or ran too long. The caller
// chooses its own status for 0, as Initiate does with 4.
std::int32_t GOZZBManagerResource::ProbeStandbyStatus() {
  std::string output;
  DWORD exitCode = 0;
  std::vector<std::string> argv = {StatusProgram(), "-n", "-m", MonitoredName()};
  // A display program that hangs must not hold the collection for ever, nor
  // a stop at all.
  const ChildOutcome outcome = RunChild(argv, win::SpawnOptions(), Timing().statusProbeMs, &exitCode, &output, 4096);
  if (outcome != ChildOutcome::kEnded) {
    if (RAS1_FLAGS() & RAS1_ERROR) {
      if (outcome == ChildOutcome::kTimedOut)
        RAS1_PRINTF("%s -n -m %s did not end within %u ms; it is ended\n", argv[0].c_str(), argv[3].c_str(),
                    static_cast<unsigned>(Timing().statusProbeMs));
      else if (outcome == ChildOutcome::kStopped)
        RAS1_PRINTF("%s -n -m %s ended: the agent is stopping\n", argv[0].c_str(), argv[3].c_str());
      else
        RAS1_PRINTF("Unable to run %s -n -m %s\n", argv[0].c_str(), argv[3].c_str());
    }
    return 0;
  }
  // Only the first line is examined; without a line break the find result takes the whole output.
  std::string line = output.substr(0, output.find('\n'));
  if (line.size() > 255) line.resize(255);
  std::size_t open = line.find("STATUS(");
  if (open == std::string::npos) return 0;
  // Skips the seven characters of "STATUS(". The not-found test must come before this, as adding
  // to npos would wrap round to a small index.
  open += 7;
  // Searching from the value on passes over earlier brackets: in "QMNAME(QM1) STATUS(RUNNING AS
  // STANDBY)" the first ")" is not taken and the value is RUNNING AS STANDBY, giving 8.
  // STATUS(RUNNING) gives 0, since the comparison needs the exact text.
  std::size_t close = line.find(')', open);
  if (close == std::string::npos) return 0;
  std::string status = line.substr(open, close - open);
  if (status.size() > 48) status.resize(48);
  if (status == "RUNNING AS STANDBY") return 8;
  if (status == "RUNNING ELSEWHERE") return 9;
  return 0;
}
