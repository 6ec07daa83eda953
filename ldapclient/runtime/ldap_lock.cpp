#include "runtime/ldap_lock.h"

#include <atomic>
#include <mutex>

#include "runtime/ldap_debug.h"
#include "runtime/threads/threads.h"
#include "win/error.h"
#include "win/sync.h"

namespace {

using hmvyxu1::pthread_mutex_t;

constexpr const char* kFile = "ldap_lock";

pthread_mutex_t g_mutexes[4];  // plug-ins, defaults, TLS, translation
// Creation state of each: a mutex whose creation failed (no memory, no
// semaphore left) is made again by the next use, so that a passing
// shortage does not leave its lock failing for the life of the process.
std::atomic<bool> g_created[4];
std::atomic<int> g_initialised{0};
// Serialises creation; constant-initialised, so it needs nothing itself.
std::mutex g_creating;
int g_fail_creation = 0;  // test hook: creation number that fails

// Creates the mutexes not yet created, in their order, and stops at the
// first that fails. 0, or that failure's error number.
int create_missing_mutexes() {
  std::lock_guard<std::mutex> creating(g_creating);
  for (int i = 0; i < 4; ++i) {
    if (g_created[i].load(std::memory_order_acquire)) continue;
    int rc = (g_fail_creation == i + 1)
                 ? hmvyxu1::THR_ENOMEM
                 : hmvyxu1::pthread_mutex_init(&g_mutexes[i], nullptr, hmvyxu1::THR_ERRMODE_RETURN);
    if (rc != 0) {
      if (ldap_debug_get_mask())
        ldap_debug_printf(TRC_ERROR,
                          "ldap_init_all_mutex_once: pthread_mutex_init failed at File %s, Line %d, errno %d\n",
                          kFile, __LINE__, rc);
      return rc;
    }
    g_created[i].store(true, std::memory_order_release);
    if (ldap_debug_get_mask())
      ldap_debug_printf(TRC_MUTEX, "MUTEX %p %s %d\n", static_cast<void*>(&g_mutexes[i]), kFile, __LINE__);
  }
  g_initialised.store(1, std::memory_order_release);
  return 0;
}

int lock(int i, int line) {
  if (!g_created[i].load(std::memory_order_acquire)) ldap_init_all_mutex();
  // A mutex still not created is not touched: its record may be in the
  // middle of being made by another thread's retry.
  int rc = g_created[i].load(std::memory_order_acquire) ? hmvyxu1::pthread_mutex_lock(&g_mutexes[i])
                                                         : hmvyxu1::THR_EINVAL;
  if (rc == 0) return 0;
  if (ldap_debug_get_mask())
    ldap_debug_printf(TRC_ERROR, "Error in pthread_mutex_lock at File %s, Line %d, errno %d\n", kFile, line, rc);
  return LDAP_LOCK_ERROR;
}

void unlock(int i, int line) {
  int rc = hmvyxu1::pthread_mutex_unlock(&g_mutexes[i]);
  if (rc != 0 && ldap_debug_get_mask())
    ldap_debug_printf(TRC_ERROR, "Error in pthread_mutex_unlock at File %s, Line %d, errno %d\n", kFile, line, rc);
}

std::mutex g_lib_creating;
std::atomic<HANDLE> g_lib_mutexes[3];

}  // namespace

int ldap_init_all_mutex() {
  if (g_initialised.load(std::memory_order_acquire)) return 0;
  return create_missing_mutexes();
}

int ldap_lock_plugins() { return lock(0, __LINE__); }
void ldap_unlock_plugins() { unlock(0, __LINE__); }
int ldap_lock_global_defaults() { return lock(1, __LINE__); }
void ldap_unlock_global_defaults() { unlock(1, __LINE__); }
int ldap_lock_ssl() { return lock(2, __LINE__); }
void ldap_unlock_ssl() { unlock(2, __LINE__); }
int ldap_lock_xlate() { return lock(3, __LINE__); }
void ldap_unlock_xlate() { unlock(3, __LINE__); }

int ldap_cond_wait(hmvyxu1::pthread_cond_t* c, hmvyxu1::pthread_mutex_t* m, const hmvyxu1::timespec* deadline) {
  // In error mode 0 only the cancellation leaves the wait as an exception;
  // the wait has taken m again by then.
  try {
    return deadline ? hmvyxu1::pthread_cond_timedwait(c, m, deadline, hmvyxu1::THR_ERRMODE_RETURN)
                    : hmvyxu1::pthread_cond_wait(c, m, hmvyxu1::THR_ERRMODE_RETURN);
  } catch (...) {
    hmvyxu1::pthread_mutex_unlock(m);
    throw;
  }
}

void ldap_lock_fail_creation_for_test(int n) { g_fail_creation = n; }

int ldap_mutex_lock(HANDLE mutex) {
  DWORD r = WaitForSingleObject(mutex, INFINITE);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return 0;
  // This is the trace's own lock: report without taking it again.
  if (ldap_debug_get_mask())
    ldap_debug_write_unlocked("ldap_mutex_lock: Error on WaitForSingleObject, errno = %d\n",
                              static_cast<int>(GetLastError()));
  return LDAP_LOCAL_ERROR;
}

int ldap_mutex_unlock(HANDLE mutex) {
  if (ReleaseMutex(mutex)) return 0;
  if (ldap_debug_get_mask())
    ldap_debug_write_unlocked("ldap_mutex_unlock: Error on ReleaseMutex, errno = %d\n",
                              static_cast<int>(GetLastError()));
  return LDAP_LOCAL_ERROR;
}

int ldap_create_lib_mutexes() {
  // As with the four mutexes above: one that could not be made is tried
  // again by the next call, and those made stay as they are.
  if (g_lib_mutexes[2].load(std::memory_order_acquire)) return 0;  // made in order: all three are
  std::lock_guard<std::mutex> creating(g_lib_creating);
  static const char* const kNames[3] = {"ConnectMutex", "SslMutex", "SaslPblockMutex"};
  for (int i = 0; i < 3; ++i) {
    if (g_lib_mutexes[i].load(std::memory_order_acquire)) continue;
    HANDLE h = CreateMutex(nullptr, FALSE, nullptr);
    if (!h) {
      if (ldap_debug_get_mask())
        ldap_debug_printf(TRC_API, "Error on CreateMutex: %s, rc= %d\n", kNames[i], static_cast<int>(GetLastError()));
      return 1;
    }
    g_lib_mutexes[i].store(h, std::memory_order_release);
  }
  return 0;
}

HANDLE ldap_connect_mutex() { return g_lib_mutexes[0].load(std::memory_order_acquire); }
HANDLE ldap_ssl_mutex() { return g_lib_mutexes[1].load(std::memory_order_acquire); }
HANDLE ldap_sasl_pblock_mutex() { return g_lib_mutexes[2].load(std::memory_order_acquire); }
