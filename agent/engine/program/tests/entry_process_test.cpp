// The agent program as a whole: start, the stops the launcher and the
// service manager use, and the exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "program_fixture.h"
#include "win/message.h"
#include "win/service.h"

using entry_test::Child;

namespace {

class EntryProcess : public entry_test::ProgramTest {
 protected:
  // A child that has no command file and no default queue manager.
  std::map<std::string, std::string> NoManagerEnv() const {
    return {{"VYD_RUNTIME_DIR", dir_},
            {"VYD_EVENTLOG_FILE", dir_ + "/eventlog.log"},
            {"VYD_REGISTRY_FILE", dir_ + "/none.reg"}};
  }

  // The node-status table is listed and the node has connected to the
  // server HUB1: it connects once the server opens its node-status request,
  // which may come after the table is listed.
  static void WaitConnectedToServer(Child& child) {
    child.Send("tables\n");
    ASSERT_TRUE(child.WaitForOutput("VYD RNODESTS", 30)) << child.Output();
    ASSERT_TRUE(child.WaitForOutput("Successfully Connected to the server (HUB1)", 30)) << child.Output();
  }

  // Posts until the main thread has its queue (it makes it on its first
  // poll, once the agent started).
  static bool PostToMain(pid_t pid, UINT msg, WPARAM w) {
    for (int i = 0; i < 100; ++i) {
      if (win::PostThreadMessageToProcess(static_cast<DWORD>(pid), win::kMainThreadOfProcess, msg, w, 0))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The main thread makes its socket (and clears those of dead agents) at
  // its first message poll, which may come after the prompt answered.
  static bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 300; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

};

// An agent that found nothing to monitor has failed: a launcher that took
// exit code 0 for a clean end would report its service stopped without error.
TEST_F(EntryProcess, start_without_any_queue_manager_ends_with_exit_code_1) {
  Child child(VYDLOCAL_PATH, {"-e"}, NoManagerEnv());
  EXPECT_EQ(1, child.WaitExit(30));
  EXPECT_NE(std::string::npos, child.Output().find("VYDMI228E No queue manager name in parameters"))
      << child.Output();
}

// An empty VYDPATH names no directory: the agent must not take as its
// command file whatever zb.cfg lies in the directory it was started in.
TEST_F(EntryProcess, an_empty_vydpath_takes_no_command_file_from_the_current_directory) {
  const std::string cwd = dir_ + "/cwd";
  std::filesystem::create_directory(cwd);
  entry_test::WriteFile(cwd + "/zb.cfg", "SET MANAGER NAME(FROMCWD)\nPERFORM STARTMON SAMPINT(60)\n");
  auto env = NoManagerEnv();
  env["VYDPATH"] = "";
  const std::string here = std::filesystem::current_path();
  ASSERT_EQ(0, chdir(cwd.c_str()));
  Child child(VYDLOCAL_PATH, {"-e"}, env);
  ASSERT_EQ(0, chdir(here.c_str()));
  EXPECT_EQ(1, child.WaitExit(30));
  EXPECT_EQ(std::string::npos, child.Output().find("FROMCWD")) << child.Output();
  EXPECT_NE(std::string::npos, child.Output().find("VYDMI228E")) << child.Output();
}

// A command file whose path is longer than 255 characters is still the
// command file: taken for none, the agent would monitor the default queue
// manager with none of the file's settings, or nothing at all.
TEST_F(EntryProcess, a_command_file_on_a_long_path_is_read) {
  const std::string deep = dir_ + "/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(60, 'c');
  std::filesystem::create_directories(deep);
  const std::string file = deep + "/zb.cfg";
  ASSERT_GT(file.size(), 255u);
  entry_test::WriteFile(file, "SET MANAGER NAME(SAMPLE.QM)\nPERFORM STARTMON SAMPINT(30)\n");
  Child child(VYDLOCAL_PATH, {"-e"}, Env(file));
  WaitServing(child);
  EXPECT_EQ(std::string::npos, child.Output().find("VYDMI228E")) << child.Output();
  child.Send("quit\n");
  EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
}

// The installation's list names as default a queue manager whose name is
// longer than any valid one and begins with the whole name of another: cut
// to fit, it would have the agent monitor that other queue manager.
TEST_F(EntryProcess, a_default_queue_manager_name_too_long_is_not_cut_into_another) {
  const std::string other(48, 'A');
  const std::string inst = dir_ + "/inst";
  std::filesystem::create_directory(inst);
  entry_test::WriteFile(inst + "/ZBS.INI", "QueueManager:\n   Name=" + other + "\n   Prefix=.\n   DataPath=qmgrs/a\n"
                                           "QueueManager:\n   Name=" + other + "B\n   Prefix=.\n   DataPath=qmgrs/b\n"
                                           "DefaultQueueManager:\n   Name=" + other + "B\n");
  const std::string reg = dir_ + "/list.reg";
  entry_test::WriteFile(reg, "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion]\n\"WorkPath\"=\"" +
                                 inst + "\"\n");
  chmod(reg.c_str(), 0600);
  auto env = NoManagerEnv();
  env["VYD_REGISTRY_FILE"] = reg;
  env["VYD_ZBM_BUILTIN"] = "1";
  Child child(VYDLOCAL_PATH, {"-e"}, env);
  // Its first word on the queue manager names the one it monitors.
  ASSERT_TRUE(child.WaitForOutput(" QMgr ", 60)) << child.Output();
  kill(child.Pid(), SIGINT);
  child.WaitExit(30);
  EXPECT_EQ(std::string::npos, child.Output().find("QMgr " + other + ",")) << child.Output();
  EXPECT_EQ(std::string::npos, child.Output().find("QMgr " + other + " ")) << child.Output();
}

// The agent runs helper programs (here the status display, while its queue
// manager is not there); killed outright, as its launcher does when a stop
// takes too long, it takes the helper with it instead of leaving it running
// with nobody to end it.
TEST_F(EntryProcess, a_helper_program_goes_with_an_agent_killed_outright) {
  const std::string bin = dir_ + "/bin", probePid = dir_ + "/probe.pid";
  std::filesystem::create_directory(bin);
  entry_test::WriteFile(bin + "/dspzb", "#!/bin/sh\necho $$ > '" + probePid + ".new'\nmv '" + probePid + ".new' '" +
                                            probePid + "'\nexec sleep 120\n");
  chmod((bin + "/dspzb").c_str(), 0755);
  entry_test::WriteFile(dir_ + "/zb.cfg", "SET MANAGER NAME(QMX)\nPERFORM STARTMON SAMPINT(60)\n");
  auto env = Env(dir_ + "/zb.cfg");
  env.erase("VYD_ZBM_BUILTIN");  // no queue manager runs: the agent asks the status display
  const char* path = std::getenv("PATH");
  const std::string oldPath = path ? path : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  Child child(VYDLOCAL_PATH, {"-e"}, env);
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(probePid); })) << child.Output();
  pid_t probe = 0;
  std::ifstream(probePid) >> probe;
  ASSERT_GT(probe, 0);
  ASSERT_EQ(kill(child.Pid(), SIGKILL), 0);
  EXPECT_EQ(-1, child.WaitExit(30));
  // Gone, or a zombie nobody is left to reap.
  auto ended = [probe] {
    std::ifstream stat("/proc/" + std::to_string(probe) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.compare(close, 3, ") Z") == 0);
  };
  EXPECT_TRUE(WaitFor(ended)) << "the status display outlived its agent";
  if (!ended()) kill(probe, SIGKILL);
}

// Started without standard output and error (closed by whoever started
// it), the agent's console output must not land in the first file it opens,
// its run lock, whose text names the agent to the one it turns away.
TEST_F(EntryProcess, an_agent_started_without_output_streams_writes_into_none_of_its_files) {
  std::vector<std::string> envText;
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envText.push_back(std::string(keep) + "=" + v);
  for (const auto& [k, v] : SampleEnv()) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VYDLOCAL_PATH), const_cast<char*>("-e"), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    execve(VYDLOCAL_PATH, argv, envp.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Connected and reported to the event log: its start-up lines are out.
  const std::string eventLog = dir_ + "/eventlog.log";
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(eventLog) && std::filesystem::file_size(eventLog) > 0; }));
  EXPECT_TRUE(PostToMain(pid, WM_QUIT, 0));
  int status = 0;
  const bool exited = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(exited);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  int locks = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename();
    if (name.rfind("agent-", 0) != 0) continue;
    ++locks;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "pid " + std::to_string(pid) + "\n");
  }
  EXPECT_EQ(locks, 1);
}

TEST_F(EntryProcess, a_console_nobody_reads_any_more_does_not_end_the_agent) {
  Child child(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  WaitServing(child);
  child.CloseOutput();
  // Answers to these go to a pipe without a reader.
  for (int i = 0; i < 3; ++i) child.Send("tables\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(child.Pid(), SIGINT);
  // Killed by a signal, the child would give -1.
  EXPECT_EQ(0, child.WaitExit(30));
}

TEST_F(EntryProcess, wm_quit_posted_from_another_process_stops_the_console_agent) {
  Child child(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  WaitServing(child);
  ASSERT_TRUE(PostToMain(child.Pid(), WM_QUIT, 0));
  EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
}

// An agent killed outright cannot remove its message socket: the next agent
// removes it, so that they do not pile up in the runtime directory.
TEST_F(EntryProcess, the_socket_of_an_agent_killed_outright_goes_at_the_next_start) {
  std::string killedSocket;
  {
    Child killed(VYDLOCAL_PATH, {"-e"}, SampleEnv());
    WaitServing(killed);
    killedSocket = dir_ + "/" + std::to_string(killed.Pid()) + ".sock";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(killedSocket); }));
    kill(killed.Pid(), SIGKILL);
    EXPECT_EQ(-1, killed.WaitExit(30));
  }
  ASSERT_TRUE(std::filesystem::exists(killedSocket)) << "left behind";
  Child next(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  WaitServing(next);
  const std::string nextSocket = dir_ + "/" + std::to_string(next.Pid()) + ".sock";
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(nextSocket) && !std::filesystem::exists(killedSocket); }))
      << "next socket " << std::filesystem::exists(nextSocket) << ", killed socket " << std::filesystem::exists(killedSocket);
  ASSERT_TRUE(PostToMain(next.Pid(), WM_QUIT, 0));
  EXPECT_EQ(0, next.WaitExit(30)) << next.Output();
}

// Two agents for one instance and command file would write each history
// row twice and take each other's replies from the queue manager: a second
// one waits for the first to end (a restart while it still stops) and does
// not start beside it while it runs.
TEST_F(EntryProcess, a_second_agent_for_the_same_instance_does_not_run_beside_the_first) {
  Child first(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  WaitServing(first);
  Child refused(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  EXPECT_EQ(1, refused.WaitExit(120)) << refused.Output();
  EXPECT_NE(refused.Output().find("Another agent of instance Primary runs with command file"), std::string::npos)
      << refused.Output();
  EXPECT_NE(refused.Output().find("pid " + std::to_string(first.Pid())), std::string::npos) << refused.Output();

  Child next(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(PostToMain(first.Pid(), WM_QUIT, 0));
  EXPECT_EQ(0, first.WaitExit(30)) << first.Output();
  WaitServing(next);
  ASSERT_TRUE(PostToMain(next.Pid(), WM_QUIT, 0));
  EXPECT_EQ(0, next.WaitExit(30)) << next.Output();
}

TEST_F(EntryProcess, interrupt_signal_stops_the_console_agent) {
  Child child(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  WaitServing(child);
  kill(child.Pid(), SIGINT);
  EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
  EXPECT_NE(std::string::npos, child.Output().find("<Cntl-C> detected")) << child.Output();
}

// Ctrl-\ at the launcher's console reaches the agent too: it stops as for
// SIGTERM instead of dumping core with its history unwritten.
TEST_F(EntryProcess, quit_and_terminate_signals_stop_the_console_agent_cleanly) {
  for (int sig : {SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(sig);
    Child child(VYDLOCAL_PATH, {"-e"}, SampleEnv());
    WaitServing(child);
    kill(child.Pid(), sig);
    EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
    EXPECT_NE(std::string::npos, child.Output().find("Fatal Error, Program terminated")) << child.Output();
  }
}

TEST_F(EntryProcess, interrupt_with_a_server_sends_the_node_row_offline_before_the_node_disconnects) {
  auto env = SampleEnv();
  env["VOG_SERVER"] = "HUB1";
  Child child(VYDLOCAL_PATH, {"-e"}, env);
  ASSERT_NO_FATAL_FAILURE(WaitConnectedToServer(child));
  kill(child.Pid(), SIGINT);
  EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
  const std::string out = child.Output();
  EXPECT_NE(std::string::npos, out.find("VYDMI187I Agent Successfully Connected to the server (HUB1)")) << out;
  EXPECT_NE(std::string::npos, out.find("VYDMI187I Agent Disconnected from the server (HUB1)")) << out;
  EXPECT_EQ(std::string::npos, out.find("VYDMI201W")) << out;
}

// The queue manager's error log is a FIFO (or a link to a device): neither
// the queue manager nor the agent's error-log thread waits on it, and the
// agent still ends on "quit" and on SIGTERM.
TEST_F(EntryProcess, an_error_log_that_is_no_regular_file_never_keeps_the_agent_from_stopping) {
  for (int sig : {0, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string root = dir_ + "/inst" + std::to_string(sig);
    ASSERT_EQ(std::system(("cp -r '" + std::string(VYD_ENGINE_SAMPLE_DIR) + "/../../../platform/zbm/sample' '" +
                           root + "'").c_str()),
              0);
    const std::string errors = root + "/qmgrs/SAMPLE!QM/errors";
    std::system(("rm -f '" + errors + "'/*").c_str());
    ASSERT_EQ(mkfifo((errors + "/AZBERR01.LOG").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (errors + "/AZBERR02.LOG").c_str()), 0);
    const std::string base = "HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion";
    std::ofstream(root + "/registry.reg")
        << "Windows Registry Editor Version 5.00\n\n[" << base << "]\n\"WorkPath\"=\"" << root << "\"\n\n["
        << base << "\\Configuration\\QueueManager\\SAMPLE!QM]\n\"DataPath\"=\"" << root << "/qmgrs/SAMPLE!QM\"\n";
    auto env = SampleEnv();
    env["VYD_REGISTRY_FILE"] = root + "/registry.reg";
    Child child(VYDLOCAL_PATH, {"-e"}, env);
    WaitServing(child);
    // The error-log thread starts reading 5 seconds after the start.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    if (sig == 0)
      child.Send("quit\n");
    else
      kill(child.Pid(), sig);
    EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
  }
}

// The agent's threads report to the event log until they end (the node
// disconnecting among the last): the log stays until they are joined.
TEST_F(EntryProcess, threads_ending_at_a_stop_still_reach_the_event_log) {
  auto env = SampleEnv();
  env["VOG_SERVER"] = "HUB1";
  Child child(VYDLOCAL_PATH, {"-e"}, env);
  ASSERT_NO_FATAL_FAILURE(WaitConnectedToServer(child));
  // The launcher's stop: the main thread stops the agent and goes on at once.
  ASSERT_TRUE(PostToMain(child.Pid(), WM_QUIT, 0));
  EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
  std::ifstream in(dir_ + "/eventlog.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(std::string::npos, log.str().find("\t0x4000490D\t")) << "connected: " << log.str();
  EXPECT_NE(std::string::npos, log.str().find("\t0x4000490F\t")) << "disconnected at the stop: " << log.str();
}

TEST_F(EntryProcess, quit_at_the_prompt_ends_the_console_program_without_a_stop_request) {
  Child child(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  WaitServing(child);
  child.Send("quit\n");
  EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
}

// Settings at their extremes in the command file: the agent names each one
// with the value it uses instead, monitors the queue manager and serves.
TEST_F(EntryProcess, settings_at_their_extremes_are_named_with_the_value_used_and_the_agent_serves) {
  const std::string file = dir_ + "/zb.cfg";
  entry_test::WriteFile(file,
                        "SET MANAGER NAME(SAMPLE.QM) AGGRHIST(-1) -\n"
                        "  RETAINHIST(4294967296) ERRLOGCYCLE(1e1)\n"
                        "SET QUEUE NAME(*) MGRNAME(SAMPLE.QM)\n"
                        "PERFORM STARTMON SAMPINT(18446744073709551616) ROWLIM(0x10)\n");
  auto env = SampleEnv();
  env["VYDFILEPATH"] = file;
  Child child(VYDLOCAL_PATH, {"-e"}, env);
  WaitServing(child);
  child.Send("quit\n");
  EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
  for (const char* line :
       {"VYDMI132E SET MANAGER option -1 is invalid: for AGGRHIST. Specify a whole number from 0 to 2147483647; "
        "0 is used",
        "VYDMI132E SET MANAGER option 4294967296 is invalid: for RETAINHIST. Specify a whole number from 0 to "
        "2147483647; 2147483647 is used",
        "VYDMI132E SET MANAGER option 1e1 is invalid: for ERRLOGCYCLE. Specify a whole number from 0 to "
        "2147483647; 10 is used",
        "VYDMI138E PERFORM STARTMON option 18446744073709551616 is invalid. Reason: for SAMPINT. Specify a whole "
        "number from 1 to 2147483647; 2147483647 is used",
        "VYDMI138E PERFORM STARTMON option 0x10 is invalid. Reason: for ROWLIM. Specify non-negative number",
        "Palquin agent for Selvane ZB."})
    EXPECT_NE(std::string::npos, child.Output().find(line)) << line << "\n" << child.Output();
}

std::vector<std::string> StatusLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WaitForStatusLine(const std::string& path, const std::string& prefix, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& l : StatusLines(path))
      if (l.rfind(prefix, 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(EntryProcess, service_run_reports_its_states_pauses_and_stops_with_exit_code_1) {
  auto env = SampleEnv();
  std::string statusFile = dir_ + "/status.txt";
  env["VYD_SERVICE_NAME"] = "VYDServiceMain_QM1";
  env["VYD_SERVICE_STATUS_FILE"] = statusFile;
  Child child(VYDLOCAL_PATH, {}, env);
  WaitServing(child);
  EXPECT_NE(std::string::npos, child.Output().find("TaskName = QM1"));
  ASSERT_TRUE(WaitForStatusLine(statusFile, "state=4", 30));

  ASSERT_TRUE(PostToMain(child.Pid(), win::kServiceControlMessage, SERVICE_CONTROL_PAUSE));
  ASSERT_TRUE(WaitForStatusLine(statusFile, "state=7", 10));
  ASSERT_TRUE(PostToMain(child.Pid(), win::kServiceControlMessage, SERVICE_CONTROL_CONTINUE));
  ASSERT_TRUE(WaitForStatusLine(statusFile, "state=5", 10));
  ASSERT_TRUE(PostToMain(child.Pid(), win::kServiceControlMessage, SERVICE_CONTROL_STOP));
  EXPECT_EQ(1, child.WaitExit(30)) << child.Output();

  std::vector<std::string> expected = {
      "state=2 accepted=3 win32=0 specific=0 checkpoint=0 wait=5000",
      "state=4 accepted=3 win32=0 specific=0 checkpoint=1 wait=0",
      "state=6 accepted=3 win32=0 specific=0 checkpoint=0 wait=100",
      "state=7 accepted=3 win32=0 specific=0 checkpoint=1 wait=0",
      "state=5 accepted=3 win32=0 specific=0 checkpoint=0 wait=100",
      "state=4 accepted=3 win32=0 specific=0 checkpoint=1 wait=0",
      "state=3 accepted=3 win32=0 specific=0 checkpoint=0 wait=500",
      "state=1 accepted=0 win32=0 specific=0 checkpoint=0 wait=0",
  };
  EXPECT_EQ(expected, StatusLines(statusFile)) << child.Output();
}

// A service has no reader of its output: written to a pipe whose reader is
// gone, the first line must not end it before it reported a state.
TEST_F(EntryProcess, a_service_whose_output_nobody_reads_starts_and_stops_as_asked) {
  auto env = SampleEnv();
  const std::string statusFile = dir_ + "/status.txt";
  env["VYD_SERVICE_NAME"] = "VYDServiceMain_QM1";
  env["VYD_SERVICE_STATUS_FILE"] = statusFile;
  std::vector<std::string> envText;
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envText.push_back(std::string(keep) + "=" + v);
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  ASSERT_EQ(0, pipe(out));
  close(out[0]);  // nobody will ever read
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    signal(SIGPIPE, SIG_DFL);
    char* argv[] = {const_cast<char*>(VYDLOCAL_PATH), nullptr};
    execve(VYDLOCAL_PATH, argv, envp.data());
    _exit(127);
  }
  close(out[1]);
  ASSERT_GT(pid, 0);
  const bool running = WaitForStatusLine(statusFile, "state=4", 60);
  if (running) {
    EXPECT_TRUE(PostToMain(pid, win::kServiceControlMessage, SERVICE_CONTROL_STOP));
  }
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 600 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(running);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(1, WEXITSTATUS(status));
  const std::vector<std::string> lines = StatusLines(statusFile);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("state=1 accepted=0 win32=0 specific=0 checkpoint=0 wait=0", lines.back());
}

TEST_F(EntryProcess, service_whose_agent_cannot_start_stops_with_service_specific_error) {
  auto env = NoManagerEnv();
  std::string statusFile = dir_ + "/status.txt";
  env["VYD_SERVICE_NAME"] = "VYDServiceMain";
  env["VYD_SERVICE_STATUS_FILE"] = statusFile;
  Child child(VYDLOCAL_PATH, {}, env);
  EXPECT_EQ(1, child.WaitExit(30)) << child.Output();
  EXPECT_NE(std::string::npos, child.Output().find("TaskName = Primary"));
  std::vector<std::string> expected = {
      "state=2 accepted=3 win32=0 specific=0 checkpoint=0 wait=5000",
      "state=1 accepted=0 win32=1066 specific=1 checkpoint=0 wait=0",
  };
  EXPECT_EQ(expected, StatusLines(statusFile));
}

}  // namespace
