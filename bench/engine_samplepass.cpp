// One sample pass (queue-manager inquiry, queue mask "*", channel mask "*"
// with channel status) against the stand-in queue manager and its command
// server, with 1,000 or 10,000 local queues and 2,000 sender channels that
// each have one running instance.
//
// Reported per pass: wall time (Time), the calling thread's CPU (CPU), the
// whole process's CPU including the command server thread (proc_cpu_ms),
// and the resident memory after the passes (rss_MB, plus rss_peak_MB).
// The first pass, which makes every resource, is run in the set-up; the
// timed passes refresh them, as every later pass of the cycle does.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "engine/ChannelMask.h"
#include "engine/DisplayZBManagerCommand.h"
#include "engine/QueueMask.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "ratio_reporter.h"

namespace {

constexpr const char* kQmgr = "BENCH.QM";
constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ResidentMB() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096.0 / (1024.0 * 1024.0);
}

double PeakResidentMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

void DefineQueueManager(int queues, int channels) {
  zbm::Reset();
  zbm::QueueManagerOptions options;
  options.commandServer = true;
  zbm::CreateQueueManager(kQmgr, options);
  zbm::DefineLocalQueue(kQmgr, kReply, 1000000);
  char name[32];
  for (int i = 0; i < queues; ++i) {
    std::snprintf(name, sizeof name, "APP.Q%06d", i);
    zbm::DefineLocalQueue(kQmgr, name);
  }
  for (int i = 0; i < channels; ++i) {
    std::snprintf(name, sizeof name, "CH.%06d", i);
    zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, name, {{1511, 1}, {3506, std::string("host(1414)")}});
    zbm::AddChannelStatus(kQmgr, {{3501, std::string(name)}, {1527, 3}, {3506, std::string("10.0.0.1(1414)")}});
  }
}

void Pass(ZBManagerResource& m) {
  m.ResourceLock().get(1, 0);
  m.IncrementCycleCount();
  m.SetPartialCollection(0);
  auto* inquiry = new DisplayZBManagerCommand(&m, m.ManagerInquiryTimeout());
  if (m.CommandServer()->Submit(inquiry, 1) == 0) delete inquiry;
  m.QueueMasks().Collect(m.Queues(), m);
  m.ChannelMasks().Collect(m.Channels(), m);
  m.CommandServer()->ProcessSysCommandMessages(1);
  m.ResourceLock().release(1);
}

void BM_SamplePass(benchmark::State& state) {
  const int queues = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  DefineQueueManager(queues, channels);
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  auto* manager = new ZBManagerResource(kQmgr, kReply);
  g_monitoredManager = manager;
  manager->SetConnection(new ZBInterface(kQmgr));
  manager->SetCommandServer(
      new SystemCommandServer("SYSTEM.ADMIN.COMMAND.QUEUE", kReply, nullptr, manager->Connection()));
  manager->SetFunctionLevel();
  manager->SetManagerInquiryTimeout(120);
  manager->QueueMasks().insert(new QueueMask("*", 1, 0, 0, 0));
  manager->ChannelMasks().insert(new ChannelMask("*"));
  if (!handler->NoException()) {
    state.SkipWithError("set-up failed");
    return;
  }
  Pass(*manager);  // makes the resources

  double cpu = 0;
  for (auto _ : state) {
    double before = ProcessCpuSeconds();
    Pass(*manager);
    cpu += ProcessCpuSeconds() - before;
  }
  state.counters["queues"] = manager->Queues().entries();
  state.counters["channels"] = manager->Channels().entries();
  state.counters["proc_cpu_ms"] = benchmark::Counter(cpu * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["rss_MB"] = ResidentMB();
  state.counters["rss_peak_MB"] = PeakResidentMB();
  if (!handler->NoException()) state.SkipWithError("a pass left an exception");
  handler->Remove();
  delete manager;
  g_monitoredManager = nullptr;
  zbm::Reset();
}

BENCHMARK(BM_SamplePass)
    ->Args({1000, 2000})
    ->Args({10000, 2000})
    ->Args({1000, 0})
    ->Args({10000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Ten times the queues should take about ten times as long.
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    r.PrintRatio("BM_SamplePass/10000/2000", "BM_SamplePass/1000/2000");
    r.PrintRatio("BM_SamplePass/10000/0", "BM_SamplePass/1000/0");
  });
}
