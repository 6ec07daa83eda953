/*
 * Runs a helper program, WIN_TEST_CHILD, through RunAndCapture, SpawnProcess and CreateProcess and
 * judges each start by what comes back: captured text, exit code, handles and last error. The
 * helper's first argument picks its behaviour, such as printing its arguments in brackets or
 * sleeping. The Dspzb fixture does the same with a second program that reads status files from a
 * directory named in the environment, and RunTied repeats several checks with a parent death
 * signal set. The environment and the working directory belong to the whole process, so a test
 * that changes either undoes it before the next one runs.
 */
#include "win/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win/error.h"

namespace {

// The child prints each argument as [text] on its own line, so one that was split, joined or
// dropped changes the output; the empty argument must come back as "[]".
TEST(Process, arguments_with_blanks_and_shell_characters_stay_one_each) {
  // If a shell expanded the $(touch ...) argument it would leave a file behind, which the last
  // check looks for.
  std::vector<std::string> args = {"a b", "$(touch /tmp/vyd-should-not-exist)", "'q'", "\"dq\"", ";|&>x", "*", "",
                                   "back\\slash"};
  std::vector<std::string> argv = {WIN_TEST_CHILD, "args"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  DWORD code = 99;
  ASSERT_TRUE(win::RunAndCapture(argv, &out, &code));
  EXPECT_EQ(code, 0u);
  std::string want;
  for (const std::string& a : args) want += "[" + a + "]\n";
  EXPECT_EQ(out, want);
  EXPECT_FALSE(std::filesystem::exists("/tmp/vyd-should-not-exist"));
}

// The "fds" child must print nothing and exit with 0 while this process holds three inheritable
// descriptors: the temporary file and both ends of the pipe.
TEST(Process, descriptors_without_close_on_exec_do_not_reach_the_child) {
  char path[] = "/tmp/vyd-fdleak-XXXXXX";
  int file = mkstemp(path);  // no close-on-exec, as many libraries open files
  ASSERT_GE(file, 0);
  // The name goes at once while the descriptor stays open, so no file is left even if a later
  // assertion ends the test.
  unlink(path);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string out;
  DWORD code = 99;
  ASSERT_TRUE(win::RunAndCapture({WIN_TEST_CHILD, "fds"}, &out, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(out, "");
  char cmd[] = WIN_TEST_CHILD " fds";
  PROCESS_INFORMATION pi{};
  // Handle inheritance is asked for here, and the three descriptors must still stay out. Nothing
  // is captured on this path, so the exit code alone tells the result.
  ASSERT_TRUE(CreateProcess(nullptr, cmd, nullptr, nullptr, TRUE, 0, nullptr, nullptr, nullptr, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  close(file);
  close(fds[0]);
  close(fds[1]);
}

// An exit status carries eight bits, so 0 and 255 are the ends of its range. The starting value
// 12345 lies outside it and would show a code that was not written. A null output pointer is
// accepted.
TEST(Process, exit_codes_reach_the_parent) {
  for (int n : {0, 1, 3, 255}) {
    DWORD code = 12345;
    ASSERT_TRUE(win::RunAndCapture({WIN_TEST_CHILD, "exit", std::to_string(n)}, nullptr, &code));
    EXPECT_EQ(code, static_cast<DWORD>(n));
  }
}

// A path, a bare name searched for on PATH and an empty list all fail in the call itself, not
// through a child's exit code. The empty list names no program to look for, hence the different
// error.
TEST(Process, missing_program_fails_with_file_not_found) {
  std::string out;
  DWORD code = 0;
  EXPECT_FALSE(win::RunAndCapture({"/nonexistent/vyd-no-such-program"}, &out, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(win::RunAndCapture({"vyd-no-such-program-on-path"}, &out, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(win::RunAndCapture({}, &out, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Process, exec_replaces_the_program_with_the_arguments_unchanged) {
  std::string out;
  DWORD code = 99;
  // The child puts the program named after "exec" in its own place. Output and exit code still
  // arrive through the first start, since the process and its pipe stay the same.
  ASSERT_TRUE(win::RunAndCapture({WIN_TEST_CHILD, "exec", WIN_TEST_CHILD, "args", "a b", "$HOME"}, &out, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(out, "[a b]\n[$HOME]\n");
  // When exec fails the child carries on, prints its message and exits with 1, yet the call
  // succeeds because the first program did start. The text of the earlier run is gone:
  // RunAndCapture replaces what out held.
  ASSERT_TRUE(win::RunAndCapture({WIN_TEST_CHILD, "exec", "/nonexistent/vyd-no-such-program"}, &out, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(out, "exec failed\n");
}

TEST(Process, capture_keeps_at_most_the_limit_and_the_child_still_ends) {
  std::vector<std::string> argv = {WIN_TEST_CHILD, "args"};
  // Each argument prints as 63 bytes with its brackets and line end, so the child writes 126000
  // bytes, far past the limit of 1000. The parent must keep reading and drop the rest: if it
  // stopped, the child would block on a full pipe and not reach exit code 0.
  for (int i = 0; i < 2000; ++i) argv.push_back(std::string(60, 'x'));
  std::string out;
  DWORD code = 99;
  ASSERT_TRUE(win::RunAndCapture(argv, &out, &code, 1000));
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_EQ(code, 0u);
}

TEST(Process, terminate_sets_the_given_exit_code_and_signals_both_handles) {
  std::string cmd = std::string(WIN_TEST_CHILD) + " sleep 20000";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                            nullptr, nullptr, &pi));
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  // A process whose group id equals its own pid leads a group of its own, which is what
  // CREATE_NEW_PROCESS_GROUP asks for.
  EXPECT_EQ(getpgid(static_cast<pid_t>(pi.dwProcessId)), static_cast<pid_t>(pi.dwProcessId));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // Asking a running process for its code succeeds and gives STILL_ACTIVE, so a caller has to wait
  // on the handle to know that it ended.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 42));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
  // No time is allowed here: once the process handle is signalled, the thread handle must be too.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 42u);
  // Already ended: nothing to end, and it keeps its code.
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(pi.hThread));
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  // A closed handle is told apart from an ended process: invalid handle here, access denied above.
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The signal is sent directly, so no exit code was ever given; one is made from the signal number.
// SIGTERM is 15, which gives 143.
TEST(Process, child_ended_by_a_signal_reports_128_plus_the_signal) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(win::SpawnProcess({WIN_TEST_CHILD, "sleep", "20000"}, {}, &pi));
  kill(static_cast<pid_t>(pi.dwProcessId), SIGTERM);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 128u + SIGTERM);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

// Backslashes are plain characters unless a quote follows. Before a quote, each pair gives one
// backslash and an odd one left over makes the quote literal: a\"b gives a"b, while a\\"b c" gives
// a\b c, its quote opening a stretch that keeps the blank. Inside quotes a doubled quote gives one
// quote. An empty pair of quotes is one empty argument, but blanks alone give none.
TEST(Process, command_line_splits_by_windows_rules) {
  struct Case {
    const char* line;
    std::vector<std::string> want;
  } cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x.exe\" cfg -e", {"C:\\Program Files\\x.exe", "cfg", "-e"}},
      {"a\\\\b c\\d", {"a\\\\b", "c\\d"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"\"", {""}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(win::SplitCommandLine(c.line), c.want) << c.line;
}

TEST(Process, create_process_passes_quoted_arguments_environment_and_directory) {
  // The arguments after "check" repeat the name of a variable, its value and the directory, all of
  // which are also handed to CreateProcess below. Exit code 0 means that the child found them to
  // agree.
  std::string cmd = std::string("\"") + WIN_TEST_CHILD + "\" check \"A B\" \"x \\\"y\\\"\" /";
  // An environment block is a run of zero-ended strings closed by an empty one. The literal's own
  // ending zero supplies that last one after C=2.
  char env[] = "A B=x \"y\"\0C=2\0";
  PROCESS_INFORMATION pi{};
  STARTUPINFO si{};
  si.cb = sizeof si;
  ASSERT_TRUE(CreateProcess(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, env, "/", &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The program name ends at the first unquoted blank, so the file looked for is
  // /nonexistent/prog.
  char missing[] = "/nonexistent/prog arg";
  EXPECT_FALSE(CreateProcess(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The display program's stand-in reads the status files a test writes.
class Dspzb : public ::testing::Test {
 protected:
  // A fresh directory for each test, named in the environment that the started program inherits.
  // mkdtemp writes the final name over the X's, so tmpl has to be a writable array.
  void SetUp() override {
    char tmpl[] = "/tmp/vyd-dspzb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("VYD_ZBM_STATUS_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VYD_ZBM_STATUS_DIR");
    std::filesystem::remove_all(dir_);
  }
  // Opening truncates the file, so a second call for the same name replaces its status. The
  // temporary stream closes at the end of the statement, which puts the text in place before a
  // program is started.
  void write_status(const std::string& qm, const std::string& text) {
    std::ofstream(dir_ + "/" + qm + ".status") << text << "\n";
  }
  // Takes the arguments without the program name. An exit code other than 0 is no failure here:
  // the check is only that the program could be started, and the caller judges the code.
  std::string run(std::vector<std::string> args, DWORD* code) {
    args.insert(args.begin(), DSPZB_PROGRAM);
    std::string out;
    EXPECT_TRUE(win::RunAndCapture(args, &out, code));
    return out;
  }
  std::string dir_;
};

TEST_F(Dspzb, first_line_carries_the_status_keyword) {
  for (const char* status : {"RUNNING", "RUNNING AS STANDBY", "RUNNING ELSEWHERE", "ENDED NORMALLY"}) {
    write_status("QM1", status);
    DWORD code = 99;
    std::string out = run({"-n", "-m", "QM1"}, &code);
    EXPECT_EQ(code, 0u);
    std::string first = out.substr(0, out.find('\n'));
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // test for a prefix.
    EXPECT_EQ(first.rfind("QMNAME(QM1)", 0), 0u) << first;
    size_t at = first.find("STATUS(");
    ASSERT_NE(at, std::string::npos) << first;
    // Compares up to the end of the line, so "RUNNING" cannot pass for the beginning of "RUNNING
    // AS STANDBY".
    EXPECT_EQ(first.substr(at), std::string("STATUS(") + status + ")");
  }
}

TEST_F(Dspzb, unknown_or_unsafe_names_are_not_known) {
  write_status("QM1", "RUNNING");
  // This file lies where "../vyd-outside" would lead if the name were simply joined to the
  // directory. The name must therefore be refused for its form, not because nothing is there.
  std::ofstream(dir_ + "/../vyd-outside.status") << "RUNNING\n";
  const std::string too_long(49, 'Q');
  for (const std::string& name : {std::string("QM2"), std::string("../vyd-outside"), std::string(), std::string("QM1/.."), too_long}) {
    DWORD code = 0;
    EXPECT_EQ(run({"-n", "-m", name}, &code), "") << name;
    EXPECT_EQ(code, 72u) << name;
  }
  std::filesystem::remove(dir_ + "/../vyd-outside.status");
}

// A FIFO (or a device) in the place of a status file: neither the named
// look-up nor the listing waits on it.
TEST_F(Dspzb, a_status_fifo_is_not_known_and_never_waited_on) {
  write_status("QMA", "RUNNING");
  ASSERT_EQ(mkfifo((dir_ + "/QMF.status").c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until a writer comes, and none does here. The look-up by
  // name must answer 72; the listing must succeed with 0 and leave QMF out.
  for (std::vector<std::string> args : {std::vector<std::string>{"-m", "QMF"}, std::vector<std::string>{}}) {
    args.insert(args.begin(), DSPZB_PROGRAM);
    PROCESS_INFORMATION pi{};
    win::SpawnOptions options;
    options.capture_stdout = true;
    int out_fd = -1;
    // Started by hand so that a program that hangs can be ended after five seconds and reported as
    // a failure, instead of hanging the test.
    ASSERT_TRUE(win::SpawnProcess(args, options, &pi, &out_fd));
    bool ended = WaitForSingleObject(pi.hProcess, 5000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 5000);
    std::string out;
    char buf[512];
    // Read after the process has ended, which works because the output is short enough to wait in
    // the pipe. With no writer left, the loop stops at end of file.
    for (ssize_t k; (k = read(out_fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(k));
    close(out_fd);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(ended) << args.size();
    // With the program name in front, the look-up has three arguments and the listing one.
    EXPECT_EQ(code, args.size() == 3 ? 72u : 0u);
    EXPECT_EQ(out.find("QMF"), std::string::npos) << out;
  }
}

TEST_F(Dspzb, without_a_name_lists_every_queue_manager_in_order) {
  // Written in reverse order, so that the order in which the files were made cannot produce the
  // expected listing.
  write_status("QMB", "RUNNING ELSEWHERE");
  write_status("QMA", "RUNNING");
  DWORD code = 99;
  std::string out = run({"-n"}, &code);
  EXPECT_EQ(code, 0u);
  size_t a = out.find("QMNAME(QMA)"), b = out.find("QMNAME(QMB)");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_NE(out.find("STATUS(RUNNING ELSEWHERE)"), std::string::npos);
  EXPECT_EQ(run({"-x"}, &code), "");
  EXPECT_EQ(code, 1u);
}

}  // namespace

namespace {

// Runs argv tied to this thread, capturing its output; false when it could
// not be started (last error set).
bool RunTied(const std::vector<std::string>& argv, std::string* out, DWORD* code) {
  win::SpawnOptions options;
  options.parent_death_signal = SIGTERM;
  options.capture_stdout = true;
  PROCESS_INFORMATION pi{};
  int fd = -1;
  if (!win::SpawnProcess(argv, options, &pi, &fd)) return false;
  char buffer[4096];
  // The pipe is emptied before the wait, since a child with more output than the pipe holds would
  // block and not end. Text is added to out, so a caller that compares it must clear it between
  // runs.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out->append(buffer, static_cast<size_t>(n));
  close(fd);
  WaitForSingleObject(pi.hProcess, 10000);
  GetExitCodeProcess(pi.hProcess, code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

// A child tied to its starter is started like any other: arguments as given,
// no stray descriptor, its exit code, a missing program told as such.
TEST(Process, a_child_tied_to_its_starter_starts_like_any_other) {
  int leaked = open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaked, 0);
  std::string out;
  DWORD code = 99;
  ASSERT_TRUE(RunTied({WIN_TEST_CHILD, "args", "a b", "$HOME"}, &out, &code));
  EXPECT_EQ(out, "[a b]\n[$HOME]\n");
  EXPECT_EQ(code, 0u);
  out.clear();
  ASSERT_TRUE(RunTied({WIN_TEST_CHILD, "fds"}, &out, &code));
  EXPECT_EQ(out, "");
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(RunTied({WIN_TEST_CHILD, "exit", "7"}, &out, &code));
  EXPECT_EQ(code, 7u);
  close(leaked);
  EXPECT_FALSE(RunTied({"/nonexistent/vyd-no-such-program"}, &out, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(RunTied({"vyd-no-such-program-on-path"}, &out, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A process killed outright cannot end its children: one started tied to it
// gets the signal asked for instead of running on as an orphan.
TEST(Process, a_child_tied_to_its_starter_ends_when_the_starter_is_killed) {
  // The test did not start the sleeping child itself and has no handle to it, so the starter sends
  // the pid through this pipe.
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  const pid_t starter = fork();
  ASSERT_GE(starter, 0);
  // The forked copy leaves through _exit on every path, which skips the exit handlers and buffered
  // output it inherited from the test program.
  if (starter == 0) {
    close(pids[0]);
    win::SpawnOptions options;
    options.parent_death_signal = SIGTERM;
    PROCESS_INFORMATION pi{};
    if (!win::SpawnProcess({WIN_TEST_CHILD, "sleep", "60000"}, options, &pi)) _exit(1);
    pid_t child = static_cast<pid_t>(pi.dwProcessId);
    if (write(pids[1], &child, sizeof child) != sizeof child) _exit(1);
    pause();
    _exit(0);
  }
  // With this copy of the write end closed, a starter that fails makes the read below return 0
  // instead of blocking for good.
  close(pids[1]);
  pid_t child = 0;
  ASSERT_EQ(read(pids[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(pids[0]);
  // SIGKILL cannot be caught, so no code in the starter gets the chance to end the child.
  ASSERT_EQ(kill(starter, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  // The orphan now belongs to init (or a subreaper): it is gone once its pid
  // no longer names a live process.
  bool gone = false;
  // Allows 100 rounds of 50 ms, five seconds in all. The stat line holds the name in parentheses
  // and then the state, so ") Z" finds a zombie: it has ended and merely waits for its new parent
  // to collect it.
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text;
    std::getline(stat, text);
    gone = !stat || text.find(") Z") != std::string::npos;
    if (!gone) usleep(50000);
  }
  EXPECT_TRUE(gone) << "the child outlived its killed starter";
  if (!gone) kill(child, SIGKILL);
}

// The archiver and other helpers are started by bare name. A PATH with an
// empty or relative entry (a trailing ":" is a common slip) must not run a
// program of that name from the current directory, which may be one others
// can write; an absolute entry still finds it.
TEST(Process, a_search_never_runs_a_program_from_the_current_or_a_relative_directory) {
  char pattern[] = "/tmp/vydpathXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  // Copied into a string, because the setenv calls below may invalidate the pointer that getenv
  // returns.
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  ASSERT_EQ(mkdir((dir + "/bin").c_str(), 0700), 0);
  // One copy for the empty and "." entries and one for the relative "bin" entry, so each PATH
  // below has a program it could wrongly find.
  for (const std::string& where : {dir, dir + "/bin"}) {
    std::ofstream(where + "/vyd-planted-probe") << "#!/bin/sh\necho ran\n";
    chmod((where + "/vyd-planted-probe").c_str(), 0700);
  }
  ASSERT_EQ(chdir(dir.c_str()), 0);
  for (const char* path : {"", ":/usr/bin", "/usr/bin:", "/usr/bin:.", "/usr/bin:bin"}) {
    setenv("PATH", path, 1);
    std::string out;
    DWORD code = 0;
    EXPECT_FALSE(win::RunAndCapture({"vyd-planted-probe"}, &out, &code)) << "PATH=" << path;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "PATH=" << path;
    EXPECT_FALSE(RunTied({"vyd-planted-probe"}, &out, &code)) << "tied, PATH=" << path;
    EXPECT_EQ(out, "") << "PATH=" << path;
  }
  // The search must pass over the entry that does not exist and go on to the absolute one.
  setenv("PATH", ("/nonexistent:" + dir + "/bin").c_str(), 1);
  std::string out;
  DWORD code = 1;
  EXPECT_TRUE(win::RunAndCapture({"vyd-planted-probe"}, &out, &code));
  EXPECT_EQ(out, "ran\n");
  EXPECT_TRUE(RunTied({"vyd-planted-probe"}, &out, &code));
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(chdir(old_cwd), 0);
  std::filesystem::remove_all(dir);
}
