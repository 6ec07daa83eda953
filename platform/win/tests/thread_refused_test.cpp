// When the system has no thread to give, every call that needs one answers
// with an error instead of throwing, starts nothing half-way, and works again
// once threads are to be had.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "helpers/private_runtime_dir.h"
#include "helpers/refused_threads.h"
#include "win/error.h"
#include "win/message.h"
#include "win/process.h"
#include "win/service.h"
#include "win/thread.h"

namespace {

using refused_threads::RefuseThreadStarts;

private_runtime_dir::PrivateDir* const g_dir = private_runtime_dir::Install();

int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d != nullptr && readdir(d) != nullptr) ++n;
  if (d != nullptr) closedir(d);
  return n;
}

// Runs the test child posting WM_USER+1 with `w` to our main thread; its exit code.
DWORD child_posts_to_us(WPARAM w) {
  std::string out;
  DWORD code = 99;
  if (!win::RunAndCapture({WIN_TEST_CHILD, "post", std::to_string(getpid()), "0", std::to_string(WM_USER + 1),
                           std::to_string(w)},
                          &out, &code))
    return 98;
  return code;
}

class ThreadRefused : public ::testing::Test {
 protected:
  void TearDown() override { RefuseThreadStarts(0); }
};

// First in this program: no queue, so no listener, exists before it.
TEST_F(ThreadRefused, message_channel_starts_once_a_thread_is_to_be_had) {
  std::string dir;
  ASSERT_TRUE(win::PrivateRuntimeDirectory(&dir));
  if (std::filesystem::exists(dir + "/" + std::to_string(getpid()) + ".sock"))
    GTEST_SKIP() << "the listener of this program runs already (tests repeated or shuffled)";
  RefuseThreadStarts(1000);
  MSG m{};
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // our queue, without its listener
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER, 1, 0));  // local posts work regardless
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
  RefuseThreadStarts(0);
  EXPECT_NE(child_posts_to_us(2), 0u);  // nobody listens yet

  // Later calls bring the listener up.
  DWORD code = 99;
  for (int i = 0; i < 40 && code != 0; ++i) {
    Sleep(100);
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
    if (i % 5 == 4) code = child_posts_to_us(3);
  }
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(ThreadRefused, process_start_fails_cleanly_and_starts_nothing) {
  const int before = open_descriptors();
  PROCESS_INFORMATION pi{};
  std::string cmd = std::string(WIN_TEST_CHILD) + " exit 0";
  std::string output;
  DWORD code = 0;
  win::SpawnOptions capture;
  capture.capture_stdout = true;
  int fd = -1;
  struct Case {
    const char* call;
    std::function<bool()> start;
  } cases[] = {
      {"CreateProcess",
       [&] { return CreateProcess(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi); }},
      {"SpawnProcess with output", [&] { return win::SpawnProcess({WIN_TEST_CHILD, "exit", "0"}, capture, &pi, &fd); }},
      {"RunAndCapture", [&] { return win::RunAndCapture({WIN_TEST_CHILD, "exit", "0"}, &output, &code); }},
  };
  for (const Case& c : cases) {
    RefuseThreadStarts(1);
    SetLastError(0);
    EXPECT_FALSE(c.start()) << c.call;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << c.call;
    RefuseThreadStarts(0);
    // No child was left behind to be reaped by nobody, no pipe left open.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << c.call;
    EXPECT_EQ(errno, ECHILD) << c.call;
    EXPECT_EQ(open_descriptors(), before) << c.call;
    EXPECT_TRUE(c.start()) << c.call;  // and works again
    if (fd >= 0) close(fd);
    fd = -1;
    if (pi.hProcess != nullptr) {
      EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0) << c.call;
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      pi = PROCESS_INFORMATION{};
    }
  }
}

void quiet_service_main(DWORD, LPSTR*) {}

TEST_F(ThreadRefused, service_dispatcher_reports_it_and_can_start_later) {
  MSG m;
  PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue and its listener first
  setenv("VYD_SERVICE_NAME", "VYDServiceMain", 1);
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>("VYDServiceMain"), quiet_service_main}, {nullptr, nullptr}};
  RefuseThreadStarts(1);
  EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  RefuseThreadStarts(0);
  EXPECT_TRUE(StartServiceCtrlDispatcherA(table));  // the refused start left no service behind
  unsetenv("VYD_SERVICE_NAME");
}

}  // namespace
