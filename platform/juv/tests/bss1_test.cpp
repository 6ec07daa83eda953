/*
 * Exercises the recursive lock, the environment calls and the time breakdown. One static lock is
 * taken and released during static initialisation and then contended by four threads, so the first
 * test also relies on startup having left it free. Misuse cases run in child processes, because
 * each is expected to end its process. The environment and time tests change process-wide state
 * and remove their variables before they finish.
 */
#include "juv/bss1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Taken before main runs: the static initialiser form must already work.
BSS1_Lock g_staticLock = BSS1_LOCK_INITIALIZER;
// The second get could hang startup if the statically initialised lock were not recursive.
int g_takenAtStartup = [] {
  BSS1_GetLock(&g_staticLock);
  BSS1_GetLock(&g_staticLock);
  BSS1_ReleaseLock(&g_staticLock);
  BSS1_ReleaseLock(&g_staticLock);
  return 1;
}();

TEST(Bss1Lock, static_lock_is_recursive_and_excludes_other_threads) {
  EXPECT_EQ(g_takenAtStartup, 1);
  // A plain long, so only the lock keeps increments from being lost: 4 threads times 2000 rounds
  // must give 8000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&counter] {
      for (int i = 0; i < 2000; ++i) {
        BSS1_GetLock(&g_staticLock);
        BSS1_GetLock(&g_staticLock);  // re-entry by the holder
        ++counter;
        BSS1_ReleaseLock(&g_staticLock);
        BSS1_ReleaseLock(&g_staticLock);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 8000);
}

TEST(Bss1Lock, initialized_lock_can_be_destroyed_and_reused) {
  BSS1_Lock lock;
  ASSERT_EQ(BSS1_InitializeLock(&lock), 0);
  BSS1_GetLock(&lock);
  BSS1_GetLock(&lock);
  // Starts true so the check passes only if the thread ran and was refused. Another thread has to
  // try, since the holder could take a recursive mutex again.
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = pthread_mutex_trylock(&lock.mutex) == 0; }).join();
  EXPECT_FALSE(otherGotIt);
  BSS1_ReleaseLock(&lock);
  BSS1_ReleaseLock(&lock);
  BSS1_DestroyLock(&lock);
  ASSERT_EQ(BSS1_InitializeLock(&lock), 0);
  BSS1_GetLock(&lock);
  BSS1_ReleaseLock(&lock);
  BSS1_DestroyLock(&lock);
}

// Releasing a lock the thread does not hold, or destroying a held one,
// would corrupt it; the process stops at the call instead.
TEST(Bss1LockDeathTest, misuse_stops_the_process_at_the_call) {
  // This style re-executes the test binary for the death check instead of only forking, which
  // matters because tests here start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    void (*misuse)();
    const char* message;
  } cases[] = {
      {"release without get",
       [] {
         BSS1_Lock lock = BSS1_LOCK_INITIALIZER;
         BSS1_ReleaseLock(&lock);
       },
       "BSS1_ReleaseLock: the calling thread does not hold the lock"},
      {"release once too often",
       [] {
         BSS1_Lock lock;
         BSS1_InitializeLock(&lock);
         BSS1_GetLock(&lock);
         BSS1_GetLock(&lock);
         BSS1_ReleaseLock(&lock);
         BSS1_ReleaseLock(&lock);
         BSS1_ReleaseLock(&lock);
       },
       "BSS1_ReleaseLock: the calling thread does not hold the lock"},
      {"release another thread's hold",
       [] {
         // Static, so the thread's lambda can name the lock without capturing it.
         static BSS1_Lock lock = BSS1_LOCK_INITIALIZER;
         BSS1_GetLock(&lock);
         std::thread([] { BSS1_ReleaseLock(&lock); }).join();
       },
       "BSS1_ReleaseLock: the calling thread does not hold the lock"},
      {"destroy while held",
       [] {
         BSS1_Lock lock;
         BSS1_InitializeLock(&lock);
         BSS1_GetLock(&lock);
         BSS1_DestroyLock(&lock);
       },
       "BSS1_DestroyLock: the lock is still held"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.misuse(), c.message);
  }
}

TEST(Bss1Env, get_set_and_default) {
  EXPECT_EQ(BSS1_SetEnv("BSS1_TEST_VAR", "one"), 0);
  EXPECT_STREQ(BSS1_GetEnv("BSS1_TEST_VAR"), "one");
  EXPECT_EQ(BSS1_GetEnvString("BSS1_TEST_VAR"), "one");
  EXPECT_EQ(BSS1_SetEnv("BSS1_TEST_VAR", "two"), 0);
  EXPECT_STREQ(BSS1_GetEnv("BSS1_TEST_VAR"), "two");
  // A null value removes the variable, so the two-argument reads below return their defaults.
  EXPECT_EQ(BSS1_SetEnv("BSS1_TEST_VAR", nullptr), 0);
  EXPECT_EQ(BSS1_GetEnv("BSS1_TEST_VAR"), nullptr);
  EXPECT_STREQ(BSS1_GetEnv("BSS1_TEST_VAR", "dflt"), "dflt");
  EXPECT_EQ(BSS1_GetEnvString("BSS1_TEST_VAR", "d2"), "d2");
  EXPECT_NE(BSS1_SetEnv("", "x"), 0);
  EXPECT_NE(BSS1_SetEnv("A=B", "x"), 0);
}

TEST(Bss1Time, local_and_utc_breakdown) {
  time_t now = BSS1_GetTime();
  EXPECT_LE(std::abs(static_cast<long>(now - time(nullptr))), 1);
  setenv("TZ", "EST5", 1);
  tzset();
  // 93600 seconds. EST5 is five hours behind UTC without daylight saving, so 02:00 on the 2nd
  // becomes 21:00 on the 1st.
  time_t t = 86400 + 3600 * 2;  // 1970-01-02 02:00:00 UTC
  struct tm utc, local;
  ASSERT_EQ(hmvregtm(&t, &utc), &utc);
  EXPECT_EQ(utc.tm_year, 70);
  EXPECT_EQ(utc.tm_mday, 2);
  EXPECT_EQ(utc.tm_hour, 2);
  ASSERT_EQ(hmvreltm(&t, &local), &local);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 21);
  EXPECT_EQ(hmvreltm(nullptr, &local), nullptr);
  unsetenv("TZ");
  tzset();
}

}  // namespace
