// Signals sent to the agent program by a local user who may signal it, many
// and mixed. Stop signals at every point of its stop: the program ends in
// bounded time with its exit code, and no handler ever reaches an object the
// stop has already deleted. Ignored signals: the program's timed work keeps
// its pace.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"

using entry_test::Child;

namespace {

using Clock = std::chrono::steady_clock;

class SignalStorm : public entry_test::ProgramTest {
 protected:
  // True once the child has ended; it stays unreaped (its pid cannot go to
  // another process) until WaitExit.
  static bool Ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }

  // The threads of process `pid` now (as many as could be listed).
  static std::vector<pid_t> Threads(pid_t pid) {
    std::vector<pid_t> threads;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec))
      threads.push_back(static_cast<pid_t>(std::atol(it->path().filename().c_str())));
    return threads;
  }

  // Sends `signals` round and round until the child ends (at most
  // `seconds`), reading its output meanwhile so that it never blocks on a
  // full pipe. The exit code, -1 when it did not end.
  static int StormUntilEnd(Child& child, const std::vector<int>& signals, int seconds) {
    const pid_t pid = child.Pid();
    std::atomic<bool> stormDone{false};
    std::thread storm([&] {
      const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
      while (!Ended(pid) && Clock::now() < until) {
        for (int sig : signals) kill(pid, sig);
        // Many signals a millisecond, without taking a core from the agent
        // on a small machine.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      stormDone = true;
    });
    while (!stormDone) child.WaitForOutput("\x01 never printed", 1);
    storm.join();
    return child.WaitExit(30);
  }

};

// The stop begins with the first signal of the storm, or with "quit" at the
// framework prompt (the exit callbacks then still wait to be run by a
// signal). The signals that keep coming meet the stop at every step, up to
// the deletion of the message log and the monitored queue manager. The race
// with a deletion is too narrow to be hit every run: the signal handling
// test holds the gate deterministically; this is the whole program's run.
TEST_F(SignalStorm, stop_signals_arriving_all_through_the_stop_end_the_agent_cleanly) {
  for (int round = 0; round < 4; ++round) {
    const bool quitFirst = round % 2 == 1;
    SCOPED_TRACE(quitFirst ? "quit at the prompt, then signals" : "signals only");
    Child child(VYDLOCAL_PATH, {"-e"}, SampleEnv());
    ASSERT_NO_FATAL_FAILURE(WaitServing(child));
    if (quitFirst) child.Send("quit\n");
    EXPECT_EQ(0, StormUntilEnd(child, {SIGTERM, SIGINT, SIGHUP}, 60)) << child.Output();
    EXPECT_EQ(std::string::npos, child.Output().find("Sanitizer")) << child.Output();
    if (!quitFirst) {
      EXPECT_NE(std::string::npos, child.Output().find("Fatal Error, Program terminated.")) << child.Output();
    }
  }
}

// Ctrl-Break (SIGHUP here) is logged and ignored. A stream of them must not
// cut short the agent's timed waits: the error-log thread reads the queue
// manager's error logs every ten seconds (in the sample installation each
// read reports that the log cannot be opened), not after every signal.
TEST_F(SignalStorm, a_stream_of_ignored_signals_does_not_hurry_the_error_log_reads) {
  const std::string kRead = "VYDMI184E";
  Child child(VYDLOCAL_PATH, {"-e"}, SampleEnv());
  ASSERT_NO_FATAL_FAILURE(WaitServing(child));
  ASSERT_TRUE(child.WaitForOutput(kRead, 60)) << child.Output();
  auto reads = [&child, &kRead] {
    int n = 0;
    for (std::size_t at = child.Output().find(kRead); at != std::string::npos;
         at = child.Output().find(kRead, at + 1))
      ++n;
    return n;
  };
  const int before = reads();
  const Clock::time_point until = Clock::now() + std::chrono::seconds(4);
  // A signal sent to the process lands on whichever thread the kernel
  // picks, mostly the main one; sent to each thread, it meets every wait.
  while (Clock::now() < until) {
    for (pid_t thread : Threads(child.Pid())) syscall(SYS_tgkill, child.Pid(), thread, SIGHUP);
    child.WaitForOutput("\x01 never printed", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child.WaitForOutput("\x01 never printed", 1);
  EXPECT_NE(std::string::npos, child.Output().find("VYDMI114E Ctrl-Break Detected signal received, ignored"));
  // Four seconds hold at most one of the ten-second reads.
  EXPECT_LE(reads() - before, 1) << child.Output().substr(child.Output().size() > 4000 ? child.Output().size() - 4000 : 0);
  kill(child.Pid(), SIGINT);
  EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
}

}  // namespace
