// Service control: the calls a Windows service program makes to its service
// control manager, with a harness that runs a service main as the manager
// would.
//
// There is no service control manager here. StartServiceCtrlDispatcher fails
// with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, exactly as when a service
// program is started from a command line, so such programs fall back to their
// console mode. Two ways run the service path instead:
//  - in-process: win::ServiceTestRun starts a service main on its own thread
//    with a chosen service name, delivers controls to the handler it
//    registered, and records every SetServiceStatus report;
//  - for a whole program: with the environment variable VYD_SERVICE_NAME set,
//    StartServiceCtrlDispatcher acts as the dispatcher: it runs the table's
//    first service main on a new thread with argv {VYD_SERVICE_NAME} and
//    serves controls on the calling thread, which receive them as thread
//    messages win::kServiceControlMessage (wParam = control code) posted to
//    the process's main thread from another process
//    (win::PostThreadMessageToProcess(pid, win::kMainThreadOfProcess, ...)).
//    Every report is appended to the file named by VYD_SERVICE_STATUS_FILE
//    (when set) as one line:
//      "state=<n> accepted=<n> win32=<n> specific=<n> checkpoint=<n> wait=<n>"
//    The dispatcher returns TRUE once the service main has returned.
// Only one service runs per process (services of their own process).
#pragma once

#include <string>
#include <vector>

#include "win/message.h"
#include "win/types.h"

typedef void (*LPSERVICE_MAIN_FUNCTIONA)(DWORD argc, LPSTR* argv);
typedef LPSERVICE_MAIN_FUNCTIONA LPSERVICE_MAIN_FUNCTION;
typedef void (*LPHANDLER_FUNCTION)(DWORD control);
typedef DWORD (*LPHANDLER_FUNCTION_EX)(DWORD control, DWORD event_type, LPVOID event_data, LPVOID context);
typedef struct SERVICE_STATUS_HANDLE__* SERVICE_STATUS_HANDLE;

struct SERVICE_TABLE_ENTRYA {
  LPSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};
typedef SERVICE_TABLE_ENTRYA SERVICE_TABLE_ENTRY;
typedef SERVICE_TABLE_ENTRYA* LPSERVICE_TABLE_ENTRYA;
typedef SERVICE_TABLE_ENTRYA* LPSERVICE_TABLE_ENTRY;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
typedef SERVICE_STATUS* LPSERVICE_STATUS;

// Service types.
#define SERVICE_KERNEL_DRIVER 0x00000001u
#define SERVICE_FILE_SYSTEM_DRIVER 0x00000002u
#define SERVICE_WIN32_OWN_PROCESS 0x00000010u
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020u
#define SERVICE_WIN32 0x00000030u
#define SERVICE_INTERACTIVE_PROCESS 0x00000100u

// Current states.
#define SERVICE_STOPPED 0x00000001u
#define SERVICE_START_PENDING 0x00000002u
#define SERVICE_STOP_PENDING 0x00000003u
#define SERVICE_RUNNING 0x00000004u
#define SERVICE_CONTINUE_PENDING 0x00000005u
#define SERVICE_PAUSE_PENDING 0x00000006u
#define SERVICE_PAUSED 0x00000007u

// Controls accepted.
#define SERVICE_ACCEPT_STOP 0x00000001u
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002u
#define SERVICE_ACCEPT_SHUTDOWN 0x00000004u
#define SERVICE_ACCEPT_PARAMCHANGE 0x00000008u

// Control codes.
#define SERVICE_CONTROL_STOP 0x00000001u
#define SERVICE_CONTROL_PAUSE 0x00000002u
#define SERVICE_CONTROL_CONTINUE 0x00000003u
#define SERVICE_CONTROL_INTERROGATE 0x00000004u
#define SERVICE_CONTROL_SHUTDOWN 0x00000005u
#define SERVICE_CONTROL_PARAMCHANGE 0x00000006u

#define ERROR_INVALID_SERVICE_CONTROL 1052L
#define ERROR_SERVICE_SPECIFIC_ERROR 1066L
#define ERROR_SERVICE_NOT_IN_EXE 1083L

// Outside a service manager (the usual case): FALSE with
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, at once. With VYD_SERVICE_NAME set:
// runs the service as described above and returns TRUE when its main has
// returned; once the service runs, the switch and VYD_SERVICE_STATUS_FILE
// are removed from the environment, so no program started from here
// inherits them (FALSE, ERROR_INVALID_PARAMETER for an empty table;
// ERROR_SERVICE_ALREADY_RUNNING when a service already runs here;
// ERROR_NOT_ENOUGH_MEMORY when no thread could be had for the service main).
BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYA* table);
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table);

// Registers the control handler of the running service (the name is not
// checked: the service runs in its own process). Returns the handle for
// SetServiceStatus, or NULL with ERROR_SERVICE_NOT_IN_EXE when no service
// runs in this process. The handler is called on the dispatcher's thread.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(LPCSTR service_name, LPHANDLER_FUNCTION handler);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR service_name, LPHANDLER_FUNCTION handler);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerEx(LPCSTR service_name, LPHANDLER_FUNCTION_EX handler,
                                                   LPVOID context);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR service_name, LPHANDLER_FUNCTION_EX handler,
                                                    LPVOID context);

// Reports the service's state; recorded in order. FALSE with
// ERROR_INVALID_HANDLE for a handle that is not the running service's,
// ERROR_INVALID_DATA for a state outside 1..7, a service type that is not a
// service program's (own or shared process, optionally interactive; 0 and the
// driver types are refused) or a null status; nothing is recorded then;
// ERROR_CANTWRITE when the status file is named but the report's line cannot
// be added to it whole (the report is recorded all the same).
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);

namespace win {

// Thread message carrying a control code (wParam) to the env-switch dispatcher.
constexpr UINT kServiceControlMessage = WM_APP + 0x0FC1u;

// Runs one service main as the service control manager would; for tests.
// The thread that calls Control plays the dispatcher's thread: the handler
// runs on it.
class ServiceTestRun {
 public:
  // Starts `service_main` on a new thread with argv {service_name, args...};
  // its reports go to `status_file` too when that is named, as under the
  // environment switch. Throws std::logic_error when a service already runs
  // in this process.
  ServiceTestRun(const std::string& service_name, LPSERVICE_MAIN_FUNCTIONA service_main,
                 std::vector<std::string> args = {}, const std::string& status_file = "");
  // Waits for the service main to return.
  ~ServiceTestRun();
  ServiceTestRun(const ServiceTestRun&) = delete;
  ServiceTestRun& operator=(const ServiceTestRun&) = delete;

  // Delivers a control code to the registered handler, after the checks the
  // manager makes: NO_ERROR when delivered; ERROR_SERVICE_NOT_ACTIVE (no
  // handler yet, or the service reported STOPPED); ERROR_INVALID_SERVICE_CONTROL
  // (stop or pause/continue not among the controls accepted by the last
  // report). Interrogate and codes above 127 always reach the handler.
  DWORD Control(DWORD control);

  // True once some report so far had `state`; waits up to timeout_ms.
  bool WaitForState(DWORD state, DWORD timeout_ms);
  // True once the service main has returned; waits up to timeout_ms.
  bool WaitForReturn(DWORD timeout_ms);
  // Every SetServiceStatus report so far, in order.
  std::vector<SERVICE_STATUS> Statuses() const;
};

}  // namespace win
