// A small child program for the process, message and service tests.
//   args <a>...            prints each argument as "[a]" on its own line
//   exit <n>               exits with n
//   sleep <ms>             sleeps, then exits 0
//   post <pid> <tid> <msg> <wparam>
//                          posts to a thread of another process; exits 0, or
//                          prints the error and exits 1
//   wait-quit <ms>         polls its main thread's queue; on WM_QUIT exits with
//                          its wParam, after <ms> without one exits 99
//   check <name> <value> <dir>
//                          exits 0 when the variable has that value, the
//                          current directory is <dir> and the variable PATH is
//                          unset; else 3
//   exec <path> <arg>...   replaces itself by <path> with argv {<path>, <arg>...};
//                          when that fails prints "exec failed" and exits 1
//   fds                    prints each open descriptor above 2 as "[n]"; exits 5
//                          when there is one, else 0
//   service                runs as a service program: dispatcher first, console
//                          fallback (prints "console", exits 0)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "win/error.h"
#include "win/message.h"
#include "win/process.h"
#include "win/service.h"
#include "win/sync.h"
#include "win/thread.h"

namespace {

SERVICE_STATUS_HANDLE g_status;
HANDLE g_stop;

void report(DWORD state, DWORD accepted) {
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, 0, 0};
  SetServiceStatus(g_status, &st);
}

void handler(DWORD control) {
  if (control == SERVICE_CONTROL_STOP) {
    report(SERVICE_STOP_PENDING, 0);
    SetEvent(g_stop);
  }
}

void service_main(DWORD argc, LPSTR* argv) {
  std::printf("service %s argc=%u\n", argv[0], argc);
  std::fflush(stdout);
  g_status = RegisterServiceCtrlHandler("child", handler);
  if (!g_status) return;
  g_stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  report(SERVICE_START_PENDING, 0);
  report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  WaitForSingleObject(g_stop, 20000);
  report(SERVICE_STOPPED, 0);
  CloseHandle(g_stop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "check" && argc == 5) {
    const char* v = std::getenv(argv[2]);
    char cwd[4096];
    bool ok = v && std::string(v) == argv[3] && getcwd(cwd, sizeof cwd) && std::string(cwd) == argv[4] &&
              std::getenv("PATH") == nullptr;
    return ok ? 0 : 3;
  }
  if (mode == "sleep" && argc == 3) {
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "post" && argc == 6) {
    if (win::PostThreadMessageToProcess(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)),
                                        static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0)),
                                        static_cast<UINT>(std::strtoul(argv[4], nullptr, 0)),
                                        static_cast<WPARAM>(std::strtoul(argv[5], nullptr, 0)), 0))
      return 0;
    std::printf("error %u\n", GetLastError());
    return 1;
  }
  if (mode == "wait-quit" && argc == 3) {
    int left = std::atoi(argv[2]);
    MSG msg;
    for (; left > 0; left -= 5) {
      if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      Sleep(5);
    }
    return 99;
  }
  if (mode == "exec" && argc >= 3) {
    _execv(argv[2], const_cast<const char* const*>(argv + 2));
    std::printf("exec failed\n");
    return 1;
  }
  if (mode == "fds") {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return 4;
    int open_fds = 0;
    while (dirent* e = readdir(d)) {
      int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd != dirfd(d)) {
        std::printf("[%d]\n", fd);
        ++open_fds;
      }
    }
    closedir(d);
    return open_fds ? 5 : 0;
  }
  if (mode == "service") {
    SERVICE_TABLE_ENTRY table[] = {{const_cast<char*>("VYDServiceMain"), service_main}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcher(table)) return 1;
    std::printf("console %u\n", GetLastError());
    return 0;
  }
  return 2;
}
