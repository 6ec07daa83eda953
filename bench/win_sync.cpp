// Cost of the win stand-in's kernel-object waits and critical sections next
// to the standard library's primitives.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "win/sync.h"
#include "win/thread.h"
#include "ratio_reporter.h"

// The event is auto-reset and starts unsignalled. Setting it first lets the wait on the same
// thread return at once, and that wait resets it for the next round, so no thread switch is
// measured.
static void BM_EventSetWait_Uncontended(benchmark::State& state) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    SetEvent(e);
    benchmark::DoNotOptimize(WaitForSingleObject(e, INFINITE));
  }
  CloseHandle(e);
}
BENCHMARK(BM_EventSetWait_Uncontended);

static void BM_CriticalSection_Uncontended(benchmark::State& state) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  for (auto _ : state) {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSection_Uncontended);

static void BM_StdMutex_Uncontended(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}
BENCHMARK(BM_StdMutex_Uncontended);

// Two threads hand a token back and forth through two auto-reset events.
static void BM_EventPingPong(benchmark::State& state) {
  // One event for each direction. Auto-reset makes each SetEvent release a single wait, so the two
  // threads strictly alternate.
  HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  bool stop = false;
  std::thread peer([&] {
    for (;;) {
      WaitForSingleObject(ping, INFINITE);
      // The flag is looked at only after a wake-up on `ping`, so setting it is not enough to end
      // the thread.
      if (__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) return;
      SetEvent(pong);
    }
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  // Stored before the final SetEvent, so the peer woken by it sees the flag and returns instead of
  // answering on `pong`.
  __atomic_store_n(&stop, true, __ATOMIC_RELEASE);
  SetEvent(ping);
  // The peer uses both handles until it returns, so they are closed only after the join.
  peer.join();
  CloseHandle(ping);
  CloseHandle(pong);
}
// Wall-clock time, because this thread sleeps while the peer does its half and its CPU time would
// leave that out.
BENCHMARK(BM_EventPingPong)->UseRealTime();

static void BM_StdCondvarPingPong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 1: peer's turn, 0: ours
  bool stop = false;
  std::thread peer([&] {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
      // The predicate covers spurious wake-ups and a notification sent before the peer began to
      // wait.
      cv.wait(lk, [&] { return turn == 1 || stop; });
      if (stop) return;
      turn = 0;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lk(m);
    turn = 1;
    cv.notify_all();
    // Waiting releases the mutex, which the peer needs in order to take its turn.
    cv.wait(lk, [&] { return turn == 0; });
  }
  {
    // Set under the mutex, so the change cannot fall between the peer's predicate check and its
    // going to sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lk(m);
    stop = true;
  }
  cv.notify_all();
  peer.join();
}
BENCHMARK(BM_StdCondvarPingPong)->UseRealTime();

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    r.PrintRatio("BM_CriticalSection_Uncontended", "BM_StdMutex_Uncontended");
    r.PrintRatio("BM_EventPingPong", "BM_StdCondvarPingPong");
  });
}
