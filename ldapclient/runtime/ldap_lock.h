// Process-wide locks of the LDAP client.
//
// Four mutexes of the threads layer, created together on first use:
// plug-ins and configuration file, option defaults, the security toolkit's
// shared environment, and the code-page converters. Each lock function
// returns 0 when the caller holds the lock, or LDAP_LOCK_ERROR (129) after
// tracing the failure; the caller must not touch the guarded data then:
//
//     if (int rc = ldap_lock_plugins()) return rc;
//     ...
//     ldap_unlock_plugins();
//
// A failure to unlock is only traced.
//
// The trace mutex and three further library mutexes are plain Win32 mutex
// handles, taken with ldap_mutex_lock / ldap_mutex_unlock.
#pragma once

#include "runtime/threads/threads.h"
#include "win/types.h"

inline constexpr int LDAP_LOCK_ERROR = 129;
inline constexpr int LDAP_LOCAL_ERROR = 82;

// Creates the four mutexes; 0, or the error number of the failed creation
// (later ones are then not created). Those not created are tried again by
// the next call and by the next lock on them, so a passing failure (memory
// short) does not fail the lock for the life of the process.
int ldap_init_all_mutex();

int ldap_lock_plugins();
void ldap_unlock_plugins();
int ldap_lock_global_defaults();
void ldap_unlock_global_defaults();
int ldap_lock_ssl();
void ldap_unlock_ssl();
int ldap_lock_xlate();
void ldap_unlock_xlate();

// Holds one of the four locks above for a scope: every way out of it, a
// return or an exception thrown by code under the lock, lets go of a lock
// it took, so no thread is left waiting for good.
//
//     LdapLockHold hold(ldap_lock_plugins, ldap_unlock_plugins);
//     if (hold.rc()) return hold.rc();
class LdapLockHold {
 public:
  LdapLockHold(int (*lock)(), void (*unlock)()) : unlock_(unlock), rc_(lock()) {}
  ~LdapLockHold() {
    if (rc_ == 0) unlock_();
  }
  LdapLockHold(const LdapLockHold&) = delete;
  LdapLockHold& operator=(const LdapLockHold&) = delete;
  // 0 while held, else the lock's error (129).
  int rc() const { return rc_; }

 private:
  void (*unlock_)();
  int rc_;
};

// Win32 mutex handle: waits without limit. 0 when acquired (also when it
// was abandoned by a thread that ended), 82 when the wait fails.
int ldap_mutex_lock(HANDLE mutex);
// 0, or 82 when the release fails.
int ldap_mutex_unlock(HANDLE mutex);

// Creates ConnectMutex, SslMutex and SaslPblockMutex, each once per process.
// 0, or 1 when one cannot be created; a later call tries that one again.
int ldap_create_lib_mutexes();
// The three library mutexes (null before ldap_create_lib_mutexes).
HANDLE ldap_connect_mutex();
HANDLE ldap_ssl_mutex();
HANDLE ldap_sasl_pblock_mutex();

// Waits on c with m held, as pthread_cond_wait (deadline null) or
// pthread_cond_timedwait do in error mode 0, and returns what they return.
// Every condition wait of the library goes through here: the wait is a
// cancellation point, and a cancelled thread leaves it with m released
// while the cancellation passes on, so that the session's other threads
// can still take the lock the thread left behind.
int ldap_cond_wait(hmvyxu1::pthread_cond_t* c, hmvyxu1::pthread_mutex_t* m, const hmvyxu1::timespec* deadline);

// For tests: makes creation number n (1..4) fail, as a failed mutex
// creation would, until it is called again with 0.
void ldap_lock_fail_creation_for_test(int n);
