/*
 * Exercises threads, attributes, one-time routines and thread-specific keys through their public
 * calls, nearly always in the mode that reports failures by number. Threads come either from
 * spawn, which goes through pthread_create, or from std::thread, so calls made on threads the
 * layer did not create are covered too. Test and thread meet through atomics: a body sets a flag,
 * the test polls it with eventually, and some bodies spin until the test lets them go. The
 * namespace-level counters and keys exist because plain function callbacks must reach them.
 */
#include "runtime/threads/thr_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "thr_test_util.h"

namespace hmvyxu1 {
namespace {

using test::eventually;
using test::exit_value;
using test::spawn;

// A joinable thread's id and result must outlast its body until a join collects them.
TEST(ThrThread, joinable_thread_waits_to_be_claimed_and_gives_its_value) {
  std::atomic<bool> returned{false};
  std::function<void*()> body = [&]() -> void* {
    returned = true;
    return reinterpret_cast<void*>(42);
  };
  pthread_t id = spawn(&body);
  ASSERT_TRUE(eventually([&] { return returned.load(); }));
  // The flag is set before the body returns, so this pause gives the thread time to finish.
  // Without it, the query below could succeed merely because the body was still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int policy = -1;
  sched_param p{};
  EXPECT_EQ(pthread_getschedparam(id, &policy, &p, THR_ERRMODE_RETURN), 0) << "still alive until joined";
  void* value = nullptr;
  EXPECT_EQ(pthread_join(id, &value, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(exit_value(value), 42);
}

TEST(ThrThread, pthread_exit_value_reaches_the_joiner) {
  std::function<void*()> body = []() -> void* {
    // Ends the thread from inside the body, so the lambda needs no return statement and 7 takes
    // the place of its result.
    pthread_exit(reinterpret_cast<void*>(7));
  };
  pthread_t id = spawn(&body);
  void* value = nullptr;
  EXPECT_EQ(pthread_join(id, &value, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(exit_value(value), 7);
}

TEST(ThrThread, join_and_detach_errors) {
  // Static: the detached thread may not have run its body before the test returns.
  static std::function<void*()> body = []() -> void* { return nullptr; };
  pthread_t id = spawn(&body);
  EXPECT_EQ(pthread_detach(id, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_join(id, nullptr, THR_ERRMODE_RETURN), 3) << "join of a detached thread";
  int second = pthread_detach(id, THR_ERRMODE_RETURN);
  // Two outcomes are valid because the thread runs freely: 22 while the detached thread still
  // exists, 3 once it has ended and its id is unknown.
  EXPECT_TRUE(second == 22 || second == 3) << "second detach: " << second;
  // A thread cannot join itself; the answer is 22, distinct from the 3 given for an id that names
  // no thread.
  EXPECT_EQ(pthread_join(pthread_self(), nullptr, THR_ERRMODE_RETURN), 22);
  EXPECT_EQ(pthread_join(0x7FFFFFF0u, nullptr, THR_ERRMODE_RETURN), 3);
  EXPECT_EQ(pthread_detach(0x7FFFFFF0u, THR_ERRMODE_RETURN), 3);
  EXPECT_EQ(pthread_kill(pthread_self(), 9, THR_ERRMODE_RETURN), 40);
  // Aimed at the caller itself this gives 22, while the next test gets 40 for a different, running
  // thread.
  EXPECT_EQ(thr_terminate(pthread_self(), 1, THR_ERRMODE_RETURN), 22);
}

TEST(ThrThread, double_detach_of_a_running_thread_is_a_use_error) {
  // Static: the detached thread may still be leaving after the test returns.
  static std::atomic<bool> running{false}, stop{false};
  static std::function<void*()> body = []() -> void* {
    running = true;
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;
  };
  pthread_t id = spawn(&body);
  // Once the flag is seen, the body is looping until stop is set. The thread is therefore known to
  // be alive, and the second detach has exactly one right answer, 22, unlike in the test above.
  ASSERT_TRUE(eventually([] { return running.load(); }));
  EXPECT_EQ(pthread_detach(id, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_detach(id, THR_ERRMODE_RETURN), 22);
  EXPECT_EQ(thr_terminate(id, 1, THR_ERRMODE_RETURN), 40) << "no forcible termination here";
  stop = true;
}

TEST(ThrThread, creator_reference_keeps_the_record_until_detach) {
  std::function<void*()> body = []() -> void* { return reinterpret_cast<void*>(5); };
  // With 0 for self_releasing, the join does not release the record. The id stays usable until the
  // detach below, after which the same query gives 3.
  pthread_t id = spawn(&body, 0);
  void* value = nullptr;
  EXPECT_EQ(pthread_join(id, &value, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(exit_value(value), 5);
  // Gives the ended thread time to finish its own cleanup, so that a record dropped late would
  // show up in the next query.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int policy = -1;
  sched_param p{};
  EXPECT_EQ(pthread_getschedparam(id, &policy, &p, THR_ERRMODE_RETURN), 0) << "record still tabled";
  EXPECT_EQ(pthread_detach(id, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_getschedparam(id, &policy, &p, THR_ERRMODE_RETURN), 3) << "record freed by detach";
}

TEST(ThrThread, attribute_rules) {
  pthread_attr_t a;
  ASSERT_EQ(pthread_attr_init(&a, THR_ERRMODE_RETURN), 0);
  // Priority 3 is refused with 34. The values in the loop are the Windows thread priority levels,
  // from THREAD_PRIORITY_IDLE (-15) to THREAD_PRIORITY_TIME_CRITICAL (15), and have gaps between 2
  // and 15 and between -15 and -2.
  sched_param p{3};
  EXPECT_EQ(pthread_attr_setschedparam(&a, &p, THR_ERRMODE_RETURN), 34);
  for (int ok : {-15, -2, -1, 0, 1, 2, 15}) {
    p.sched_priority = ok;
    EXPECT_EQ(pthread_attr_setschedparam(&a, &p, THR_ERRMODE_RETURN), 0) << ok;
  }
  // 15 is the last value the loop stored.
  EXPECT_EQ(thr_attr_priority_value(a, THR_ERRMODE_RETURN), 15);
  EXPECT_EQ(pthread_attr_setscope(&a, 1, THR_ERRMODE_RETURN), 40);
  EXPECT_EQ(pthread_attr_setschedpolicy(&a, 1, THR_ERRMODE_RETURN), 40);
  EXPECT_EQ(pthread_attr_setstackaddr(&a, &p, THR_ERRMODE_RETURN), 40);
  EXPECT_EQ(pthread_attr_setinheritsched(&a, 2, THR_ERRMODE_RETURN), 22);
  EXPECT_EQ(pthread_attr_setinheritsched(&a, 1, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(thr_attr_inherit_value(a, THR_ERRMODE_RETURN), 1);
  EXPECT_EQ(pthread_attr_setstacksize(&a, 1 << 20, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(thr_attr_stacksize_value(a, THR_ERRMODE_RETURN), 1 << 20);
  // Status-style calls return -1 and leave the number in errno. Clearing it first keeps an old
  // value from satisfying the check.
  errno = 0;
  EXPECT_EQ(thr_attr_set_priority(&a, 9, THR_ERRMODE_RETURN), -1);
  EXPECT_EQ(errno, 34);
  EXPECT_EQ(pthread_attr_destroy(&a, THR_ERRMODE_RETURN), 0);
  // A destroyed attribute object is refused by both kinds of getter: 22 as a returned number, -1
  // from the one that returns the value itself.
  int v = 0;
  EXPECT_EQ(pthread_attr_getdetachstate(&a, &v, THR_ERRMODE_RETURN), 22);
  EXPECT_EQ(thr_attr_policy_value(a, THR_ERRMODE_RETURN), -1);
}

TEST(ThrThread, created_detached_with_priority) {
  pthread_attr_t a;
  ASSERT_EQ(pthread_attr_init(&a, THR_ERRMODE_RETURN), 0);
  pthread_attr_setdetachstate(&a, 1, THR_ERRMODE_RETURN);
  sched_param p{2};
  pthread_attr_setschedparam(&a, &p, THR_ERRMODE_RETURN);
  // -99 means that the thread has not written yet; it is no priority the thread could report here.
  static std::atomic<int> prio{-99};
  static std::atomic<bool> release{false};
  pthread_t id = 0;
  struct Args {
    std::atomic<int>* prio;
    std::atomic<bool>* release;
  };
  static Args args{&prio, &release};
  ASSERT_EQ(pthread_create(&id, &a, [](void* x) -> void* {
              auto* ar = static_cast<Args*>(x);
              *ar->prio = thr_priority_value(pthread_self(), THR_ERRMODE_RETURN);
              while (!ar->release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              return nullptr;
            }, &args, 1, THR_ERRMODE_RETURN),
            0);
  ASSERT_TRUE(eventually([&] { return prio.load() != -99; }));
  EXPECT_EQ(prio.load(), 2);
  // The body is still spinning on release, so the 3 comes from the thread being detached, not from
  // its having ended.
  EXPECT_EQ(pthread_join(id, nullptr, THR_ERRMODE_RETURN), 3);
  EXPECT_EQ(thr_set_priority(id, 99, THR_ERRMODE_RETURN), -1);
  EXPECT_EQ(errno, 22) << "a priority Windows rejects";
  EXPECT_EQ(thr_set_priority(id, -1, THR_ERRMODE_RETURN), 0);
  // Here -1 is the priority just set, not a failure. The result alone cannot tell the two apart.
  EXPECT_EQ(thr_priority_value(id, THR_ERRMODE_RETURN), -1);
  EXPECT_EQ(thr_set_policy_priority(id, 1, 0, THR_ERRMODE_RETURN), -1);
  EXPECT_EQ(errno, 40);
  // Must come last: the calls above need a live thread behind id.
  release = true;
}

TEST(ThrThread, errors_raise_records_in_raise_mode) {
  const exc_record* seen = nullptr;
  SehTryExcept([] { pthread_join(0x7FFFFFF0u, nullptr, THR_ERRMODE_RAISE); },
               [&](EXCEPTION_POINTERS* ep) { return match_caught_exception(ep, &seen); }, [](EXCEPTION_POINTERS*) {});
  // Comparing addresses works because the exception carries the address of the predefined record
  // itself, and match_caught_exception hands that address back.
  EXPECT_EQ(seen, &exc_no_such_thread);
}

// --- once ---------------------------------------------------------------------

std::atomic<int> g_once_runs{0};
std::atomic<bool> g_once_finished{false};
// Counts at the start and sets the flag only after 50 ms, so a caller that returns without waiting
// finds the flag still false.
void slow_once_routine() {
  ++g_once_runs;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g_once_finished = true;
}

TEST(ThrOnce, racing_callers_run_the_routine_once_and_wait_for_it) {
  pthread_once_t once = HMV_PTHREAD_ONCE_INIT;
  std::atomic<int> ready{0};
  std::atomic<int> saw_unfinished{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      // Makes the six threads start together: none goes on until all have counted themselves in.
      ++ready;
      while (ready.load() < 6) std::this_thread::yield();
      EXPECT_EQ(pthread_once(&once, slow_once_routine, THR_ERRMODE_RETURN), 0);
      if (!g_once_finished.load()) ++saw_unfinished;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_once_runs.load(), 1);
  EXPECT_EQ(saw_unfinished.load(), 0);
  EXPECT_EQ(once.done, 1);
  // A completed block has done at 1 and started back at 0.
  EXPECT_EQ(once.started, 0);
}

std::atomic<int> g_flaky_calls{0};
void flaky_routine() {
  // The increment yields the new count, so only call number 1 throws.
  if (++g_flaky_calls == 1) throw std::runtime_error("first call fails");
}

TEST(ThrOnce, routine_ended_by_an_exception_runs_again_next_time) {
  pthread_once_t once = HMV_PTHREAD_ONCE_INIT;
  EXPECT_EQ(pthread_once(&once, flaky_routine, THR_ERRMODE_RETURN), 4) << "foreign exception in error mode 0";
  EXPECT_EQ(once.done, 0);
  EXPECT_EQ(pthread_once(&once, flaky_routine, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_once(&once, flaky_routine, THR_ERRMODE_RETURN), 0);
  // Three calls on the block run the routine twice: once failing, once completing. The third finds
  // the block done.
  EXPECT_EQ(g_flaky_calls.load(), 2);
  // An all-zero block was not set up with HMV_PTHREAD_ONCE_INIT and is refused.
  pthread_once_t bad{};
  EXPECT_EQ(pthread_once(&bad, flaky_routine, THR_ERRMODE_RETURN), 22);
  EXPECT_EQ(pthread_once(&once, nullptr, THR_ERRMODE_RETURN), 22);
}

pthread_once_t g_self_once = HMV_PTHREAD_ONCE_INIT;
std::atomic<int> g_self_inner_rc{-1};
// The routine takes no argument, so its block has to be a namespace-level variable.
void calls_its_own_block() {
  g_self_inner_rc = pthread_once(&g_self_once, calls_its_own_block, THR_ERRMODE_RETURN);
}

TEST(ThrOnce, routine_calling_its_own_block_is_refused_not_left_waiting) {
  // Run on a thread of its own, so that a routine left waiting for itself
  // fails the test instead of hanging it.
  std::atomic<int> outer_rc{-1};
  std::thread t([&] { outer_rc = pthread_once(&g_self_once, calls_its_own_block, THR_ERRMODE_RETURN); });
  if (!eventually([&] { return outer_rc.load() != -1; })) {
    // Destroying a std::thread that is still joinable terminates the process, so it is detached
    // before the test gives up.
    t.detach();
    FAIL() << "the routine waits for itself";
  }
  t.join();
  // 36 is the error number of exc_would_deadlock. Only the inner call is refused; the routine then
  // returns normally, so the outer call completes the block with 0.
  EXPECT_EQ(g_self_inner_rc.load(), 36);
  EXPECT_EQ(outer_rc.load(), 0);
  EXPECT_EQ(g_self_once.done, 1);
  EXPECT_EQ(g_self_once.started, 0);
  // Another block run from inside a routine is no recursion.
  static pthread_once_t outer = HMV_PTHREAD_ONCE_INIT, inner = HMV_PTHREAD_ONCE_INIT;
  // Static storage lets the lambdas use these variables without a capture.
  static int nested_rc = -1;
  EXPECT_EQ(pthread_once(&outer, [] { nested_rc = pthread_once(&inner, [] {}, THR_ERRMODE_RETURN); },
                         THR_ERRMODE_RETURN),
            0);
  EXPECT_EQ(nested_rc, 0);
}

// --- keys ---------------------------------------------------------------------

std::atomic<int> g_destroyed{0};
std::atomic<intptr_t> g_destroyed_value{0};
// Keeps the count and the last value. Two tests share these, so each resets the count before its
// threads run.
void key_destructor(void* v) {
  ++g_destroyed;
  g_destroyed_value = reinterpret_cast<intptr_t>(v);
}

TEST(ThrKeys, destructors_run_at_thread_exit_for_set_values_only) {
  pthread_key_t key = 0;
  ASSERT_EQ(pthread_key_create(&key, key_destructor, THR_ERRMODE_RETURN), 0);
  g_destroyed = 0;
  std::thread([&] {
    EXPECT_EQ(pthread_getspecific(key, THR_ERRMODE_RETURN), nullptr);
    EXPECT_EQ(pthread_setspecific(key, reinterpret_cast<void*>(0x1234), THR_ERRMODE_RETURN), 0);
    EXPECT_EQ(pthread_getspecific(key, THR_ERRMODE_RETURN), reinterpret_cast<void*>(0x1234));
  }).join();
  EXPECT_EQ(g_destroyed.load(), 1);
  EXPECT_EQ(g_destroyed_value.load(), 0x1234);

  // Reading the key does not give the thread a value, so the count stays at 1.
  std::thread([&] { (void)pthread_getspecific(key, THR_ERRMODE_RETURN); }).join();
  EXPECT_EQ(g_destroyed.load(), 1) << "no value, no destructor";

  std::function<void*()> body = [&]() -> void* {
    pthread_setspecific(key, reinterpret_cast<void*>(0x99), THR_ERRMODE_RETURN);
    return nullptr;
  };
  pthread_join(spawn(&body), nullptr, THR_ERRMODE_RETURN);
  // The count is polled because the return of pthread_join is not taken as proof that the
  // destructors have run.
  ASSERT_TRUE(eventually([] { return g_destroyed.load() == 2; })) << "layer threads too";
  EXPECT_EQ(g_destroyed_value.load(), 0x99);
  EXPECT_EQ(pthread_key_delete(key, THR_ERRMODE_RETURN), 0);
}

pthread_key_t g_self_key = 0;
pthread_key_t g_other_key = 0;
std::atomic<int> g_self_ran{0}, g_killer_ran{0}, g_other_ran{0};
void deletes_own_key(void*) {
  ++g_self_ran;
  pthread_key_delete(g_self_key, THR_ERRMODE_RETURN);
}
void deletes_other_key(void*) {
  ++g_killer_ran;
  pthread_key_delete(g_other_key, THR_ERRMODE_RETURN);
}
void other_destructor(void*) { ++g_other_ran; }

TEST(ThrKeys, destructors_may_delete_their_own_and_other_keys) {
  pthread_key_t killer = 0;
  // The list runs newest first: killer, self, other.
  ASSERT_EQ(pthread_key_create(&g_other_key, other_destructor, THR_ERRMODE_RETURN), 0);
  ASSERT_EQ(pthread_key_create(&g_self_key, deletes_own_key, THR_ERRMODE_RETURN), 0);
  ASSERT_EQ(pthread_key_create(&killer, deletes_other_key, THR_ERRMODE_RETURN), 0);
  // All three keys get a value, so each destructor is due. The killer runs first and deletes the
  // other key, the second deletes its own key while running, and the third must then be skipped.
  std::thread([&] {
    for (pthread_key_t k : {g_other_key, g_self_key, killer})
      pthread_setspecific(k, reinterpret_cast<void*>(1), THR_ERRMODE_RETURN);
  }).join();
  EXPECT_EQ(g_killer_ran.load(), 1);
  EXPECT_EQ(g_self_ran.load(), 1);
  EXPECT_EQ(g_other_ran.load(), 0) << "deleted before its turn";
  // Only this key is left to delete; the destructors removed the other two.
  EXPECT_EQ(pthread_key_delete(killer, THR_ERRMODE_RETURN), 0);
}

TEST(ThrKeys, deleted_key_runs_no_destructor) {
  pthread_key_t key = 0;
  ASSERT_EQ(pthread_key_create(&key, key_destructor, THR_ERRMODE_RETURN), 0);
  g_destroyed = 0;
  std::atomic<bool> set{false}, deleted{false};
  std::thread t([&] {
    pthread_setspecific(key, reinterpret_cast<void*>(1), THR_ERRMODE_RETURN);
    // The thread holds its value and waits here, so the key is deleted between the set and the
    // thread's exit.
    set = true;
    while (!deleted.load()) std::this_thread::yield();
  });
  ASSERT_TRUE(eventually([&] { return set.load(); }));
  EXPECT_EQ(pthread_key_delete(key, THR_ERRMODE_RETURN), 0);
  deleted = true;
  t.join();
  EXPECT_EQ(g_destroyed.load(), 0);
  void* v = nullptr;
  errno = 0;
  // The value goes through v and the result is only a status, so a freed key shows as -1 with
  // errno 22.
  EXPECT_EQ(thr_getspecific_status(key, &v, THR_ERRMODE_RETURN), -1) << "a freed index";
  EXPECT_EQ(errno, 22);
}

}  // namespace
}  // namespace hmvyxu1
