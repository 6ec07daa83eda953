#include "engine/program/VYDMain.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "engine/AgentThreadContext.h"
#include "engine/program/AgentNameLock.h"
#include "engine/NTEventLog.h"
#include "engine/program/VYDGOZ_MAIN.h"
#include "foundation/PZEvent.h"
#include "foundation/PZThread.h"
#include "foundation/SetEnvFromReg.h"
#include "juv/ras1.h"
#include "juv/sig1.h"
#include "win/error.h"
#include "win/message.h"
#include "win/regular_file.h"
#include "win/service.h"
#include "win/sysinfo.h"

RAS1_UNIT("VYDMain");

PZThread* g_agentThread = nullptr;

namespace {

const char kServiceName[] = "VYDServiceMain";
const char kEventSourceName[] = "Vantrel Quendar VYD Agent";
const char kPrimary[] = "Primary";

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;

// How long a start waits for an agent of the same instance and command file
// to end: one that is stopping (its launcher was killed, or a restart came
// quickly) ends within the minute its launcher gives it, or is ended then.
constexpr int kRunLockWaitMs = 75000;

// Set when the agent did not start because another runs for the same
// instance and command file: the process then ends with exit code 1.
std::atomic<bool> g_anotherAgentRuns{false};

// Set when the agent body gave up (no queue manager to monitor, its threads
// could not start): whoever started us, the launcher above all, must learn
// that from the exit code, or a service that never monitored anything would
// count as cleanly stopped.
std::atomic<bool> g_agentFailed{false};

// Whether this run ends as a failure: the process's exit code 1, the
// service's specific error 1.
bool RunFailed() { return g_anotherAgentRuns || g_agentFailed; }

// Set by a stop that comes while the agent starts: the service's stop
// (under g_agentThreadLock, below) or the launcher's quit message. The wait
// for the run lock ends on it: whoever stops us waits for the end, and the
// agent has not begun anything that needs ending.
std::atomic<bool> g_stopAsked{false};
// How often a console start looks for the launcher's quit message.
constexpr std::uint32_t kStartPollMs = 200;

// The lock of one agent run: an agent of the instance `instance` with the
// command file `commandFile` (empty: none). Two such agents would write each
// row of the history twice and take each other's replies and events from
// the queue manager. The lock is a file lock in the private runtime
// directory, so that a process that dies in any way leaves no stale lock.
// kAgentNameLockNone when this agent may run without it (no runtime
// directory, no locks on its file system), kAgentNameLockBusy when another
// agent holds it, kAgentNameLockStopped when a stop came while it waited,
// else the descriptor that holds it until it is closed.
int TakeRunLock(const std::string& instance, const std::string& commandFile) {
  std::string file = commandFile;
  if (char* real = realpath(commandFile.c_str(), nullptr)) {
    file = real;
    std::free(real);
  }
  std::string holder;
  // A run of this same process still ending is waited for too.
  const int fd = TakeAgentNameLock("agent", instance + '\0' + file, &holder, kRunLockWaitMs,
                                   [] { return g_stopAsked.load(); }, false);
  if (fd == kAgentNameLockBusy) {
    std::printf("Another agent of instance %s runs with command file %s (%s); this one does not start\n",
                instance.c_str(), file.empty() ? "(none)" : file.c_str(), holder.c_str());
    std::fflush(stdout);
  }
  return fd;
}

// Held while g_agentThread is set or cleared and while the service handler,
// which runs on the controller's thread, pauses or resumes the thread it
// names: the thread is deleted only once it is no longer named.
std::mutex g_agentThreadLock;

void NameAgentThread(PZThread* thread) {
  std::lock_guard<std::mutex> hold(g_agentThreadLock);
  g_agentThread = thread;
}

// Where the service run is, for its control handler; under
// g_agentThreadLock. The stop raises the interrupt the agent handles, but
// only once the agent's handlers are in place (it has reported its start):
// raised earlier it would end the process by the signal's default action,
// with the service left "stop pending". A stop that comes before then is
// kept and raised by ServiceMain after the start.
enum class ServicePhase { kStarting, kRunning, kEnded };
ServicePhase g_servicePhase = ServicePhase::kStarting;

void ReportStatus(DWORD state, DWORD accepted, DWORD win32Exit, DWORD specificExit, DWORD checkPoint,
                  DWORD waitHint) {
  SERVICE_STATUS status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = accepted;
  status.dwWin32ExitCode = win32Exit;
  status.dwServiceSpecificExitCode = specificExit;
  status.dwCheckPoint = checkPoint;
  status.dwWaitHint = waitHint;
  if (!SetServiceStatus(g_statusHandle, &status) && (RAS1_FLAGS() & RAS1_ERROR))
    RAS1_PRINTF("SetServiceStatus state %u failed, Last Error=%i", static_cast<unsigned>(state),
                static_cast<int>(GetLastError()));
}

// Everything the console and the service run share: the events, the
// context and the agent thread, started and waited for.
struct AgentRun {
  PZEvent started;
  PZEvent stopped;
  int ok = 0;
  AgentThreadContext context;
  PZThread* thread = nullptr;

  // Starts the agent thread and waits until the agent reports. False when
  // the thread could not be made (nothing runs then).
  bool Start(const std::string& instance, const std::function<void()>& whileWaiting = {}) {
    context.startedEvent = &started;
    context.okFlag = &ok;
    context.stopEvent = &stopped;
    context.instanceName = AgentThreadContext_CopyName(instance.c_str(), &context.instanceNameSize);
    thread = new PZThread(RunAgentAsThread, &context, 0);
    if (thread == nullptr) return false;
    NameAgentThread(thread);
    if (!thread->start(nullptr)) {
      NameAgentThread(nullptr);
      delete thread;
      thread = nullptr;
      return false;
    }
    // The start may take long (another agent of the instance still
    // stopping): the caller looks for a stop in the meantime.
    while (!started.waitWithTimeout(kStartPollMs))
      if (whileWaiting) whileWaiting();
    return true;
  }

  // Waits for the agent thread and frees what Start made.
  void Finish() {
    NameAgentThread(nullptr);
    delete thread;  // waits for the agent thread to end
    thread = nullptr;
    AgentThreadContext_FreeName(&context);
  }
};

int ConsoleRun(const char* programName) {
  RAS1_ENTRY("ConsoleRun");
  AgentRun run;
  // The launcher stops us by posting WM_QUIT to this thread, also while the
  // agent still starts; looking for it makes the queue it is posted to.
  bool quit = false;
  auto lookForQuit = [&quit] {
    MSG msg;
    if (!quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT) {
      quit = true;
      g_stopAsked = true;
    }
  };
  if (!run.Start(ConsoleInstanceName(programName), lookForQuit)) {
    // No thread for the agent: nothing was monitored, and the launcher
    // must not take that for a clean stop.
    run.Finish();
    return 1;
  }
  if (run.ok == 0) {
    run.Finish();
    return RunFailed() ? 1 : 0;
  }
  g_ntEventLog.store(new NTEventLog(kEventSourceName, run.context.instanceName, 0), std::memory_order_release);
  // The agent may also end by itself (quit at the framework prompt), and
  // then there is nobody left to post.
  for (;;) {
    lookForQuit();
    if (quit) {
      std::raise(SIGINT);
      break;
    }
    if (run.stopped.waitWithTimeout(1000)) break;
  }
  // The agent's threads (the collection thread among them) write to the
  // event log until they end: join them first.
  run.Finish();
  delete g_ntEventLog.exchange(nullptr);
  return RunFailed() ? 1 : 0;
}

}  // namespace

void NoteAnotherAgentRuns() { g_anotherAgentRuns = true; }

std::string ConsoleInstanceName(const char* programName) {
  std::string name = programName ? programName : "";
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::size_t underscore = name.find('_');
  if (underscore == std::string::npos) return kPrimary;
  std::string instance = name.substr(underscore + 1);
  if (instance.size() >= 4 && strcasecmp(instance.c_str() + instance.size() - 4, ".exe") == 0)
    instance.resize(instance.size() - 4);
  return instance.empty() ? kPrimary : instance;
}

std::string ServiceInstanceName(const char* serviceName) {
  const char* underscore = serviceName ? std::strchr(serviceName, '_') : nullptr;
  if (underscore == nullptr || underscore[1] == '\0') return kPrimary;
  return underscore + 1;
}

int FindCommandFile(char* buffer, std::size_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  const std::string file = FindAgentCommandFile(true);
  if (file.empty()) return 0;
  if (file.size() >= size) {
    // A cut path would name some other file: rather none.
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Command file path too long, ignored: %s", file.c_str());
    return 0;
  }
  std::memcpy(buffer, file.c_str(), file.size() + 1);
  return 1;
}

int RunAgentAsThread(void* argument) {
  RAS1_ENTRY("RunAgentAsThread");
  AgentThreadContext* context = static_cast<AgentThreadContext*>(argument);
  char key[512];
  std::snprintf(key, sizeof key, "%s\\%s\\%s\\%s", "VYD", "Ver701e",
                context->instanceName ? context->instanceName : kPrimary, "Environment");
  SetEnvFromReg(key);

  // The path is handed on whole: dropped for its length, the agent would
  // start without the file, on the default queue manager and without the
  // file's rules for who may act and read messages.
  std::string commandFile = FindAgentCommandFile(true);
  char program[] = "vydagent";
  char empty[] = "";
  const bool haveFile = !commandFile.empty();
  const int runLock = TakeRunLock(context->instanceName ? context->instanceName : kPrimary, commandFile);
  if (runLock == kAgentNameLockBusy || runLock == kAgentNameLockStopped) {
    if (runLock == kAgentNameLockBusy) g_anotherAgentRuns = true;
    *context->okFlag = 0;
    context->startedEvent->post();
  } else if (haveFile) {
    char* argv[] = {program, commandFile.data(), empty};
    if (VYDGOZ_MAIN(context, 2, argv) != 0) g_agentFailed = true;
  } else {
    char* argv[] = {program, empty};
    if (VYDGOZ_MAIN(context, 1, argv) != 0) g_agentFailed = true;
  }
  if (runLock >= 0) close(runLock);
  context->stopEvent->post();
  return 1;
}

void VYDHandlerFunction(DWORD control) {
  RAS1_ENTRY("VYDHandlerFunction");
  const DWORD accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  switch (control) {
    case SERVICE_CONTROL_STOP: {
      std::unique_lock<std::mutex> hold(g_agentThreadLock);
      // After the final report, or a second time, there is nothing to say.
      if (g_servicePhase == ServicePhase::kEnded || g_stopAsked) break;
      g_stopAsked = true;
      ReportStatus(SERVICE_STOP_PENDING, accepted, 0, 0, 0, 500);
      const bool agentHandles = g_servicePhase == ServicePhase::kRunning;
      hold.unlock();
      if (agentHandles) std::raise(SIGINT);
      break;
    }
    case SERVICE_CONTROL_PAUSE: {
      std::lock_guard<std::mutex> hold(g_agentThreadLock);
      // A stopping or stopped service neither pauses nor says it does.
      if (g_stopAsked || g_servicePhase == ServicePhase::kEnded) break;
      ReportStatus(SERVICE_PAUSE_PENDING, accepted, 0, 0, 0, 100);
      if (g_agentThread) {
        g_agentThread->suspend();
        ReportStatus(SERVICE_PAUSED, accepted, 0, 0, 1, 0);
      }
      break;
    }
    case SERVICE_CONTROL_CONTINUE: {
      std::lock_guard<std::mutex> hold(g_agentThreadLock);
      if (g_stopAsked || g_servicePhase == ServicePhase::kEnded) break;
      ReportStatus(SERVICE_CONTINUE_PENDING, accepted, 0, 0, 0, 100);
      if (g_agentThread) {
        g_agentThread->resume();
        ReportStatus(SERVICE_RUNNING, accepted, 0, 0, 1, 0);
      }
      break;
    }
    default:
      break;
  }
}

void ServiceMain(DWORD argc, char** argv) {
  RAS1_ENTRY("ServiceMain");
  std::string instance = ServiceInstanceName(argc > 0 ? argv[0] : nullptr);
  std::printf("TaskName = %s\n", instance.c_str());
  std::fflush(stdout);
  g_statusHandle = RegisterServiceCtrlHandlerA(kServiceName, VYDHandlerFunction);
  if (g_statusHandle == nullptr) {
    std::printf("Failure in call to RegisterServiceCtrlHandler - Last Error = %i\n",
                static_cast<int>(GetLastError()));
    return;
  }
  const DWORD accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  {
    std::lock_guard<std::mutex> hold(g_agentThreadLock);
    g_servicePhase = ServicePhase::kStarting;
    g_stopAsked = false;
    g_anotherAgentRuns = false;
    g_agentFailed = false;
    ReportStatus(SERVICE_START_PENDING, accepted, 0, 0, 0, 5000);
  }

  AgentRun run;
  if (!run.Start(instance) || run.ok == 0) {
    run.Finish();
    std::lock_guard<std::mutex> hold(g_agentThreadLock);
    g_servicePhase = ServicePhase::kEnded;
    // Asked to stop, it has stopped, unless it failed before (another agent
    // kept it from starting, or it found nothing to monitor).
    if (g_stopAsked && !RunFailed())
      ReportStatus(SERVICE_STOPPED, 0, 0, 0, 0, 0);
    else
      ReportStatus(SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR, 1, 0, 0);
    g_statusHandle = nullptr;
    return;
  }
  bool stopAsked;
  {
    std::lock_guard<std::mutex> hold(g_agentThreadLock);
    g_servicePhase = ServicePhase::kRunning;
    stopAsked = g_stopAsked;
    // After a stop request the service is stopping, not running.
    if (!stopAsked) ReportStatus(SERVICE_RUNNING, accepted, 0, 0, 1, 0);
  }
  if (stopAsked) std::raise(SIGINT);
  g_ntEventLog.store(new NTEventLog(kEventSourceName, run.context.instanceName, 0), std::memory_order_release);
  run.stopped.wait();
  NameAgentThread(nullptr);
  {
    std::lock_guard<std::mutex> hold(g_agentThreadLock);
    g_servicePhase = ServicePhase::kEnded;
    if (RunFailed())
      ReportStatus(SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR, 1, 0, 0);
    else
      ReportStatus(SERVICE_STOPPED, 0, 0, 0, 0, 0);
  }
  // As at a console stop: the threads end before their event log goes.
  run.Finish();
  delete g_ntEventLog.exchange(nullptr);
  g_statusHandle = nullptr;
}

int VYDMain(int argc, char** argv) {
  // Output to a pipe or terminal nobody reads any more fails the write, as
  // it does once the agent has its signal handling: from the start, or the
  // service's first line (or the word that another agent runs) would end
  // the program before it reported anything.
  SIG1_Deliver(SIGPIPE, SIG1_IGN);
  if (argc <= 1) {
    char name[] = "VYDServiceMain";
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherA(table)) return 1;
  }
  return ConsoleRun(argc > 0 ? argv[0] : nullptr);
}
