#include "engine/program/VYDGOZ_MAIN.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <new>
#include <strings.h>

#include "config/CommandFile.h"
#include "config/GOZBaseContainer.h"
#include "config/GOZZBMgrResTarget.h"
#include "engine/AgentThreadContext.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "engine/RequestServer.h"
#include "engine/VYD_Originnode_Data.h"
#include "engine/program/AgentNameLock.h"
#include "engine/program/VYDMain.h"
#include "foundation/Log.h"
#include "foundation/PZMemoryManager.h"
#include "foundation/PZThread.h"
#include "foundation/PZThreadManager.h"
#include "foundation/Signals.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/ErrLogDaemon.h"
#include "requests/VYD_MessageStatisticsCollector.h"
#include "history/VYD_PureEvents.h"
#include "juv/ras1.h"
#include "requests/VYD_CommandHandler.h"
#include "requests/VYD_TopicStringCollection.h"
#include "tables/agents/vyd_qmerrlog_agent.h"
#include "tables/common/ActionLogTable.h"
#include "tables/common/NodeStatus.h"
#include "vog/goz.h"
#include "zbaccess/PZZBTasks.h"

RAS1_UNIT("VYDGOZ_MAIN");

namespace {

const char kReplyQueue[] = "VYD.GOZ.AGENT.QUEUE";
constexpr std::size_t kNameLength = 48;

std::int32_t RunStatDaemon(void* resource) {
  return static_cast<std::int32_t>(GOZZBManagerResource::StatDaemon(resource));
}

// Without a collection thread nobody answers the requests the tables queue;
// this one answers them as manager inactive so no caller waits for ever.
std::int32_t InactiveRequestDaemon(void* argument) {
  GOZZBManagerResource* resource = static_cast<GOZZBManagerResource*>(argument);
  SetSignalHandlers();
  while (!g_exceptionHandler->IsShutdown()) {
    resource->WakeEvent().waitWithTimeout(1000);
    resource->AnswerPendingInactive();
  }
  resource->CloseServers();
  return 0;
}

// Exit callback: the framework loop must end at a stop even when no
// collection thread registered its own callback. When it did, that callback
// ends the loop itself, after the node's offline row went out: ending it here,
// first in the list, would let the framework close the node-status request
// before the row is sent.
void StopFrameworkLoop() {
  if (g_GOZZBManagerResource) g_GOZZBManagerResource->WakeEvent().post();
  if (g_topicStrings) g_topicStrings->Event().post();
  if (!TolvaExceptionHandler::Get()->IsExitPending(&GOZZBManagerResource::NotifyShutdown)) GOZ_Shutdown(0);
}

// The collection thread may already have met the queue manager: what it
// registered (queue access, queue-manager call, PCF overflow, translation,
// queue manager gone) is its own to handle and says nothing about whether
// the threads started.
bool CollectionOwnsException(int type) {
  return type == 3 || type == 4 || type == 5 || type == 6 || type == 9;
}

// The node-status row tells the server that the agent is going away.
void NotifyOffline() { SetOffline(); }

// At most 48 characters, terminated; destination holds 49.
void CopyName(char* destination, const char* source) { VYDstrncpy(destination, source, kNameLength + 1); }

void UseStartupDefaults() {
  pGOZBaseContainer->iSampInt = 300;
  pGOZBaseContainer->iHistory = 0;
  pGOZBaseContainer->iRowLim = 0;
}

// Hands a new thread to the manager. False when it does not run: it could
// not be made (traced; a refused start is also registered with the exception
// handler), or its routine has already ended, so what a caller does instead
// must be harmless after a routine that ran.
bool StartThread(PZThreadManager* manager, PZThreadRoutine routine, void* argument) {
  PZThread* thread = manager ? new PZThread(routine, argument, 0) : nullptr;
  if (manager == nullptr || thread == nullptr || !manager->isValid()) {
    delete thread;
    RAS1_PRINTF("PZThread and/or PZThreadManager could not be created");
    return false;
  }
  // The manager keeps the thread until it is deleted, after this run; one
  // it has no memory to keep stays ours.
  if (!manager->executeNewThread(thread)) {
    delete thread;
    return false;
  }
  return thread->isRunning() != 0;
}

// The node name is this agent's alone on this system while it reports.
static_assert(kAgentNameLockBusy == -2 && kAgentNameLockNone == -1, "the origin-node record's claim answers");
int ClaimNodeName(const std::string& name, std::string* holder) {
  const int claim = TakeAgentNameLock("node", name, holder);
  if (claim == kAgentNameLockBusy) NoteAnotherAgentRuns();
  return claim;
}

}  // namespace

int VYDGOZ_MAIN(AgentThreadContext* context, int argc, char** argv) {
  RAS1_ENTRY("VYDGOZ_MAIN");
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  handler->InitSignals();
  SetSignalHandlers();
  std::new_handler previousNewHandler = std::get_new_handler();
  InstallZBNewHandler();
  handler->RegisterExit(StopFrameworkLoop);
  // What the collection thread's exit callback does at a stop.
  GOZZBManagerResource::SetShutdownActions(NotifyOffline, GOZ_Shutdown);
  VYD_Originnode_Data::SetNameClaim(ClaimNodeName);

  char managerName[kNameLength + 1];
  std::memset(managerName, 0, sizeof managerName);
  managerName[0] = ' ';
  int defaultKnown = 1;
  int result = 0;
  char replyQueue[kNameLength + 1];
  CopyName(replyQueue, kReplyQueue);
  int proceed = 0;

  // The installation object, the configuration and the collector outlive a
  // run; a later run in the same process takes them over.
  delete g_zbTasks;
  g_zbTasks = new PZZBTasks();
  const char* defaultName = g_zbTasks ? g_zbTasks->getDefaultQueueManager() : nullptr;
  if (defaultName == nullptr)
    defaultKnown = 0;
  else if (std::strlen(defaultName) <= kNameLength)
    CopyName(managerName, defaultName);

  g_log = new Log();
  g_topicStrings = new VYD_TopicStringCollection();
  if (g_topicStrings == nullptr && g_log) g_log->LogMessage(3, "pVYD_TopicStringCollection");
  delete pGOZBaseContainer;
  pGOZBaseContainer = new GOZBaseContainer();
  g_pureEvents = new VYD_PureEvents();
  if (g_messageStatistics == nullptr) g_messageStatistics = new VYD_MessageStatisticsCollector();
  if (g_messageStatistics == nullptr && g_log) g_log->LogMessage(3, "VYD_MessageStatisticsCollector");

  // Choose the queue manager.
  GOZZBManagerResource* resource = nullptr;
  bool chosen = false;
  if (argc < 2) {
    if (defaultKnown) {
      resource = new GOZZBManagerResource(managerName, replyQueue);
      UseStartupDefaults();
      chosen = true;
    }
  } else if (strcasecmp(argv[1], "-n") != 0) {
    // Read as given: a path cut to some buffer would name another file.
    parse_file(argv[1]);
    const GOZCISetManager* first = pGOZBaseContainer ? pGOZBaseContainer->FirstManager() : nullptr;
    if (first) {
      bool named = first->szName[0] != '\0' && std::strcmp(first->szName, "*") != 0;
      if (named) CopyName(managerName, first->szName);
      if (named || defaultKnown) {
        if (first->settings.szHLQ[0] != '\0') {
          std::snprintf(replyQueue, sizeof replyQueue, "%s%s", first->settings.szHLQ, kReplyQueue);
        }
        resource = new GOZZBManagerResource(managerName, replyQueue);
        if (resource) populate_GOZZBMgrRes(0, *resource);
        chosen = true;
      }
    } else if (defaultKnown) {
      if (g_log) g_log->LogMessage(66);
      resource = new GOZZBManagerResource(managerName, replyQueue);
      chosen = true;
    }
  } else {
    if (argc > 2 && argv[2] != nullptr && argv[2][0] != '\0') {
      if (std::strlen(argv[2]) > kNameLength) {
        // Cut to fit, the name would be another queue manager's: monitor none.
        if (g_log) g_log->LogMessage(32, argv[2], " for NAME. NAME must have 1 to 48 characters");
      } else {
        std::memset(managerName, 0, sizeof managerName);
        CopyName(managerName, argv[2]);
        chosen = true;
      }
    } else if (defaultKnown) {
      if (g_log) g_log->LogMessage(68);
      chosen = true;
    }
    if (chosen) {
      resource = new GOZZBManagerResource(managerName, replyQueue);
      UseStartupDefaults();
    }
  }

  if (!chosen || resource == nullptr) {
    if (chosen) {
      if (g_log) g_log->LogMessage(3, "GOZZBManagerResource");
    } else if (g_log) {
      g_log->LogMessage(128);
    }
    // A stop signal from here on would reach what is deleted below.
    EndSignalHandling();
    delete g_log;
    g_log = nullptr;
    // Nothing was started that could use them.
    delete g_topicStrings;
    g_topicStrings = nullptr;
    delete g_pureEvents;
    g_pureEvents = nullptr;
    *context->okFlag = 0;
    context->startedEvent->post();
    std::set_new_handler(previousNewHandler);
    return -1;
  }
  g_GOZZBManagerResource = resource;
  proceed = 1;

  if (g_zbTasks) g_zbTasks->SetZBMLogDir(managerName);
  *context->okFlag = 1;
  context->startedEvent->post();

  PZThreadManager* threads = nullptr;
  if (pGOZBaseContainer == nullptr || pGOZBaseContainer->iSampInt < 1) {
    if (g_log) g_log->LogMessage(67);
    // No collection: the tables' requests are still answered, as inactive.
    threads = new PZThreadManager(g_log, 20);
    // Without its thread nobody would answer the requests or close the
    // servers at the stop: closed now, every request is answered at once.
    if (resource->CreateServers() && !StartThread(threads, InactiveRequestDaemon, resource))
      resource->CloseServers();
  } else {
    threads = new PZThreadManager(g_log, 20);
    PZThread* collection = new PZThread(RunStatDaemon, resource, 0);
    std::printf("Palquin agent for Selvane ZB.\n");
    std::fflush(stdout);
    if (threads && collection && threads->isValid()) {
      if (!threads->executeNewThread(collection)) delete collection;
    } else {
      delete collection;
      RAS1_PRINTF("PZThread and/or PZThreadManager could not be created");
    }
    // New entries reach QMERRLOG from the thread's first read on. The name
    // buffer outlives the thread: we return only after all ended.
    VYD_InstallErrLogTable();
    StartThread(threads, ErrLogDaemon, managerName);
    if (g_topicStrings) StartThread(threads, TopicstrRecycleDaemon, nullptr);
    if (handler->IsOKShutdown() || CollectionOwnsException(handler->ExceptionType())) {
      resource->WaitInitiation();
    } else {
      proceed = 0;
      result = -1;
      handler->Remove();
      handler->Terminate("VYDGOZ_MAIN");
    }
  }

  if (proceed) {
    GOZ_RegisterAgentLoader(LoadAgents);
    VYD_InstallActionLogTable();
    GOZ_RegisterCommandCallback("ZB", VYD_CommandHandler);
    if (!handler->IsShutdown()) result = vogmain(argc, argv);
  } else {
    context->stopEvent->post();
  }

  // Shutdown.
  // The events are posted whoever set the flag: after a stop signal the
  // recycling thread would otherwise sleep out its two minutes.
  if (!handler->IsShutdown()) handler->SetShutdown();
  resource->WakeEvent().post();
  if (g_topicStrings) g_topicStrings->Event().post();
  if (threads) {
    threads->waitForAllThreads();
    delete threads;
  }
  // The stop is under way: a further stop signal must not reach the log or
  // the resource (through the exit callbacks) while they are deleted.
  EndSignalHandling();
  g_GOZZBManagerResource = nullptr;
  delete resource;
  VYD_TopicStringCollection* topics = g_topicStrings;
  g_topicStrings = nullptr;
  delete topics;
  Log* log = g_log;
  g_log = nullptr;
  delete log;
  VYD_PureEvents* pure = g_pureEvents;
  g_pureEvents = nullptr;
  delete pure;
  std::set_new_handler(previousNewHandler);
  PZMemoryManager::displayMemoryUse();
  return result;
}
