// PZLock cost: uncontended exclusive get/release and owner re-entry, next to
// std::recursive_mutex and std::shared_mutex in the same run, then 8 threads
// contending. After the run the ratios PZLock / std are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "foundation/PZLock.h"

namespace {

PZLock g_lock;
std::recursive_mutex g_recursive;
std::shared_mutex g_shared;

void BM_PZLock_Exclusive(benchmark::State& state) {
  for (auto _ : state) {
    g_lock.get(1, 0);
    g_lock.release(1);
  }
}
BENCHMARK(BM_PZLock_Exclusive);

void BM_PZLock_Reentry(benchmark::State& state) {
  g_lock.get(1, 0);
  for (auto _ : state) {
    g_lock.get(1, 0);
    g_lock.release(1);
  }
  g_lock.release(1);
}
BENCHMARK(BM_PZLock_Reentry);

void BM_PZLock_Shared(benchmark::State& state) {
  for (auto _ : state) {
    g_lock.get(0, 0);
    g_lock.release(0);
  }
}
BENCHMARK(BM_PZLock_Shared);

void BM_RecursiveMutex_Exclusive(benchmark::State& state) {
  for (auto _ : state) {
    g_recursive.lock();
    g_recursive.unlock();
  }
}
BENCHMARK(BM_RecursiveMutex_Exclusive);

void BM_RecursiveMutex_Reentry(benchmark::State& state) {
  g_recursive.lock();
  for (auto _ : state) {
    g_recursive.lock();
    g_recursive.unlock();
  }
  g_recursive.unlock();
}
BENCHMARK(BM_RecursiveMutex_Reentry);

void BM_SharedMutex_Exclusive(benchmark::State& state) {
  for (auto _ : state) {
    g_shared.lock();
    g_shared.unlock();
  }
}
BENCHMARK(BM_SharedMutex_Exclusive);

void BM_SharedMutex_Shared(benchmark::State& state) {
  for (auto _ : state) {
    g_shared.lock_shared();
    g_shared.unlock_shared();
  }
}
BENCHMARK(BM_SharedMutex_Shared);

// 8 threads each take the lock exclusively around a small piece of work.
long g_work = 0;

void BM_PZLock_Contended(benchmark::State& state) {
  for (auto _ : state) {
    g_lock.get(1, 0);
    benchmark::DoNotOptimize(++g_work);
    g_lock.release(1);
  }
}
BENCHMARK(BM_PZLock_Contended)->Threads(8)->UseRealTime();

void BM_RecursiveMutex_Contended(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::recursive_mutex> g(g_recursive);
    benchmark::DoNotOptimize(++g_work);
  }
}
BENCHMARK(BM_RecursiveMutex_Contended)->Threads(8)->UseRealTime();

void BM_SharedMutex_Contended(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::shared_mutex> g(g_shared);
    benchmark::DoNotOptimize(++g_work);
  }
}
BENCHMARK(BM_SharedMutex_Contended)->Threads(8)->UseRealTime();

// Console output as usual, plus the time per iteration of each run kept for
// the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        nsPerIter_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* ours, const char* theirs) const {
    auto a = nsPerIter_.find(ours), b = nsPerIter_.find(theirs);
    if (a == nsPerIter_.end() || b == nsPerIter_.end() || b->second <= 0) return;
    std::printf("%-28s / %-30s = %6.2f\n", ours, theirs, a->second / b->second);
  }

 private:
  std::map<std::string, double> nsPerIter_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (time per iteration, PZLock over std):\n");
  reporter.PrintRatio("BM_PZLock_Exclusive", "BM_RecursiveMutex_Exclusive");
  reporter.PrintRatio("BM_PZLock_Exclusive", "BM_SharedMutex_Exclusive");
  reporter.PrintRatio("BM_PZLock_Reentry", "BM_RecursiveMutex_Reentry");
  reporter.PrintRatio("BM_PZLock_Shared", "BM_SharedMutex_Shared");
  reporter.PrintRatio("BM_PZLock_Contended", "BM_RecursiveMutex_Contended");
  reporter.PrintRatio("BM_PZLock_Contended", "BM_SharedMutex_Contended");
  benchmark::Shutdown();
  return 0;
}
