// The service run with real child processes (a stand-in agent executable):
// the status sequence, the stop across processes, a child that ignores the
// stop, failing and crashing children, and the per-instance executable.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/VYDMAIN.h"
#include "win/kobject.h"
#include "win/registry.h"
#include "win/service.h"

namespace {

namespace fs = std::filesystem;

std::string Line(const SERVICE_STATUS& s) {
  std::ostringstream out;
  out << "state=" << s.dwCurrentState << " accepted=" << s.dwControlsAccepted << " win32=" << s.dwWin32ExitCode
      << " specific=" << s.dwServiceSpecificExitCode << " checkpoint=" << s.dwCheckPoint << " wait=" << s.dwWaitHint;
  return out.str();
}

std::vector<std::string> Lines(const std::vector<SERVICE_STATUS>& all) {
  std::vector<std::string> out;
  for (const SERVICE_STATUS& s : all) out.push_back(Line(s));
  return out;
}

const char kStartPending[] = "state=2 accepted=1 win32=0 specific=0 checkpoint=0 wait=5000";
const char kRunning[] = "state=4 accepted=1 win32=0 specific=0 checkpoint=0 wait=5000";
const char kStopPending[] = "state=3 accepted=1 win32=0 specific=0 checkpoint=0 wait=65000";
const char kStoppedByRequest[] = "state=1 accepted=1 win32=0 specific=0 checkpoint=0 wait=0";
const char kEnded[] = "state=1 accepted=1 win32=0 specific=0 checkpoint=0 wait=5000";
const char kNoChild[] = "state=1 accepted=1 win32=1066 specific=1 checkpoint=0 wait=5000";

class ServiceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vydsvc.XXXXXX";
    root_ = mkdtemp(tmpl);
    chmod(root_.c_str(), 0700);
    agents_ = root_ + "/my agents";  // a blank in the path: one argument all the same
    fs::create_directory(agents_);
    fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal.exe");
    std::ofstream(agents_ + "/zb.cfg") << "SET MANAGER NAME(QM1)\n";
    for (const char* name : {"VYDFILEPATH", "VYD_SERVICE_NAME", "FAKE_AGENT_MODE"}) unsetenv(name);
    setenv("VYD_RUNTIME_DIR", root_.c_str(), 1);
    setenv("VYDPATH", (agents_ + "  ").c_str(), 1);
    setenv("FAKE_AGENT_ARGS", (root_ + "/args.txt").c_str(), 1);
    win::registry_reset();
    launcher::SetAgentStopWait(60000);
  }
  void TearDown() override {
    fs::remove_all(root_);
    for (const char* name : {"VYDFILEPATH", "VYDPATH", "FAKE_AGENT_MODE", "FAKE_AGENT_ARGS"}) unsetenv(name);
    win::registry_reset();
    launcher::SetAgentStopWait(60000);
  }

  // The argument vectors the stand-in agent saw, one per start.
  std::vector<std::vector<std::string>> Starts() const {
    std::vector<std::vector<std::string>> starts(1);
    std::ifstream in(root_ + "/args.txt");
    for (std::string line; std::getline(in, line);) {
      if (line == "end")
        starts.emplace_back();
      else
        starts.back().push_back(line.substr(1, line.size() - 2));
    }
    starts.pop_back();
    return starts;
  }
  bool WaitForStart(int seconds) const {
    for (int i = 0; i < seconds * 50; ++i) {
      if (!Starts().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Runs the service until it returns by itself.
  std::vector<std::string> RunToEnd(const char* serviceName) {
    win::ServiceTestRun run(serviceName, ServiceMain);
    EXPECT_TRUE(run.WaitForReturn(20000));
    return Lines(run.Statuses());
  }

  std::string root_;
  std::string agents_;
};

TEST_F(ServiceRun, stop_posts_the_quit_message_and_the_agent_ends_by_itself) {
  win::ServiceTestRun run("VYDServiceMain", ServiceMain);
  ASSERT_TRUE(run.WaitForState(SERVICE_RUNNING, 10000));
  ASSERT_TRUE(WaitForStart(10));
  // Controls other than stop are not acted on and report nothing.
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), run.Control(SERVICE_CONTROL_INTERROGATE));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), run.Control(SERVICE_CONTROL_STOP));
  ASSERT_TRUE(run.WaitForReturn(20000));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  std::vector<std::string> expected = {kStartPending, kRunning, kStopPending, kStoppedByRequest};
  EXPECT_EQ(expected, Lines(run.Statuses()));
  std::vector<std::vector<std::string>> starts = {
      {agents_ + "/evydlocal.exe", agents_ + "/zb.cfg", "-e"}};
  EXPECT_EQ(starts, Starts());
}

TEST_F(ServiceRun, agent_that_ignores_the_stop_is_ended_after_the_stop_wait) {
  setenv("FAKE_AGENT_MODE", "ignore", 1);
  launcher::SetAgentStopWait(300);
  win::ServiceTestRun run("VYDServiceMain", ServiceMain);
  ASSERT_TRUE(run.WaitForState(SERVICE_RUNNING, 10000));
  ASSERT_TRUE(WaitForStart(10));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), run.Control(SERVICE_CONTROL_STOP));
  ASSERT_TRUE(run.WaitForReturn(20000));
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(10));  // the agent itself would run 30 s
  std::vector<std::string> expected = {kStartPending, kRunning,
                                       "state=3 accepted=1 win32=0 specific=0 checkpoint=0 wait=5300",
                                       kStoppedByRequest};
  EXPECT_EQ(expected, Lines(run.Statuses()));
}

TEST_F(ServiceRun, a_crash_or_failing_exit_of_the_agent_stops_the_service_with_a_failure) {
  struct Case {
    const char* mode;
    const char* last;
  } cases[] = {
      {"crash", "state=1 accepted=1 win32=1066 specific=134 checkpoint=0 wait=5000"},  // 128 + SIGABRT
      {"exit:3", "state=1 accepted=1 win32=1066 specific=3 checkpoint=0 wait=5000"},
      {"exit:0", kEnded},
  };
  for (const Case& c : cases) {
    setenv("FAKE_AGENT_MODE", c.mode, 1);
    std::vector<std::string> expected = {kStartPending, kRunning, c.last};
    EXPECT_EQ(expected, RunToEnd("VYDServiceMain")) << c.mode;
  }
}

TEST_F(ServiceRun, without_a_child_the_service_stops_with_1066_and_1) {
  // A remote queue manager without its client installed.
  std::ofstream(agents_ + "/zb.cfg") << "SET MANAGER NAME(QM1) -\n  REMOTE(YES)\n";
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydremote.exe");
  std::vector<std::string> expected = {kStartPending, kNoChild};
  EXPECT_EQ(expected, RunToEnd("VYDServiceMain"));
  // A missing shared executable for Primary.
  std::ofstream(agents_ + "/zb.cfg") << "SET MANAGER NAME(QM1)\n";
  fs::remove(agents_ + "/evydlocal.exe");
  EXPECT_EQ(expected, RunToEnd("VYDServiceMain_PRIMARY"));
  // A task name that would lead out of the agent directory.
  EXPECT_EQ(expected, RunToEnd("VYDServiceMain_../x"));
  // An instance whose executable can be copied but which has no
  // environment-path value to copy (no key, or a key without its value).
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal.exe");
  for (const char* registry : {"", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\JUV_ENVPATH]\n\"EVYDAGENT_QM2\"=\"/opt\"\n"}) {
    win::registry_load_text(registry);
    EXPECT_EQ(expected, RunToEnd("VYDServiceMain_QM1")) << registry;
    EXPECT_TRUE(fs::is_regular_file(agents_ + "/evydlocal_QM1.exe")) << "the copy itself was made";
  }
  EXPECT_TRUE(Starts().empty());
}

// A command file that is a FIFO, a device or a directory is answered at once
// (as local) and handed on; as zb.cfg in the agent directory it is passed over.
TEST_F(ServiceRun, a_command_file_that_is_no_regular_file_never_holds_the_start) {
  setenv("FAKE_AGENT_MODE", "exit:0", 1);
  const std::string fifo = root_ + "/fifo.cfg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> expected = {kStartPending, kRunning, kEnded};
  std::vector<std::vector<std::string>> starts;
  for (const std::string& file : {fifo, std::string("/dev/zero"), root_}) {
    SCOPED_TRACE(file);
    setenv("VYDFILEPATH", file.c_str(), 1);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(expected, RunToEnd("VYDServiceMain"));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));  // one of them the start's wait
    starts.push_back({agents_ + "/evydlocal.exe", file, "-e"});
  }
  unsetenv("VYDFILEPATH");
  fs::remove(agents_ + "/zb.cfg");
  ASSERT_EQ(mkfifo((agents_ + "/zb.cfg").c_str(), 0600), 0);
  std::ofstream(agents_ + "/sample.txt") << "SET MANAGER NAME(QM1)\n";
  EXPECT_EQ(expected, RunToEnd("VYDServiceMain"));
  starts.push_back({agents_ + "/evydlocal.exe", agents_ + "/sample.txt", "-e"});
  EXPECT_EQ(starts, Starts());
}

TEST_F(ServiceRun, instance_runs_its_own_copy_with_the_environment_from_its_registry_key) {
  setenv("FAKE_AGENT_MODE", "exit:0", 1);
  std::ofstream(root_ + "/qm1.cfg") << "SET MANAGER NAME(QM1)\n";
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\VYD\\Ver701e\\QM1\\Environment]\n"
      "\"VYDFILEPATH\"=\"" + root_ + "/qm1.cfg\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\JUV_ENVPATH]\n"
      "\"EVYDAGENT_QM1\"=\"/opt/juv\"\n");
  std::vector<std::string> expected = {kStartPending, kRunning, kEnded};
  EXPECT_EQ(expected, RunToEnd("VYDServiceMain_QM1"));
  std::vector<std::vector<std::string>> starts = {{agents_ + "/evydlocal_QM1.exe", root_ + "/qm1.cfg", "-e"}};
  EXPECT_EQ(starts, Starts());
  EXPECT_TRUE(fs::is_regular_file(agents_ + "/evydlocal_QM1.exe"));
}

TEST_F(ServiceRun, without_a_command_file_the_local_agent_starts_with_only_the_e_flag) {
  setenv("FAKE_AGENT_MODE", "exit:0", 1);
  fs::remove(agents_ + "/zb.cfg");
  std::vector<std::string> expected = {kStartPending, kRunning, kEnded};
  EXPECT_EQ(expected, RunToEnd("VYDServiceMain_QM1"));
  std::vector<std::vector<std::string>> starts = {{agents_ + "/evydlocal.exe", "-e"}};
  EXPECT_EQ(starts, Starts());
}

// An empty VYDPATH is no directory: the agent comes from the current
// directory as without VYDPATH, and no zb.cfg found there is handed to it.
TEST_F(ServiceRun, an_empty_vydpath_takes_no_command_file_from_the_current_directory) {
  setenv("FAKE_AGENT_MODE", "exit:0", 1);
  setenv("VYDPATH", "", 1);
  const std::string here = fs::current_path();
  ASSERT_EQ(0, chdir(agents_.c_str()));
  std::vector<std::string> statuses = RunToEnd("VYDServiceMain");
  ASSERT_EQ(0, chdir(here.c_str()));
  std::vector<std::string> expected = {kStartPending, kRunning, kEnded};
  EXPECT_EQ(expected, statuses);
  std::vector<std::vector<std::string>> starts = {{"./evydlocal.exe", "-e"}};
  EXPECT_EQ(starts, Starts());
}

TEST_F(ServiceRun, a_named_command_file_that_does_not_exist_is_passed_on_and_counts_as_local) {
  setenv("FAKE_AGENT_MODE", "exit:0", 1);
  setenv("VYDFILEPATH", "/nonexistent/my agent.cfg", 1);
  std::vector<std::string> expected = {kStartPending, kRunning, kEnded};
  EXPECT_EQ(expected, RunToEnd("VYDServiceMain"));
  std::vector<std::vector<std::string>> starts = {{agents_ + "/evydlocal.exe", "/nonexistent/my agent.cfg", "-e"}};
  EXPECT_EQ(starts, Starts());
}

TEST_F(ServiceRun, stop_before_the_agent_started_stops_without_starting_it) {
  win::ServiceTestRun run("VYDServiceMain", ServiceMain);
  ASSERT_TRUE(run.WaitForState(SERVICE_START_PENDING, 10000));
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), run.Control(SERVICE_CONTROL_STOP));
  ASSERT_TRUE(run.WaitForReturn(20000));
  std::vector<std::string> expected = {kStartPending, kStopPending, kStoppedByRequest};
  EXPECT_EQ(expected, Lines(run.Statuses()));
  EXPECT_TRUE(Starts().empty());
}

// Descriptors and threads of this process, and the handles the stand-in
// platform keeps for it.
struct Held {
  int fds = 0, threads = 0;
  std::size_t handles = 0;
  bool operator==(const Held&) const = default;
};
int Entries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}
Held HeldNow() { return {Entries("/proc/self/fd"), Entries("/proc/self/task"), win::detail::handle_count()}; }
std::ostream& operator<<(std::ostream& out, const Held& h) {
  return out << "fds " << h.fds << " threads " << h.threads << " handles " << h.handles;
}

// A service started and stopped again and again, the agent stopping by
// itself or ended after the stop wait: each run gives back what it took.
TEST_F(ServiceRun, starts_and_stops_many_times_leave_nothing_behind) {
  struct Case {
    const char* mode;  // how the stand-in agent takes the stop
    DWORD stopWait;
  } cases[] = {{"quit", 60000}, {"ignore", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setenv("FAKE_AGENT_MODE", c.mode, 1);
    launcher::SetAgentStopWait(c.stopWait);
    auto cycle = [] {
      win::ServiceTestRun run("VYDServiceMain", ServiceMain);
      ASSERT_TRUE(run.WaitForState(SERVICE_RUNNING, 10000));
      ASSERT_EQ(static_cast<DWORD>(NO_ERROR), run.Control(SERVICE_CONTROL_STOP));
      ASSERT_TRUE(run.WaitForReturn(20000));
    };
    ASSERT_NO_FATAL_FAILURE(cycle());
    // The reaper of the last child ends a moment after the child.
    auto settled = [] {
      Held h = HeldNow();
      for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Held again = HeldNow();
        if (again == h) return h;
        h = again;
      }
      return h;
    };
    const Held before = settled();
    for (int i = 0; i < 8; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
    EXPECT_EQ(before, settled());
  }
}

}  // namespace
