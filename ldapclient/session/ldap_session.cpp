// Session handle life cycle: ldap_init, ldap_open, ldap_unbind, the
// operation bracket, connection records and the host-list walk.
#include "session/ldap_export.h"
#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_env.h"
#include "runtime/ldap_lock.h"
#include "runtime/ldap_nothrow.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/LDAPURLDesc.h"
#include "session/ldap_bind.h"
#include "session/ldap_connect.h"
#include "session/ldap_later.h"
#include "session/ldap_options.h"
#include "session/ldap_plugin.h"
#include "win/thread.h"

using hmvyxu1::THR_ERRMODE_RETURN;

namespace {

constexpr const char* kFile = "ldap_init";

bool tracing() { return ldap_debug_get_mask() != 0; }

const char* base_name(const char* file) {
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

// Creates one mutex of a handle or connection, tracing as the caller asks.
int make_mutex(hmvyxu1::pthread_mutex_t* m, const char* fail_fmt, int line) {
  int rc = hmvyxu1::pthread_mutex_init(m, nullptr, THR_ERRMODE_RETURN);
  if (rc != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, fail_fmt, rc, kFile, line);
  } else if (tracing()) {
    ldap_debug_printf(TRC_MUTEX, "MUTEX %p %s %d\n", static_cast<void*>(m), kFile, line);
  }
  return rc;
}

void destroy_mutex(hmvyxu1::pthread_mutex_t* m, const char* who, int line) {
  int rc = hmvyxu1::pthread_mutex_destroy(m, THR_ERRMODE_RETURN);
  if (rc != 0 && tracing())
    ldap_debug_printf(TRC_ERROR, "%s: Error in pthread_mutex_destroy File %s, Line %d, errno %d\n", who, kFile,
                      line, rc);
}

// Host list from the caller's host text: a copy, or what a URL names.
// Returns 0 with *list set (may be null when nothing was found), -1 to fail.
int host_list_from(const char* host, int* port, int* secure, char** list) {
  *list = nullptr;
  char lower[257];
  std::size_t n = 0;
  for (; host[n] && n < 256; ++n) lower[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(host[n])));
  lower[n] = '\0';
  bool ldaps = std::strstr(lower, "ldaps://") != nullptr;
  if (!ldaps && !std::strstr(lower, "ldap://")) {
    *list = strdup(host);
    return *list ? 0 : -1;
  }
  LDAPURLDesc* url = nullptr;
  if (ldap_url_parse(host, &url) != 0) return -1;
  // A secure scheme asks for TLS: the handle is made secure, so a bind
  // password never travels over a plain connection by mistake.
  if (ldaps) *secure = 1;
  int rc = 0;
  if (url->lud_host) {
    *list = strdup(url->lud_host);
    if (!*list) rc = -1;
    if (url->lud_port > 0) *port = url->lud_port;
  } else {
    *list = auto_server_locate(url->lud_dn, ldaps ? 1 : 0);
  }
  ldap_free_urldesc(url);
  return rc;
}

// The handles ldap_init made and no unbind has freed yet. A caller that
// unbinds twice, or calls with a handle it already unbound, holds a pointer
// to freed memory: only this list (never the record itself) may be asked
// whether it is still a handle. `starting` counts the threads between
// finding the handle here and taking its lock; the record is freed only
// when none is left.
struct LiveHandle {
  unsigned starting = 0;   // threads inside ldap_start_operation
  bool unbinding = false;  // an ldap_unbind has claimed the handle
};
struct LiveList {
  std::mutex lock;                                     // guards handles
  std::condition_variable changed;                     // a `starting` count fell to 0
  std::unordered_map<const LDAP*, LiveHandle> handles;
};
// Made on first use and never destroyed: handles may be made or unbound
// from static constructors and destructors of other modules.
LiveList& live() {
  // Built in place: the first use needs no memory, so it cannot fail.
  alignas(LiveList) static unsigned char storage[sizeof(LiveList)];
  static auto* list = new (storage) LiveList();
  return *list;
}

// false when there is no memory to list the handle.
bool remember_handle(const LDAP* ld) {
  return ldap_no_throw(false, [ld] {
    LiveList& l = live();
    std::lock_guard<std::mutex> g(l.lock);
    l.handles[ld] = LiveHandle{};
    return true;
  });
}

// Drops the handle from the list once no thread is between the list and
// its lock; from then on every call with it is refused untouched.
void forget_handle(const LDAP* ld) {
  std::unique_lock<std::mutex> g(live().lock);
  auto it = live().handles.find(ld);
  if (it == live().handles.end()) return;
  live().changed.wait(g, [ld] { return live().handles[ld].starting == 0; });
  live().handles.erase(ld);
}

// Counts the caller as starting an operation on ld when ld is a live handle.
bool enter_handle(const LDAP* ld) {
  std::lock_guard<std::mutex> g(live().lock);
  auto it = live().handles.find(ld);
  if (it == live().handles.end()) return false;
  ++it->second.starting;
  return true;
}

void leave_handle(const LDAP* ld) {
  std::lock_guard<std::mutex> g(live().lock);
  auto it = live().handles.find(ld);
  if (it != live().handles.end() && --it->second.starting == 0) live().changed.notify_all();
}

// Claims ld for one unbind: false when it is no live handle or another
// unbind has it.
bool claim_for_unbind(const LDAP* ld) {
  std::lock_guard<std::mutex> g(live().lock);
  auto it = live().handles.find(ld);
  if (it == live().handles.end() || it->second.unbinding) return false;
  it->second.unbinding = true;
  return true;
}

void release_unbind_claim(const LDAP* ld) {
  std::lock_guard<std::mutex> g(live().lock);
  auto it = live().handles.find(ld);
  if (it != live().handles.end()) it->second.unbinding = false;
}

// An unbind's claim, given back when the unbind does not get to free the
// handle: a failed lock or wait, or the thread cancelled while it waits.
class UnbindClaim {
 public:
  explicit UnbindClaim(const LDAP* ld) : ld_(ld), held_(claim_for_unbind(ld)) {}
  ~UnbindClaim() {
    if (held_) release_unbind_claim(ld_);
  }
  UnbindClaim(const UnbindClaim&) = delete;
  UnbindClaim& operator=(const UnbindClaim&) = delete;
  bool held() const { return held_; }
  // The handle is about to be freed; the claim goes with it.
  void consume() { held_ = false; }

 private:
  const LDAP* ld_;
  bool held_;
};

}  // namespace

std::uint32_t ldap_thread_id() { return static_cast<std::uint32_t>(GetCurrentThreadId()); }

int ldap_mutex_take(hmvyxu1::pthread_mutex_t* m, const char* file, int line) {
  int rc = hmvyxu1::pthread_mutex_lock(m);
  if (rc == 0) return 0;
  if (tracing())
    ldap_debug_printf(TRC_ERROR, "Error in pthread_mutex_lock at File %s, Line %d, errno %d\n", base_name(file), line,
                      rc);
  return LDAP_LOCK_FAILED;
}

void ldap_mutex_give(hmvyxu1::pthread_mutex_t* m, const char* file, int line) {
  int rc = hmvyxu1::pthread_mutex_unlock(m);
  if (rc != 0 && tracing())
    ldap_debug_printf(TRC_ERROR, "Error in pthread_mutex_unlock at File %s, Line %d, errno %d\n", base_name(file),
                      line, rc);
}

bool ldap_valid_handle(const LDAP* ld) { return ld && std::memcmp(ld->ld_eyecatcher, LDAP_EYECATCHER, 8) == 0; }

// ---- host lists -------------------------------------------------------------

int ldap_next_host_entry(const char** cursor, int default_port, LDAPHostEntry* out) {
  const char* p = *cursor;
  while (*p == ' ') ++p;
  if (!*p) {
    *cursor = p;
    return 0;
  }
  const char* end = p;
  while (*end && *end != ' ') ++end;
  *cursor = end;
  std::size_t len = static_cast<std::size_t>(end - p);
  // One entry is worked on in a fixed buffer: a longer entry is refused
  // rather than cut or written past the buffer.
  if (len >= sizeof(out->host)) return -1;
  char entry[sizeof(out->host)];
  std::memcpy(entry, p, len);
  entry[len] = '\0';

  int colons = 0;
  for (const char* c = entry; *c; ++c) colons += (*c == ':');
  const char* port_text = nullptr;
  if (colons >= 2) {
    // IPv6: bracketed with an optional port, or bare with the default port.
    char* addr = entry;
    if (*addr == '[') {
      ++addr;
      char* close = std::strchr(addr, ']');
      if (!close) return -1;
      *close = '\0';
      if (close[1] == ':') port_text = close + 2;
      else if (close[1] != '\0') return -1;
    }
    std::memmove(entry, addr, std::strlen(addr) + 1);
  } else if (colons == 1) {
    char* colon = std::strchr(entry, ':');
    *colon = '\0';
    port_text = colon + 1;
  }
  out->port = default_port;
  if (port_text) {
    if (!*port_text) return -1;
    long v = 0;
    for (const char* d = port_text; *d; ++d) {
      if (!std::isdigit(static_cast<unsigned char>(*d))) return -1;
      v = v * 10 + (*d - '0');
      if (v > 65535) return -1;
    }
    out->port = static_cast<int>(v);
  }
  if (!entry[0]) return -1;
  std::memcpy(out->host, entry, std::strlen(entry) + 1);
  return 1;
}

// ---- connection records -----------------------------------------------------

LDAPConn* ldap_lc_init(const char* host, int port, std::uint32_t rows) {
  auto* lc = static_cast<LDAPConn*>(std::calloc(1, sizeof(LDAPConn)));
  if (!lc) return nullptr;
  lc->lconn_sb = Sockbuf{};
  lc->lconn_table = ldap_msg_table_init(rows);
  if (!lc->lconn_table) {
    ldap_free_connections(lc);
    return nullptr;
  }
  lc->lconn_table->conn = lc;
  lc->lconn_host = strdup(host ? host : "localhost");
  lc->lconn_port = port;
  ldap_conn_set_broken(lc, false);
  if (!lc->lconn_host) {
    ldap_free_connections(lc);
    return nullptr;
  }
  const char* fmt = "ldap_lc_init: failed to initialize mutex rc = %d - File %s line %d\n";
  if (make_mutex(&lc->read_lock, fmt, __LINE__) != 0) goto fail;
  lc->locks_made = 1;
  if (make_mutex(&lc->write_lock, fmt, __LINE__) != 0) goto fail;
  lc->locks_made = 2;
  if (make_mutex(&lc->bindctrl_lock, fmt, __LINE__) != 0) goto fail;
  lc->locks_made = 3;
  return lc;
fail:
  ldap_free_connections(lc);
  return nullptr;
}

void ldap_free_connections(LDAPConn* lc) {
  while (lc) {
    LDAPConn* next = lc->lconn_next;
    std::free(lc->lconn_host);
    std::free(lc->lconn_peer);
    if (lc->lconn_connected) {
      ssl_close_direct(&lc->lconn_sb);
      close_connection(&lc->lconn_sb);
    }
    ber_sockbuf_release(&lc->lconn_sb);
    ldap_plugin_release_block(lc->lconn_pblock);
    ldap_msg_table_free(lc->lconn_table);
    ldap_controls_free(lc->lconn_bindctrls);
    if (lc->locks_made > 0) destroy_mutex(&lc->read_lock, "ldap_ld_free", __LINE__);
    if (lc->locks_made > 1) destroy_mutex(&lc->write_lock, "ldap_ld_free", __LINE__);
    if (lc->locks_made > 2) destroy_mutex(&lc->bindctrl_lock, "ldap_ld_free", __LINE__);
    std::free(lc);
    lc = next;
  }
}

int open_ldap_connection(LDAP* ld, LDAPConn* lc) {
  if (tracing())
    ldap_debug_printf(TRC_API, "open_ldap_connection: ld(%p), lc(%p)\n", static_cast<void*>(ld),
                      static_cast<void*>(lc));
  if (!lc || !lc->lconn_host) return 0;
  const char* cursor = lc->lconn_host;
  int rc = LDAP_SERVER_DOWN;
  LDAPHostEntry entry;
  // An address that drops what it is sent would otherwise hold this thread,
  // and the lock its caller opens the connection under, for minutes.
  const long bound = ldap_connect_timeout_ms(ld);
  for (;;) {
    int got = ldap_next_host_entry(&cursor, lc->lconn_port, &entry);
    if (got == 0) break;
    if (got < 0) {
      rc = LDAP_PARAM_ERROR;
      continue;
    }
    rc = open_connection(&lc->lconn_sb, entry.host, htons(static_cast<unsigned short>(entry.port)), bound);
    if (rc != 0) continue;
    lc->lconn_connected = 1;
    if (ld && ld->ld_secure) {
      if (tracing()) ldap_debug_printf(TRC_API, "open_ldap_connection: SSL In use!\n");
      lc->lconn_sb.sb_host = entry.host;
      rc = open_ssl_connection(ld, &lc->lconn_sb);
      lc->lconn_sb.sb_host = nullptr;
      if (rc != 0) {
        if (tracing())
          ldap_debug_printf(TRC_ERROR, "open_ldap_connection: open_ssl_connection failed with rc=%d\n", rc);
        close_connection(&lc->lconn_sb);
        lc->lconn_connected = 0;
        continue;
      }
    }
    rc = set_socket_nb(&lc->lconn_sb);
    if (rc != 0) {
      if (ld && ld->ld_secure) ssl_close_direct(&lc->lconn_sb);
      close_connection(&lc->lconn_sb);
      lc->lconn_connected = 0;
      continue;
    }
    lc->lconn_connected = 1;
    ldap_conn_set_broken(lc, false);
    std::free(lc->lconn_peer);
    lc->lconn_peer = nullptr;
    return 0;
  }
  std::free(lc->lconn_peer);
  lc->lconn_peer = nullptr;
  return rc;
}

// ---- handle -----------------------------------------------------------------

extern "C" HMV_EXPORT LDAP* ldap_init(const char* host, int port) {
  ldap_debug_init();
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_init: defhost=%s, defport=%d\n", host ? host : "(null)", port);
  // A port is 16 bits: a larger one would be cut to some other port and
  // connect there.
  if (port < 0 || port > 65535) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_init: bad port (%d)\n", port);
    return nullptr;
  }
  if (port == 0) port = LDAP_PORT;
  if (ldap_chkenv("OBYDIR") == 0) {
    char* home = ldap_getenv("NOQ_LDAP_HOME");
    ldap_change_env_var(1, "OBYDIR", ';', home ? home : "undefined");
    std::free(home);
  }
  // The socket library needs no start on this platform.

  int secure = 0;
  char* list = nullptr;
  if (host) {
    if (host_list_from(host, &port, &secure, &list) != 0) return nullptr;
  } else {
    char name[258];
    if (gethostname(name, sizeof(name) - 1) != 0) {
      if (tracing()) {
        ldap_debug_printf(TRC_ERROR, "ldap_init: can't get hostname\n");
        ldap_debug_printf(TRC_ERROR, "ldap_init: failed to get hostname\n");
      }
      return nullptr;
    }
    name[sizeof(name) - 1] = '\0';
    list = strdup(name);
    if (!list) return nullptr;
  }
  if (!list) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_init: failed to get hostname\n");
    return nullptr;
  }
  const char* p = list;
  while (*p == ' ') ++p;
  if (!*p) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_init: invalid hostname (blank) is used\n");
    std::free(list);
    return nullptr;
  }

  auto* ld = static_cast<LDAP*>(std::calloc(1, sizeof(LDAP)));
  if (!ld) {
    std::free(list);
    return nullptr;
  }
  std::memcpy(ld->ld_eyecatcher, LDAP_EYECATCHER, 8);
  ld->ld_host = list;
  ld->ld_port = port;
  ld->ld_secure = secure;
  ld->ld_defconn = ldap_lc_init(list, port, MSG_TABLE_STEP);
  if (!ld->ld_defconn) {
    ldap_ld_free(ld);
    return nullptr;
  }
  ld->ld_defconn->lconn_ld = ld;
  ld->ld_conns = ld->ld_defconn;

  const char* mfmt = "ldap_init: failed to initialize mutex rc=%d - File %s line %d\n";
  if (make_mutex(&ld->ld_lock, mfmt, __LINE__) != 0) goto fail;
  ld->ld_locks_made = 1;
  if (make_mutex(&ld->ld_conn_lock, mfmt, __LINE__) != 0) goto fail;
  ld->ld_locks_made = 2;
  if (make_mutex(&ld->ld_err_lock, mfmt, __LINE__) != 0) goto fail;
  ld->ld_locks_made = 3;
  if (int rc = hmvyxu1::pthread_cond_init(&ld->ld_ops_cond, nullptr, THR_ERRMODE_RETURN); rc != 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "ldap_init: failed to initialize conditional variable, rc=%d - File %s line %d\n",
                        rc, kFile, __LINE__);
    goto fail;
  }
  ld->ld_locks_made = 4;
  ld->ld_unbind_started = 0;
  if (make_mutex(&ld->ld_thrconn_lock, mfmt, __LINE__) != 0) goto fail;
  ld->ld_locks_made = 5;

  {
    int version = LDAP_VERSION3;
    if (ldap_set_option_direct(ld, LDAP_OPT_PROTOCOL_VERSION, &version) != 0 ||
        ldap_set_option_direct(ld, LDAP_OPT_UTF8_IO, LDAP_OPT_ON) != 0 ||
        ldap_set_option_direct(ld, LDAP_OPT_REFERRALS, LDAP_OPT_ON) != 0 ||
        ldap_set_option_direct(ld, LDAP_OPT_REFHOPLIMIT, reinterpret_cast<void*>(10)) != 0)
      goto fail;
  }
  if (!remember_handle(ld)) goto fail;
  return ld;
fail:
  ldap_ld_free(ld);
  return nullptr;
}

extern "C" HMV_EXPORT LDAP* ldap_open(const char* host, int port) {
  ldap_debug_init();
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_open: host=%s, port=%d\n", host ? host : "(null)", port);
  LDAP* ld = ldap_init(host, port);
  if (!ld) return nullptr;
  char* env = ldap_getenv("LDAP_VERSION");
  int version = (env && std::strcmp(env, "3") == 0) ? LDAP_VERSION3 : LDAP_VERSION2;
  std::free(env);
  ld->ld_version = version;
  if (open_default_connection(ld) != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_open: open_default_connection failed");
    ldap_unbind(ld);
    return nullptr;
  }
  return ld;
}

int ldap_start_operation(LDAP* ld) {
  // A pointer that is no live handle (never one, or already unbound) is
  // refused before any byte of it is read. The caller counts as starting
  // until this call returns, however it leaves, so the record stays.
  struct Entered {
    const LDAP* ld;
    bool in;
    ~Entered() {
      if (in) leave_handle(ld);
    }
  } entered{ld, enter_handle(ld)};
  if (!entered.in || !ldap_valid_handle(ld)) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Invalid ld in ldap_start_operation\n");
    return LDAP_PARAM_ERROR;
  }
  int rc = 0;
  if (LDAP_TAKE(&ld->ld_lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    rc = LDAP_LOCK_FAILED;
  } else if (ld->ld_unbind_started) {
    LDAP_GIVE(&ld->ld_lock);
    if (tracing()) ldap_debug_printf(TRC_API, "ldap_start_operation: unbind started\n");
    rc = LDAP_PARAM_ERROR;
  } else {
    ++ld->ld_ops;
    LDAP_GIVE(&ld->ld_lock);
  }
  return rc;
}

void ldap_record_error(LDAP* ld, int rc) {
  LDAPOperation op(ld);
  if (op.ok()) ldap_set_lderrno_direct(ld, rc, nullptr, nullptr);
}

void ldap_end_operation(LDAP* ld) {
  if (!ldap_valid_handle(ld)) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Invalid ld in ldap_start_operation\n");
    return;
  }
  if (LDAP_TAKE(&ld->ld_lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    return;
  }
  if (ld->ld_ops > 0) --ld->ld_ops;
  hmvyxu1::pthread_cond_broadcast(&ld->ld_ops_cond, THR_ERRMODE_RETURN);
  LDAP_GIVE(&ld->ld_lock);
}

extern "C" HMV_EXPORT int ldap_unbind(LDAP* ld) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_unbind: ld(%p)\n", static_cast<void*>(ld));
  // A record that is no live handle (never one, or unbound before) is not
  // ours to free: taking its "lock" and freeing it again would corrupt
  // whatever the memory holds now. Only one of several unbinds proceeds.
  UnbindClaim claim(ld);
  if (!claim.held() || !ldap_valid_handle(ld)) return LDAP_PARAM_ERROR;
  if (LDAP_TAKE(&ld->ld_lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    return LDAP_LOCK_FAILED;
  }
  while (ld->ld_ops > 0) {
    int rc = ldap_cond_wait(&ld->ld_ops_cond, &ld->ld_lock, nullptr);
    if (rc != 0) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_unbind: pthread_cond_wait failed. errno %d\n", rc);
      LDAP_GIVE(&ld->ld_lock);
      return LDAP_LOCK_FAILED;
    }
  }
  ld->ld_unbind_started = 1;
  LDAP_GIVE(&ld->ld_lock);
  claim.consume();
  ldap_ld_free(ld);
  return 0;
}

extern "C" int ldap_unbind_s(LDAP* ld) { return ldap_unbind(ld); }

extern "C" int ldap_unbind_ext(LDAP* ld, LDAPControl** sctrls, LDAPControl** cctrls) {
  (void)sctrls;
  (void)cctrls;
  return ldap_unbind(ld);
}

void ldap_ld_free(LDAP* ld) {
  if (!ld) return;
  // Callers that still find the handle wait here until they have seen the
  // unbind and let go; after this no call reaches the record.
  forget_handle(ld);
  // A SASL plug-in's clean-up would run here once plug-ins exist.
  ldap_free_connections(ld->ld_conns ? ld->ld_conns : ld->ld_defconn);
  std::free(ld->ld_mechanism);
  ldap_free_bind_cred(ld->ld_bind_cred);
  ldap_controls_free(ld->ld_sctrls);
  ldap_controls_free(ld->ld_cctrls);
  if (ld->ld_env) deleteDyvEnvRef(static_cast<DyvEnvRef*>(ld->ld_env));
  std::free(ld->ld_ciphers);
  std::free(ld->ld_cert_label);
  std::free(ld->ld_host);
  if (ld->ld_locks_made > 0) destroy_mutex(&ld->ld_lock, "ldap_ld_free", __LINE__);
  if (ld->ld_locks_made > 1) destroy_mutex(&ld->ld_conn_lock, "ldap_ld_free", __LINE__);
  if (ld->ld_locks_made > 2) destroy_mutex(&ld->ld_err_lock, "ldap_ld_free", __LINE__);
  if (ld->ld_locks_made > 3) hmvyxu1::pthread_cond_destroy(&ld->ld_ops_cond, THR_ERRMODE_RETURN);
  if (ld->ld_locks_made > 4) destroy_mutex(&ld->ld_thrconn_lock, "ldap_ld_free", __LINE__);
  while (ld->ld_thrconns) {
    LDAPThreadConn* next = ld->ld_thrconns->next;
    std::free(ld->ld_thrconns);
    ld->ld_thrconns = next;
  }
  ldap_free_thread_errors(ld->ld_errors);
  // Overwrite the eye-catcher so a stale pointer is refused, not used.
  std::memset(ld->ld_eyecatcher, 0, sizeof(ld->ld_eyecatcher));
  std::free(ld);
}
