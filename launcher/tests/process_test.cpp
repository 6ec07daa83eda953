// vydagent as a whole program: as a service it runs the real agent against
// the stand-in queue manager and stops it across processes; from a command
// line it becomes the agent executable with its arguments unchanged.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "entry_child.h"
#include "win/message.h"
#include "win/service.h"

namespace {

namespace fs = std::filesystem;
using entry_test::Child;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = entry_test::MakePrivateDir();
    ASSERT_FALSE(dir_.empty());
    setenv("VYD_RUNTIME_DIR", dir_.c_str(), 1);
    agents_ = dir_ + "/agent dir";
    fs::create_directory(agents_);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(dir_);
  }
  std::map<std::string, std::string> Env() const {
    return {{"VYD_RUNTIME_DIR", dir_},
            {"VYD_EVENTLOG_FILE", dir_ + "/eventlog.log"},
            {"VYD_REGISTRY_FILE", dir_ + "/none.reg"},
            {"VYDPATH", agents_},
            {"VYDFILEPATH", std::string(VYD_ENGINE_SAMPLE_DIR) + "/zb.cfg"},
            {"VYD_ZBM_BUILTIN", "1"}};
  }
  static bool PostToMain(pid_t pid, UINT msg, WPARAM w) {
    for (int i = 0; i < 100; ++i) {
      if (win::PostThreadMessageToProcess(static_cast<DWORD>(pid), win::kMainThreadOfProcess, msg, w, 0))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  static std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Live processes whose command line mentions `text`.
  static std::vector<pid_t> Mentioning(const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process that ends while its command line is read fails the read
      // (ESRCH); it is no longer live, so it is passed over.
      std::string cmdline;
      try {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      } catch (const std::exception&) {
        continue;
      }
      if (cmdline.find(text) != std::string::npos) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
  }

  std::string dir_;
  std::string agents_;
  std::string oldPath_;
};

TEST_F(Program, service_runs_the_agent_and_stops_it_with_the_quit_message) {
  fs::create_symlink(VYDLOCAL_PATH, agents_ + "/evydlocal.exe");
  auto env = Env();
  std::string statusFile = dir_ + "/status.txt";
  env["VYD_SERVICE_NAME"] = "VYDServiceMain";
  env["VYD_SERVICE_STATUS_FILE"] = statusFile;
  Child launcher(VYDAGENT_PATH, {}, env);
  // The agent shares the launcher's standard streams: its framework prompt
  // answers once it has started.
  launcher.Send("tables\n");
  ASSERT_TRUE(launcher.WaitForOutput("OK 7 tables", 60)) << launcher.Output();

  auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(PostToMain(launcher.Pid(), win::kServiceControlMessage, SERVICE_CONTROL_STOP));
  EXPECT_EQ(1, launcher.WaitExit(60)) << launcher.Output();
  // Stopped by the quit message, well before the stop wait would end it.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(50));
  EXPECT_EQ(std::string::npos, launcher.Output().find("terminated")) << launcher.Output();
  std::vector<std::string> expected = {
      "state=2 accepted=1 win32=0 specific=0 checkpoint=0 wait=5000",
      "state=4 accepted=1 win32=0 specific=0 checkpoint=0 wait=5000",
      "state=3 accepted=1 win32=0 specific=0 checkpoint=0 wait=65000",
      "state=1 accepted=1 win32=0 specific=0 checkpoint=0 wait=0",
  };
  EXPECT_EQ(expected, FileLines(statusFile)) << launcher.Output();
}

TEST_F(Program, console_start_becomes_the_agent_which_the_quit_message_stops) {
  fs::create_symlink(VYDLOCAL_PATH, agents_ + "/evydlocal");
  setenv("PATH", (agents_ + ":" + oldPath_).c_str(), 1);
  Child launcher(VYDAGENT_PATH, {std::string(VYD_ENGINE_SAMPLE_DIR) + "/zb.cfg"}, Env());
  launcher.Send("tables\n");
  ASSERT_TRUE(launcher.WaitForOutput("OK 7 tables", 60)) << launcher.Output();
  // Same process: the post to the launcher's pid reaches the agent.
  ASSERT_TRUE(PostToMain(launcher.Pid(), WM_QUIT, 0));
  EXPECT_EQ(0, launcher.WaitExit(60)) << launcher.Output();
}

TEST_F(Program, console_start_picks_the_executable_by_the_command_file_and_keeps_the_arguments) {
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal");
  std::ofstream(dir_ + "/remote.cfg") << "SET MANAGER NAME(QM1) REMOTE(YES)\n";
  setenv("PATH", (agents_ + ":" + oldPath_).c_str(), 1);
  auto env = Env();
  env["FAKE_AGENT_MODE"] = "exit:5";
  env["FAKE_AGENT_ARGS"] = dir_ + "/args.txt";

  Child local(VYDAGENT_PATH, {dir_ + "/none.cfg", "a b", "-e"}, env);
  EXPECT_EQ(5, local.WaitExit(30)) << local.Output();
  std::vector<std::string> expected = {std::string("[") + VYDAGENT_PATH + "]", "[" + dir_ + "/none.cfg]", "[a b]",
                                       "[-e]", "end"};
  EXPECT_EQ(expected, FileLines(dir_ + "/args.txt"));

  // A remote queue manager needs evydremote, which is not there yet.
  Child missing(VYDAGENT_PATH, {dir_ + "/remote.cfg"}, env);
  EXPECT_EQ(255, missing.WaitExit(30)) << missing.Output();
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydremote.exe");
  Child remote(VYDAGENT_PATH, {dir_ + "/remote.cfg"}, env);
  EXPECT_EQ(5, remote.WaitExit(30)) << remote.Output();
}

// The console start picks the agent executable by the first SET MANAGER
// statement as the agent itself reads it: a line longer than one read split
// just after a "-" inside a word ends the statement there, a byte order mark
// before the first word hides nothing, and a "-" glued to the end of a word
// continues the statement. Only the right executable is there to be found.
TEST_F(Program, console_start_reads_the_command_file_as_the_agent_does) {
  const std::string head = "SET MANAGER NAME(QM1)";
  struct Case {
    const char* name;
    std::string text;
    const char* executable;
  } cases[] = {
      {"dash cut by a long line", head + std::string(79 - head.size() - 1, ' ') + "-x REMOTE(YES)\n", "evydlocal"},
      {"byte order mark", "\xEF\xBB\xBF" + head + " REMOTE(YES)\n", "evydremote"},
      {"mark glued to a keyword", "SET MANAGER-\n  NAME(QM1) REMOTE(YES)\n", "evydremote"},
      // The first manager the agent defines, by the agent's rules.
      {"abbreviated keywords", "SET MAN NAME(QM1) REM(Y)\n", "evydremote"},
      {"REMOTE without parentheses is no option", head + " REMOTE YES\n", "evydlocal"},
      {"statement the agent drops", head + " LIKE(QM0)\nSET MANAGER NAME(QM2) REMOTE(YES)\n", "evydremote"},
      {"manager in an included file", "PERFORM INCLUDE LIST(" + dir_ + "/included.cfg)\n" + head + "\n",
       "evydremote"},
  };
  std::ofstream(dir_ + "/included.cfg") << "SET MANAGER NAME(QM3) REMOTE(YES)\n";
  auto env = Env();
  env["FAKE_AGENT_MODE"] = "exit:5";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bin = dir_ + "/bin-" + c.executable;
    if (fs::create_directory(bin)) fs::create_symlink(FAKE_AGENT, bin + "/" + c.executable);
    setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
    std::ofstream(dir_ + "/case.cfg", std::ios::binary | std::ios::trunc) << c.text;
    Child launcher(VYDAGENT_PATH, {dir_ + "/case.cfg"}, env);
    EXPECT_EQ(5, launcher.WaitExit(30)) << launcher.Output();
  }
}

// "-n" names the queue manager instead of a command file, as the agent reads
// its arguments: a file of that name in the current directory is none of
// the agent's business, nor of the launcher's.
TEST_F(Program, console_start_with_a_queue_manager_named_reads_no_command_file) {
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal");
  setenv("PATH", (agents_ + ":" + oldPath_).c_str(), 1);
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  for (const char* flag : {"-n", "-N"}) std::ofstream(flag) << "SET MANAGER NAME(QM1) REMOTE(YES)\n";
  auto env = Env();
  env["FAKE_AGENT_MODE"] = "exit:5";
  for (const char* flag : {"-n", "-N"}) {
    Child launcher(VYDAGENT_PATH, {flag, "QM1"}, env);
    EXPECT_EQ(5, launcher.WaitExit(30)) << flag << ": " << launcher.Output();
  }
  fs::current_path(cwd);
}

// A command file that is a FIFO, a device or a directory: the console start
// still hands over to the agent at once (well before the 30 s wait, also
// on a loaded machine).
TEST_F(Program, console_start_with_a_fifo_device_or_directory_as_command_file_goes_on) {
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal");
  setenv("PATH", (agents_ + ":" + oldPath_).c_str(), 1);
  auto env = Env();
  env["FAKE_AGENT_MODE"] = "exit:5";
  const std::string fifo = dir_ + "/fifo.cfg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file : {fifo, std::string("/dev/zero"), dir_}) {
    SCOPED_TRACE(file);
    auto begin = std::chrono::steady_clock::now();
    Child launcher(VYDAGENT_PATH, {file}, env);
    EXPECT_EQ(5, launcher.WaitExit(30)) << launcher.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_NE(launcher.Output().find("Invalid command file: " + file), std::string::npos) << launcher.Output();
  }
}

// SIGTERM, or SIGINT from the console, stops the service as the stop
// control does; so do a hang-up of its terminal and SIGQUIT, which would
// otherwise end the launcher alone. The agent is gone with the launcher and
// the status file ends with the stop. The agent shares the launcher's process
// group with a command file (the real agent) and without one (the stand-in).
TEST_F(Program, a_stop_signal_stops_the_service_and_leaves_no_agent) {
  fs::create_symlink(VYDLOCAL_PATH, agents_ + "/evydlocal.exe");
  struct Case {
    int signal;
    bool commandFile;
  } cases[] = {{SIGTERM, true}, {SIGINT, false}, {SIGHUP, false}, {SIGQUIT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    auto env = Env();
    const std::string statusFile = dir_ + "/status" + std::to_string(c.signal);
    env["VYD_SERVICE_NAME"] = "VYDServiceMain";
    env["VYD_SERVICE_STATUS_FILE"] = statusFile;
    if (!c.commandFile) {
      env.erase("VYDFILEPATH");
      fs::remove(agents_ + "/evydlocal.exe");
      fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal.exe");
    }
    Child launcher(VYDAGENT_PATH, {}, env);
    if (c.commandFile) {
      launcher.Send("tables\n");
      ASSERT_TRUE(launcher.WaitForOutput("OK 7 tables", 60)) << launcher.Output();
    }
    std::vector<pid_t> agents;
    for (int i = 0; i < 100 && agents.empty(); ++i) {
      agents = Mentioning(agents_);
      if (agents.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(getpgid(agents[0]), getpgid(launcher.Pid()));
    ASSERT_EQ(kill(launcher.Pid(), c.signal), 0);
    EXPECT_EQ(1, launcher.WaitExit(60)) << launcher.Output();
    EXPECT_TRUE(Mentioning(agents_).empty()) << "an agent outlived its launcher";
    std::vector<std::string> lines = FileLines(statusFile);
    ASSERT_GE(lines.size(), 3u) << launcher.Output();
    EXPECT_EQ(lines.back(), "state=1 accepted=1 win32=0 specific=0 checkpoint=0 wait=0");
  }
}

// The service runs the agent as its own user: an agent executable that
// another user placed (a careless install, a shared directory) or that
// others may change is not started, and the service reports the failure.
TEST_F(Program, service_starts_no_agent_executable_another_user_placed_or_may_change) {
  const std::string exe = agents_ + "/evydlocal.exe";
  struct Case {
    const char* what;
    bool (*plant)(const std::string& exe);
  } cases[] = {
      {"writable by others", [](const std::string& e) { return chmod(e.c_str(), 0777) == 0; }},
      {"another user's", [](const std::string& e) { return chown(e.c_str(), 65534, 65534) == 0; }},  // root only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(exe);
    fs::copy_file(FAKE_AGENT, exe);
    ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
    if (!c.plant(exe)) continue;
    auto env = Env();
    env.erase("VYDFILEPATH");
    const std::string statusFile = dir_ + "/status.txt", args = dir_ + "/args.txt";
    fs::remove(statusFile);
    env["VYD_SERVICE_NAME"] = "VYDServiceMain";
    env["VYD_SERVICE_STATUS_FILE"] = statusFile;
    env["FAKE_AGENT_ARGS"] = args;
    env["FAKE_AGENT_MODE"] = "exit:0";
    Child launcher(VYDAGENT_PATH, {}, env);
    launcher.WaitExit(60);
    EXPECT_FALSE(fs::exists(args)) << launcher.Output();
    std::vector<std::string> lines = FileLines(statusFile);
    ASSERT_FALSE(lines.empty()) << launcher.Output();
    EXPECT_NE(lines.back().find("state=1 "), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(" specific=1 "), std::string::npos) << lines.back();
  }
}

// From a command line the launcher becomes the agent found on PATH: one in
// a directory of PATH that others may change is not run.
TEST_F(Program, console_start_does_not_become_an_agent_executable_others_may_change) {
  const std::string exe = agents_ + "/evydlocal";
  fs::copy_file(FAKE_AGENT, exe);
  ASSERT_EQ(chmod(exe.c_str(), 0777), 0);
  setenv("PATH", (agents_ + ":" + oldPath_).c_str(), 1);
  auto env = Env();
  env["FAKE_AGENT_ARGS"] = dir_ + "/args.txt";
  env["FAKE_AGENT_MODE"] = "exit:5";
  Child launcher(VYDAGENT_PATH, {dir_ + "/none.cfg"}, env);
  EXPECT_EQ(255, launcher.WaitExit(30)) << launcher.Output();
  EXPECT_FALSE(fs::exists(dir_ + "/args.txt"));
}

// Output to a pipe whose reader has gone (the launcher piped into a pager
// that was closed) fails the writes but neither kills the service nor
// orphans its agent.
TEST_F(Program, a_closed_output_pipe_does_not_end_the_service) {
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal.exe");
  auto env = Env();
  env.erase("VYDFILEPATH");
  const std::string statusFile = dir_ + "/status.txt";
  env["VYD_SERVICE_NAME"] = "VYDServiceMain";
  env["VYD_SERVICE_STATUS_FILE"] = statusFile;
  env["VYD_TRACE"] = "*:all";  // something to write from the first moment
  std::vector<std::string> envText;
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envText.push_back(std::string(keep) + "=" + v);
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VYDAGENT_PATH), nullptr};
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[1]);
    execve(VYDAGENT_PATH, argv, envp.data());
    _exit(127);
  }
  close(out[1]);
  ASSERT_GT(pid, 0);
  std::vector<pid_t> agents;
  for (int i = 0; i < 100 && agents.empty(); ++i) {
    agents = Mentioning(agents_);
    if (agents.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(agents.size(), 1u);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "");
  EXPECT_TRUE(Mentioning(agents_).empty()) << "an agent outlived its launcher";
  std::vector<std::string> lines = FileLines(statusFile);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "state=1 accepted=1 win32=0 specific=0 checkpoint=0 wait=0");
}

// A launcher killed outright (SIGKILL, the OOM killer) cannot stop its
// agent: the agent stops by itself instead of running on, with nobody to
// stop it, beside the agent of the launcher started next.
TEST_F(Program, a_launcher_killed_outright_leaves_no_agent_beside_the_next_one) {
  fs::create_symlink(VYDLOCAL_PATH, agents_ + "/evydlocal.exe");
  auto env = Env();
  env["VYD_SERVICE_NAME"] = "VYDServiceMain";
  env["VYD_SERVICE_STATUS_FILE"] = dir_ + "/status.txt";
  Child killed(VYDAGENT_PATH, {}, env);
  killed.Send("tables\n");
  ASSERT_TRUE(killed.WaitForOutput("OK 7 tables", 60)) << killed.Output();
  const std::vector<pid_t> before = Mentioning(agents_);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(kill(killed.Pid(), SIGKILL), 0);
  EXPECT_EQ(-1, killed.WaitExit(30));

  Child next(VYDAGENT_PATH, {}, env);
  next.Send("tables\n");
  EXPECT_TRUE(next.WaitForOutput("OK 7 tables", 60)) << next.Output();
  std::vector<pid_t> agents = Mentioning(agents_);
  EXPECT_EQ(agents.size(), 1u) << "an agent outlived its killed launcher";
  EXPECT_EQ(std::find(agents.begin(), agents.end(), before[0]), agents.end()) << "the old agent runs on";
  EXPECT_TRUE(PostToMain(next.Pid(), win::kServiceControlMessage, SERVICE_CONTROL_STOP));
  EXPECT_EQ(1, next.WaitExit(60)) << next.Output();
  for (pid_t orphan : Mentioning(agents_)) kill(orphan, SIGKILL);
}

// An agent that found nothing to monitor (no command file, no default queue
// manager) has failed: the service says so, so that the operator and a
// service manager's recovery learn it, and does not report a clean stop.
TEST_F(Program, a_service_whose_agent_finds_nothing_to_monitor_stops_with_a_failure) {
  fs::create_symlink(VYDLOCAL_PATH, agents_ + "/evydlocal.exe");
  auto env = Env();
  env.erase("VYDFILEPATH");
  env.erase("VYD_ZBM_BUILTIN");
  const std::string statusFile = dir_ + "/status.txt";
  env["VYD_SERVICE_NAME"] = "VYDServiceMain";
  env["VYD_SERVICE_STATUS_FILE"] = statusFile;
  Child launcher(VYDAGENT_PATH, {}, env);
  EXPECT_EQ(1, launcher.WaitExit(60)) << launcher.Output();
  EXPECT_NE(launcher.Output().find("VYDMI228E"), std::string::npos) << launcher.Output();
  std::vector<std::string> lines = FileLines(statusFile);
  ASSERT_FALSE(lines.empty()) << launcher.Output();
  EXPECT_EQ(lines.back(), "state=1 accepted=1 win32=1066 specific=1 checkpoint=0 wait=5000") << launcher.Output();
}

// Started with the hang-up ignored (under nohup, or by a starter that wants
// the job to outlive its terminal), neither the launcher nor the agent it
// starts or becomes ends when the terminal hangs up; the stop still stops
// the agent cleanly.
TEST_F(Program, a_hangup_ignored_at_the_start_ends_neither_the_launcher_nor_its_agent) {
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal.exe");
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal");
  setenv("PATH", (agents_ + ":" + oldPath_).c_str(), 1);
  for (bool service : {true, false}) {
    SCOPED_TRACE(service ? "service" : "console");
    auto env = Env();
    env.erase("VYDFILEPATH");
    const std::string statusFile = dir_ + "/status.txt", args = dir_ + "/args.txt";
    fs::remove(statusFile);
    fs::remove(args);
    env["FAKE_AGENT_ARGS"] = args;
    if (service) {
      env["VYD_SERVICE_NAME"] = "VYDServiceMain";
      env["VYD_SERVICE_STATUS_FILE"] = statusFile;
    }
    // The launcher begins with the hang-up ignored, as nohup starts it.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &old);
    Child launcher(VYDAGENT_PATH, service ? std::vector<std::string>{} : std::vector<std::string>{"-e"}, env);
    sigaction(SIGHUP, &old, nullptr);
    // The agent runs once it has written its arguments.
    for (int i = 0; i < 300 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(args)) << launcher.Output();
    std::vector<pid_t> hungUp = {launcher.Pid()};
    if (service) {
      std::vector<pid_t> agents = Mentioning(agents_);
      ASSERT_EQ(agents.size(), 1u);
      hungUp.push_back(agents[0]);
    }
    for (pid_t pid : hungUp) ASSERT_EQ(kill(pid, SIGHUP), 0);
    if (service) {
      ASSERT_TRUE(PostToMain(launcher.Pid(), win::kServiceControlMessage, SERVICE_CONTROL_STOP));
      EXPECT_EQ(1, launcher.WaitExit(60)) << launcher.Output();
      std::vector<std::string> lines = FileLines(statusFile);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "state=1 accepted=1 win32=0 specific=0 checkpoint=0 wait=0") << launcher.Output();
    } else {
      ASSERT_TRUE(PostToMain(launcher.Pid(), WM_QUIT, 0)) << launcher.Output();
      EXPECT_EQ(0, launcher.WaitExit(60)) << launcher.Output();
    }
  }
}

// Started without standard output and error, the launcher must neither
// hand its own pipes or files to the agent as its streams nor leave the
// agent without any: the agent's console output would land in the first
// file it opens, its run lock.
TEST_F(Program, a_launcher_started_without_output_streams_gives_its_agent_none_of_its_files) {
  fs::create_symlink(VYDLOCAL_PATH, agents_ + "/evydlocal.exe");
  auto env = Env();
  const std::string statusFile = dir_ + "/status.txt";
  env["VYD_SERVICE_NAME"] = "VYDServiceMain";
  env["VYD_SERVICE_STATUS_FILE"] = statusFile;
  std::vector<std::string> envText;
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envText.push_back(std::string(keep) + "=" + v);
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VYDAGENT_PATH), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    execve(VYDAGENT_PATH, argv, envp.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  auto waitFor = [](const std::function<bool()>& condition) {
    for (int i = 0; i < 600; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // The agent connected and reported to the event log: its start-up lines
  // are out.
  const std::string eventLog = dir_ + "/eventlog.log";
  EXPECT_TRUE(waitFor([&] { return fs::exists(eventLog) && fs::file_size(eventLog) > 0; }));
  const std::vector<pid_t> agents = Mentioning(agents_);
  EXPECT_EQ(agents.size(), 1u);
  // Its own output goes nowhere, not into a pipe of its own (its signal
  // pipe, where a byte written would read as a signal).
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string(),
              "/dev/null");
  }
  EXPECT_TRUE(PostToMain(pid, win::kServiceControlMessage, SERVICE_CONTROL_STOP));
  int status = 0;
  const bool exited = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(exited);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::vector<std::string> lines = FileLines(statusFile);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "state=1 accepted=1 win32=0 specific=0 checkpoint=0 wait=0");
  int locks = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().filename().string().rfind("agent-", 0) != 0) continue;
    ++locks;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (agents.size() == 1) {
      EXPECT_EQ(text, "pid " + std::to_string(agents[0]) + "\n");
    }
  }
  EXPECT_EQ(locks, 1);
}

// A launcher started with SIGCHLD ignored (it carries over from whoever
// started it) still learns how its agent ended: a clean end is no failure,
// and a failing agent's own exit code is reported.
TEST_F(Program, a_launcher_started_with_child_signals_ignored_reports_the_agents_true_end) {
  fs::create_symlink(FAKE_AGENT, agents_ + "/evydlocal.exe");
  struct Case {
    const char* mode;
    const char* last;
  } cases[] = {
      {"exit:0", "state=1 accepted=1 win32=0 specific=0 checkpoint=0 wait=5000"},
      {"exit:5", "state=1 accepted=1 win32=1066 specific=5 checkpoint=0 wait=5000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto env = Env();
    env.erase("VYDFILEPATH");
    const std::string statusFile = dir_ + "/status.txt";
    fs::remove(statusFile);
    env["VYD_SERVICE_NAME"] = "VYDServiceMain";
    env["VYD_SERVICE_STATUS_FILE"] = statusFile;
    env["FAKE_AGENT_MODE"] = c.mode;
    std::vector<std::string> envText;
    for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) envText.push_back(std::string(keep) + "=" + v);
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(VYDAGENT_PATH), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGCHLD, SIG_IGN);
      execve(VYDAGENT_PATH, argv, envp.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 600 && !exited; ++i) {
      exited = waitpid(pid, &status, WNOHANG) == pid;
      if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::vector<std::string> lines = FileLines(statusFile);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
  }
}

// A launcher killed while it copies the agent executable for a task leaves
// the unfinished copy beside it; the next launcher of that directory removes
// it, and only copies of processes that no longer run.
TEST_F(Program, the_copy_left_by_a_launcher_killed_while_copying_goes_at_the_next_start) {
  fs::copy_file(FAKE_AGENT, agents_ + "/evydlocal.exe");
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string instance = agents_ + "/evydlocal_T1.exe";
  const std::string left = instance + "." + std::to_string(dead) + ".a1B2c3";
  const std::string live = instance + "." + std::to_string(getpid()) + ".d4E5f6";
  std::ofstream(left) << "half a copy";
  std::ofstream(live) << "a copy still being written";
  auto env = Env();
  env["VYD_SERVICE_NAME"] = "VYDServiceMain_T1";
  env["VYD_SERVICE_STATUS_FILE"] = dir_ + "/status.txt";
  env["FAKE_AGENT_MODE"] = "exit:0";
  Child launcher(VYDAGENT_PATH, {}, env);
  launcher.WaitExit(60);
  EXPECT_TRUE(fs::exists(instance)) << launcher.Output();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(live));
}

}  // namespace
