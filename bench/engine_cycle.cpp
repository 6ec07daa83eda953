// The collection thread's sample pass as the cycle runs it
// (GOZZBManagerResource::CollectSample: queue-manager inquiry, queue and
// channel masks, the replies, MaintainQueues/MaintainChannels with their
// statistics samples and the pruning of the histories) against the stand-in
// with 1,000 or 10,000 local queues and 2,000 running sender channels.
//
// Reported per pass: the collection thread's own CPU time (agent_cpu_ms),
// the CPU time of the rest of the process (standin_cpu_ms: the stand-in's
// command server answering on its own thread), wall time; and the resident
// memory after the passes (rss_MB) and the whole process's peak
// (peak_MB). Compare the two queue counts for the growth ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>

#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbm/admin.h"
#include "zbm/control.h"

namespace {

constexpr const char* kQmgr = "BENCH.QM";
constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The process's peak resident memory so far (VmHWM), in MB.
double PeakMB() {
  double kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::sscanf(line, "VmHWM: %lf", &kb) == 1) break;
    std::fclose(f);
  }
  return kb / 1024.0;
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

void Pass(GOZZBManagerResource& m) {
  m.ResourceLock().get(1, 0);
  m.CollectSample();
  m.ResourceLock().release(1);
}

void BM_CollectionPass(benchmark::State& state) {
  const int queues = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  DefineQueueManager(queues, channels);
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  handler->Remove();
  auto* manager = new GOZZBManagerResource(kQmgr, kReply);
  manager->SetManagerInquiryTimeout(120);
  manager->Initiate();  // connects and opens the command server
  if (manager->NeedsInitiation() || !handler->NoException()) {
    state.SkipWithError("initiation failed");
    handler->Remove();
    delete manager;
    zbm::Reset();
    return;
  }
  Pass(*manager);  // makes the resources

  double cpu = 0;
  double all = 0;
  for (auto _ : state) {
    const double before = ThreadCpuSeconds();
    const double processBefore = ProcessCpuSeconds();
    Pass(*manager);
    cpu += ThreadCpuSeconds() - before;
    all += ProcessCpuSeconds() - processBefore;
  }
  state.counters["queues"] = manager->Queues().entries();
  state.counters["channels"] = manager->Channels().entries();
  state.counters["agent_cpu_ms"] = benchmark::Counter(cpu * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["standin_cpu_ms"] = benchmark::Counter((all - cpu) * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["rss_MB"] = ResidentMB();
  state.counters["peak_MB"] = PeakMB();
  if (!handler->NoException()) state.SkipWithError("a pass left an exception");
  handler->Remove();
  delete manager;
  zbm::Reset();
}

BENCHMARK(BM_CollectionPass)->Args({1000, 2000})->Args({10000, 2000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
