/*
 * Runs one service main at a time on its own thread and plays the service control manager around
 * it. The state sits in a single shared object whose mutex guards the handler, the reports and the
 * flags. A run goes through start_service, then the main registers a handler and reports states,
 * deliver passes controls to that handler, and finish_service joins the thread. Both the
 * environment-driven dispatcher and the test harness go through these same helpers. They differ in
 * where controls come from: a message loop in one, direct calls in the other.
 */
#include "win/service.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "win/error.h"
#include "win/regular_file.h"
#include "win/sysinfo.h"
#include "win/thread.h"

namespace {

// Tells the env-switch dispatcher that the service main has returned.
constexpr UINT kServiceMainReturned = WM_APP + 0x0FC2u;

// The one service of this process.
struct Service {
  std::mutex lock;
  // Notified after each recorded report and when the main returns; the harness waits on it with a
  // predicate over statuses or returned.
  std::condition_variable changed;
  bool active = false;    // a service main was started and not yet joined
  bool returned = false;  // its main has returned
  uintptr_t generation = 0;
  bool registered = false;
  LPHANDLER_FUNCTION handler = nullptr;
  LPHANDLER_FUNCTION_EX handler_ex = nullptr;
  LPVOID context = nullptr;
  // Kept after the run ends and cleared by the next start_service. The last entry decides which
  // controls deliver lets through.
  std::vector<SERVICE_STATUS> statuses;
  std::string status_file;  // env switch: reports are appended here
  DWORD notify_tid = 0;     // env switch: dispatcher thread told when main returns
  std::vector<std::string> args;
  // Points into the strings of args and ends with a null pointer, so args must not change while
  // the service main runs.
  std::vector<char*> argv;
  std::thread main_thread;
};

// The object is never destroyed, so a service thread still running at process exit does not lose
// its mutex, and no destructor meets a joinable std::thread.
Service& service() {
  static auto* s = new Service;
  return *s;
}

// Packs the run number into a handle that is never null: generation 1 gives 0x18, generation 2
// gives 0x28. A handle kept from an earlier run therefore no longer matches and SetServiceStatus
// refuses it.
SERVICE_STATUS_HANDLE handle_of(uintptr_t generation) {
  return reinterpret_cast<SERVICE_STATUS_HANDLE>((generation << 4) | 0x8);
}

// Starts the service main on its own thread: 0, ERROR_SERVICE_ALREADY_RUNNING,
// or ERROR_NOT_ENOUGH_MEMORY when no thread could be had.
DWORD start_service(const std::string& name, LPSERVICE_MAIN_FUNCTIONA main, std::vector<std::string> args,
                    const std::string& status_file, DWORD notify_tid) {
  Service& s = service();
  std::lock_guard<std::mutex> lk(s.lock);
  // active stays set until finish_service has joined the old thread, so passing this test also
  // means main_thread is free to be used again.
  if (s.active) return ERROR_SERVICE_ALREADY_RUNNING;
  s.active = true;
  s.returned = false;
  ++s.generation;
  s.registered = false;
  s.handler = nullptr;
  s.handler_ex = nullptr;
  s.context = nullptr;
  s.statuses.clear();
  s.status_file = status_file;
  s.notify_tid = notify_tid;
  s.args.clear();
  s.args.push_back(name);
  for (std::string& a : args) s.args.push_back(std::move(a));
  s.argv.clear();
  // The pointers are taken in a second loop because growing args can move its strings and leave
  // earlier pointers dangling. With name "svc" and args {"a", "b"}, argv gets three pointers plus
  // the null, and the main sees argc 3.
  for (std::string& a : s.args) s.argv.push_back(a.data());
  s.argv.push_back(nullptr);
  // The lock is still held here, so a main that registers or reports at once waits until
  // start_service has finished its setup.
  const bool started = win::StartThread(&s.main_thread, [main, &s] {
    main(static_cast<DWORD>(s.args.size()), s.argv.data());
    DWORD notify;
    {
      std::lock_guard<std::mutex> lk2(s.lock);
      s.returned = true;
      notify = s.notify_tid;
      s.changed.notify_all();
    }
    // Posted after returned is set and the lock released. The thread id is 0 for the test harness,
    // which has no message loop and watches returned instead.
    if (notify != 0) PostThreadMessage(notify, kServiceMainReturned, 0, 0);
  });
  if (!started) {
    // Undoes the claim made above so that a later start can succeed; no thread exists that would
    // need joining.
    s.active = false;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

// Ends a run: waits without a time limit for the main's thread, then frees the slot for the next
// start.
void finish_service() {
  Service& s = service();
  // Joined before the lock is taken: the ending thread needs that lock to set returned, so joining
  // while holding it would deadlock.
  if (s.main_thread.joinable()) s.main_thread.join();
  std::lock_guard<std::mutex> lk(s.lock);
  s.active = false;
  s.registered = false;
}

// Checks a control against the last report, then calls the handler on the calling thread. The
// handler pointers are copied under the lock and called after it is released, because a handler
// normally calls SetServiceStatus, which takes the same non-recursive mutex.
DWORD deliver(DWORD control) {
  Service& s = service();
  LPHANDLER_FUNCTION handler;
  LPHANDLER_FUNCTION_EX handler_ex;
  LPVOID context;
  {
    std::lock_guard<std::mutex> lk(s.lock);
    if (!s.active || !s.registered) return ERROR_SERVICE_NOT_ACTIVE;
    // Before the first report the service counts as start pending and accepts nothing, so a stop
    // is refused while an interrogate still gets through.
    DWORD state = s.statuses.empty() ? SERVICE_START_PENDING : s.statuses.back().dwCurrentState;
    DWORD accepted = s.statuses.empty() ? 0 : s.statuses.back().dwControlsAccepted;
    if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    // Codes not listed below keep ok true and reach the handler. With accepted = 5 (stop and
    // shutdown), a stop passes since 5 & 1 is 1, but a pause fails since 5 & 2 is 0.
    bool ok = true;
    if (control == SERVICE_CONTROL_STOP)
      ok = (accepted & SERVICE_ACCEPT_STOP) != 0;
    else if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE)
      ok = (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0;
    else if (control == SERVICE_CONTROL_SHUTDOWN)
      ok = (accepted & SERVICE_ACCEPT_SHUTDOWN) != 0;
    else if (control == SERVICE_CONTROL_PARAMCHANGE)
      ok = (accepted & SERVICE_ACCEPT_PARAMCHANGE) != 0;
    if (!ok) return ERROR_INVALID_SERVICE_CONTROL;
    handler = s.handler;
    handler_ex = s.handler_ex;
    context = s.context;
  }
  // An extended handler's return value becomes the result; the plain form returns nothing, so its
  // delivery counts as NO_ERROR.
  if (handler_ex) return handler_ex(control, 0, nullptr, context);
  handler(control);
  return NO_ERROR;
}

// Shared by both registration forms, each of which passes null for the other's handler. A second
// call during the same run replaces the handler and returns the same handle.
SERVICE_STATUS_HANDLE register_handler(LPHANDLER_FUNCTION handler, LPHANDLER_FUNCTION_EX handler_ex,
                                       LPVOID context) {
  if (handler == nullptr && handler_ex == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Service& s = service();
  std::lock_guard<std::mutex> lk(s.lock);
  if (!s.active || s.returned) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  s.handler = handler;
  s.handler_ex = handler_ex;
  s.context = context;
  s.registered = true;
  return handle_of(s.generation);
}

}  // namespace

BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYA* table) {
  std::string name;
  if (!win::CopyEnvironmentVariable("VYD_SERVICE_NAME", &name) || name.empty()) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  if (table == nullptr || table[0].lpServiceProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string file;
  MSG msg;
  PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // our queue, so controls can reach us
  // The switch names this process's connection to the service manager. A
  // program the service starts (at once, maybe) that inherited it would act
  // as the running service and write into its status file; a start that
  // fails leaves it for another try.
  const bool hadFile = win::CopyEnvironmentVariable("VYD_SERVICE_STATUS_FILE", &file);
  SetEnvironmentVariable("VYD_SERVICE_NAME", nullptr);
  SetEnvironmentVariable("VYD_SERVICE_STATUS_FILE", nullptr);
  if (DWORD err = start_service(name, table[0].lpServiceProc, {}, file, GetCurrentThreadId())) {
    SetEnvironmentVariable("VYD_SERVICE_NAME", name.c_str());
    // Restored only if it was set before, so a failed start does not turn an absent variable into
    // an empty one.
    if (hadFile) SetEnvironmentVariable("VYD_SERVICE_STATUS_FILE", file.c_str());
    SetLastError(err);
    return FALSE;
  }
  for (;;) {
    // Only a negative result ends the loop. WM_QUIT makes GetMessage return 0, matches neither
    // test below and is ignored, so the dispatcher keeps serving until the main returns.
    if (GetMessage(&msg, nullptr, 0, 0) < 0) break;
    if (msg.message == kServiceMainReturned) break;
    // The handler runs right here, so a slow one holds up later controls and the notice that the
    // main returned. The result is dropped, as a posted message has no way to answer its sender.
    if (msg.message == win::kServiceControlMessage) deliver(static_cast<DWORD>(msg.wParam));
  }
  finish_service();
  return TRUE;
}
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table) { return StartServiceCtrlDispatcher(table); }

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(LPCSTR, LPHANDLER_FUNCTION handler) {
  return register_handler(handler, nullptr, nullptr);
}
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler) {
  return RegisterServiceCtrlHandler(name, handler);
}
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerEx(LPCSTR, LPHANDLER_FUNCTION_EX handler, LPVOID context) {
  return register_handler(nullptr, handler, context);
}
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR name, LPHANDLER_FUNCTION_EX handler, LPVOID context) {
  return RegisterServiceCtrlHandlerEx(name, handler, context);
}

namespace {

// A service type a service program may report: its own process or a shared
// one (the user-service forms included), optionally interactive. Driver types
// and anything else describe no service program.
bool valid_service_type(DWORD type) {
  constexpr DWORD kUserOwnProcess = 0x50, kUserShareProcess = 0x60;
  // Clears the interactive bit, then compares whole values: 0x110 becomes 0x10 and passes, while
  // 0x30, own and shared at once, matches none and is refused.
  const DWORD base = type & ~static_cast<DWORD>(SERVICE_INTERACTIVE_PROCESS);
  return base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS || base == kUserOwnProcess ||
         base == kUserShareProcess;
}

}  // namespace

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  if (status == nullptr || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED ||
      !valid_service_type(status->dwServiceType)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  Service& s = service();
  bool recorded = true;
  {
    std::lock_guard<std::mutex> lk(s.lock);
    if (!s.active || !s.registered || handle != handle_of(s.generation)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    s.statuses.push_back(*status);
    if (!s.status_file.empty()) {
      // Named by the environment: only a regular file of our own, never a
      // wait. A line is whole or absent, so a reader never takes a cut
      // report (or one run into the next) for a state.
      char line[160];
      // Six values of at most ten digits plus 52 characters of text make 112 at most, so the line
      // fits the buffer and n is its full length.
      const int n = std::snprintf(line, sizeof line,
                                  "state=%u accepted=%u win32=%u specific=%u checkpoint=%u wait=%u\n",
                                  status->dwCurrentState, status->dwControlsAccepted, status->dwWin32ExitCode,
                                  status->dwServiceSpecificExitCode, status->dwCheckPoint, status->dwWaitHint);
      // Opened and closed for each report, with the lock held, so the lines stand in the same
      // order as the entries in statuses.
      const int fd = win::OpenOwnFile(s.status_file.c_str(), O_WRONLY | O_CREAT | O_APPEND);
      recorded = fd >= 0 && n > 0 && win::WriteWhole(fd, line, static_cast<size_t>(n));
      if (fd >= 0) close(fd);
    }
    // Waiters are told even when the file write failed, because the report is already in statuses.
    s.changed.notify_all();
  }
  if (!recorded) {
    SetLastError(ERROR_CANTWRITE);
    return FALSE;
  }
  return TRUE;
}

// --- Test harness -----------------------------------------------------------------

win::ServiceTestRun::ServiceTestRun(const std::string& service_name, LPSERVICE_MAIN_FUNCTIONA service_main,
                                    std::vector<std::string> args, const std::string& status_file) {
  // When this throws, the destructor does not run, so a service that was already running is not
  // joined by the failed attempt.
  if (DWORD err = start_service(service_name, service_main, std::move(args), status_file, 0))
    throw std::logic_error(err == ERROR_SERVICE_ALREADY_RUNNING ? "a service already runs in this process"
                                                                 : "no thread for the service main");
}

// The join has no timeout: a main that runs until it is told to stop must have been sent that
// control before the object goes away.
win::ServiceTestRun::~ServiceTestRun() { finish_service(); }

DWORD win::ServiceTestRun::Control(DWORD control) { return deliver(control); }

bool win::ServiceTestRun::WaitForState(DWORD state, DWORD timeout_ms) {
  Service& s = service();
  std::unique_lock<std::mutex> lk(s.lock);
  return s.changed.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] {
    // Searches the whole history rather than the last entry, so a short-lived state is not missed:
    // after reports 2, 4, 1 a wait for 4 still succeeds at once.
    for (const SERVICE_STATUS& st : s.statuses)
      if (st.dwCurrentState == state) return true;
    return false;
  });
}

bool win::ServiceTestRun::WaitForReturn(DWORD timeout_ms) {
  Service& s = service();
  std::unique_lock<std::mutex> lk(s.lock);
  return s.changed.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return s.returned; });
}

std::vector<SERVICE_STATUS> win::ServiceTestRun::Statuses() const {
  Service& s = service();
  std::lock_guard<std::mutex> lk(s.lock);
  return s.statuses;
}
