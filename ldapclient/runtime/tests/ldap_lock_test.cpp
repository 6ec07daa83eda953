/*
 * Exercises two families of locks: the named ones, each with its own lock and unlock function, and
 * the handle-based ones, which pass through ldap_mutex_lock and ldap_mutex_unlock. The named locks
 * are first used by racing threads, with no initialisation beforehand, and then relocked by their
 * holder. The handles must be created by ldap_create_lib_mutexes before their getters are used.
 * Both families share state across the process, so each test releases what it takes.
 */
#include "runtime/ldap_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/ldap_debug.h"
#include "win/sync.h"

namespace {

// Threads starting together create the mutexes once and exclude each other.
TEST(LdapLock, first_use_from_racing_threads_creates_once_and_excludes) {
  std::atomic<int> ready{0};
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread counts itself in and spins until all four have arrived, so that their first
      // lock calls come close together.
      ++ready;
      while (ready.load() < 4) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(ldap_lock_plugins(), 0);
        // The counter is a plain long protected by the mutex alone. A lost update would leave it
        // below 4 * 2000 = 8000.
        ++counter;
        ldap_unlock_plugins();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  EXPECT_EQ(ldap_init_all_mutex(), 0);
  struct Pair {
    int (*lock)();
    void (*unlock)();
  } pairs[] = {{ldap_lock_global_defaults, ldap_unlock_global_defaults},
               {ldap_lock_ssl, ldap_unlock_ssl},
               {ldap_lock_xlate, ldap_unlock_xlate}};
  for (const Pair& p : pairs) {
    EXPECT_EQ(p.lock(), 0);
    p.unlock();
  }
}

TEST(LdapLock, relock_by_the_holder_is_reported_not_ignored) {
  ASSERT_EQ(ldap_lock_xlate(), 0);
  // The second lock must return an error instead of blocking on itself. It adds no hold, so the
  // single unlock that follows frees the mutex.
  EXPECT_EQ(ldap_lock_xlate(), LDAP_LOCK_ERROR);
  ldap_unlock_xlate();
  ldap_unlock_xlate();  // only traced
  EXPECT_EQ(ldap_lock_xlate(), 0);
  ldap_unlock_xlate();
}

TEST(LdapLock, win32_library_mutexes) {
  EXPECT_EQ(ldap_create_lib_mutexes(), 0);
  EXPECT_EQ(ldap_create_lib_mutexes(), 0);
  for (HANDLE h : {ldap_connect_mutex(), ldap_ssl_mutex(), ldap_sasl_pblock_mutex()}) {
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ldap_mutex_lock(h), 0);
    EXPECT_EQ(ldap_mutex_unlock(h), 0);
  }
  EXPECT_NE(ldap_connect_mutex(), ldap_ssl_mutex());
  // Released by a thread that does not own it.
  int rc = -1;
  ASSERT_EQ(ldap_mutex_lock(ldap_ssl_mutex()), 0);
  // Ownership belongs to the thread, so this release is refused. The join comes before rc is read,
  // and the main thread still owns the mutex and can release it afterwards.
  std::thread([&] { rc = ldap_mutex_unlock(ldap_ssl_mutex()); }).join();
  EXPECT_EQ(rc, LDAP_LOCAL_ERROR);
  EXPECT_EQ(ldap_mutex_unlock(ldap_ssl_mutex()), 0);
  EXPECT_EQ(ldap_mutex_lock(nullptr), LDAP_LOCAL_ERROR);
}

TEST(LdapLock, abandoned_mutex_is_acquired) {
  HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
  // The thread ends while holding the mutex, which abandons it. The next waiter still gets
  // ownership, and that must be reported as plain success, 0.
  std::thread([&] { ldap_mutex_lock(m); }).join();
  EXPECT_EQ(ldap_mutex_lock(m), 0);
  EXPECT_EQ(ldap_mutex_unlock(m), 0);
  CloseHandle(m);
}

}  // namespace
