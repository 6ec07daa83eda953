// The session handle: options, saved bind data, per-thread errors, locks and
// the chain of connection records.
#pragma once

#include <cstdint>

#include "runtime/threads/threads.h"
#include "session/LDAPConn.h"
#include "session/ldap_codes.h"

struct LDAPControl;
struct LDAPThreadError;
struct berval;

inline constexpr char LDAP_EYECATCHER[] = "LDAP HDL";
inline constexpr std::uint32_t LDAP_BITOPT_REFERRALS = 2;
inline constexpr std::uint32_t LDAP_BITOPT_RESTART = 4;

typedef int (*LDAPRebindProc)(LDAP* ld, char** dn, char** passwd, int* authmethod, int freeit);

struct LDAP {
  char ld_eyecatcher[12];           // "LDAP HDL" + zeros; the first 8 compared
  char* ld_mechanism;               // owned: SASL mechanism of the last SASL bind
  int ld_bind_method;               // 2 for a SASL bind, 0 before any
  berval* ld_bind_cred;             // owned: credentials of that bind
  int ld_version;                   // 2 or 3
  int ld_timelimit;                 // seconds
  int ld_sizelimit;                 // entries
  int ld_deref;                     // 0..3
  std::uint32_t ld_options;         // LDAP_BITOPT_*
  std::uint32_t ld_ops;             // operations in progress
  std::uint8_t ld_reserved;         // 128 in the defaults record
  int ld_refhoplimit;
  LDAPControl** ld_sctrls;          // owned server controls
  LDAPControl** ld_cctrls;          // owned client controls
  LDAPConn* ld_defconn;
  LDAPConn* ld_conns;               // chain head, the default connection first
  hmvyxu1::pthread_mutex_t ld_lock;        // options, count, unbind flag, bind data, rebind function
  hmvyxu1::pthread_mutex_t ld_conn_lock;   // the connection chain
  hmvyxu1::pthread_mutex_t ld_err_lock;    // the per-thread error records
  hmvyxu1::pthread_cond_t ld_ops_cond;     // broadcast when an operation ends
  int ld_utf8;                      // 1: strings already UTF-8
  LDAPRebindProc ld_rebindproc;
  std::uint32_t ld_unbind_started;
  char* ld_cert_label;              // owned
  int ld_secure;                    // 1: connections run over TLS
  void* ld_env;                     // security toolkit environment reference
  char* ld_ciphers;                 // owned: option 7
  int ld_opt52;
  int ld_ssl_timeout;               // option 8
  LDAPThreadError* ld_errors;       // per-thread error records
  hmvyxu1::pthread_mutex_t ld_thrconn_lock;
  LDAPThreadConn* ld_thrconns;      // per-thread connection overrides
  int ld_opt54;
  std::intptr_t ld_plugin_value;    // option 55
  char* ld_host;                    // owned default host list
  int ld_port;                      // default port
  int ld_locks_made;                // number of handle locks created (for clean-up)
};

extern "C" {
// New handle, or null. host: null (the local host name), a host list or an
// LDAP URL; port 0 means 389, one outside 0..65535 is refused. Sends nothing.
LDAP* ldap_init(const char* host, int port);
// The same with the default connection opened (protocol version 2 unless
// LDAP_VERSION is "3"); null on failure.
LDAP* ldap_open(const char* host, int port);
// Waits until no operation is inside the handle, then frees it. 0, 89, 129.
int ldap_unbind(LDAP* ld);
int ldap_unbind_s(LDAP* ld);
int ldap_unbind_ext(LDAP* ld, LDAPControl** sctrls, LDAPControl** cctrls);
}

// 0 and one operation counted; 89 bad handle or unbind started; 129.
int ldap_start_operation(LDAP* ld);
void ldap_end_operation(LDAP* ld);
// Records rc as the handle's error for a call that does no other work on the
// handle (a refused method, a control built or parsed): as an operation, so
// a handle already unbound is not read and an unbind waits for the write.
void ldap_record_error(LDAP* ld, int rc);
// Frees the handle and everything it owns.
void ldap_ld_free(LDAP* ld);
// True when ld points at a record with the eye-catcher.
bool ldap_valid_handle(const LDAP* ld);

// Locks of the library: 0, or 129 after the failure was traced.
int ldap_mutex_take(hmvyxu1::pthread_mutex_t* m, const char* file, int line);
void ldap_mutex_give(hmvyxu1::pthread_mutex_t* m, const char* file, int line);
#define LDAP_TAKE(m) ldap_mutex_take((m), __FILE__, __LINE__)
#define LDAP_GIVE(m) ldap_mutex_give((m), __FILE__, __LINE__)

// Calling thread's id as the records keep it.
std::uint32_t ldap_thread_id();

// Runs the operation bracket for the life of the object.
class LDAPOperation {
 public:
  explicit LDAPOperation(LDAP* ld) : ld_(ld), rc_(ldap_start_operation(ld)) {}
  ~LDAPOperation() {
    if (rc_ == 0) ldap_end_operation(ld_);
  }
  LDAPOperation(const LDAPOperation&) = delete;
  LDAPOperation& operator=(const LDAPOperation&) = delete;
  int rc() const { return rc_; }
  bool ok() const { return rc_ == 0; }

 private:
  LDAP* ld_;
  int rc_;
};
