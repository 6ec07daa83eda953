/*
 * Runs small service mains against the service control functions, either in this process under
 * win::ServiceTestRun or through StartServiceCtrlDispatcher, which environment variables switch
 * on. A typical main registers the handler, reports its states and waits on an event; a control
 * reaches the handler, which reports again and, for a stop, sets that event. The tests compare the
 * recorded statuses, or the lines of the status file, with the expected sequence. Mains and
 * handler are plain functions without captures, so they exchange data with the tests through the
 * g_ globals, which fits one run at a time.
 */
#include "win/service.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "win/error.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/thread.h"
#include "file_size_limit.h"

extern char** environ;

namespace {

// A service main shaped like the agent's: start pending, running, pause and
// continue through the handler, stopped once a stop arrived.
SERVICE_STATUS_HANDLE g_handle;
// Created by the service main and set by the handler, so a stop may be sent only once it exists.
// The mains create it before they report SERVICE_RUNNING, and the tests wait for that state before
// they send controls.
HANDLE g_stop;
std::string g_name;
DWORD g_argc;
std::atomic<int> g_interrogations{0};

// The default 3 is SERVICE_ACCEPT_STOP (1) plus SERVICE_ACCEPT_PAUSE_CONTINUE (2). Shutdown is
// left out, which is why the sequence test sees that control refused.
void report(DWORD state, DWORD checkpoint, DWORD wait, DWORD accepted = 3) {
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, checkpoint, wait};
  SetServiceStatus(g_handle, &st);
}

void handler(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      // Reported before the event is set: the other way round, the main could wake and report
      // SERVICE_STOPPED first, and the recorded order would vary.
      report(SERVICE_STOP_PENDING, 0, 500);
      SetEvent(g_stop);
      break;
    case SERVICE_CONTROL_PAUSE:
      report(SERVICE_PAUSE_PENDING, 0, 100);
      report(SERVICE_PAUSED, 1, 0);
      break;
    case SERVICE_CONTROL_CONTINUE:
      report(SERVICE_CONTINUE_PENDING, 0, 100);
      report(SERVICE_RUNNING, 1, 0);
      break;
    case SERVICE_CONTROL_INTERROGATE:
      ++g_interrogations;
      break;
  }
}

void agent_like_main(DWORD argc, LPSTR* argv) {
  g_argc = argc;
  g_name = argv[0];
  // Must come before the first report, since report() sends through g_handle.
  g_handle = RegisterServiceCtrlHandler("VYDServiceMain", handler);
  if (!g_handle) return;
  report(SERVICE_START_PENDING, 0, 5000);
  g_stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  report(SERVICE_RUNNING, 1, 0);
  // The limit of 20 seconds lets the main end by itself if no stop arrives, instead of hanging the
  // test program.
  WaitForSingleObject(g_stop, 20000);
  report(SERVICE_STOPPED, 0, 0, 0);
  CloseHandle(g_stop);
}

std::vector<DWORD> states(const std::vector<SERVICE_STATUS>& all) {
  std::vector<DWORD> out;
  for (const SERVICE_STATUS& s : all) out.push_back(s.dwCurrentState);
  return out;
}

TEST(Service, dispatcher_outside_a_service_manager_fails_so_the_program_runs_in_console) {
  // A value inherited from the caller's environment would turn the dispatcher on and defeat the
  // test.
  unsetenv("VYD_SERVICE_NAME");
  SERVICE_TABLE_ENTRY table[] = {{const_cast<char*>("VYDServiceMain"), agent_like_main}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcher(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
  EXPECT_EQ(RegisterServiceCtrlHandler("VYDServiceMain", handler), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_IN_EXE));
}

std::string g_switch_seen;  // what the service main found of the switch

// Notes each switch variable still set while the service main runs; an empty g_switch_seen means
// both were gone before the dispatcher called it. It returns without registering a handler or
// reporting a state, and the dispatcher still succeeds.
void switch_reading_main(DWORD, LPSTR*) {
  for (const char* name : {"VYD_SERVICE_NAME", "VYD_SERVICE_STATUS_FILE"})
    if (const char* v = getenv(name)) g_switch_seen += std::string(name) + "=" + v + ";";
}

// A program the service starts must not act as the running service (and
// write into its status file) because it inherited the switch.
TEST(Service, the_switch_is_not_left_for_programs_the_service_starts) {
  char tmpl[] = "/tmp/vyd-svc-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  MSG m;
  // Peeking is the usual Windows way to give a thread its message queue before others post to it;
  // PM_NOREMOVE leaves anything queued in place.
  PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
  setenv("VYD_SERVICE_NAME", "VYDServiceMain", 1);
  setenv("VYD_SERVICE_STATUS_FILE", (dir + "/status").c_str(), 1);
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>("VYDServiceMain"), switch_reading_main}, {nullptr, nullptr}};
  g_switch_seen.clear();
  EXPECT_TRUE(StartServiceCtrlDispatcherA(table));
  EXPECT_EQ(g_switch_seen, "");
  EXPECT_EQ(getenv("VYD_SERVICE_NAME"), nullptr);
  // Repeated here so that a failed expectation above does not leave the switch on for the tests
  // that follow.
  unsetenv("VYD_SERVICE_NAME");
  unsetenv("VYD_SERVICE_STATUS_FILE");
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Service, controls_produce_the_recorded_status_sequence) {
  // Kept outside the block so that the handle can be tried again after the run has been destroyed.
  SERVICE_STATUS_HANDLE first_handle;
  {
    // The service name is passed as argv[0] and the extra argument follows it, which makes g_argc
    // 2.
    win::ServiceTestRun run("VYDServiceMain_QM1", agent_like_main, {"extra"});
    ASSERT_TRUE(run.WaitForState(SERVICE_RUNNING, 5000));
    EXPECT_EQ(g_name, "VYDServiceMain_QM1");
    EXPECT_EQ(g_argc, 2u);
    // Only one run may exist at a time; a second one is refused while the first is still alive.
    EXPECT_THROW(win::ServiceTestRun("again", agent_like_main), std::logic_error);

    EXPECT_EQ(run.Control(SERVICE_CONTROL_PAUSE), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(run.Control(SERVICE_CONTROL_CONTINUE), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(run.Control(SERVICE_CONTROL_INTERROGATE), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(g_interrogations.load(), 1);
    EXPECT_EQ(run.Control(SERVICE_CONTROL_SHUTDOWN), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
    EXPECT_EQ(run.Control(SERVICE_CONTROL_STOP), static_cast<DWORD>(NO_ERROR));
    ASSERT_TRUE(run.WaitForReturn(5000));
    // Once the main has returned, even a control it used to accept is refused, with a different
    // error from that for a control not accepted.
    EXPECT_EQ(run.Control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));

    auto all = run.Statuses();
    // Pause and continue add two entries each. Interrogate adds none because the handler only
    // counts it, and the refused shutdown adds none either. So index 3 is the paused report with
    // checkpoint 1, and index 6 the stop pending report with its wait hint of 500.
    EXPECT_EQ(states(all), (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_PAUSE_PENDING,
                                               SERVICE_PAUSED, SERVICE_CONTINUE_PENDING, SERVICE_RUNNING,
                                               SERVICE_STOP_PENDING, SERVICE_STOPPED}));
    EXPECT_EQ(all[0].dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(all[0].dwWaitHint, 5000u);
    EXPECT_EQ(all[3].dwCheckPoint, 1u);
    EXPECT_EQ(all[6].dwWaitHint, 500u);
    EXPECT_EQ(all.back().dwControlsAccepted, 0u);
    first_handle = g_handle;
  }
  // A handle of a finished run is dead.
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, 0, 0, 0, 0, 0};
  EXPECT_FALSE(SetServiceStatus(first_handle, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

void stop_only_main(DWORD, LPSTR*) {
  g_handle = RegisterServiceCtrlHandler("x", handler);
  // Created before SERVICE_RUNNING is reported, because the test may send the stop as soon as it
  // sees that state.
  g_stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  report(SERVICE_RUNNING, 0, 0, SERVICE_ACCEPT_STOP);
  SERVICE_STATUS bad{SERVICE_WIN32_OWN_PROCESS, 9, 0, 0, 0, 0, 0};
  // State 9 must be refused with ERROR_INVALID_DATA. If it is not, this extra SERVICE_STOPPED gets
  // into the record and the test's comparison of three states fails, so the main needs no
  // assertion of its own.
  if (SetServiceStatus(g_handle, &bad) || GetLastError() != ERROR_INVALID_DATA) report(SERVICE_STOPPED, 0, 0, 0);
  WaitForSingleObject(g_stop, 20000);
  report(SERVICE_STOPPED, 0, 0, 0);
  CloseHandle(g_stop);
}

TEST(Service, controls_not_accepted_are_refused_and_bad_states_rejected) {
  win::ServiceTestRun run("VYDServiceMain", stop_only_main);
  ASSERT_TRUE(run.WaitForState(SERVICE_RUNNING, 5000));
  EXPECT_EQ(run.Control(SERVICE_CONTROL_PAUSE), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
  EXPECT_EQ(run.Control(SERVICE_CONTROL_STOP), static_cast<DWORD>(NO_ERROR));
  ASSERT_TRUE(run.WaitForReturn(5000));
  EXPECT_EQ(states(run.Statuses()),
            (std::vector<DWORD>{SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
}

// A report that describes no service program's state is refused and not
// recorded, so a caller that fills the record wrongly learns it here.
struct StatusCase {
  const char* what;
  DWORD type, state;
  DWORD error;  // 0: accepted
};
// An accepted type is own process or shared process but not both, and the interactive flag counts
// only as an addition. States 0 and 8 lie just outside the valid range of 1 to 7. The stopped row
// stands last, so the other rows are reported by a service that has not yet said it ended.
const StatusCase kStatusCases[] = {
    {"own process", SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0},
    {"shared process", SERVICE_WIN32_SHARE_PROCESS, SERVICE_RUNNING, 0},
    {"interactive own process", SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_PAUSED, 0},
    {"type left 0", 0, SERVICE_RUNNING, ERROR_INVALID_DATA},
    {"a kernel driver's type", SERVICE_KERNEL_DRIVER, SERVICE_RUNNING, ERROR_INVALID_DATA},
    {"both process types", SERVICE_WIN32, SERVICE_RUNNING, ERROR_INVALID_DATA},
    {"interactive alone", SERVICE_INTERACTIVE_PROCESS, SERVICE_RUNNING, ERROR_INVALID_DATA},
    {"state 0", SERVICE_WIN32_OWN_PROCESS, 0, ERROR_INVALID_DATA},
    {"state 8", SERVICE_WIN32_OWN_PROCESS, 8, ERROR_INVALID_DATA},
    {"stopped", SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0},
};
std::vector<DWORD> g_status_errors;

void status_cases_main(DWORD, LPSTR*) {
  g_handle = RegisterServiceCtrlHandler("x", handler);
  for (const StatusCase& c : kStatusCases) {
    SERVICE_STATUS st{c.type, c.state, 0, 0, 0, 0, 0};
    // Cleared so that an error read after a refusal comes from this call and not from an earlier
    // row.
    SetLastError(0);
    g_status_errors.push_back(SetServiceStatus(g_handle, &st) ? 0 : GetLastError());
  }
}

TEST(Service, reports_that_are_no_service_programs_state_are_refused) {
  g_status_errors.clear();
  std::vector<DWORD> recorded;
  {
    win::ServiceTestRun run("VYDServiceMain", status_cases_main);
    ASSERT_TRUE(run.WaitForReturn(5000));
    // Packs type and state into one number for comparison; states up to 7 fit in the low byte. Own
    // process (0x10) in start pending (2) becomes 0x1002.
    for (const SERVICE_STATUS& st : run.Statuses()) recorded.push_back(st.dwServiceType << 8 | st.dwCurrentState);
  }
  ASSERT_EQ(g_status_errors.size(), std::size(kStatusCases));
  std::vector<DWORD> expected;
  for (size_t i = 0; i < std::size(kStatusCases); ++i) {
    const StatusCase& c = kStatusCases[i];
    EXPECT_EQ(g_status_errors[i], c.error) << c.what;
    // Only accepted rows are expected in the record, four of the ten, so a refused report that was
    // recorded all the same shows up as a mismatch.
    if (c.error == 0) expected.push_back(c.type << 8 | c.state);
  }
  EXPECT_EQ(recorded, expected);
}

// The status file fills up in the middle of a report: the report is told as
// failed, and no piece of it stays to run into the next one (a file size
// limit stops the file as a full disk does).
std::string g_status_file;
// One pair for each report: what SetServiceStatus returned and the last error after it, which must
// still be 0 after a success.
std::vector<std::pair<BOOL, DWORD>> g_results;

void full_disk_main(DWORD, LPSTR*) {
  g_handle = RegisterServiceCtrlHandler("x", handler);
  auto tell = [](DWORD state) {
    SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, state, 0, 0, 0, 0, 0};
    SetLastError(0);
    BOOL ok = SetServiceStatus(g_handle, &st);
    g_results.emplace_back(ok, GetLastError());
  };
  tell(SERVICE_START_PENDING);
  struct stat st {};
  if (stat(g_status_file.c_str(), &st) != 0) return;
  {
    // The limit is set from the size after the first report, leaving room for ten more bytes. Of
    // the next line at most "state=4 ac" fits, so the write fails partway. The limit ends with
    // this block, which lets the last report through. If it cannot be set, the middle report is
    // skipped and the comparison of g_results fails.
    FileSizeLimit full(static_cast<rlim_t>(st.st_size) + 10);
    if (full.ok()) tell(SERVICE_RUNNING);
  }
  tell(SERVICE_STOPPED);
}

TEST(Service, report_cut_short_by_a_full_disk_fails_and_leaves_no_piece) {
  char tmpl[] = "/tmp/vyd-svc-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  g_status_file = std::string(tmpl) + "/status";
  g_results.clear();
  {
    win::ServiceTestRun run("VYDServiceMain", full_disk_main, {}, g_status_file);
    ASSERT_TRUE(run.WaitForReturn(5000));
  }
  EXPECT_EQ(g_results, (std::vector<std::pair<BOOL, DWORD>>{
                           {TRUE, 0}, {FALSE, static_cast<DWORD>(ERROR_CANTWRITE)}, {TRUE, 0}}));
  std::ifstream in(g_status_file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The failed state 4 leaves no trace. Had its first ten bytes stayed, the second line would
  // begin "state=4 acstate=1".
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "state=2 accepted=0 win32=0 specific=0 checkpoint=0 wait=0",
                       "state=1 accepted=0 win32=0 specific=0 checkpoint=0 wait=0",
                   }));
  std::filesystem::remove_all(tmpl);
}

TEST(Service, environment_switch_runs_a_whole_program_as_a_service) {
  char tmpl[] = "/tmp/vyd-svc-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, status_file = dir + "/status";
  // The child's environment: ours plus the switch, with a runtime directory of its own.
  std::string block;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // Inherited VYD_ settings are dropped so that the child sees only the ones added below.
    if (v.rfind("VYD_", 0) != 0) block += v + '\0';
  }
  block += "VYD_SERVICE_NAME=VYDServiceMain_QM1";
  // Appended as a character, since a terminator inside the literal would be lost. Each entry ends
  // with one NUL, and the additional one after the last entry closes the block.
  block += '\0';
  block += "VYD_SERVICE_STATUS_FILE=" + status_file + '\0';
  block += "VYD_RUNTIME_DIR=" + dir + "/rt" + '\0';
  block += '\0';
  // The parent takes the same runtime directory as the child, so that both work in one place when
  // the control message is posted below.
  setenv("VYD_RUNTIME_DIR", (dir + "/rt").c_str(), 1);

  std::string cmd = std::string(WIN_TEST_CHILD) + " service";
  PROCESS_INFORMATION pi{};
  // CreateProcess wants a writable command line, hence cmd.data(). With no creation flags the
  // environment block is read as narrow characters.
  ASSERT_TRUE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, block.data(), nullptr, nullptr, &pi));
  // A file the child has not created yet reads as empty text, so polling can start at once.
  auto file_has = [&](const std::string& text) {
    std::ifstream in(status_file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
  };
  // Waits up to about 10 seconds for the running state; a stop sent earlier could reach a child
  // that is not ready for it.
  for (int i = 0; i < 2000 && !file_has("state=4"); ++i) Sleep(5);
  ASSERT_TRUE(file_has("state=4"));
  // From another process a control travels as a thread message to the child's main thread, with
  // the control code as its first parameter.
  ASSERT_TRUE(win::PostThreadMessageToProcess(pi.dwProcessId, win::kMainThreadOfProcess,
                                              win::kServiceControlMessage, SERVICE_CONTROL_STOP, 0));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 1u);  // the dispatcher returned TRUE
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  std::ifstream in(status_file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "state=2 accepted=0 win32=0 specific=0 checkpoint=0 wait=0",
                       "state=4 accepted=1 win32=0 specific=0 checkpoint=0 wait=0",
                       "state=3 accepted=0 win32=0 specific=0 checkpoint=0 wait=0",
                       "state=1 accepted=0 win32=0 specific=0 checkpoint=0 wait=0",
                   }));
  unsetenv("VYD_RUNTIME_DIR");

  // Without the switch the same program falls back to its console mode.
  std::string out;
  // The switch was put only into the first child's block, never into this process, so this child
  // inherits none. Its dispatcher fails with 1063, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, and it
  // exits with 0 instead of 1.
  ASSERT_TRUE(win::RunAndCapture({WIN_TEST_CHILD, "service"}, &out, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(out, "console 1063\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
