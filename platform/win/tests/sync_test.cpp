/*
 * Exercises the Win32-style synchronization calls: events, semaphores, mutexes, waits on one or
 * many handles, handle duplication, critical sections and interlocked arithmetic. Most checks wait
 * with a timeout of zero, which turns the wait into a poll; where the object gives something up to
 * a waiter, that poll also takes it, so the order of the checks matters. Tests that need sleeping
 * threads start them, call await_waiters until the object lists them, and only then signal. That
 * helper and one timeout test read the object's waiter list directly, under the dispatcher lock.
 */
#include "win/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "win/kobject.h"
#include "win/thread.h"

namespace {

// Blocks until `n` waits are registered on the object, so a test can signal
// exactly when the waiters are known to be asleep.
void await_waiters(HANDLE h, size_t n) {
  auto o = win::detail::lookup_handle(h);
  // Inside a helper, ASSERT_TRUE and FAIL return from the helper only, so the calling test records
  // the failure and carries on.
  ASSERT_TRUE(o);
  // 10000 rounds of at least 1 ms give the waiters ten seconds or more, longer than the 5000 ms
  // timeouts the waiting threads use.
  for (int i = 0; i < 10000; ++i) {
    {
      // The inner block drops the lock before the sleep, so other threads can take it between two
      // looks at the list.
      std::lock_guard<std::mutex> lk(win::detail::dispatcher_lock());
      if (o->waiters.size() >= n) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FAIL() << "waiters never arrived";
}

// Owns one handle and closes it at the end of the scope; a null handle from a failed create is
// skipped. Do not copy one, because both copies would close the same value.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE h) : h(h) {}
  ~Handle() {
    if (h) CloseHandle(h);
  }
  // Lets a Handle be passed straight to the API calls while ownership stays here.
  operator HANDLE() const { return h; }
};

TEST(Event, auto_reset_post_without_waiter_is_consumed_by_exactly_one_wait) {
  // The second argument, FALSE, asks for auto-reset and the third, FALSE, for an unsignalled
  // start.
  Handle e(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  ASSERT_NE(e.h, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(e));
  ASSERT_TRUE(SetEvent(e));  // not counted: still one pending post
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  SetEvent(e);
  // The reset discards the pending post, so the poll after it finds nothing.
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

// A successful wait takes nothing from a manual-reset event, so two polls in a row succeed and
// only ResetEvent ends that.
TEST(Event, manual_reset_stays_signalled_until_reset) {
  Handle e(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, auto_reset_set_releases_one_of_two_waiters) {
  Handle e(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> woken{0};
  auto body = [&] {
    if (WaitForSingleObject(e, 5000) == WAIT_OBJECT_0) ++woken;
  };
  std::thread a(body), b(body);
  await_waiters(e, 2);
  SetEvent(e);
  // Gives the released thread time to count itself, and a wrongly released second one time to show
  // up, before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(woken.load(), 1);
  SetEvent(e);
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
  // Two posts went to two waiters, so none may be left over.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, pulse_wakes_current_waiters_and_leaves_event_reset) {
  for (BOOL manual : {TRUE, FALSE}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    Handle e(CreateEvent(nullptr, manual, FALSE, nullptr));
    PulseEvent(e);  // nobody waits: lost
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);

    std::atomic<int> woken{0};
    auto body = [&] {
      if (WaitForSingleObject(e, 5000) == WAIT_OBJECT_0) ++woken;
    };
    std::thread a(body), b(body);
    await_waiters(e, 2);
    PulseEvent(e);
    // The pulse must leave nothing behind for a later wait, whether or not the woken threads have
    // run yet.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    if (manual) {
      a.join();
      b.join();
      EXPECT_EQ(woken.load(), 2);
    } else {
      // Joining here would block on the thread that is still asleep, so this polls for the first
      // wake-up, then allows 20 ms for a wrong second one.
      for (int i = 0; i < 5000 && woken.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(woken.load(), 1);  // the other one is still asleep
      PulseEvent(e);
      a.join();
      b.join();
      EXPECT_EQ(woken.load(), 2);
    }
  }
}

TEST(Event, named_event_is_shared_and_reports_already_exists) {
  Handle a(CreateEvent(nullptr, TRUE, FALSE, "vyd-test-event"));
  ASSERT_NE(a.h, nullptr);
  // A successful create also sets the last error, and that is the only way to tell a new object
  // from an existing one: both return a usable handle.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  Handle b(CreateEvent(nullptr, TRUE, FALSE, "vyd-test-event"));
  ASSERT_NE(b.h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  Handle c(OpenEvent(EVENT_ALL_ACCESS, FALSE, "vyd-test-event"));
  // Signalling through one handle and waiting through another shows that both refer to the same
  // event.
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);

  // Events and mutexes share one set of names, so a name held by an event cannot be used for a
  // mutex.
  EXPECT_EQ(CreateMutex(nullptr, FALSE, "vyd-test-event"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "vyd-no-such-event"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Wait, wait_any_reports_lowest_signalled_index_and_takes_only_it) {
  Handle e0(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle e1(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle e2(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE hs[] = {e0, e1, e2};
  // The events are set in reverse order to show that the index decides, not the time of
  // signalling: the first wait returns 1, the second 2, and the third finds both used up.
  SetEvent(e2);
  SetEvent(e1);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Wait, wait_any_over_64_handles_wakes_on_the_last) {
  std::vector<HANDLE> hs;
  for (int i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) hs.push_back(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  std::thread t([&] {
    // Signals only once the main thread is registered on the last handle, so the wait below has to
    // be woken rather than succeed on its first look.
    await_waiters(hs[63], 1);
    SetEvent(hs[63]);
  });
  EXPECT_EQ(WaitForMultipleObjects(64, hs.data(), FALSE, 5000), WAIT_OBJECT_0 + 63);
  t.join();
  for (HANDLE h : hs) CloseHandle(h);
}

TEST(Wait, wait_all_takes_every_object_at_once_or_none) {
  Handle e0(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle s1(CreateSemaphore(nullptr, 0, 5, nullptr));
  HANDLE hs[] = {e0, s1};
  SetEvent(e0);
  // Only the event is ready, since the semaphore starts at 0, so the wait for both has to run out.
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(e0, 0), WAIT_OBJECT_0);  // the partial wait took nothing

  std::thread t([&] {
    await_waiters(s1, 1);
    SetEvent(e0);
    // Leaves the event signalled alone for a while, so a wait that wrongly took it early would
    // have the chance to do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ReleaseSemaphore(s1, 1, nullptr);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 5000), WAIT_OBJECT_0);
  t.join();
  // Both polls time out because the wait for all consumed the event's post and the semaphore's
  // single unit together.
  EXPECT_EQ(WaitForSingleObject(e0, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(s1, 0), WAIT_TIMEOUT);
}

TEST(Wait, timeout_expires_after_the_requested_time) {
  Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 40), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  // The timed-out waiter left no registration behind.
  auto o = win::detail::lookup_handle(e);
  // The waiter list may be read only under this lock. Locals are destroyed in reverse order, so
  // the lock is released before the event's handle is closed.
  std::lock_guard<std::mutex> lk(win::detail::dispatcher_lock());
  EXPECT_TRUE(o->waiters.empty());
}

TEST(Wait, bad_arguments_fail_with_their_codes) {
  Handle e(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  HANDLE dup[] = {e, e};
  // The first handle is valid and signalled, yet the unknown second one must fail the whole call
  // instead of index 0 being reported.
  HANDLE bogus[] = {e, reinterpret_cast<HANDLE>(0x7777770)};
  // Every entry is the same valid handle, which a wait for any accepts, so only the count of 65,
  // one above the maximum, can cause the failure.
  std::vector<HANDLE> many(65, e.h);
  struct Case {
    const char* what;
    DWORD count;
    const HANDLE* hs;
    BOOL all;
    DWORD error;
  } cases[] = {
      {"zero handles", 0, dup, FALSE, ERROR_INVALID_PARAMETER},
      {"65 handles", 65, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"unknown handle", 2, bogus, FALSE, ERROR_INVALID_HANDLE},
      {"duplicate in wait-all", 2, dup, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the code left by the previous case, so each case has to set its own.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.hs, c.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(WaitForMultipleObjects(2, dup, FALSE, 0), WAIT_OBJECT_0);  // duplicates are fine for wait-any
}

TEST(Mutex, owner_recurses_and_others_wait_for_the_last_release) {
  // TRUE makes the creating thread the owner at depth 1, so the wait below raises it to 2 and two
  // releases are needed.
  Handle m(CreateMutex(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // depth 2
  // Tries the mutex from a new thread, because the owner's own wait would just recurse. It
  // releases what it took, so the thread does not exit as owner and abandon the mutex.
  auto other_can_take = [&] {
    DWORD r = 0;
    std::thread t([&] {
      r = WaitForSingleObject(m, 0);
      if (r == WAIT_OBJECT_0) ReleaseMutex(m);
    });
    t.join();
    return r == WAIT_OBJECT_0;
  };
  EXPECT_FALSE(other_can_take());
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(other_can_take());
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(other_can_take());
  // The main thread gave up its last hold above, so one more release is refused.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(Mutex, owner_exit_abandons_the_mutex_once) {
  Handle m(CreateMutex(nullptr, FALSE, nullptr));
  Handle e(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "std::thread" : "CreateThread");
    // Takes the mutex and returns without releasing it, so the thread ends as its owner. The
    // lambda captures nothing, which lets it also serve as the CreateThread entry point.
    auto take = [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), 0); };
    if (kind == 0) {
      std::thread t([&] { take(m.h); });
      t.join();
    } else {
      Handle t(CreateThread(nullptr, 0, take, m.h, 0, nullptr));
      ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    }
    HANDLE hs[] = {e, m};
    // The event at index 0 is never signalled, so the result must carry the mutex's index:
    // WAIT_ABANDONED_0 plus 1.
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 1000), WAIT_ABANDONED_0 + 1);
    // An abandoned wait still grants ownership, so it has to be released like any other.
    ReleaseMutex(m);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // abandonment is reported once
    // Frees the mutex for the next round, whose thread polls with a zero timeout and would
    // otherwise not get it.
    ReleaseMutex(m);
  }
}

TEST(Semaphore, counts_limits_and_previous_count) {
  Handle s(CreateSemaphore(nullptr, 2, 3, nullptr));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG prev = -1;
  // The count goes from 0 to 2. Releasing 2 more would make 4, above the maximum of 3, and is
  // refused as a whole; the next release therefore still reports 2 as the previous count.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &prev));
  EXPECT_EQ(prev, 0);
  EXPECT_FALSE(ReleaseSemaphore(s, 2, &prev));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &prev));
  EXPECT_EQ(prev, 2);
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A negative initial count, an initial count above the maximum, and a maximum of zero.
  struct {
    LONG initial, maximum;
  } bad[] = {{-1, 1}, {2, 1}, {0, 0}};
  for (auto b : bad) {
    EXPECT_EQ(CreateSemaphore(nullptr, b.initial, b.maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(Semaphore, each_release_wakes_one_blocked_waiter) {
  Handle s(CreateSemaphore(nullptr, 0, 1, nullptr));
  std::atomic<int> done{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&] {
      if (WaitForSingleObject(s, 5000) == WAIT_OBJECT_0) ++done;
    });
  // With all three asleep first, each unit released below goes to a thread that was blocked.
  await_waiters(s, 3);
  for (int i = 0; i < 3; ++i) {
    while (!ReleaseSemaphore(s, 1, nullptr)) std::this_thread::yield();  // maximum 1: wait for the take
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(done.load(), 3);
}

TEST(Handles, duplicate_keeps_the_object_after_the_original_closes) {
  // Raw handles are used because the test closes them itself and then checks the closed values; a
  // Handle would close them again.
  HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  EXPECT_FALSE(CloseHandle(e));  // closed by DUPLICATE_CLOSE_SOURCE
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(SetEvent(copy));
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(copy));
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(copy));
}

TEST(Handles, wrong_kind_of_handle_is_rejected) {
  Handle m(CreateMutex(nullptr, FALSE, nullptr));
  // The handle is open and valid, but the kind of object is checked too, and a mismatch gives the
  // same code as an unknown handle.
  EXPECT_FALSE(SetEvent(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseSemaphore(m, 1, nullptr));
}

// Leaving a section the thread does not hold, or deleting a held one,
// silently corrupts it on Windows; here the process stops at the call.
TEST(CriticalSectionDeathTest, misuse_stops_the_process_at_the_call) {
  // This style runs each death test in a freshly started copy of the program, which suits a
  // program that uses threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    void (*misuse)();
    const char* message;
  } cases[] = {
      {"leave without enter",
       [] {
         CRITICAL_SECTION cs;
         InitializeCriticalSection(&cs);
         LeaveCriticalSection(&cs);
       },
       "LeaveCriticalSection: the calling thread does not hold the lock"},
      {"leave once too often",
       [] {
         CRITICAL_SECTION cs;
         InitializeCriticalSection(&cs);
         EnterCriticalSection(&cs);
         LeaveCriticalSection(&cs);
         LeaveCriticalSection(&cs);
       },
       "LeaveCriticalSection: the calling thread does not hold the lock"},
      {"leave another thread's hold",
       [] {
         // Static, so the thread's lambda can reach it without a capture; the outer lambda must
         // capture nothing either to convert to a function pointer.
         static CRITICAL_SECTION cs;
         InitializeCriticalSection(&cs);
         EnterCriticalSection(&cs);
         std::thread([] { LeaveCriticalSection(&cs); }).join();
       },
       "LeaveCriticalSection: the calling thread does not hold the lock"},
      {"delete while held",
       [] {
         CRITICAL_SECTION cs;
         InitializeCriticalSection(&cs);
         EnterCriticalSection(&cs);
         DeleteCriticalSection(&cs);
       },
       "DeleteCriticalSection: the lock is still held"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The misuse runs in a child process, which must die and print text matching the message on
    // stderr.
    EXPECT_DEATH(c.misuse(), c.message);
  }
  // Used as meant, nothing stops.
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, recursive_and_excludes_other_threads_under_contention) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        EnterCriticalSection(&cs);
        EnterCriticalSection(&cs);
        // The read and the write are separate steps on a plain long, so two threads inside at once
        // could lose an update and miss the total of 4 * 5000 = 20000.
        long v = counter;
        counter = v + 1;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 20000);

  EnterCriticalSection(&cs);
  // The owner may enter again through the try call, giving depth 2, so two leaves follow before
  // another thread can get in.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  BOOL other = TRUE;
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    other = TryEnterCriticalSection(&cs);
    // The thread that entered must also leave, so the section is free when it is deleted.
    if (other) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, results_follow_windows) {
  // Increment and decrement return the new value; the exchange, add and compare calls return the
  // old one.
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The new value comes before the one compared with: 12 is not 7, so 1 is not stored.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  int x = 0, y = 0;
  PVOID p = &x;
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &y, &x), &x);
  EXPECT_EQ(p, &y);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &y);
}

}  // namespace
