#include "launcher/VYDMAIN.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/SetEnvFromReg.h"
#include "juv/ras1.h"
#include "juv/sig1.h"
#include "launcher/AgentExecutable.h"
#include "launcher/InstanceNames.h"
#include "launcher/isRemote.h"
#include "win/error.h"
#include "win/message.h"
#include "win/process.h"
#include "win/regular_file.h"
#include "win/service.h"
#include "win/sync.h"

RAS1_UNIT("vydagent");

namespace {

const char kServiceName[] = "VYDServiceMain";
// Wait hint of the start and running reports.
constexpr DWORD kWaitHint = 5000;
// How long a terminated child may take to be gone.
constexpr DWORD kTerminateWait = 5000;
// Between two attempts to post the quit message to a child that has no
// message queue yet.
constexpr DWORD kPostRetry = 200;

// What ServiceMain and the control handler share. The child's handles are
// used by ServiceMain alone (it waits on them, stops the child and closes
// them), so the handler can never close what is still waited on; the
// handler only asks for the stop.
struct ServiceState {
  std::mutex lock;                          // orders the reports and guards the flags below
  SERVICE_STATUS_HANDLE status = nullptr;   // the service status handle
  HANDLE stopEvent = nullptr;               // manual reset: a stop was asked for
  bool stopAsked = false;                   // lock
  bool stopped = false;                     // lock: the final report is out
  int stopSignal = 0;                       // lock: a stop signal that arrived, 0 for none
  DWORD stopWait = 60000;                   // ms the child gets to end after the quit message
};

ServiceState& State() {
  static ServiceState* state = new ServiceState;
  return *state;
}

// Sends one report; the caller holds the state's lock.
void Report(ServiceState& st, DWORD state, DWORD win32Exit, DWORD specificExit, DWORD waitHint) {
  SERVICE_STATUS status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  status.dwWin32ExitCode = win32Exit;
  status.dwServiceSpecificExitCode = specificExit;
  status.dwCheckPoint = 0;
  status.dwWaitHint = waitHint;
  if (!SetServiceStatus(st.status, &status) && (RAS1_FLAGS() & RAS1_ERROR))
    RAS1_PRINTF("SetServiceStatus state %u failed, Last Error = %i", static_cast<unsigned>(state),
                static_cast<int>(GetLastError()));
  if (state == SERVICE_STOPPED) st.stopped = true;
}

void ReportStopped(ServiceState& st, DWORD win32Exit, DWORD specificExit, DWORD waitHint) {
  std::lock_guard<std::mutex> hold(st.lock);
  Report(st, SERVICE_STOPPED, win32Exit, specificExit, waitHint);
}

// Asks the service's thread to stop the child; the caller holds the lock.
// Nothing happens before the service has its handler or after it stopped.
void RequestStop(ServiceState& st) {
  if (st.stopped || st.stopAsked || st.stopEvent == nullptr) return;
  st.stopAsked = true;
  // The waiting is done on the service's thread; the hint covers the stop
  // wait and the end of a terminated child.
  Report(st, SERVICE_STOP_PENDING, NO_ERROR, 0, st.stopWait + kTerminateWait);
  SetEvent(st.stopEvent);
}

// SIGTERM, or SIGINT from the console, stops the service as the stop
// control does: a launcher that died of the signal would leave its agent
// running with no one to stop it and the service state at "running".
// Runs on the signal-delivery thread.
void StopOnSignal(int sig) {
  RAS1_ENTRY("StopOnSignal");
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Signal %d: the service stops", sig);
  ServiceState& st = State();
  std::lock_guard<std::mutex> hold(st.lock);
  if (st.stopSignal == 0) st.stopSignal = sig;
  RequestStop(st);
}

// Every signal that would otherwise end the launcher alone while its agent
// runs on: SIGTERM, SIGINT from the console, a hang-up of the terminal and
// SIGQUIT. A hang-up that was ignored when the launcher began (a start under
// nohup) stays ignored.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

bool IgnoredOnEntry(int sig) {
  struct sigaction old;
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// How the launcher found the signals it changes for the service, so that a
// console start hands them on to the agent unchanged.
struct EntrySignals {
  bool hupIgnored = IgnoredOnEntry(SIGHUP);
  bool pipeIgnored = IgnoredOnEntry(SIGPIPE);
};

void TakeSignalsForService(const EntrySignals& entry) {
  for (int sig : kStopSignals)
    if (sig != SIGHUP || !entry.hupIgnored) SIG1_Deliver(sig, StopOnSignal);
  // Output to a pipe or terminal that has gone fails the write (the trace
  // drops the line) instead of ending the launcher with its agent left over.
  SIG1_Deliver(SIGPIPE, SIG1_IGN);
}

void RestoreEntrySignals(const EntrySignals& entry) {
  for (int sig : kStopSignals)
    if (sig != SIGHUP || !entry.hupIgnored) SIG1_Deliver(sig, SIG1_DFL);
  SIG1_Deliver(SIGPIPE, entry.pipeIgnored ? SIG1_IGN : SIG1_DFL);
}

// Starts the agent, in the launcher's own process group: a group of its own
// would escape the signals meant for the service. A launcher killed outright
// (SIGKILL, the OOM killer) cannot stop its agent: the agent is then told to
// stop by SIGTERM, as a stop signal to the launcher would have done, instead
// of running on with nobody to stop it beside the agent of the next start.
// This thread stays until the agent has ended. False (nothing runs) when it
// could not be started.
bool StartChild(const std::vector<std::string>& argv, PROCESS_INFORMATION* child) {
  // The agent runs as the service's user: one that another user placed or
  // may change (a careless install, a shared current directory) is not run.
  if (int refused = win::CheckProgramOfOwn(argv[0].c_str())) {
    if (RAS1_FLAGS() & RAS1_ERROR)
      RAS1_PRINTF("Agent executable %s not started: %s", argv[0].c_str(),
                  refused == EACCES ? "others may change it" : std::strerror(refused));
    return false;
  }
  win::SpawnOptions options;
  options.parent_death_signal = SIGTERM;
  if (win::SpawnProcess(argv, options, child)) return true;
  if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Failed to create process rc=%d", static_cast<int>(GetLastError()));
  return false;
}

// Prepares the instance and starts its agent. False when no child was made,
// because of a failure or because a stop came first.
bool PrepareAndStart(ServiceState& st, const std::string& task, PROCESS_INFORMATION* child) {
  std::string key = launcher::InstanceEnvironmentKey(task);
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Component Key is [%s]\n", key.c_str());
  SetEnvFromReg(key.c_str());

  std::string commandFile = launcher::FindCommandFile();
  if (!commandFile.empty()) {
    if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("configuration file passed is %s\n", commandFile.c_str());
    bool remote = isRemote(commandFile.c_str());
    int code = remote ? checkZBClient() : 0;
    std::string executable;
    if (code == 0) code = validateAgentExec(task.c_str(), remote, &executable);
    if (code != 0) return false;
    // The second before the start; a stop in the meantime means no start.
    if (WaitForSingleObject(st.stopEvent, 1000) == WAIT_OBJECT_0) return false;
    return StartChild({executable, commandFile, "-e"}, child);
  }
  const char* vydPath = std::getenv("VYDPATH");
  std::string dir = launcher::AgentDirectory(vydPath ? vydPath : "");
  if (WaitForSingleObject(st.stopEvent, 0) == WAIT_OBJECT_0) return false;
  return StartChild({launcher::ExplicitProgramPath(dir + "evydlocal.exe"), "-e"}, child);
}

// Asks the child to stop, gives it `stopWait` ms, and ends it after that.
// True when it had to be terminated.
bool StopChild(DWORD stopWait, const PROCESS_INFORMATION& child) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(stopWait);
  bool posted = false;
  for (;;) {
    // The child takes messages only once its main thread has a queue: a stop
    // soon after the start posts again until the message is taken in.
    if (!posted) posted = PostThreadMessage(child.dwThreadId, WM_QUIT, 0, 0) != FALSE;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    DWORD wait = posted ? static_cast<DWORD>(left) : std::min<DWORD>(kPostRetry, static_cast<DWORD>(left));
    if (WaitForSingleObject(child.hProcess, wait) == WAIT_OBJECT_0) return false;
  }
  if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) return false;
  if (RAS1_FLAGS() & RAS1_ERROR)
    RAS1_PRINTF("Agent process %u did not stop within %u ms, terminated", static_cast<unsigned>(child.dwProcessId),
                static_cast<unsigned>(stopWait));
  TerminateProcess(child.hProcess, 0);
  WaitForSingleObject(child.hProcess, kTerminateWait);
  return true;
}

// Runs with the child until it ends or the service is stopped, then sends
// the final report.
void SuperviseChild(ServiceState& st, const PROCESS_INFORMATION& child) {
  HANDLE handles[2] = {child.hProcess, st.stopEvent};
  DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  bool stopAsked = which == WAIT_OBJECT_0 + 1;
  DWORD stopWait;
  {
    std::lock_guard<std::mutex> hold(st.lock);
    stopWait = st.stopWait;
  }
  bool terminated = stopAsked && StopChild(stopWait, child);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  if (terminated || code == 0) {
    ReportStopped(st, NO_ERROR, 0, stopAsked ? 0 : kWaitHint);
    return;
  }
  // A crash or a failing exit is a failure, so that a service manager's
  // recovery can start the agent again.
  if (RAS1_FLAGS() & RAS1_ERROR)
    RAS1_PRINTF("Agent process %u ended with exit code %u", static_cast<unsigned>(child.dwProcessId),
                static_cast<unsigned>(code));
  ReportStopped(st, ERROR_SERVICE_SPECIFIC_ERROR, code, stopAsked ? 0 : kWaitHint);
}

}  // namespace

namespace launcher {

void SetAgentStopWait(DWORD milliseconds) {
  std::lock_guard<std::mutex> hold(State().lock);
  State().stopWait = milliseconds;
}

std::string FindCommandFile() {
  std::string dir;
  std::string file = FindAgentCommandFile(false, &dir);
  if (!dir.empty() && (RAS1_FLAGS() & RAS1_FLOW)) RAS1_PRINTF("VYDPATH is %s\n", dir.c_str());
  return file;
}

std::string FindOnSearchPath(const std::string& name, const char* path) {
  // The current directory (an empty or relative entry) is never searched.
  return win::SearchProgram(name, path != nullptr ? path : "", {"", ".exe"});
}

}  // namespace launcher

void VYDHandlerFunction(DWORD control) {
  RAS1_ENTRY("VYDHandlerFunction");
  if (control != SERVICE_CONTROL_STOP) return;
  ServiceState& st = State();
  std::lock_guard<std::mutex> hold(st.lock);
  RequestStop(st);
}

void ServiceMain(DWORD argc, char** argv) {
  RAS1_ENTRY("ServiceMain");
  ServiceState& st = State();
  std::string task = launcher::TaskFromServiceName(argc > 0 && argv != nullptr ? argv[0] : nullptr);
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Task name for the VYD service is %s,                           Task parameters number _NumArgc is %d\n",
                task.c_str(), static_cast<int>(argc));
  {
    std::lock_guard<std::mutex> hold(st.lock);
    st.stopAsked = false;
    st.stopped = false;
    st.stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    st.status = RegisterServiceCtrlHandler(kServiceName, VYDHandlerFunction);
    if (st.status == nullptr) {
      if (RAS1_FLAGS() & RAS1_ERROR)
        RAS1_PRINTF("Failure in call  to RegisterServiceCtrlHandler - Last Error = %i",
                    static_cast<int>(GetLastError()));
      CloseHandle(st.stopEvent);
      st.stopEvent = nullptr;
      return;
    }
    Report(st, SERVICE_START_PENDING, NO_ERROR, 0, kWaitHint);
    // A stop signal that came before the handler was there.
    if (st.stopSignal != 0) RequestStop(st);
  }

  PROCESS_INFORMATION child{};
  bool started = false;
  if (launcher::IsUsableTask(task)) {
    started = PrepareAndStart(st, task, &child);
  } else if (RAS1_FLAGS() & RAS1_ERROR) {
    RAS1_PRINTF("Unusable task name [%s]", task.c_str());
  }

  if (!started) {
    std::lock_guard<std::mutex> hold(st.lock);
    if (st.stopAsked)
      Report(st, SERVICE_STOPPED, NO_ERROR, 0, 0);
    else
      Report(st, SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 1, kWaitHint);
  } else {
    if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Agent process created.\n");
    {
      std::lock_guard<std::mutex> hold(st.lock);
      // After a stop request the service is stopping, not running.
      if (!st.stopAsked) Report(st, SERVICE_RUNNING, NO_ERROR, 0, kWaitHint);
    }
    SuperviseChild(st, child);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }

  std::lock_guard<std::mutex> hold(st.lock);
  CloseHandle(st.stopEvent);
  st.stopEvent = nullptr;
}

int VYDMAIN(int argc, char** argv) {
  if (argc <= 1) {
    char name[] = "VYDServiceMain";
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    const EntrySignals entry;
    TakeSignalsForService(entry);
    if (StartServiceCtrlDispatcherA(table)) return 1;
    // No service: the agent takes the launcher's place and handles its
    // signals itself. One that came meanwhile is passed on as it came.
    RestoreEntrySignals(entry);
    int pending;
    {
      std::lock_guard<std::mutex> hold(State().lock);
      pending = State().stopSignal;
    }
    if (pending != 0) raise(pending);
  }
  // The agent takes "-n" (in any case) as the queue manager's name to come,
  // not as a command file: a file of that name is not read for it either.
  const bool commandFile = argc > 1 && strcasecmp(argv[1], "-n") != 0;
  bool remote = commandFile ? isRemote(argv[1]) : false;
  const char* program = launcher::AgentBaseName(remote);
  std::string path = launcher::FindOnSearchPath(program, std::getenv("PATH"));
  if (path.empty()) {
    errno = ENOENT;
  } else if (int refused = win::CheckProgramOfOwn(path.c_str())) {
    errno = refused;  // placed there by, or open to, another user
  } else {
    _execv(path.c_str(), argv);
  }
  if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Cannot run %s, errno %d", program, errno);
  return -1;
}
