/*
 * Runs the Windows-style thread calls against real threads: start and suspend, exit codes, ids,
 * priorities, slots, APCs and waits. The tests steer their threads with suspended creation or
 * events, so that a check meets a known state instead of a race, and then read results back
 * through exit codes, atomics or locals that outlive the thread. Waits for a thread to end mostly
 * carry a 5000 ms limit, so a thread that never finishes fails a check instead of hanging the run.
 */
#include "win/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

// Shared by the tests that use count_and_return_7; they reset it first, so test order does not
// matter.
std::atomic<int> g_runs{0};

DWORD count_and_return_7(LPVOID) {
  ++g_runs;
  return 7;
}

// Both calls return the count before the change: creation leaves 1, SuspendThread returns 1 and
// leaves 2, the first ResumeThread returns 2 and leaves 1, the second returns 1 and leaves 0,
// which starts the routine.
TEST(Thread, suspended_start_runs_only_after_the_last_resume) {
  g_runs = 0;
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, count_and_return_7, nullptr, CREATE_SUSPENDED, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, 0u);
  EXPECT_EQ(GetThreadId(t), tid);
  EXPECT_EQ(SuspendThread(t), 1u);  // not started yet: the count can still grow
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);

  EXPECT_EQ(ResumeThread(t), 2u);
  // Gives a routine that started too early time to show up in g_runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_runs.load(), 0);
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(g_runs.load(), 1);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  // The count is already 0, so it is reported and not lowered below zero.
  EXPECT_EQ(ResumeThread(t), 0u);
  EXPECT_TRUE(CloseHandle(t));
}

TEST(Thread, exit_thread_sets_the_code_and_unwinds) {
  static std::atomic<bool> unwound{false};
  struct Flag {
    ~Flag() { unwound = true; }
  };
  auto body = [](LPVOID) -> DWORD {
    Flag f;
    // Stores 42, then unwinds: Flag is destroyed first, and the trampoline's Finish, further out
    // on the stack, records the code and wakes waiters. So unwound is already true when the wait
    // below returns.
    ExitThread(42);
  };
  // CreateThread raises this 64 KiB request to its 256 KiB minimum.
  HANDLE t = CreateThread(nullptr, 64 * 1024, body, nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(unwound.load());
  CloseHandle(t);
}

TEST(Thread, ids_are_nonzero_and_unique_among_live_threads) {
  constexpr int kThreads = 8;
  // Manual-reset, so one SetEvent frees all eight threads. Until then they are all alive, which
  // matters because ids are promised unique only among live threads.
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> ts;
  std::vector<DWORD> ids(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    auto body = [](LPVOID p) -> DWORD {
      WaitForSingleObject(p, INFINITE);
      return GetCurrentThreadId();
    };
    ts.push_back(CreateThread(nullptr, 0, body, release, 0, &ids[i]));
  }
  SetEvent(release);
  // Seeded with the test thread's own id, hence 8 + 1 = 9 expected entries.
  std::set<DWORD> seen{GetCurrentThreadId()};
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(WaitForSingleObject(ts[i], 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(ts[i], &code);
    EXPECT_EQ(code, ids[i]);  // the id reported at creation is the thread's own
    EXPECT_NE(code, 0u);
    seen.insert(code);
    CloseHandle(ts[i]);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads + 1));
  CloseHandle(release);
}

TEST(Thread, duplicated_pseudo_handle_of_a_foreign_thread_is_waitable) {
  HANDLE real = nullptr;
  HANDLE go = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // A std::thread has no start trampoline; its end is reported by the thread-exit hook. The
  // duplication must happen on this thread, since the pseudo-handle means whichever thread uses
  // it.
  std::thread t([&] {
    HANDLE mine = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mine, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // Pairs with the acquire load in the spin loop, so the test thread sees a finished handle.
    __atomic_store_n(&real, mine, __ATOMIC_RELEASE);
    WaitForSingleObject(go, INFINITE);
  });
  while (__atomic_load_n(&real, __ATOMIC_ACQUIRE) == nullptr) std::this_thread::yield();
  EXPECT_EQ(WaitForSingleObject(real, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  GetExitCodeThread(real, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(real, 5000), WAIT_OBJECT_0);
  GetExitCodeThread(real, &code);
  // The thread never called ExitThread, so its code keeps the initial 0.
  EXPECT_EQ(code, 0u);
  t.join();
  CloseHandle(real);
  CloseHandle(go);
}

TEST(Thread, priorities_are_recorded_and_checked) {
  HANDLE self = GetCurrentThread();
  for (int p : {-15, -2, -1, 0, 1, 2, 15}) {
    EXPECT_TRUE(SetThreadPriority(self, p)) << p;
    EXPECT_EQ(GetThreadPriority(self), p);
  }
  // 3 and -3 lie just outside the range -2 to 2, and 16 just past the separate value 15.
  for (int p : {3, -3, 16, 100}) {
    EXPECT_FALSE(SetThreadPriority(self, p)) << p;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // Later tests may run on this same thread, so the normal priority is put back.
  SetThreadPriority(self, 0);
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x7777770)), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(Thread, terminate_of_a_running_thread_is_refused) {
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE running = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE events[] = {go, running};
  auto body = [](LPVOID p) -> DWORD {
    auto* hs = static_cast<HANDLE*>(p);
    // Proves that the routine has begun. Without this signal TerminateThread could catch the
    // thread still held at its start and succeed.
    SetEvent(hs[1]);
    return WaitForSingleObject(hs[0], INFINITE);
  };
  HANDLE t = CreateThread(nullptr, 0, body, events, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(running, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(TerminateThread(t, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  SetEvent(go);
  WaitForSingleObject(t, 5000);
  EXPECT_TRUE(TerminateThread(t, 1));
  // Preset to the refused termination code, so reading 0 shows that the call replaced it with the
  // thread's own result, WAIT_OBJECT_0.
  DWORD code = 1;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);  // the ended thread keeps its own code
  CloseHandle(t);
  CloseHandle(go);
  CloseHandle(running);

  g_runs = 0;
  HANDLE held = CreateThread(nullptr, 0, count_and_return_7, nullptr, CREATE_SUSPENDED, nullptr);
  EXPECT_TRUE(TerminateThread(held, 3));  // never started: it can end cleanly
  EXPECT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);
  GetExitCodeThread(held, &code);
  EXPECT_EQ(code, 3u);
  // Termination leaves the suspend count at 1. Resuming lowers it to 0, but the finished flag has
  // already kept the routine from running.
  EXPECT_EQ(ResumeThread(held), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_runs.load(), 0);
  CloseHandle(held);
}

TEST(Thread, beginthreadex_starts_suspended_and_returns_the_code) {
  unsigned tid = 0;
  auto body = [](void* p) -> unsigned { return *static_cast<unsigned*>(p); };
  unsigned value = 99;
  uintptr_t h = _beginthreadex(nullptr, 0, body, &value, CREATE_SUSPENDED, &tid);
  ASSERT_NE(h, 0u);
  HANDLE t = reinterpret_cast<HANDLE>(h);
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  ResumeThread(t);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 99u);
  CloseHandle(t);
}

TEST(Tls, slots_are_per_thread_and_fresh_after_reallocation) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int here = 1, there = 2;
  EXPECT_TRUE(TlsSetValue(slot, &here));
  // A leftover error, to show that a successful TlsGetValue clears it.
  SetLastError(5);
  EXPECT_EQ(TlsGetValue(slot), &here);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  // Starts non-null, so the NULL checked below must come from the new thread's read.
  void* seen_first = &here;
  void* seen_after = nullptr;
  std::thread([&] {
    seen_first = TlsGetValue(slot);
    TlsSetValue(slot, &there);
    seen_after = TlsGetValue(slot);
  }).join();
  EXPECT_EQ(seen_first, nullptr);
  EXPECT_EQ(seen_after, &there);
  EXPECT_EQ(TlsGetValue(slot), &here);

  // A slot's generation is odd while allocated. From 0, allocation makes it 1, this free 2 and the
  // next allocation 3, so the value stored under 1 no longer matches.
  EXPECT_TRUE(TlsFree(slot));
  EXPECT_FALSE(TlsFree(slot));
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TlsSetValue(slot, &here));
  DWORD again = TlsAlloc();
  EXPECT_EQ(again, slot);  // lowest free slot is reused...
  EXPECT_EQ(TlsGetValue(again), nullptr);  // ...and reads NULL, not the old value
  TlsFree(again);
  EXPECT_EQ(TlsGetValue(5000), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Apc, queued_call_runs_in_the_targets_alertable_wait_only) {
  static std::atomic<DWORD> ran_on{0};
  ran_on = 0;
  HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Holds the target until the APC is queued, so the call is pending through both later waits.
  HANDLE phase = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  struct Ctx {
    HANDLE never, phase;
    DWORD plain_result = 0, alertable_result = 0;
  } ctx{never, phase};
  auto body = [](LPVOID p) -> DWORD {
    auto* c = static_cast<Ctx*>(p);
    WaitForSingleObject(c->phase, INFINITE);
    c->plain_result = WaitForSingleObject(c->never, 30);  // not alertable: APC waits
    c->alertable_result = WaitForSingleObjectEx(c->never, 5000, TRUE);
    return 0;
  };
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, body, &ctx, 0, &tid);
  auto apc = [](ULONG_PTR) { ran_on = GetCurrentThreadId(); };
  EXPECT_NE(QueueUserAPC(apc, t, 0), 0u);
  SetEvent(phase);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(ctx.plain_result, WAIT_TIMEOUT);
  EXPECT_EQ(ctx.alertable_result, WAIT_IO_COMPLETION);
  EXPECT_EQ(ran_on.load(), tid);
  EXPECT_EQ(QueueUserAPC(apc, t, 0), 0u);  // ended thread
  CloseHandle(t);
  CloseHandle(never);
  CloseHandle(phase);
}

TEST(Sleep, alertable_sleep_ends_early_for_an_apc) {
  static std::atomic<int> calls{0};
  calls = 0;
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  // The argument 3 is added once, so a total of 3 shows a single run with the right data.
  QueueUserAPC([](ULONG_PTR v) { calls += static_cast<int>(v); }, self, 3);
  EXPECT_EQ(SleepEx(5000, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(calls.load(), 3);
  // The queue is now empty, so the sleep runs its full time and returns 0.
  EXPECT_EQ(SleepEx(10, TRUE), 0u);
  auto start = std::chrono::steady_clock::now();
  Sleep(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  CloseHandle(self);
}

TEST(Thread, identity_and_tls_stay_valid_in_other_libraries_exit_hooks) {
  // A library's own thread-exit hook (a key destructor) still sees the
  // thread's id and slot values, as a DLL's thread-detach handler would.
  static DWORD slot = TlsAlloc();
  static std::atomic<DWORD> id_in_hook{0};
  static std::atomic<void*> value_in_hook{nullptr};
  static pthread_key_t key;
  GetCurrentThreadId();  // our own exit hook exists before the library's key
  // The exit hook's first call only re-arms its own key, leaving teardown to a later round. This
  // destructor therefore runs while the id and slots still exist.
  pthread_key_create(&key, [](void*) {
    id_in_hook = GetCurrentThreadId();
    value_in_hook = TlsGetValue(slot);
  });
  static int marker;
  DWORD id = 0;
  std::thread t([&] {
    id = GetCurrentThreadId();
    TlsSetValue(slot, &marker);
    // A key destructor is called only for a non-null value.
    pthread_setspecific(key, &marker);
  });
  t.join();
  EXPECT_EQ(id_in_hook.load(), id);
  EXPECT_EQ(value_in_hook.load(), &marker);
  pthread_key_delete(key);
}

TEST(Wait, no_wake_up_is_lost_between_producers_and_consumers) {
  constexpr int kItems = 2000;
  // The maximum equals the total, so no release can exceed it even if the consumers have not
  // begun.
  HANDLE items = CreateSemaphore(nullptr, 0, kItems, nullptr);
  HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> consumed{0};
  std::atomic<bool> timed_out{false};
  std::vector<std::thread> consumers;
  for (int c = 0; c < 3; ++c)
    consumers.emplace_back([&] {
      HANDLE hs[] = {items, stop};
      for (;;) {
        // The timeout is the detector: a lost wake-up leaves items unconsumed until a wait
        // expires, which sets timed_out and also ends the polling loop below.
        DWORD r = WaitForMultipleObjects(2, hs, FALSE, 10000);
        if (r == WAIT_OBJECT_0) ++consumed;
        else if (r == WAIT_OBJECT_0 + 1) return;
        else {
          timed_out = true;
          return;
        }
      }
    });
  std::vector<std::thread> producers;
  for (int p = 0; p < 2; ++p)
    producers.emplace_back([&] {
      for (int i = 0; i < kItems / 2; ++i) ReleaseSemaphore(items, 1, nullptr);
    });
  for (auto& t : producers) t.join();
  while (consumed.load() < kItems && !timed_out.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Manual-reset, so one signal ends all three consumers.
  SetEvent(stop);
  for (auto& t : consumers) t.join();
  EXPECT_FALSE(timed_out.load());
  EXPECT_EQ(consumed.load(), kItems);
  CloseHandle(items);
  CloseHandle(stop);
}

}  // namespace
