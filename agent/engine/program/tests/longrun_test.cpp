// The agent over a long run, in-process, on a clock that runs fast: hundreds
// of collection passes, table requests opened and closed, pushes watched and
// dropped, the queue manager and its command server stopping and starting,
// connections broken in the middle of a pass, error logs rolled by the queue
// manager, the archiver run again and again, and the agent itself stopped
// and started. After a warm-up each of them must leave the process as it
// found it: descriptors, threads, handles, children, the queue manager's
// connections and queues, the files of the run directory, and the heap.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include "engine/AgentThreadContext.h"
#include "engine/QueueMessageProcessorClock.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "engine/program/VYDGOZ_MAIN.h"
#include "../../collection/tests/scaled_clock.h"
#include "agent_body.h"
#include "entry_child.h"
#include "foundation/PZLockGuard.h"
#include "foundation/TolvaExceptionHandler.h"
#include "vog/goz.h"
#include "vog/harness.h"
#include "win/kobject.h"
#include "win/registry.h"
#include "zbaccess/PZZBTasks.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/errlog.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count: its allocator is not the one mallinfo reads.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int kScale = 50;  // agent seconds per real second
constexpr const char* kQmgr = "QM1";

using cycletest::BuildRoot;
using ScaledProcessorClock = cycletest::ScaledClockAt<kScale>;
bool WaitFor(const std::function<bool()>& pred, double seconds = 30) { return cycletest::WaitUntil(pred, seconds); }

int CountEntries(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Children of this process, whatever their state (zombies included).
int CountChildren() {
  int n = 0;
  const std::string self = std::to_string(getpid());
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
      std::string text;
      std::getline(in, text);
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && std::to_string(ppid) == self) ++n;
    }
    closedir(d);
  }
  return n;
}

long long HeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// What the process and the queue manager hold at one moment.
struct Gauge {
  int fds = 0, threads = 0, children = 0, winHandles = 0, connections = 0, qmHandles = 0, queues = 0, files = 0;
  long long heap = 0;
  std::string handleNames;  // what the queue manager holds open, to tell a leak from a pass in flight
  std::string Text() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "fds %d threads %d children %d win handles %d connections %d qm handles %d queues %d files %d "
                  "heap %lld",
                  fds, threads, children, winHandles, connections, qmHandles, queues, files, heap);
    return buf + handleNames;
  }
};

Gauge Measure(const std::string& dir) {
  Gauge g;
  g.fds = CountEntries("/proc/self/fd");
  g.threads = CountEntries("/proc/self/task");
  g.children = CountChildren();
  g.winHandles = static_cast<int>(win::detail::handle_count());
  for (const auto& c : zbm::OpenConnections(kQmgr)) {
    ++g.connections;
    g.qmHandles += static_cast<int>(c.openNames.size());
    for (const auto& name : c.openNames) g.handleNames += " [" + name + "]";
  }
  g.queues = static_cast<int>(zbm::ObjectNames(kQmgr, zbm::ObjectKind::Queue).size());
  g.files = CountEntries(dir);
  g.heap = HeapBytes();
  return g;
}

using entry_test::AgentBody;

class LongRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = entry_test::MakePrivateDir();
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ + "/qm1/errors");
    vog::ResetForTest();
    win::registry_reset();
    zbm::Reset();
    setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1);
    setenv("VYD_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("VYD_EVENTLOG_FILE", (dir_ + "/eventlog.log").c_str(), 1);
    setenv("VYD_ZBM_STATUS_DIR", dir_.c_str(), 1);
    setenv("VYDPATH", (BuildRoot() / "platform/zbm").c_str(), 1);
    win::registry_load_text(std::string("[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\"
                                        "Configuration\\QueueManager\\QM1]\n\"DataPath\"=\"") +
                            dir_ + "/qm1\"\n");
    zbm::QueueManagerOptions options;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    ASSERT_EQ(zbm::SetErrorLogDirectory(kQmgr, dir_ + "/qm1/errors"), 0);
    for (const char* q : {"VYD.GOZ.AGENT.QUEUE", "APP.IN", "APP.OUT", "SYSTEM.ADMIN.QMGR.EVENT",
                          "SYSTEM.ADMIN.PERFM.EVENT", "SYSTEM.ADMIN.CHANNEL.EVENT"})
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    cycletest::InstallScaledTiming(clock_);
    GOZZBManagerResource::SetStatusProgram((BuildRoot() / "platform/win/tools/dspzb/dspzb").c_str());
    config_ = dir_ + "/zb.cfg";
    entry_test::WriteFile(config_,
                          "SET MANAGER NAME(QM1) ERRLOGCYCLE(1) ERRLOGMAX(10)\n"
                          "SET QUEUE NAME(*) MGRNAME(QM1) QDEFTYPE(PREDEFINED) STATISTICS(YES)\n"
                          "SET CHANNEL NAME(*) MGRNAME(QM1)\n"
                          "PERFORM STARTMON SAMPINT(2) HISTORY(YES)\n");
  }
  void TearDown() override {
    body_.reset();
    vog::ResetForTest();
    win::registry_reset();
    zbm::Reset();
    QueueMessageProcessorClock::Install(nullptr);
    GOZZBManagerResource::Timing() = EngineTiming{};
    GOZZBManagerResource::SetStatusProgram(nullptr);
    for (const char* v : {"WYGOZ_HIST_DIR", "VYD_RUNTIME_DIR", "VYD_EVENTLOG_FILE", "VYD_ZBM_STATUS_DIR", "VYDPATH"})
      unsetenv(v);
    std::system(("rm -rf " + dir_).c_str());
  }
  void StartAgent() {
    GOZZBManagerResource::FirstCycle().store(1);
    body_ = std::make_unique<AgentBody>(std::vector<std::string>{"vydagent", config_});
    ASSERT_EQ(1, body_->Ok());
    ASSERT_TRUE(WaitFor([] { return g_GOZZBManagerResource != nullptr && g_GOZZBManagerResource->Status() == 1; }));
  }
  // As the process would end: the framework's state goes with it.
  void StopAgent() {
    if (body_) body_->Stop();
    body_.reset();
    vog::ResetForTest();
  }
  static int Cycles() {
    GOZZBManagerResource* m = g_GOZZBManagerResource;
    if (m == nullptr) return 0;
    PZLockGuard lock(m->ResourceLock());
    return m->CycleCount();
  }
  static bool Passes(int n, double seconds = 20) {
    const int start = Cycles();
    return WaitFor([&] { return Cycles() >= start + n; }, seconds);
  }

  // The gauge once the counts stay the same for a moment: a pass in flight
  // holds a handle more, a child just ended is reaped a moment later.
  Gauge Settled() {
    Gauge g = Measure(dir_);
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      Gauge again = Measure(dir_);
      if (again.fds == g.fds && again.threads == g.threads && again.children == g.children &&
          again.winHandles == g.winHandles && again.connections == g.connections && again.qmHandles == g.qmHandles &&
          again.queues == g.queues && again.files == g.files)
        return again;
      g = again;
    }
    return g;
  }

  // Runs `round` `warm` times, takes the gauge, runs it `rounds` times more
  // and takes it again: nothing may have grown. With `heapBytes` >= 0 the
  // heap may not grow by more than that either (only where no pass runs
  // meanwhile: each pass keeps its samples for an hour).
  // While passes run every few milliseconds, one may hold a handle more at
  // any moment, so the gauge is taken between them, under the locks every
  // step of the cycle holds while it works.
  enum class Passing { Stopped, Running };
  void ExpectFlat(const char* label, int warm, int rounds, const std::function<void()>& round,
                  long long heapBytes = -1, Passing passing = Passing::Stopped) {
    // The error-log thread reads once a second.
    const auto settle = [&] {
      if (heapBytes >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      if (passing == Passing::Stopped) return Settled();
      PZLockGuard resources(g_GOZZBManagerResource->ResourceLock());
      PZLockGuard accounting(g_GOZZBManagerResource->AccountingLock());
      PZLockGuard statistics(g_GOZZBManagerResource->StatisticsLock());
      return Settled();
    };
    for (int i = 0; i < warm; ++i) round();
    const Gauge before = settle();
    for (int i = 0; i < rounds; ++i) round();
    const Gauge after = settle();
    const std::string text = std::string(label) + "\n  before " + before.Text() + "\n  after  " + after.Text();
    EXPECT_LE(after.fds, before.fds) << text;
    EXPECT_LE(after.threads, before.threads) << text;
    EXPECT_LE(after.children, before.children) << text;
    EXPECT_LE(after.winHandles, before.winHandles) << text;
    EXPECT_LE(after.connections, before.connections) << text;
    EXPECT_LE(after.qmHandles, before.qmHandles) << text;
    EXPECT_LE(after.queues, before.queues) << text;
    EXPECT_LE(after.files, before.files) << text;
    if (heapBytes >= 0) {
      EXPECT_LE(after.heap - before.heap, heapBytes) << text;
    }
  }

  std::string dir_;
  std::string config_;
  ScaledProcessorClock clock_;
  std::unique_ptr<AgentBody> body_;
};

TEST_F(LongRun, steady_state_stays_flat) {
  ASSERT_NO_FATAL_FAILURE(StartAgent());
  ExpectFlat("collection passes", 20, 150, [] { Passes(1); }, -1, Passing::Running);

  // No pass meanwhile (the next is an hour away): the heap then shows what
  // requests, pushes, error-log entries and archiver runs keep.
  g_GOZZBManagerResource->SetSampleInterval(3600);
  Passes(1);
  for (const char* table : {"QMQUEUE", "QMEVENTH", "QMCURSTAT", "QMQ_LH", "QMCH_LH"})
    vog::ExecuteLine(std::string("register ") + table);
  const std::string data = dir_ + "/arcdata";
  zbm::SetErrorLogLimit(2000);  // rolled every few entries
  struct Case {
    const char* label;
    int warm;
    std::function<void()> round;
  } quiet[] = {
      {"table requests", 5, [] {
         for (const char* table : {"QMANAGER", "QMQ_SH", "QMCH_SH", "QMERRLOG", "QMACTLOG", "QMQUEUE", "QMEVENTH",
                                   "QMCURSTAT", "QMQ_LH", "QMCH_LH"})
           vog::ExecuteLine(std::string("sample ") + table);
       }},
      // Past the rows the action log keeps.
      {"take action", 60, [] { vog::ExecuteLine("action ZB:DISPLAY QMGR"); }},
      // Past the entries the error-log table keeps (ERRLOGMAX), and past
      // the first read, which sets up the date conversion once.
      {"error log rolled", 60, [] {
         for (int i = 0; i < 5; ++i) zbm::WriteErrorLogEntry(kQmgr, "AZB1234E", "Something happened.", "Because.", "None.");
         std::this_thread::sleep_for(std::chrono::milliseconds(30));
       }},
      // A row pushed to each watch before it is dropped.
      {"watches opened and dropped", 5, [] {
         vog::ExecuteLine("watch QMACTLOG");
         vog::ExecuteLine("watch QMERRLOG");
         vog::ExecuteLine("action ZB:DISPLAY QMGR");
         zbm::WriteErrorLogEntry(kQmgr, "AZB1235E", "Watched.", "Because.", "None.");
         std::this_thread::sleep_for(std::chrono::milliseconds(30));
         vog::ExecuteLine("unwatch QMACTLOG");
         vog::ExecuteLine("unwatch QMERRLOG");
       }},
      {"archiver", 3, [&] {
         entry_test::WriteFile(data, "rows");
         g_zbTasks->archiveFile(data.c_str(), (data + ".arc").c_str(), nullptr);
       }},
  };
  for (const Case& c : quiet) ExpectFlat(c.label, c.warm, 30, c.round, 32768);

  g_GOZZBManagerResource->SetSampleInterval(2);
  g_GOZZBManagerResource->WakeEvent().post();
  Case failures[] = {
      {"queue manager stopped and started", 2, [] {
         zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped);
         WaitFor([] { return g_GOZZBManagerResource->Status() == 4; });
         zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running);
         WaitFor([] { return g_GOZZBManagerResource->Status() == 1; });
         Passes(2);
       }},
      {"command server stopped and started", 2, [] {
         zbm::StopCommandServer(kQmgr);
         WaitFor([] { return g_GOZZBManagerResource->Status() == 5; });
         zbm::StartCommandServer(kQmgr);
         WaitFor([] { return g_GOZZBManagerResource->Status() == 1; });
         Passes(2);
       }},
      {"connection broken in a pass", 2, [] {
         zbm::InjectResult(zbm::Call::Get, 2, 2009, kQmgr);
         Passes(1);
         WaitFor([] { return g_GOZZBManagerResource->Status() == 1; });
         Passes(2);
         zbm::ClearInjections();
       }},
  };
  for (const Case& c : failures) ExpectFlat(c.label, c.warm, 8, c.round, -1, Passing::Running);

  StopAgent();
  ExpectFlat("agent stopped and started", 2, 8, [&] {
    StartAgent();
    Passes(2);
    StopAgent();
  }, 32768);
}

}  // namespace
