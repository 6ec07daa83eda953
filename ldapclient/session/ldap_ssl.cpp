/*
 * Puts TLS on LDAP connections through a toolkit library that is loaded at run time. Set-up loads
 * the library and resolves its functions into one table, opens an environment, gives it key file,
 * password and callbacks, initialises it and only then counts as done. Handles then take counted
 * references to that shared environment, and each handshake makes a secure socket from the
 * handle's reference and stores it in the connection's Sockbuf. During the handshake the toolkit
 * calls back into the socket functions here, which find their time limits in thread-local
 * variables. Loading, replacing and counting environments needs the TLS lock, so set-up must
 * succeed before a secure connection can be opened.
 */
#include "session/ldap_ssl.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ber/Sockbuf.h"
#include "locate/user_info_store.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_env.h"
#include "runtime/ldap_lock.h"
#include "runtime/ldap_nothrow.h"
#include "runtime/ldap_util.h"
#include "runtime/noq_snprintf.h"
#include "session/LDAP.h"
#include "session/LDAPConn.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_connect.h"
#include "session/ldap_export.h"
#include "session/ldap_later.h"
#include "session/ldap_load.h"
#include "win/registry.h"

namespace {

// Process-wide toolkit state, under the TLS mutex.
void* g_module = nullptr;
// Filled by one assignment after every entry point has been resolved. Until then its slots are
// null, so code that may run before set-up tests g_module first and calls through the table only
// when that is set.
DyvFunctionTable g_dyv{};
// Counts set-ups that ran to the end, of both forms. Above 0 it makes the client form answer 112,
// and it lets handles take the shared environment.
int g_init_count = 0;
// The environment that new handles attach to. This pointer is not counted in refcount: a count of
// 0 means that no handle uses the environment, not that it is gone. A newer set-up replaces the
// pointer, and the old environment then lives until its last handle lets go.
DyvEnvRef* g_shared_env = nullptr;
// Takes effect when an environment is prepared; changing it later does not alter an environment
// already built.
int g_fips = 0;  // written without the lock, read under it

// The toolkit is handed the address of this object, so it has static lifetime rather than living
// in the set-up call.
DyvIoCallback g_callbacks = {ssl_read, ssl_write, nullptr, prepare_dyv_data_callback, nullptr, nullptr};

constexpr char kDyvRegKey[] = "SOFTWARE\\Vantrel\\DYV7\\CurrentVersion";
constexpr char kLdapHomeKey[] = "SOFTWARE\\Vantrel\\NOQLDAP\\6.2";
// Seconds for one blocking read or write of a handshake when the handle sets no time-out of its
// own. The whole handshake gets three such budgets, so 15 seconds by default.
constexpr int kHandshakeBudgetSec = 5;

bool tracing() { return ldap_debug_get_mask() != 0; }

// The readers and writers of the BER layer reach the toolkit through this.
SockbufSecureIo g_secure_io = {
    [](void* ssl, char* buf, int size, int* count) { return g_dyv.dyv_secure_soc_read(ssl, buf, size, count); },
    [](void* ssl, const char* buf, int len, int* count) {
      return g_dyv.dyv_secure_soc_write(ssl, buf, len, count);
    },
    dyv_strerror_or_default};

// Pairs a symbol name with the address of the table slot that takes it, so that one loop can
// resolve the whole table and stop at the first missing name.
struct EntryPoint {
  const char* name;
  void** slot;
};

// Frees without looking at refcount. That holds because set-up calls it, under the TLS lock, for
// the environment it has just created, before a handle can have taken a reference.
void clear_shared_env() {
  if (g_shared_env) freeDyvEnvRef(g_shared_env);
  g_shared_env = nullptr;
}

void lib_mutexes() {
  ldap_create_lib_mutexes();
}

int set_buffer(dyv_handle h, int id, const char* text) { return g_dyv.dyv_attribute_set_buffer(h, id, text, 0); }

int setDyvkitEnum(dyv_handle env, int id, int value) {
  if (tracing()) ldap_debug_printf(TRC_SSL, "setDyvkitEnum: Setting ENUM ID [%d] to [%d]\n", id, value);
  int rc = g_dyv.dyv_attribute_set_enum(env, id, value);
  if (rc != 0 && tracing())
    ldap_debug_printf(TRC_ERROR, "Error - setiDyvkitEnum(): setting ENUM ID [%d] to [%d] failed \n", id, value);
  return rc;
}

// Turns a mode from 0 to 7 into a series of toolkit settings. The mode reads as bits: 1 is
// symmetric, 2 is digest and 4 is random, so mode 5 sets random and then symmetric, and mode 0
// sets nothing. A mode outside the range changes nothing and returns 0; check_pkcs11 refuses such
// a mode earlier.
int setPKCS11AccMode(dyv_handle env, int mode) {
  if (tracing()) ldap_debug_printf(TRC_SSL, "setPKCS11AccMode Enabling accelerator mode=[%d]\n", mode);
  static const int kSym = DYV_PKCS11_ACCEL_SYMMETRIC, kDig = DYV_PKCS11_ACCEL_DIGEST, kRnd = DYV_PKCS11_ACCEL_RANDOM;
  // Each row ends with a 0, so the longest row, mode 7 with three settings, fills all four
  // columns. A further kind of acceleration would need a wider table.
  static const int kSeq[8][4] = {{0},
                                 {kSym, 0},
                                 {kDig, 0},
                                 {kDig, kSym, 0},
                                 {kRnd, 0},
                                 {kRnd, kSym, 0},
                                 {kDig, kRnd, 0},
                                 {kDig, kRnd, kSym, 0}};
  if (mode < 0 || mode > 7) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "setPKCS11AccMode: Accelerator mode[%d] incorrect must be [0-7]\n", mode);
    return 0;
  }
  // Stops at the first setting that fails and returns the toolkit's code; settings made before it
  // stay in the environment.
  for (int i = 0; kSeq[mode][i]; ++i) {
    int rc = setDyvkitEnum(env, DYV_PKCS11_ACCELERATOR_MODE, kSeq[mode][i]);
    if (rc != 0) return rc;
  }
  return 0;
}

// Checks of the PKCS#11 variants; 0 when the parameters may be used.
int check_pkcs11(const char* keyring, const LDAPPkcs11Parms* p, bool client_form) {
  // Runs before the TLS lock is taken and before the toolkit is loaded, so a bad parameter is
  // refused without touching shared state.
  const char* who = client_form ? "ldap_ssl_pkcs11_client_init" : "ldap_ssl_pkcs11_environment_init";
  if (p->acc_mode < 0 || p->acc_mode > 7) {
    if (tracing()) {
      if (client_form)
        ldap_debug_printf(TRC_ERROR,
                          "ldap_ssl_pkcs11_client_init: Accelerator mode (0-7) not set to appropriate value: %d\n",
                          p->acc_mode);
      else
        ldap_debug_printf(TRC_ERROR,
                          "ldap_ssl_pkcs11_client_init: Accelerator mode (0-7) not set to appropriate value %d \n",
                          p->acc_mode);
    }
    // The two forms answer a bad acceleration mode with different codes. The checks below return
    // 115 for both.
    return client_form ? 115 : LDAP_PARAM_ERROR;
  }
  if (p->key_storage != 0 && p->key_storage != 1) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_ssl_pkcs11_client_init: PKCS#11 Keystorage must be [0/1]\n");
    return 115;
  }
  if (!p->driver_path) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "%s: PKCS#11 Library path is NULL\n", who);
    return 115;
  }
  // Label and password are required only when the keys are on the token and no key file is named.
  // In the other cases they may be null, and prepare_dyv_init_data skips a null one.
  if (p->key_storage == 1 && !keyring) {
    if (!p->token_label) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, client_form ? "ldap_ssl_pkcs11_client_init: PKCS#11 Token Label is NULL\n"
                                                 : "ldap_ssl_pkcs11_environment_init: Token Label is NULL\n");
      return 115;
    }
    if (!p->token_password) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR,
                          client_form
                              ? "ldap_ssl_pkcs11_client_init: PKCS#11 Token Password toaccess crypto device is NULL\n"
                              : "ldap_ssl_pkcs11_environment_init: Token Password to access crypto device is NULL\n");
      return 115;
    }
  }
  return 0;
}

// Frees the shared environment after a failed preparation step.
int drop_bad_env(int result) {
  if (tracing())
    ldap_debug_printf(TRC_ERROR, "Error - prepare_dyv_init_data: Delete bad DYVkit environment reference.\n");
  // The environment's toolkit handle is closed here, so a copy of it held by the caller is dead
  // afterwards. prepare_dyv_init_data therefore leaves its loop right after each call. The result
  // is passed through so that the call can stand in an assignment.
  clear_shared_env();
  return result;
}

// The host entry being connected: the text of the entry the connection set
// up names in the Sockbuf.
const char* peer_host(const Sockbuf* sb) { return sb->sb_host; }

// What a handshake may wait for the socket, in microseconds: the handle's
// TLS time-out while its connection is being secured on this thread (the
// toolkit's callbacks carry no handle), else the default budget.
thread_local long t_handshake_budget_usec = 0;

// When the handshake under way on this thread must be over (tv_sec 0: no
// handshake is being bounded). Each wait has its budget, but a peer that
// sends its handshake in morsels, each well within one budget, would
// otherwise hold the connection, and the lock it is opened under, for as
// long as it likes.
thread_local timeval t_handshake_deadline{};

// Budgets a whole handshake may take: one for each flight a client waits
// for from the server (two at most), and one to spare.
constexpr long kHandshakeBudgetsInAll = 3;

// Now on the clock the handshake's budgets run on: a wall clock set forward
// or back during a handshake must neither end it at once nor stretch it.
void handshake_clock(timeval* now) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  now->tv_sec = ts.tv_sec;
  now->tv_usec = ts.tv_nsec / 1000;
}

// Zero in the thread's variable means no setting, which gives 5,000,000 microseconds.
long handshake_budget_usec() {
  return t_handshake_budget_usec > 0 ? t_handshake_budget_usec : kHandshakeBudgetSec * 1000000L;
}

// Sets the handshake budget of the calling thread for one handshake, and
// the time the whole handshake must be over by.
class HandshakeBudget {
 public:
  // Saves the values in force, so that the destructor can put them back even if one budget is set
  // inside another.
  explicit HandshakeBudget(int seconds) : saved_(t_handshake_budget_usec), saved_deadline_(t_handshake_deadline) {
    // The budget is set before the next line reads it through handshake_budget_usec. With 2
    // seconds, one wait may take 2,000,000 microseconds and the whole handshake must end 6 seconds
    // from now; with 0 or less the figures are 5 and 15 seconds.
    t_handshake_budget_usec = seconds > 0 ? seconds * 1000000L : 0;
    const long all = handshake_budget_usec() * kHandshakeBudgetsInAll;
    handshake_clock(&t_handshake_deadline);
    t_handshake_deadline.tv_sec += all / 1000000L;
    t_handshake_deadline.tv_usec += all % 1000000L;
    // With budgets in whole seconds the remainder added above is 0. The carry keeps tv_usec below
    // one million should a budget ever hold a fraction.
    if (t_handshake_deadline.tv_usec >= 1000000L) {
      ++t_handshake_deadline.tv_sec;
      t_handshake_deadline.tv_usec -= 1000000L;
    }
  }
  // Without this, the deadline of a finished handshake would stay on the thread and cut short a
  // later wait that has nothing to do with it.
  ~HandshakeBudget() {
    t_handshake_budget_usec = saved_;
    t_handshake_deadline = saved_deadline_;
  }
  HandshakeBudget(const HandshakeBudget&) = delete;
  HandshakeBudget& operator=(const HandshakeBudget&) = delete;

 private:
  long saved_;
  timeval saved_deadline_;
};

// The start must come from handshake_clock: a time from the wall clock counts from another origin
// and would give a meaningless difference.
long elapsed_usec(const timeval& start) {
  timeval now{}, diff{};
  handshake_clock(&now);
  timeval_subtract(&diff, &now, &start);
  return diff.tv_sec * 1000000L + diff.tv_usec;
}

// Null or empty text gives -1, which is no mode that the callbacks know.
int mode_of(const char* text) {
  if (!text || !*text) return -1;
  return ldap_text_to_int(text);
}

// Waits for the socket with what is left of the handshake budget: 1 ready,
// 0 budget or select time-out (errno 5), -1 select failure.
int wait_socket(int sd, bool for_read, const timeval& start, const char* who) {
  const long budget = handshake_budget_usec();
  // What is left of this call's budget, and never more than is left of the
  // whole handshake's.
  auto time_left = [&budget, &start] {
    // The smaller of two limits wins. With a 5 second budget of which 1 second is spent, 4 seconds
    // are left; if the whole handshake's deadline is 2.5 seconds away, the wait gets 2.5.
    long left = budget - elapsed_usec(start);
    if (t_handshake_deadline.tv_sec != 0) {
      timeval now{}, rest{};
      handshake_clock(&now);
      // timeval_subtract returns 1 when its result is negative, so a deadline already passed ends
      // the wait at once.
      if (timeval_subtract(&rest, &t_handshake_deadline, &now)) return 0L;
      left = std::min(left, rest.tv_sec * 1000000L + rest.tv_usec);
    }
    return left;
  };
  long left = time_left();
  if (left <= 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "%s: SSL handshake timed out after: %ld.%06ld sec\n", who, budget / 1000000L,
                        budget % 1000000L);
    // Set after the trace call, because printing could itself change errno.
    errno = 5;
    return 0;
  }
  // poll, not select: a process with many files open has sockets past the
  // fixed size of a select set, and marking one there writes past the set.
  pollfd p{sd, static_cast<short>(for_read ? POLLIN : POLLOUT), 0};
  int rc;
  // An interrupted wait goes on with what is left, so that signals coming
  // faster than the budget cannot stretch it for ever.
  for (;;) {
    // Rounded up to whole milliseconds: 1500 microseconds become 2 ms and 1 becomes 1 ms. Rounding
    // down would turn the last fraction of a millisecond into 0, and poll would then return
    // without waiting.
    rc = poll(&p, 1, ldap_poll_ms((left + 999) / 1000));
    if (rc >= 0 || errno != EINTR) break;
    left = time_left();
    if (left <= 0) {
      // Makes an interrupted wait that ran out of time end in the same time-out path as a poll
      // that returned 0.
      rc = 0;
      break;
    }
  }
  // A descriptor that is no longer open is an error, as select gave it.
  if (rc > 0 && (p.revents & POLLNVAL)) {
    errno = EBADF;
    rc = -1;
  }
  if (rc == 0) {
    if (tracing()) {
      if (for_read)
        ldap_debug_printf(TRC_ERROR, "Error - ssl_read: select timed out after: %ld.%06ld sec\n",
                          left / 1000000L, left % 1000000L);
      else
        ldap_debug_printf(TRC_ERROR, "ssl_write: select timed out after: %ld.%06ld sec\n", left / 1000000L,
                          left % 1000000L);
    }
    errno = 5;
    return 0;
  }
  if (rc < 0) {
    if (tracing()) {
      if (for_read) ldap_debug_printf(TRC_ERROR, "ssl_read: Error select failed with INVALID_SOCKET: errno = %d \n", errno);
      else ldap_debug_printf(TRC_ERROR, "Error - ssl_write: select failed: %d \n", errno);
    }
    return -1;
  }
  if (tracing()) ldap_debug_printf(TRC_SSL, for_read ? "ssl_read: select returned rc=%d\n" : "ssl_write: select rc=%d\n", rc);
  // An error or a hang-up on the socket also counts as ready. The recv or send that the caller
  // tries next reports what happened.
  return 1;
}

}  // namespace

// ---- loader ------------------------------------------------------------------------

char* getDYVLibrary() {
  // With the variable unset the name becomes "dyv7ssl.dll"; with "8" it becomes "dyv8ssl.dll". The
  // name is allocated with malloc and the caller frees it; null means no memory or a failed
  // format.
  char* version = ldap_getenv("DYVKIT_CLIENT_VERSION");
  if (!version && tracing()) ldap_debug_printf(TRC_SSL, "getDYVLibrary: DYVKIT_CLIENT_VERSION is not set \n");
  auto* name = static_cast<char*>(std::malloc(1024));
  if (!name) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "getDYVLibrary fail to allocate memory\n");
    std::free(version);
    return nullptr;
  }
  int n = noq_snprintf(name, 1024, "dyv%sssl.dll", version ? version : "7");
  std::free(version);
  if (n < 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "getDYVLibrary: noq_snprintf failed\n");
    std::free(name);
    return nullptr;
  }
  return name;
}

// On success *out is a heap buffer that the caller frees. Otherwise it is null and the result
// tells the stage: 176 when the key does not exist, 177 when it cannot be opened for another
// reason, 178 when the value cannot be read. Running out of memory keeps its own code.
int read_registry(const char* key, const char* value, char** out) {
  *out = nullptr;
  HKEY h = nullptr;
  LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h);
  if (rc != ERROR_SUCCESS) return rc == ERROR_FILE_NOT_FOUND ? 176 : 177;
  void* buf = nullptr;
  const int read = ldap_reg_query(h, value, -1, &buf, nullptr, nullptr);
  // Closed before the read result is judged, so that no return below leaves the key open.
  RegCloseKey(h);
  if (read != 0) return read == LDAP_NO_MEMORY ? LDAP_NO_MEMORY : 178;
  *out = static_cast<char*>(buf);
  return 0;
}

// The environment variable wins over the registry, which is not read at all when the variable is
// set. Either way the caller frees the text.
int regGetLdapHome(char** out) {
  *out = ldap_getenv("VANTRELLDAP_ALTHOME");
  if (*out) {
    if (tracing()) ldap_debug_printf(TRC_SSL, "regGetLdapHome: Using VANTRELLDAP_ALTHOME=%s\n", *out);
    return 0;
  }
  int rc = read_registry(kLdapHomeKey, "LDAPHome", out);
  if (rc != 0 && tracing())
    ldap_debug_printf(TRC_ERROR, "Error - regGetLdapHome: Problem occured accessing the registry rc=%d\n", rc);
  return rc;
}

// Builds home, separator, "etc", separator and name in a malloc buffer that the caller frees.
// Whatever kept the home from being found comes back as the one local-error code.
int ldap_home_etc_path(const char* name, char sep, char** out) {
  *out = nullptr;
  char* home = nullptr;
  if (regGetLdapHome(&home) != 0 || !home) return LDAP_LOCAL_ERROR_CODE;
  // Two separators, "etc" and the closing NUL need 6 bytes, so 8 leaves two spare. A home of 6
  // characters and the name "ldapkey.kdb" get 25 bytes, of which 23 are used.
  std::size_t len = std::strlen(home) + std::strlen(name) + 8;
  auto* path = static_cast<char*>(std::malloc(len));
  if (!path) {
    std::free(home);
    return LDAP_NO_MEMORY;
  }
  std::snprintf(path, len, "%s%cetc%c%s", home, sep, sep, name);
  std::free(home);
  *out = path;
  return 0;
}

// Must run under the TLS lock, since it tests and sets the process-wide module. Each failure
// returns 118 and publishes nothing, so a later set-up can try again from the start.
int loadVrenkShared() {
  char* shipped = ldap_getenv("DYVKIT_SHIPPED_QOJ");
  // The comparison ignores case, so "true" refuses the load as well. This test stands before the
  // one for a loaded library, so it also refuses a set-up made after a successful load.
  bool refused = shipped && strcasecmp(shipped, "TRUE") == 0;
  std::free(shipped);
  if (refused) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "loadVrenkShared: Error Check the supported version of DYVKIT in the install guide.\n");
    return 118;
  }
  char* name = getDYVLibrary();
  if (!name) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "loadVrenkShared: Missing DYVkit library name\n");
    return 118;
  }
  // A later set-up reuses the loaded library and its table; only the environment is made anew.
  if (g_module) {
    if (tracing()) ldap_debug_printf(TRC_SSL, "loadVrenkShared: DYVkit library has already loaded\n");
    std::free(name);
    return 0;
  }
  void* module = nullptr;
  // In this mode the bare name goes to the loader, which searches in its own way, and the registry
  // is not consulted.
  if (ldap_chkenv("DYVKIT_LOCAL_INSTALL_MODE")) {
    if (tracing()) ldap_debug_printf(TRC_SSL, "loadVrenkShared: Loading DYVkit library: %s \n", name);
    module = ldap_open_library(name);
  } else {
    if (tracing()) ldap_debug_printf(TRC_SSL, "ldap_set_regpath: Locating DYVKIT path\n");
    char* dir = nullptr;
    int rc = read_registry(kDyvRegKey, "LibPath", &dir);
    if (rc != 0) {
      if (tracing()) {
        ldap_debug_printf(TRC_ERROR, "Error - regGetDYVPath: A problem occured accessing the registry. rc=%d\n", rc);
        ldap_debug_printf(TRC_ERROR, "loadVrenkShared: Unable to get default libpath\n");
      }
      std::free(name);
      return 118;
    }
    ldap_change_env_var(0, "PATH", ';', dir);
    if (tracing()) ldap_debug_printf(TRC_SSL, "loadVrenkShared: Loading DYVkit library: %s dyvLibPath=%s\n", name, dir);
    // The loader here does not search PATH, so the directory is named.
    std::size_t len = std::strlen(dir) + std::strlen(name) + 2;
    // When there is no memory for the path, module stays null and the call ends in the same 118 as
    // a load that failed.
    auto* path = static_cast<char*>(std::malloc(len));
    if (path) {
      std::snprintf(path, len, "%s/%s", dir, name);
      module = ldap_open_library(path);
      std::free(path);
    }
    std::free(dir);
  }
  if (!module) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - loadVrenkShared: Failed to load %s\n", name);
    std::free(name);
    return 118;
  }
  std::free(name);
  // The functions are resolved into a local table first, so that a library lacking one of them
  // never leaves g_dyv half filled.
  DyvFunctionTable t{};
  const EntryPoint entries[] = {
      {"dyv_environment_open", reinterpret_cast<void**>(&t.dyv_environment_open)},
      {"dyv_environment_close", reinterpret_cast<void**>(&t.dyv_environment_close)},
      {"dyv_environment_init", reinterpret_cast<void**>(&t.dyv_environment_init)},
      {"dyv_secure_soc_open", reinterpret_cast<void**>(&t.dyv_secure_soc_open)},
      {"dyv_secure_soc_init", reinterpret_cast<void**>(&t.dyv_secure_soc_init)},
      {"dyv_secure_soc_close", reinterpret_cast<void**>(&t.dyv_secure_soc_close)},
      {"dyv_secure_soc_read", reinterpret_cast<void**>(&t.dyv_secure_soc_read)},
      {"dyv_secure_soc_write", reinterpret_cast<void**>(&t.dyv_secure_soc_write)},
      {"dyv_attribute_set_buffer", reinterpret_cast<void**>(&t.dyv_attribute_set_buffer)},
      {"dyv_attribute_get_buffer", reinterpret_cast<void**>(&t.dyv_attribute_get_buffer)},
      {"dyv_attribute_set_callback", reinterpret_cast<void**>(&t.dyv_attribute_set_callback)},
      {"dyv_attribute_get_cert_info", reinterpret_cast<void**>(&t.dyv_attribute_get_cert_info)},
      {"dyv_attribute_set_numeric_value", reinterpret_cast<void**>(&t.dyv_attribute_set_numeric_value)},
      {"dyv_attribute_get_numeric_value", reinterpret_cast<void**>(&t.dyv_attribute_get_numeric_value)},
      {"dyv_attribute_set_enum", reinterpret_cast<void**>(&t.dyv_attribute_set_enum)},
      {"dyv_attribute_get_enum", reinterpret_cast<void**>(&t.dyv_attribute_get_enum)},
      {"dyv_strerror", reinterpret_cast<void**>(&t.dyv_strerror)},
      {"dyv_get_cert_by_label", reinterpret_cast<void**>(&t.dyv_get_cert_by_label)},
  };
  for (const EntryPoint& e : entries) {
    *e.slot = dlsym(module, e.name);
    if (!*e.slot) {
      // One missing symbol rejects the whole library. It is closed again, so the addresses already
      // found in the local table must not be used, and the table is dropped by the return.
      dlclose(module);
      g_module = nullptr;
      if (tracing()) ldap_debug_printf(TRC_ERROR, "clearLoadVrenk: Failed to find symbol %s\n", e.name);
      return 118;
    }
  }
  // The table is copied before g_module is set, because a non-null g_module is what the other
  // functions take as leave to call through g_dyv.
  g_dyv = t;
  g_module = module;
  // From here on the BER layer can read and write secure sockets without knowing the toolkit's
  // table.
  ber_set_secure_io(&g_secure_io);
  if (tracing()) ldap_debug_printf(TRC_SSL, "loadVrenkShared: Successfully resolved the required DYVkit function addresses\n");
  return 0;
}

void ldap_copy_dyv_functions(DyvFunctionTable* table) {
  if (!table) return;
  // The structure assignment overwrites every member, so the caller's own dyv_strerror is saved
  // across it. Before the toolkit is loaded the caller gets null in all the other slots.
  dyv_strerror_fn keep = table->dyv_strerror;
  *table = g_dyv;
  table->dyv_strerror = keep;
}

// ---- environment references ----------------------------------------------------------

int createDyvEnvRef() {
  // Nobody uses an environment with a count of 0, for example one left behind by a set-up that
  // failed part-way, so it is closed here. One that handles still hold is merely replaced below,
  // and deleteDyvEnvRef frees it with its last reference. The caller must hold the TLS lock.
  if (g_shared_env && g_shared_env->refcount == 0) {
    if (tracing()) ldap_debug_printf(TRC_SSL, "createDyvEnvRef: Delete unused DYVkit environment reference.\n");
    freeDyvEnvRef(g_shared_env);
    g_shared_env = nullptr;
  }
  if (tracing()) ldap_debug_printf(TRC_SSL, "createDyvEnvRef: Create new DYVkit environment reference...\n");
  auto* ref = static_cast<DyvEnvRef*>(std::calloc(1, sizeof(DyvEnvRef)));
  if (!ref) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR,
                        "Error - createDyvEnvRef: File %s:%d - Allocation failed for DYVkit environment reference\n",
                        "ldap_ssl", __LINE__);
    return LDAP_NO_MEMORY;
  }
  // The new record starts with a count of 0 and no toolkit environment; the caller opens one into
  // it. Only handles raise the count.
  g_shared_env = ref;
  return 0;
}

// Does not look at refcount: the caller must know that no handle holds the reference any more. A
// record whose environment was never opened is just freed, and a failed close is traced but does
// not keep the record.
void freeDyvEnvRef(DyvEnvRef* ref) {
  if (!ref) return;
  if (tracing())
    ldap_debug_printf(TRC_SSL, "freeDyvEnvRef: dyv_environment_close(%p) and free %p\n", ref->env,
                      static_cast<void*>(ref));
  if (ref->env) {
    int rc = g_dyv.dyv_environment_close(&ref->env);
    if (rc != 0 && tracing())
      ldap_debug_printf(TRC_ERROR, "Error - freeDyvEnvRef: dyv_environment_close() rc=%d %s\n", rc,
                        dyv_strerror_or_default(rc));
  }
  std::free(ref);
}

void deleteDyvEnvRef(DyvEnvRef* ref) {
  if (!ref) return;
  LdapLockHold hold(ldap_lock_ssl, ldap_unlock_ssl);
  // Without the lock the count cannot be touched safely: the reference is
  // kept rather than freed under another thread.
  if (hold.rc() != 0) return;
  --ref->refcount;
  if (tracing())
    ldap_debug_printf(TRC_SSL, "deleteDyvEnvRef: Reset DYVkit environment reference count for %p to %d.\n",
                      static_cast<void*>(ref), ref->refcount);
  // The shared environment is kept at a count of 0, ready for the next handle. Say two handles
  // share it and both are unbound: it stays. If a newer set-up had replaced it meanwhile, the
  // second unbind would free it here.
  if (ref->refcount <= 0 && ref != g_shared_env) freeDyvEnvRef(ref);
}

// ---- environment set-up ----------------------------------------------------------------

int prepare_dyv_init_data(const char* keyring, const char* password, int timeout, int* reason,
                          const LDAPPkcs11Parms* pkcs11) {
  // Sets everything the toolkit must know between opening and initialising the environment. The
  // single-pass loop lets each failing step break to one common clean-up. `result` is this
  // library's code and `code` the toolkit's, and the two can differ. Needs the TLS lock and an
  // open environment in g_shared_env.
  if (tracing()) ldap_debug_printf(TRC_SSL, "prepare_dyv_init_data\n");
  int code = 0;
  int result = 0;
  dyv_handle env = g_shared_env->env;
  char* kdb_default = nullptr;
  do {
    // A value above 86400 is refused with 115 while the toolkit's code is still 0. Zero or less
    // becomes 43200, and 1 to 86400 go through as given.
    if (timeout > 86400) {
      result = 115;
      break;
    }
    if (timeout <= 0) timeout = 43200;
    if ((code = g_dyv.dyv_attribute_set_numeric_value(env, DYV_V3_SESSION_TIMEOUT, timeout)) != 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "Error - prepare_dyv_init_data: dyv_attribute_set_enum(...timeout...) rc=%d %s\n",
                          code, dyv_strerror_or_default(code));
      result = 115;
      break;
    }
    if ((code = g_dyv.dyv_attribute_set_enum(env, DYV_CLIENT_OR_SERVER_TYPE, DYV_CLIENT_SESSION)) != 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "Error - prepare_dyv_init_data: dyv_attribute_set_enum() rc=%d %s\n", code,
                          dyv_strerror_or_default(code));
      // Failing here or in the FIPS steps below closes the shared environment as well, and
      // g_shared_env is null when this function returns.
      result = drop_bad_env(113);
      break;
    }
    if (g_fips) {
      if (tracing())
        ldap_debug_printf(TRC_SSL, "prepare_dyv_init_data: setting base crypto library for FIPS to DYV_BASE_CRYPTO_QOJ\n");
      if ((code = g_dyv.dyv_attribute_set_enum(env, DYV_BASE_CRYPTO_LIBRARY, DYV_BASE_CRYPTO_QOJ)) != 0) {
        if (tracing())
          ldap_debug_printf(TRC_ERROR,
                            "Error - prepare_dyv_init_data: dyv_attribute_set_enum(...DYV_BASE_CRYPTO_LIBRARY...) rc=%d %s\n",
                            code, dyv_strerror_or_default(code));
        result = drop_bad_env(113);
        break;
      }
    }
    if (tracing())
      ldap_debug_printf(TRC_SSL, "prepare_dyv_init_data: setting %s\n",
                        g_fips ? "DYV_FIPS_MODE_PROCESSING_ON" : "DYV_FIPS_MODE_PROCESSING_OFF");
    // Set explicitly in both directions, so the environment does not depend on the toolkit's
    // default.
    if ((code = g_dyv.dyv_attribute_set_enum(env, DYV_FIPS_MODE_PROCESSING,
                                             g_fips ? DYV_FIPS_MODE_PROCESSING_ON : DYV_FIPS_MODE_PROCESSING_OFF)) != 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR,
                          "Error - prepare_dyv_init_data: dyv_attribute_set_enum(...DYV_FIPS_MODE_PROCESSING...) rc=%d %s\n",
                          code, dyv_strerror_or_default(code));
      result = drop_bad_env(113);
      break;
    }
    env = g_shared_env->env;
    if (pkcs11) {
      // Parameters that neither keep keys on the token nor ask for acceleration would have no
      // effect and are refused. Storage 0 with mode 3 passes; storage 0 with mode 0 does not.
      if (pkcs11->key_storage != 1 && pkcs11->acc_mode == 0) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "prepare_dyv_init_data: Need to set PKCS#11 Keystorage or Acceleration mode\n");
        result = 115;
        break;
      }
      if (tracing()) ldap_debug_printf(TRC_SSL, "setPKCS11LibPath: Setting LibPath [%s] in Dyvkit Env\n", pkcs11->driver_path);
      if ((code = set_buffer(env, DYV_PKCS11_DRIVER_PATH, pkcs11->driver_path)) != 0) {
        if (tracing())
          ldap_debug_printf(TRC_ERROR, "Error - setPKCS11LibPath() setting PKCS11 driver path to %s in DYVkit environment\n",
                            pkcs11->driver_path);
        result = 115;
        break;
      }
      // A null password is skipped rather than refused, since check_pkcs11 allows it when a key
      // file is given or the token holds no keys.
      if (pkcs11->token_password && (code = set_buffer(env, DYV_PKCS11_TOKEN_PWD, pkcs11->token_password)) != 0) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - setPKCS11TokenPW: setting PKCS#11 Token Password failed\n");
        result = 115;
        break;
      }
      if (pkcs11->token_label) {
        if (tracing())
          ldap_debug_printf(TRC_SSL, "setPKCS11TokenLabel: Setting PKCS#11 Token Label [%s] in Dyvkit Env\n",
                            pkcs11->token_label);
        if ((code = set_buffer(env, DYV_PKCS11_TOKEN_LABEL, pkcs11->token_label)) != 0) {
          if (tracing())
            ldap_debug_printf(TRC_ERROR,
                              "Error - setPKCS11TokenLabel setting PKCS11 Token Label to %s inDYVkit environment\n",
                              pkcs11->token_label);
          result = 115;
          break;
        }
      }
      if ((code = setPKCS11AccMode(env, pkcs11->acc_mode)) != 0) {
        result = 115;
        break;
      }
    }
    // A key file named by the caller that cannot be set gives 115. Trouble with the default file,
    // "ldapkey.kdb" in the home's etc directory, gives 119, so the caller can tell the two apart.
    if (keyring) {
      if (tracing()) ldap_debug_printf(TRC_SSL, "prepare_dyv_init_data: set key database filename to [%s]\n", keyring);
      if ((code = set_buffer(env, DYV_KEYRING_FILE, keyring)) != 0) {
        if (tracing())
          ldap_debug_printf(TRC_ERROR, "Error - prepare_dyv_init_data: dyv_attribute_set_buffer(...kdb...) rc=%d %s\n",
                            code, dyv_strerror_or_default(code));
        result = 115;
        break;
      }
    } else {
      // Paths on this platform take the slash.
      if (ldap_home_etc_path("ldapkey.kdb", '/', &kdb_default) != 0) {
        result = 119;
        break;
      }
      if (tracing())
        ldap_debug_printf(TRC_SSL, "prepare_dyv_init_data: set key database filename to default=[%s]\n", kdb_default);
      if ((code = set_buffer(env, DYV_KEYRING_FILE, kdb_default)) != 0) {
        if (tracing())
          ldap_debug_printf(TRC_ERROR, "Error - prepare_dyv_init_data: dyv_attribute_get_buffer(...kdb...) rc=%d %s\n",
                            code, dyv_strerror_or_default(code));
        result = 119;
        break;
      }
    }
    // A null password and an empty one mean the same: the password is to come from a stash file
    // next to the key file.
    if (password && *password) {
      if (tracing()) ldap_debug_printf(TRC_SSL, "prepare_dyv_init_data: set key database password\n");
      if ((code = set_buffer(env, DYV_KEYRING_PW, password)) != 0) {
        if (tracing())
          ldap_debug_printf(TRC_ERROR, "Error - prepare_dyv_init_data: dyv_attribute_set_buffer(...kdb-pw...) rc=%d %s\n",
                            code, dyv_strerror_or_default(code));
        result = 120;
        break;
      }
    } else {
      const char* kdb = nullptr;
      int len = 0;
      // Reading the name back from the environment serves both cases above, the caller's file and
      // the default one. The text belongs to the toolkit and is not freed here.
      if ((code = g_dyv.dyv_attribute_get_buffer(env, DYV_KEYRING_FILE, &kdb, &len)) != 0) {
        if (tracing())
          ldap_debug_printf(TRC_ERROR, "prepare_dyv_init_data: dyv_attribute_get_buffer(...kdb...) rc=%d %s\n", code,
                            dyv_strerror_or_default(code));
        result = 119;
        break;
      }
      char* stash = ldap_replace_suffix(kdb, '.', "sth");
      if (!stash) {
        result = LDAP_NO_MEMORY;
        break;
      }
      if (tracing()) ldap_debug_printf(TRC_SSL, "prepare_dyv_init_data: set stash file name=[%s]\n", stash);
      code = set_buffer(env, DYV_KEYRING_STASH_FILE, stash);
      // Freed before the outcome is looked at, so that the failing path does not leak it.
      std::free(stash);
      if (code != 0) {
        if (tracing())
          ldap_debug_printf(TRC_ERROR,
                            "Error - prepare_dyv_init_data: dyv_attribute_set_buffer(...stashfile...) rc=%d %s\n", code,
                            dyv_strerror_or_default(code));
        result = 119;
        break;
      }
    }
    // Registered before the environment is initialised, so that handshakes run their socket
    // traffic through ssl_read and ssl_write and keep to the time limits there.
    if ((code = g_dyv.dyv_attribute_set_callback(env, DYV_IO_CALLBACK, &g_callbacks)) != 0) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - prepare_dyv_init_data: setting I/O callback\n");
      result = LDAP_OTHER;
      break;
    }
  } while (false);
  // Null when the caller named a key file, which free accepts.
  std::free(kdb_default);
  if (tracing()) ldap_debug_printf(TRC_SSL, "prepare_dyv_init_data: rc=%d\n", result);
  // Written on success too, then as 0. It can also be 0 beside a failure that the toolkit had no
  // part in, such as a time-out that is too large.
  if (reason) *reason = code;
  return result;
}

// Initialises the environment and has one fallback: when the toolkit reports that FIPS is
// unavailable, the general FIPS switch is turned off, the one for SSL turned on, and
// initialisation tried a second time. Any other error is returned at once.
int initDYVkitEnv(dyv_handle env, const char* password, const LDAPPkcs11Parms* pkcs11) {
  if (tracing()) ldap_debug_printf(TRC_SSL, "initDYVkitEnv: initialize the server DYVkit environment\n");
  int rc = g_dyv.dyv_environment_init(env);
  if (rc == 0) return 0;
  if (rc != DYV_ERR_FIPS_UNAVAILABLE) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - initDYVkitEnv(): pDyvEnvInit()\n");
    return rc;
  }
  if ((rc = g_dyv.dyv_attribute_set_enum(env, DYV_FIPS_MODE_PROCESSING, DYV_FIPS_MODE_PROCESSING_OFF)) != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - initDYVkitEnv(): pDyvAttributeSetEnum(DYV_FIPS_MODE_PROCESSING_OFF)\n");
    return rc;
  }
  if ((rc = g_dyv.dyv_attribute_set_enum(env, DYV_SSL_FIPS_MODE_PROCESSING, DYV_SSL_FIPS_MODE_PROCESSING_ON)) != 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "Error - initDYVkitEnv(): pDyvAttributeSetEnum(DYV_SSL_FIPS_MODE_PROCESSING_ON)\n");
    return rc;
  }
  // The password is set again before the second attempt. With PKCS#11 parameters only the token's
  // password is; without them it is the key file's, unless that is null or empty.
  if (pkcs11) {
    if (pkcs11->token_password && (rc = set_buffer(env, DYV_PKCS11_TOKEN_PWD, pkcs11->token_password)) != 0) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - initDYVkitEnv(): pDyvAttributeSetBuffer(DYV_PKCS11_TOKEN_PWD)\n");
      return rc;
    }
  } else if (password && *password && (rc = set_buffer(env, DYV_KEYRING_PW, password)) != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - initDYVkitEnv(): pDyvAttributeSetBuffer(DYV_KEYRING_PW)\n");
    return rc;
  }
  // The outcome of the second attempt is final; there is no further fallback.
  rc = g_dyv.dyv_environment_init(env);
  if (rc != 0 && tracing()) ldap_debug_printf(TRC_ERROR, "Error - initDYVkitEnv(): pDyvEnvInit()\n");
  return rc;
}

namespace {

// The set-up under the TLS lock; `code` takes the toolkit's reason.
int init_setup_locked(bool client, const char* who, const char* keyring, const char* password, int timeout,
                      const LDAPPkcs11Parms* pkcs11, int& code) {
  int result = 0;
  do {
    // Once any set-up has succeeded, the client form stops here with 112 and leaves the
    // environment alone. ldap_ssl_start_direct counts on that and treats 112 as good. The other
    // form goes on and builds a fresh environment for handles made from then on.
    if (client && g_init_count > 0) {
      if (tracing())
        ldap_debug_printf(TRC_SSL, "ldap_ssl_client_init_setup: Multiple calls have been made.  Attempt %d.\n",
                          g_init_count);
      result = 112;
      break;
    }
    if (tracing())
      ldap_debug_printf(TRC_SSL, client ? "ldap_ssl_client_init_setup: Loading DYVkit functions\n"
                                        : "ldap_ssl_environment_init_setup: Loading DYVkit functions... \n");
    if (loadVrenkShared() != 0) {
      result = code = 118;
      break;
    }
    if (tracing())
      ldap_debug_printf(TRC_SSL, client ? "ldap_ssl_client_init_setup: Opening DYVkit environment\n"
                                        : "ldap_ssl_environment_init_setup: Opening DYVkit environment... \n");
    // Comes before the open call, because the new record supplies the place where the toolkit
    // stores its environment.
    if (createDyvEnvRef() != 0) {
      result = LDAP_NO_MEMORY;
      break;
    }
    if ((code = g_dyv.dyv_environment_open(&g_shared_env->env)) != 0) {
      if (tracing()) {
        ldap_debug_printf(TRC_ERROR, "%s%s: dyv_environment_open() rc=%d %s\n", client ? "" : "Error - ", who, code,
                          dyv_strerror_or_default(code));
        ldap_debug_printf(TRC_ERROR, "%s%s: Delete bad DYVkit environment reference.\n", client ? "Error - " : "", who);
      }
      clear_shared_env();
      result = 113;
      break;
    }
    if ((result = prepare_dyv_init_data(keyring, password, timeout, &code, pkcs11)) != 0) break;
    if (tracing())
      ldap_debug_printf(TRC_SSL, client ? "ldap_ssl_client_init_setup: Initialize DYVkit environment...\n"
                                        : "ldap_ssl_environment_init_setup: Initialize DYVkit environment...\n");
    if ((code = initDYVkitEnv(g_shared_env->env, password, pkcs11)) != 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "Error - %s: dyv_environment_init() returns rc=%d %s\n", who, code,
                          dyv_strerror_or_default(code));
      result = 113;
      break;
    }
    // Reached only when every step has worked. ldap_ssl_init and open_ssl_connection test this
    // count before they give the environment to a handle.
    ++g_init_count;
  } while (false);
  return result;
}

// The shared body of the two builders; `client` selects the client form.
int init_setup(bool client, const char* keyring, const char* password, int timeout, int* reason,
               const LDAPPkcs11Parms* pkcs11) {
  ldap_debug_init();
  const char* who = client ? "ldap_ssl_client_init_setup" : "ldap_ssl_environment_init_setup";
  if (tracing()) ldap_debug_printf(TRC_SSL, "%s\n", who);
  lib_mutexes();
  int result = 0;
  int code = 0;
  // The environment form clears the reason first and writes it again only on failure; the client
  // form writes it in every case, once the set-up has ended. A client call answered with 112
  // therefore reports reason 0.
  if (!client && reason) *reason = 0;
  {
    // Loading the toolkit reads the registry and checks files by name;
    // memory running out there is this call's no-memory result, with the
    // lock let go.
    LdapLockHold hold(ldap_lock_ssl, ldap_unlock_ssl);
    // A lock that cannot be taken ends the call with the lock's own code, and nothing of the
    // set-up runs.
    result = hold.rc() != 0 ? hold.rc() : ldap_no_throw(LDAP_NO_MEMORY, [&] {
      return init_setup_locked(client, who, keyring, password, timeout, pkcs11, code);
    });
  }
  if (reason && (client || result != 0)) *reason = code;
  return result;
}

}  // namespace

int ldap_ssl_client_init_setup(const char* keyring, const char* password, int timeout, int* reason,
                               const LDAPPkcs11Parms* pkcs11) {
  return init_setup(true, keyring, password, timeout, reason, pkcs11);
}

int ldap_ssl_environment_init_setup(const char* keyring, const char* password, int timeout, int* reason,
                                    const LDAPPkcs11Parms* pkcs11) {
  return init_setup(false, keyring, password, timeout, reason, pkcs11);
}

int ldap_ssl_pkcs11_client_init(const char* keyring, const char* password, int timeout, int* reason,
                                const LDAPPkcs11Parms* pkcs11) {
  // Null parameters are allowed and make this the same as the plain client set-up.
  if (pkcs11) {
    int rc = check_pkcs11(keyring, pkcs11, true);
    if (rc != 0) return rc;
  }
  return ldap_ssl_client_init_setup(keyring, password, timeout, reason, pkcs11);
}

int ldap_ssl_environment_init(const char* keyring, const char* password, int timeout, int* reason) {
  return ldap_ssl_environment_init_setup(keyring, password, timeout, reason, nullptr);
}

int ldap_ssl_pkcs11_environment_init(const char* keyring, const char* password, int timeout, int* reason,
                                     const LDAPPkcs11Parms* pkcs11) {
  if (pkcs11) {
    int rc = check_pkcs11(keyring, pkcs11, false);
    if (rc != 0) return rc;
  }
  return ldap_ssl_environment_init_setup(keyring, password, timeout, reason, pkcs11);
}

// ---- connections ----------------------------------------------------------------------------

int open_ssl_connection(LDAP* ld, Sockbuf* sb) {
  // Secures a socket that is already connected. The caller must have put the peer's name in
  // sb_host and must keep other threads off this Sockbuf. On failure no new secure socket is left,
  // but the TCP socket stays open for the caller to close.
  if (!g_module) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR,
                        "Error - open_ssl_connection(): Could not open ssl connection because DYVkit was not loaded\n");
    return 118;
  }
  // A handle made secure by an "ldaps" URL takes the shared environment on
  // its first secure connection.
  DyvEnvRef* ref = nullptr;
  {
    LdapLockHold hold(ldap_lock_ssl, ldap_unlock_ssl);
    if (hold.rc() != 0) return hold.rc();
    // The count is raised under the same lock that guards replacing and freeing, so the
    // environment cannot go away between being found and being counted. A handle that already has
    // an environment keeps it, even if a newer one is shared by now.
    if (!ld->ld_env && g_shared_env && g_init_count > 0) {
      ld->ld_env = g_shared_env;
      ++g_shared_env->refcount;
    }
    ref = static_cast<DyvEnvRef*>(ld->ld_env);
  }
  // Reached when no set-up has succeeded yet, so there was nothing for the handle to take.
  if (!ref || !ref->env) return LDAP_SSL_CLIENT_INIT_NOT_CALLED;
  ssl_close_direct(sb);  // a secure socket left from an earlier, broken connection
  // Bytes read ahead in clear and not yet taken are no part of what TLS
  // protects (anyone on the path may have sent them), and once TLS is on,
  // the secure reader never takes them while they keep the socket looking
  // readable. Securing such a connection is refused.
  if (sb->sb_rbuf && sb->sb_rptr < sb->sb_rend) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "Error - open_ssl_connection(): %ld bytes received in clear are unread\n",
                        static_cast<long>(sb->sb_rend - sb->sb_rptr));
    ldap_set_lderrno_direct(ld, LDAP_SSL_CONNECT_ERROR, nullptr, nullptr);
    ldap_set_exterror_direct(ld, LDAP_SSL_CONNECT_ERROR);
    return LDAP_SSL_CONNECT_ERROR;
  }
  // Another thread may set the label or the cipher list while this thread
  // connects, freeing the texts: the handshake works on copies.
  std::string label, ciphers;
  // The flags tell an absent text from an empty one: an empty label is still passed to the
  // toolkit, a null one is not.
  bool hasLabel = false, hasCiphers = false;
  if (LDAP_TAKE(&ld->ld_lock) != 0) return LDAP_LOCK_FAILED;
  // Copying into a string can throw when memory runs out. The wrapper turns that into false, so
  // that the lock is given back below on that path too.
  const bool copied = ldap_no_throw(false, [&] {
    if ((hasLabel = ld->ld_cert_label != nullptr)) label = ld->ld_cert_label;
    if ((hasCiphers = ld->ld_ciphers != nullptr)) ciphers = ld->ld_ciphers;
    return true;
  });
  LDAP_GIVE(&ld->ld_lock);
  if (!copied) {
    ldap_set_lderrno_direct(ld, LDAP_NO_MEMORY, nullptr, nullptr);
    return LDAP_NO_MEMORY;
  }
  dyv_handle soc = nullptr;
  int rc = g_dyv.dyv_secure_soc_open(ref->env, &soc);
  if (rc != 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "Error - open_ssl_connection(): dyv_secure_soc_open() rc=%d %s\n", rc,
                        dyv_strerror_or_default(rc));
    // Returns directly, since no secure socket exists yet. Failures after this point break out of
    // the loop to the common close below.
    return 113;
  }
  int result = 0;
  do {
    if (tracing()) ldap_debug_printf(TRC_SSL, "open_ssl_connection(): set sd=%d\n", sb->sb_sd);
    if ((rc = g_dyv.dyv_attribute_set_numeric_value(soc, DYV_FD, sb->sb_sd)) != 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "Error - open_ssl_connection(): dyv_attribute_set_numeric() rc=%d %s\n", rc,
                          dyv_strerror_or_default(rc));
      result = 115;
      break;
    }
    // The peer's certificate must be for the host we meant to reach; without
    // a name to check it against, any certificate the CA signed would pass.
    const char* host = peer_host(sb);
    if (!host || !*host) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - open_ssl_connection(): peer host name unknown\n");
      ldap_set_lderrno_direct(ld, LDAP_SSL_CONNECT_ERROR, nullptr, nullptr);
      ldap_set_exterror_direct(ld, LDAP_SSL_CONNECT_ERROR);
      result = LDAP_SSL_CONNECT_ERROR;
      break;
    }
    if ((rc = set_buffer(soc, DYV_PEER_HOST_NAME, host)) != 0) {
      result = 115;
      break;
    }
    if (hasLabel) {
      if (tracing()) ldap_debug_printf(TRC_SSL, "open_ssl_connection(): set certificate label to [%s]\n", label.c_str());
      if ((rc = set_buffer(soc, DYV_KEYRING_LABEL, label.c_str())) != 0) {
        if (tracing())
          ldap_debug_printf(TRC_ERROR, "Error - open_ssl_connection(): dyv_attribute_set_buffer(...certlabel...) rc=%d.\n", rc);
        // This step hands back the toolkit's own code, where the neighbouring steps map theirs to
        // 115.
        result = rc;
        break;
      }
    }
    if (tracing())
      ldap_debug_printf(TRC_SSL, "open_ssl_connection(): ld->ld_ssl_cipher == <%s>.\n",
                        hasCiphers ? ciphers.c_str() : "null");
    if (hasCiphers && (rc = set_buffer(soc, DYV_V3_CIPHER_SPECS, ciphers.c_str())) != 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "Error - open_ssl_connection(): dyv_attribute_set_buffer(...ciphers...) rc=%d %s\n",
                          rc, dyv_strerror_or_default(rc));
      result = 115;
      break;
    }
    if ((rc = g_dyv.dyv_attribute_set_enum(soc, DYV_PROTOCOL_SSLV2, DYV_PROTOCOL_SSLV2_OFF)) != 0 && tracing())
      ldap_debug_printf(TRC_ERROR, "Error - open_ssl_connection(): dyv_attribute_set_enum( SSLV2 OFF ) rc=%d %s\n", rc,
                        dyv_strerror_or_default(rc));
    // Declared inside the loop body, so the limits hold through the handshake and the destructor
    // removes them on every way out, also on a break. A time-out of 0 or less selects the default.
    HandshakeBudget budget(ld->ld_ssl_timeout);
    // The handshake happens inside this call: the toolkit calls ssl_read and ssl_write on this
    // thread, which is how they see the thread-local limits.
    if ((rc = g_dyv.dyv_secure_soc_init(soc)) != 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "Error - open_ssl_connection(): dyv_secure_soc_init() rc=%d %s\n", rc,
                          dyv_strerror_or_default(rc));
      ldap_set_lderrno_direct(ld, LDAP_SSL_CONNECT_ERROR, nullptr, nullptr);
      ldap_set_exterror_direct(ld, LDAP_SSL_CONNECT_ERROR);
      // Whatever the toolkit's reason, the caller gets one code; the detail goes to the trace
      // only.
      result = LDAP_SSL_CONNECT_ERROR;
      break;
    }
    const char* cipher = nullptr;
    int len = 0;
    // The outcome becomes the result of the whole call: a connection whose cipher cannot be read
    // is closed again like one whose handshake failed.
    result = g_dyv.dyv_attribute_get_buffer(soc, DYV_CONNECT_CIPHER_SPEC, &cipher, &len);
    if (result == 0 && tracing() && cipher)
      ldap_debug_printf(TRC_SSL, "In open_ssl_connection(): cipher used %c%c\n", cipher[0] ? cipher[0] : ' ',
                        cipher[0] && cipher[1] ? cipher[1] : ' ');
  } while (false);
  if (result != 0) {
    g_dyv.dyv_secure_soc_close(&soc);
    return result;
  }
  // Stored only after everything has worked, so other code never finds a secure socket here whose
  // handshake is unfinished. The handle's environment must outlive it, which is why ldap_ld_free
  // frees the connections before it gives up the environment.
  sb->sb_ssl = soc;
  return 0;
}

void ssl_close_direct(Sockbuf* sb) {
  // Does nothing without a secure socket, so callers need not ask whether TLS was on. The TCP
  // socket stays open; close_connection deals with that and has to come after, since closing TLS
  // may still use the socket.
  if (!sb || !sb->sb_ssl || !g_module) return;
  int rc = g_dyv.dyv_secure_soc_close(&sb->sb_ssl);
  if (rc != 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "In ssl_close_direct(): dyv_secure_soc_close() rc=%d %s\n", rc,
                        dyv_strerror_or_default(rc));
    return;
  }
  sb->sb_ssl = nullptr;
}

// ---- socket callbacks ---------------------------------------------------------------------

int prepare_dyv_data_callback(int sd, int mode, char* mode_text) {
  // The mode text remembers the last mode in decimal, so that the socket's flags are changed only
  // when the mode changes.
  char want[16];
  int n = std::snprintf(want, sizeof(want), "%d", mode);
  // Comparing four characters takes in the closing NUL after three digits, so "9001" is not
  // mistaken for "900".
  if (mode_text && std::strncmp(mode_text, want, 4) == 0) return 0;
  // The text and its NUL must fit in the four bytes that the caller's buffer has to offer. Mode
  // 1000 would need five and is refused before the copy.
  if (n < 0 || n > 3) return -1;
  if (mode_text) std::memcpy(mode_text, want, static_cast<std::size_t>(n) + 1);
  if (mode != 900 && mode != 901) return -1;
  // Both accepted modes make the socket non-blocking, keeping its other flags. callback_io depends
  // on it: on a blocking socket a recv would wait in the kernel, out of reach of the handshake
  // budget.
  int flags = fcntl(sd, F_GETFL, 0);
  if (flags < 0 || fcntl(sd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  return 0;
}

namespace {

// Moves the whole count in handshake mode, waiting for the socket within the
// budget; one plain receive or send in any other mode.
int callback_io(bool reading, int sd, char* rbuf, const char* wbuf, int size, char* mode) {
  const char* who = reading ? "ssl_read" : "ssl_write";
  // A null mode counts as a handshake, while an empty one gives -1 from mode_of and takes this
  // plain path.
  if (mode && mode_of(mode) != 900) {
    ssize_t n;
    do {
      // Retried only when a signal interrupts it. Otherwise the count, 0 at end of stream, or -1
      // with errno goes straight back, including the would-block case. MSG_NOSIGNAL makes a send
      // to a closed peer fail with an error instead of raising SIGPIPE.
      n = reading ? recv(sd, rbuf, static_cast<std::size_t>(size), 0)
                  : send(sd, wbuf, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (reading && tracing()) ldap_debug_printf(TRC_SSL, "ssl_read: <----- Leaving ssl_read\n");
    return static_cast<int>(n);
  }
  if (tracing()) ldap_debug_printf(TRC_SSL, "%s: SSL handshake num_bytes=%d\n", who, size);
  timeval start{};
  // Taken once for the whole call, so all waits of the loop share one budget instead of each
  // getting a full one.
  handshake_clock(&start);
  int done = 0;
  // Asked for 5 bytes, it may receive 2, find the socket empty, wait, receive 3 and return 5. A
  // size of 0 returns 0 without touching the socket.
  while (done < size) {
    ssize_t n = reading ? recv(sd, rbuf + done, static_cast<std::size_t>(size - done), 0)
                        : send(sd, wbuf + done, static_cast<std::size_t>(size - done), MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    // The peer closed the stream. The result is 0 even if some of the bytes had arrived, because a
    // partial handshake record is of no use.
    if (n == 0 && reading) {
      if (tracing()) ldap_debug_printf(TRC_SSL, "ssl_read: <----- Leaving ssl_read rc=%d\n", 0);
      return 0;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A time-out and a failed wait both end in -1 for the toolkit.
      int w = wait_socket(sd, reading, start, who);
      if (w == 1) continue;
    } else if (tracing()) {
      ldap_debug_printf(TRC_ERROR, "Error - %s: in SSL handshake error=%d WSAEWOULDBLOCK=%d errno=%d EAGAIN=%d\n", who,
                        errno, 10035, errno, EAGAIN);
    }
    if (tracing()) ldap_debug_printf(TRC_SSL, "%s: rc=%d\n", who, -1);
    return -1;
  }
  return done;
}

}  // namespace

int ssl_read(int sd, void* buf, int size, char* mode) {
  return callback_io(true, sd, static_cast<char*>(buf), nullptr, size, mode);
}

int ssl_write(int sd, const void* buf, int len, char* mode) {
  return callback_io(false, sd, nullptr, static_cast<const char*>(buf), len, mode);
}

// ---- queries ----------------------------------------------------------------------------------

const char* getSSLKeydatabase(dyv_handle env) {
  // The returned text belongs to the toolkit and must not be freed; ldap_ssl_get_option copies it
  // before giving it out. The label and cipher queries below follow the same rule.
  const char* text = nullptr;
  int len = 0;
  int rc = g_dyv.dyv_attribute_get_buffer(env, DYV_KEYRING_FILE, &text, &len);
  if (rc != 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "Error - getSSLKeydatabase: dyv_attribute_get_buffer(...kdb...) rc=%d %s\n", rc,
                        dyv_strerror_or_default(rc));
    return nullptr;
  }
  if (tracing()) ldap_debug_printf(TRC_SSL, "getSSLKeydatabase: current kdb=[ %s ]\n", text);
  return text;
}

const char* getSSLClientLabel(dyv_handle env) {
  const char* text = nullptr;
  int len = 0;
  int rc = g_dyv.dyv_attribute_get_buffer(env, DYV_KEYRING_LABEL, &text, &len);
  if (rc != 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "Error - getSSLClientLabelr: dyv_attribute_get_buffer(...label...) rc=%d %s\n", rc,
                        dyv_strerror_or_default(rc));
    return nullptr;
  }
  if (tracing()) ldap_debug_printf(TRC_SSL, "getSSLClientLabel: current client label=[ %s ]\n", text);
  return text;
}

const char* getSSLCipher(dyv_handle h) {
  const char* text = nullptr;
  int len = 0;
  int rc = g_dyv.dyv_attribute_get_buffer(h, DYV_CONNECT_CIPHER_SPEC, &text, &len);
  if (rc != 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "Error - getSSLCipher: dyv_attribute_get_buffer(...cipher...) rc=%d %s\n", rc,
                        dyv_strerror_or_default(rc));
    return nullptr;
  }
  if (tracing()) ldap_debug_printf(TRC_SSL, "getSSLCipher: current connect cipher=[ %s ]\n", text);
  return text;
}

// Looks through the peer certificate's elements and returns a copy of the first with the wanted
// id, which the caller frees. Of two alternative names only the first comes back. Null can mean no
// such element, a failed query or no memory.
char* getSSLCertAltName(dyv_handle soc, int element) {
  const DyvCertDataElem* elems = nullptr;
  int count = 0;
  int rc = g_dyv.dyv_attribute_get_cert_info(soc, DYV_PARTNER_CERT_INFO, &elems, &count);
  if (rc != 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "Error - getSSLCertAltName: dyv_attribute_get_cert_info(...label...) rc=%d %s\n", rc,
                        dyv_strerror_or_default(rc));
    return nullptr;
  }
  if (tracing()) ldap_debug_printf(TRC_SSL, "getSSLCertAltName: server alt data=[ %p ]\n", static_cast<const void*>(elems));
  for (int i = 0; i < count; ++i) {
    if (elems[i].cert_data_id != element) continue;
    // An element without a value becomes an empty string, so that null keeps meaning that nothing
    // was found.
    char* copy = strdup(elems[i].cert_data_value ? elems[i].cert_data_value : "");
    if (!copy && tracing()) ldap_debug_printf(TRC_ERROR, "Error - getSSLCertAltName: Unable to allocate memory\n");
    return copy;
  }
  return nullptr;
}

// On success *out is a copy that the caller frees, or null when there is nothing to tell. The
// certificate options look at the default connection, the others at the handle's environment.
int ldap_ssl_get_option(LDAP* ld, int option, char** out) {
  *out = nullptr;
  if (!g_module) return LDAP_PARAM_ERROR;
  if (option == LDAP_OPT_PEER_CERT_56 || option == LDAP_OPT_PEER_CERT_57) {
    LDAPConn* lc = get_default_connection(ld);
    if (!lc) return LDAP_PARAM_ERROR;
    // The secure socket is closed and made again only under the
    // connection's write lock: read under it, or another thread starting
    // TLS again could free the certificate being copied.
    if (LDAP_TAKE(&lc->write_lock) != 0) return LDAP_LOCK_FAILED;
    const bool secure = lc->lconn_sb.sb_ssl != nullptr;
    if (secure)
      *out = getSSLCertAltName(lc->lconn_sb.sb_ssl, option == LDAP_OPT_PEER_CERT_57 ? DYV_CERT_SUBJECT_DN
                                                                                    : DYV_CERT_ALT_NAMES);
    LDAP_GIVE(&lc->write_lock);
    // A secure connection whose certificate lacks the element still gives 0, with *out null; only
    // a connection without TLS is an error.
    return secure ? 0 : LDAP_PARAM_ERROR;
  }
  auto* ref = static_cast<DyvEnvRef*>(ld->ld_env);
  if (!ld->ld_secure || !ref || !ref->env) return LDAP_PARAM_ERROR;
  const char* text = nullptr;
  if (option == LDAP_OPT_SSL_CIPHER_ENV) text = getSSLCipher(ref->env);
  else if (option == LDAP_OPT_SSL_KEYRING) text = getSSLKeydatabase(ref->env);
  else if (option == LDAP_OPT_SSL_CERT_LABEL) text = getSSLClientLabel(ref->env);
  else return LDAP_PARAM_ERROR;
  // A null text is no failure: the call returns 0 and *out stays null. Only a copy that fails
  // reports no memory.
  if (text && !(*out = strdup(text))) return LDAP_NO_MEMORY;
  return 0;
}

// ---- texts and times ----------------------------------------------------------------------------

const char* dyv_strerror_or_default(int code) {
  // Can be called at any time, also before the toolkit is loaded, which is why error paths of the
  // loader and the BER layer may use it.
  if (!g_module || !g_dyv.dyv_strerror) return "DYVkit not loaded";
  return g_dyv.dyv_strerror(code);
}

// Uses a table of its own and never calls the toolkit, so it works without the library. A code
// that is not listed, such as 13, gives the last text.
const char* dyv_error_text(int code) {
  struct Row {
    int code;
    const char* text;
  };
  static const Row kRows[] = {
      {0, "Success"}, {1, "Invalid handle"}, {2, "API not available"}, {3, "Internal error"},
      {4, "Insufficient storage"}, {5, "Invalid state"}, {6, "Key label not found"},
      {7, "Certificate not available"}, {8, "Error validating certificate"}, {9, "Error encrypting/decrypting"},
      {10, "ASN encoding error"}, {11, "LDAP error"}, {12, "Unknown error"}, {101, "Open cipher error"},
      {102, "Keyfile I/O error"}, {103, "Keyfile invalid format"}, {104, "Keyfile duplicate key"},
      {105, "Keyfile duplicate label"}, {106, "Bad format or invalid password"}, {107, "Keyfile certificate expired"},
      {108, "Error loading LDAP library"}, {109, "Pending close error"}, {201, "No password nor stash file"},
      {202, "Keyring file open error"}, {203, "RSA temporary key pair"}, {204, "LDAP no such object"},
      {205, "LDAP invalid credentials"}, {206, "Bad index"}, {301, "Close failed"}, {401, "Bad date"},
      {402, "No ciphers"}, {403, "No certificate"}, {404, "Bad certificate"}, {405, "Unsupported certificate type"},
      {406, "I/O error"}, {407, "Bad keyfile label"}, {408, "Bad keyfile password"},
      {409, "Bad key length for export"}, {410, "Bad message"}, {411, "Bad MAC"}, {412, "Unsupported"},
      {413, "Bad certificate signature"}, {414, "Bad certificate"}, {415, "Bad peer"}, {416, "Permission denied"},
      {417, "Self-signed error"}, {418, "No read function"}, {419, "No write function"}, {420, "Socket closed"},
      {421, "Bad V2 cipher"}, {422, "Bad V3 cipher"}, {423, "Bad security type"},
      {424, "Bad security type combination"}, {425, "Handle creation failed"}, {426, "Initialization failed"},
      {427, "LDAP not available"}, {428, "No private key"}, {429, "PKCS11 library not loaded"},
      {430, "PKCS11 token label mismatch"}, {431, "PKCS11 token not present"}, {432, "PKCS11 token bad password"},
      {433, "Invalid V2 header"}, {501, "Invalid buffer size"}, {502, "Would block"}, {601, "Not SSL V3"},
      {602, "Miscellaneous invalid ID"}, {701, "Invalid attribute"}, {702, "Invalid length"},
      {703, "Invalid enumeration"}, {704, "Invalid session ID (SID) cache"}, {705, "Invalid numeric value"},
      {706, "Invalid setting"},
  };
  for (const Row& r : kRows)
    if (r.code == code) return r.text;
  return "Unknown SSL error";
}

// Returns 1 when the result is negative, and then negates both fields. 2.3 s minus 3.1 s is
// -800,000 microseconds, stored as 0 and -800,000; 5.2 minus 3.9 gives 1 and 300,000. The
// difference is worked out before the result is written, so the result may be one of the operands.
int timeval_subtract(timeval* result, const timeval* later, const timeval* earlier) {
  long usec = (later->tv_sec - earlier->tv_sec) * 1000000L + (later->tv_usec - earlier->tv_usec);
  bool negative = usec < 0;
  if (negative) usec = -usec;
  result->tv_sec = usec / 1000000L;
  result->tv_usec = usec % 1000000L;
  if (negative) {
    result->tv_sec = -result->tv_sec;
    result->tv_usec = -result->tv_usec;
  }
  return negative ? 1 : 0;
}

// Tells whether the allowance, counted from start, is used up. With 5 seconds allowed and 3 spent
// it returns 0; at exactly 5 it returns 1. The start must be a gettimeofday time, not one from
// handshake_clock.
int dyv_timeout_expired(const timeval* remaining, const timeval* start) {
  timeval now{}, spent{}, left{};
  gettimeofday(&now, nullptr);
  timeval_subtract(&spent, &now, start);
  return timeval_subtract(&left, remaining, &spent) || (left.tv_sec == 0 && left.tv_usec == 0);
}

int ldap_ssl_check_ciphers(LDAP* ld, const char* ciphers) {
  // The operation bracket keeps an unbind from freeing the handle while the list is checked. Every
  // reason for a refused start, also a failed lock, comes back as the parameter error.
  if (ldap_start_operation(ld) != 0) return LDAP_PARAM_ERROR;
  LDAP_TAKE(&ld->ld_lock);
  int rc = checkCiphers(ld, ciphers);
  LDAP_GIVE(&ld->ld_lock);
  ldap_end_operation(ld);
  return rc;
}

// ---- TLS on an open default connection ----------------------------------------------------------

namespace {

// TLS goes on a connection only while nothing else uses its socket: no
// request waits for its answer (an answer arriving in the middle of the
// handshake would be lost in it, or end it) and no thread reads. A reader
// holds the read lock for as long as its caller lets it wait for input, so
// waiting for that lock could hold the start (and the write lock, and every
// request writer behind it) without end: the reading is claimed instead.
// 0 claimed; LDAP_SSL_CONNECT_ERROR when the connection is in use;
// LDAP_LOCK_FAILED. Called with the connection's write lock held.
int claim_idle_socket(LDAPConn* lc) {
  LDAPMsgTable* t = lc->lconn_table;
  // Without a message table there are no waiting requests to look for.
  if (!t) return 0;
  const int rc = ldap_msg_table_claim_idle(t);
  // The table's answer 1 means that the socket is in use and becomes the connect error; other
  // answers pass through unchanged.
  return rc == 1 ? LDAP_SSL_CONNECT_ERROR : rc;
}

void release_socket_claim(LDAPConn* lc) { ldap_msg_table_release_claim(lc->lconn_table); }

}  // namespace

// Secures the default connection. The order is write lock, claim on the socket, read lock, and
// they are given back in reverse. The handle's own lock is held only briefly, first here and later
// inside open_ssl_connection. The caller must be inside an operation on the handle.
int ldap_ssl_open_default(LDAP* ld, const char* label) {
  if (label) {
    char* copy = strdup(label);
    if (!copy) {
      ldap_set_lderrno_direct(ld, LDAP_NO_MEMORY, nullptr, nullptr);
      return LDAP_NO_MEMORY;
    }
    if (LDAP_TAKE(&ld->ld_lock) != 0) {
      std::free(copy);
      ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
      return LDAP_LOCK_FAILED;
    }
    // The old label is freed only once the copy exists and the lock is held, so a failure above
    // leaves the handle as it was. A null label keeps the one already set.
    std::free(ld->ld_cert_label);
    ld->ld_cert_label = copy;
    LDAP_GIVE(&ld->ld_lock);
  }
  LDAPConn* lc = get_default_connection(ld);
  if (!lc) return LDAP_PARAM_ERROR;
  // The secure socket is replaced (and, when the handshake fails, the
  // connection closed) under the lock a request writer holds, so no writer
  // and no reader of the peer's certificate uses the one being freed, and
  // under the read lock, so that no thread reads through it either.
  if (LDAP_TAKE(&lc->write_lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    return LDAP_LOCK_FAILED;
  }
  if (int claim = claim_idle_socket(lc); claim != 0) {
    if (claim == LDAP_SSL_CONNECT_ERROR) {
      // The connection was to be secured and cannot be: as after a failed
      // handshake it carries nothing more. Its socket stays open for the
      // thread that may still be reading it, and goes with the handle.
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "ldap_ssl_open_default: connection in use, TLS refused rc=%d\n", claim);
      ldap_conn_set_broken(lc, true);
      ldap_set_exterror_direct(ld, LDAP_SSL_CONNECT_ERROR);
    }
    LDAP_GIVE(&lc->write_lock);
    ldap_set_lderrno_direct(ld, claim, nullptr, nullptr);
    return claim;
  }
  if (LDAP_TAKE(&lc->read_lock) != 0) {
    // The claim must be given back on every path after it was granted, or the connection would
    // stay reserved and its readers shut out.
    release_socket_claim(lc);
    LDAP_GIVE(&lc->write_lock);
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    return LDAP_LOCK_FAILED;
  }
  // The peer's name is known when the connection has one host entry; with
  // several, which one answered is not recorded, and the handshake refuses
  // to go on without a name to check.
  const char* cursor = lc->lconn_host;
  LDAPHostEntry first{}, more{};
  // "host1:389" yields one entry and then 0, so the name is host1. "host1 host2" yields a second
  // entry, and a malformed second entry yields -1; in both cases no name is set and the handshake
  // is refused.
  const bool one = cursor && ldap_next_host_entry(&cursor, lc->lconn_port, &first) == 1 &&
                   ldap_next_host_entry(&cursor, lc->lconn_port, &more) == 0;
  lc->lconn_sb.sb_host = one ? first.host : nullptr;
  int rc = open_ssl_connection(ld, &lc->lconn_sb);
  // The name lives in a local record, so the pointer is cleared before that record goes out of
  // scope.
  lc->lconn_sb.sb_host = nullptr;
  if (rc != 0) {
    // The connection was to be secured and is not: what a failed handshake
    // left on it cannot be read as LDAP, and a bind sent next would go to an
    // unproven peer in clear. It carries nothing more.
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_ssl_open_default: TLS refused, connection closed rc=%d\n", rc);
    // Done while both locks and the claim are still held, so no other thread finds the connection
    // half closed. Marking it broken tells later users not to send on it.
    if (lc->lconn_connected) close_connection(&lc->lconn_sb);
    lc->lconn_connected = 0;
    ldap_conn_set_broken(lc, true);
  }
  LDAP_GIVE(&lc->read_lock);
  release_socket_claim(lc);
  LDAP_GIVE(&lc->write_lock);
  return rc;
}

int ldap_ssl_start_direct(LDAP* ld, const char* keyring, const char* password, const char* label) {
  if (!ld) return -1;
  // The handle's TLS time-out serves twice: here as the session time-out and later as the
  // handshake budget in seconds. A value of 2 is passed on as 2 here and allows 2 seconds per
  // wait; 0 selects 43200 here and 5 seconds there.
  int rc = ldap_ssl_client_init_setup(keyring, password, ld->ld_ssl_timeout, nullptr, nullptr);
  if (tracing()) ldap_debug_printf(TRC_SSL, "In ldap_ssl_start_direct(): ldap_ssl_client_init() rc=%d\n", rc);
  // 112 means that an earlier set-up is in force. The call goes on with that environment, and the
  // key file and password given this time have no effect.
  if (rc != 0 && rc != 112) return rc;
  {
    LdapLockHold hold(ldap_lock_ssl, ldap_unlock_ssl);
    if (hold.rc() != 0) return hold.rc();
    // Same rule as in open_ssl_connection: take the reference and count it under one hold of the
    // lock, and leave an environment that the handle already has.
    if (!ld->ld_env && g_shared_env) {
      ld->ld_env = g_shared_env;
      ++g_shared_env->refcount;
    }
  }
  return ldap_ssl_open_default(ld, label);
}

int ldap_ssl_start(LDAP* ld, const char* keyring, const char* password, const char* label) {
  if (tracing()) ldap_debug_printf(TRC_SSL, "In ldap_ssl_start(): this is a deprecated function.\n");
  // Keeps the handle from being freed while the connection is secured; an unbind on another thread
  // waits until the operation ends.
  if (ldap_start_operation(ld) != 0) return LDAP_PARAM_ERROR;
  int rc = ldap_ssl_start_direct(ld, keyring, password, label);
  ldap_end_operation(ld);
  return rc;
}

// ---- exported calls -----------------------------------------------------------------------------------

extern "C" {

HMV_EXPORT int ldap_ssl_client_init(const char* keyring, const char* password, int timeout, int* reason) {
  return ldap_ssl_client_init_setup(keyring, password, timeout, reason, nullptr);
}

HMV_EXPORT LDAP* ldap_ssl_init(const char* host, int port, const char* label) {
  lib_mutexes();
  bool ready = false;
  {
    LdapLockHold hold(ldap_lock_ssl, ldap_unlock_ssl);
    // A set-up must have succeeded first. Without one, or when the lock fails, the caller gets
    // null and no handle is made.
    ready = hold.rc() == 0 && g_init_count > 0;
  }
  if (!ready) return nullptr;
  char* copy = nullptr;
  // Copied before the handle exists, so that running out of memory here leaves nothing to undo.
  if (label && !(copy = strdup(label))) return nullptr;
  LDAP* ld = ldap_init(host, port);
  if (!ld) {
    std::free(copy);
    return nullptr;
  }
  // The handle now owns the copy, and ldap_ld_free frees it. No lock is needed, as the caller has
  // not been given the handle yet. Nothing is connected here: open_ldap_connection does the
  // handshake once it sees ld_secure.
  ld->ld_cert_label = copy;
  ld->ld_secure = 1;
  {
    // A handle that cannot take the shared environment is no secure handle.
    LdapLockHold hold(ldap_lock_ssl, ldap_unlock_ssl);
    if (hold.rc() != 0) {
      ldap_unbind(ld);
      return nullptr;
    }
    // Each handle counts once, and deleteDyvEnvRef takes the count back when the handle is freed.
    ld->ld_env = g_shared_env;
    if (g_shared_env) ++g_shared_env->refcount;
  }
  return ld;
}

// Call it before the set-up whose environment it is meant for. Any value other than 0 turns the
// mode on, and the result is 0 in every case, since whether the toolkit can do it shows only in
// the set-up.
HMV_EXPORT int ldap_ssl_set_fips_mode_np(int mode) {
  g_fips = mode ? 1 : 0;
  if (tracing()) ldap_debug_printf(TRC_SSL, "ldap_ssl_set_fips_mode_np: FIPS mode=%d\n", g_fips);
  return 0;
}

}  // extern "C"
