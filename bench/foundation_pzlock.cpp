// PZLock cost: uncontended exclusive get/release and owner re-entry, next to
// std::recursive_mutex and std::shared_mutex in the same run, then 8 threads
// contending. After the run the ratios PZLock / std
// (medians over the repetitions) are printed.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

#include "foundation/PZLock.h"
#include "ratio_reporter.h"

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

}  // namespace

int main(int argc, char** argv) {
  // The agent always runs many threads. While a process has only one, the C
  // library takes its mutexes without atomic operations, which would make
  // the references cheaper than they ever are in the agent.
  std::thread([] {}).join();
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    r.PrintRatio("BM_PZLock_Exclusive", "BM_RecursiveMutex_Exclusive");
    r.PrintRatio("BM_PZLock_Exclusive", "BM_SharedMutex_Exclusive");
    r.PrintRatio("BM_PZLock_Reentry", "BM_RecursiveMutex_Reentry");
    r.PrintRatio("BM_PZLock_Shared", "BM_SharedMutex_Shared");
    r.PrintRatio("BM_PZLock_Contended/threads:8", "BM_RecursiveMutex_Contended/threads:8");
    r.PrintRatio("BM_PZLock_Contended/threads:8", "BM_SharedMutex_Contended/threads:8");
  });
}
