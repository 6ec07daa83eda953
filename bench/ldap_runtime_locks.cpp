// Lock/unlock and condition hand-off of the LDAP client's threads layer
// next to std::mutex / std::condition_variable and glibc's pthreads, each
// uncontended (1 thread) and with 2 and 4 threads; the ratios are the
// layer's time next to each reference's at the same thread count.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "runtime/threads/threads.h"
#include "ratio_reporter.h"

namespace {

namespace thr = hmvyxu1;

// --- Mutex lock/unlock -------------------------------------------------------

thr::pthread_mutex_t g_layer_mutex;
std::mutex g_std_mutex;
::pthread_mutex_t g_glibc_mutex = PTHREAD_MUTEX_INITIALIZER;
long g_counter = 0;  // touched under the lock so the section is not empty

void BM_layer_mutex(benchmark::State& state) {
  if (state.thread_index() == 0) thr::pthread_mutex_init(&g_layer_mutex, nullptr, thr::THR_ERRMODE_RETURN);
  for (auto _ : state) {
    thr::pthread_mutex_lock(&g_layer_mutex);
    benchmark::DoNotOptimize(++g_counter);
    thr::pthread_mutex_unlock(&g_layer_mutex);
  }
}

void BM_std_mutex(benchmark::State& state) {
  for (auto _ : state) {
    g_std_mutex.lock();
    benchmark::DoNotOptimize(++g_counter);
    g_std_mutex.unlock();
  }
}

void BM_glibc_mutex(benchmark::State& state) {
  for (auto _ : state) {
    ::pthread_mutex_lock(&g_glibc_mutex);
    benchmark::DoNotOptimize(++g_counter);
    ::pthread_mutex_unlock(&g_glibc_mutex);
  }
}

// --- Condition signal/wait ---------------------------------------------------
// Uncontended: a signal nobody waits for. With n threads: a token passes
// round a ring of n threads, each hand-off one broadcast and one wait.

thr::pthread_cond_t g_layer_cond;
std::condition_variable g_std_cond;
::pthread_cond_t g_glibc_cond = PTHREAD_COND_INITIALIZER;
int g_turn = 0;

void BM_layer_cond(benchmark::State& state) {
  int me = state.thread_index(), n = state.threads();
  if (me == 0) {
    thr::pthread_mutex_init(&g_layer_mutex, nullptr, thr::THR_ERRMODE_RETURN);
    thr::pthread_cond_init(&g_layer_cond, nullptr, thr::THR_ERRMODE_RETURN);
    g_turn = 0;
  }
  for (auto _ : state) {
    thr::pthread_mutex_lock(&g_layer_mutex);
    if (n > 1) {
      while (g_turn != me) thr::pthread_cond_wait(&g_layer_cond, &g_layer_mutex, thr::THR_ERRMODE_RETURN);
      g_turn = (me + 1) % n;
      thr::pthread_cond_broadcast(&g_layer_cond, thr::THR_ERRMODE_RETURN);
    } else {
      thr::pthread_cond_signal(&g_layer_cond, thr::THR_ERRMODE_RETURN);
    }
    thr::pthread_mutex_unlock(&g_layer_mutex);
  }
}

void BM_std_cond(benchmark::State& state) {
  int me = state.thread_index(), n = state.threads();
  if (me == 0) g_turn = 0;
  for (auto _ : state) {
    std::unique_lock<std::mutex> lk(g_std_mutex);
    if (n > 1) {
      g_std_cond.wait(lk, [&] { return g_turn == me; });
      g_turn = (me + 1) % n;
      g_std_cond.notify_all();
    } else {
      g_std_cond.notify_one();
    }
  }
}

void BM_glibc_cond(benchmark::State& state) {
  int me = state.thread_index(), n = state.threads();
  if (me == 0) g_turn = 0;
  for (auto _ : state) {
    ::pthread_mutex_lock(&g_glibc_mutex);
    if (n > 1) {
      while (g_turn != me) ::pthread_cond_wait(&g_glibc_cond, &g_glibc_mutex);
      g_turn = (me + 1) % n;
      ::pthread_cond_broadcast(&g_glibc_cond);
    } else {
      ::pthread_cond_signal(&g_glibc_cond);
    }
    ::pthread_mutex_unlock(&g_glibc_mutex);
  }
}

BENCHMARK(BM_layer_mutex)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_std_mutex)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_glibc_mutex)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_layer_cond)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_std_cond)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_glibc_cond)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    for (const char* what : {"mutex/threads:1", "mutex/threads:4", "cond/threads:1", "cond/threads:2", "cond/threads:4"})
      for (const char* ref : {"BM_std_", "BM_glibc_"})
        r.PrintRatio(std::string("BM_layer_") + what, ref + std::string(what));
  });
}
