#include "session/ldap_export.h"
#include "session/ldap_search.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "ber/fber_encode.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_mask.h"
#include "runtime/ldap_util.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_connect.h"
#include "session/ldap_filter.h"
#include "session/ldap_request.h"
#include "session/ldap_result.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

void set_error(LDAP* ld, int rc) { ldap_set_lderrno_direct(ld, rc, nullptr, nullptr); }

// The answer of a synchronous call from its result chain, or from the
// thread's error when there is none.
int ldap_result2error_direct_or_errno(LDAP* ld, LDAPMessage* res) {
  if (res) return ldap_result2error_direct(ld, res, 0);
  int code = ldap_get_errno_direct(ld);
  return code == 0 ? LDAP_PARAM_ERROR : code;
}

// Waits for all results of id and turns them into the answer of the
// synchronous searches.
int wait_all(LDAP* ld, int id, const timeval* timeout, LDAPMessage** res) {
  if (timeout && timeout->tv_sec == 0 && timeout->tv_usec == 0) timeout = nullptr;
  int rc = ldap_result_int(ld, id, 1, timeout, res);
  if (rc != 0) return ldap_result2error_direct_or_errno(ld, *res);
  int code = ldap_get_errno_direct(ld);
  // Nobody waits any more: the results are dropped when they come.
  ldap_msg_table_mark_row(ld, id, ROW_RELEASE_ON_FINAL);
  return code != 0 ? code : ldap_result2error_direct_or_errno(ld, *res);
}

// Seconds a server gets beyond a search's time limit to say that the limit
// ran out, with the entries it found, before the client stops waiting.
constexpr int kTimeLimitGrace = 2;

// Waits for all results of a search sent under the handle's time limit (in
// seconds, 0 none), and at most `timeout` when the caller gives one (zero:
// none). A server that does not keep the limit (silent, or sending entries
// without end) is given up on a little after it, with the answer it should
// have given: the search ends with code 3 and the entries that came before,
// which the caller frees with the chain. A caller's time-out that comes
// first ends the wait as in wait_all.
int wait_all_within_time_limit(LDAP* ld, int id, int timelimit, const timeval* timeout, LDAPMessage** res) {
  if (timeout && timeout->tv_sec == 0 && timeout->tv_usec == 0) timeout = nullptr;
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timelimit) + kTimeLimitGrace;
  if (timelimit <= 0 || (timeout && ldap_timeout_ms(timeout) <= ldap_timeout_ms(&limit)))
    return wait_all(ld, id, timeout, res);
  int rc = ldap_result_int(ld, id, 1, &limit, res);
  if (rc == 0 && ldap_get_errno_direct(ld) == LDAP_TIMEOUT &&
      ldap_msg_table_end_row(ld, id, LDAP_TIMELIMIT_EXCEEDED) == 0) {
    // The row has its final result now: collecting it does not wait.
    rc = ldap_result_int(ld, id, 1, nullptr, res);
  }
  if (rc != 0) return ldap_result2error_direct_or_errno(ld, *res);
  // Nobody waits any more: the results are dropped when they come.
  ldap_msg_table_mark_row(ld, id, ROW_RELEASE_ON_FINAL);
  int code = ldap_get_errno_direct(ld);
  if (code == LDAP_TIMEOUT) {
    code = LDAP_TIMELIMIT_EXCEEDED;
    set_error(ld, code);
  }
  return code != 0 ? code : LDAP_TIMELIMIT_EXCEEDED;
}

// Sends a search and waits for all of its results, at most `wait` (null:
// without end).
int search_and_wait(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                    LDAPControl** sctrls, LDAPControl** cctrls, const timeval* timeout, int sizelimit,
                    const timeval* wait, LDAPMessage** res) {
  if (res) *res = nullptr;
  LDAPOperation op(ld);
  if (!op.ok()) return op.rc();
  if (!res) return LDAP_PARAM_ERROR;
  LDAPCollectOwn own;
  int id = -1;
  int rc = ldap_search_ext(ld, base, scope, filter, attrs, attrsonly, sctrls, cctrls, timeout, sizelimit, &id);
  if (rc != 0) return rc;
  return wait_all(ld, id, wait, res);
}

// A search under the handle's time limit: the server is asked to keep it,
// and the client stops waiting a little later.
int search_within_time_limit(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                             int sizelimit, int timelimit, LDAPMessage** res) {
  if (res) *res = nullptr;
  LDAPOperation op(ld);
  if (!op.ok()) return op.rc();
  if (!res) return LDAP_PARAM_ERROR;
  timeval sent{};
  sent.tv_sec = timelimit;
  LDAPCollectOwn own;
  int id = -1;
  int rc = ldap_search_ext(ld, base, scope, filter, attrs, attrsonly, nullptr, nullptr, &sent, sizelimit, &id);
  if (rc != 0) return rc;
  return wait_all_within_time_limit(ld, id, timelimit, nullptr, res);
}

}  // namespace


int ldap_search_ext_direct(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                           LDAPControl** sctrls, int sizelimit, const timeval* timeout, int* msgidp, LDAPConn* lc) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_search_ext_direct\n");
  if (!lc) lc = get_default_connection(ld);
  if (!lc || !lc->lconn_table) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_search_ext_direct: NULL server connection\n");
    set_error(ld, LDAP_ENCODING_ERROR);
    return LDAP_ENCODING_ERROR;
  }
  LDAPMessage* msg = ldap_alloc_message(lc);
  if (!msg) {
    set_error(ld, LDAP_NO_MEMORY);
    return LDAP_NO_MEMORY;
  }
  int id = ldap_msg_table_get_next_msgid(lc->lconn_table);
  if (id < 0) {
    free_msg(msg, 0);
    // A full table on a failed connection gives no id: the server is gone.
    const int code = ldap_conn_broken(lc) ? LDAP_SERVER_DOWN : LDAP_LOCAL_ERROR_CODE;
    set_error(ld, code);
    return code;
  }
  msg->lm_msgid = id;
  auto fail = [&](int rc) {
    set_error(ld, rc);
    free_msg(msg, 0);
    ldap_msg_table_release_msgid(lc->lconn_table, id);
    return rc;
  };
  if (!(msg->lm_ber = ldap_alloc_ber(ld, 0))) return fail(LDAP_NO_MEMORY);
  int deref = 0, timelimit = 0;
  if (LDAP_TAKE(&ld->ld_lock) != 0) return fail(LDAP_LOCK_FAILED);
  deref = ld->ld_deref;
  timelimit = ld->ld_timelimit;
  LDAP_GIVE(&ld->ld_lock);
  if (timeout) {
    // Whole seconds as the protocol's limit counts them (0 to INT_MAX): a
    // longer time-out must not wrap into a shorter or a negative limit.
    // A time-out under a second is the shortest limit there is; microseconds
    // past a second count as the seconds they make.
    const long long us = ldap_timeout_us(timeout);
    const long long secs = us / 1000000;
    timelimit = (secs == 0 && us > 0) ? 1 : static_cast<int>(std::min<long long>(secs, INT_MAX));
  }
  BerElement* ber = msg->lm_ber;
  if (fber_printf(ber, "{it{seeiib", static_cast<long>(id), 0x63ul, base ? base : "", static_cast<long>(scope),
                  static_cast<long>(deref), static_cast<long>(sizelimit), static_cast<long>(timelimit),
                  attrsonly ? 1 : 0) != 0)
    return fail(LDAP_ENCODING_ERROR);
  if (tracing()) ldap_debug_printf(TRC_API, "putting filter %s into ber\n", ldap_masked_text(filter).c_str());
  if (put_filter(ber, filter, 0) != 0) return fail(LDAP_FILTER_ERROR);
  int bad = attrs ? fber_printf(ber, "{v}}", attrs) : fber_printf(ber, "{}}");
  if (bad != 0) return fail(LDAP_ENCODING_ERROR);
  if (sctrls && *sctrls && put_ctrls_into_ber(ber, sctrls) != 0) return fail(LDAP_ENCODING_ERROR);
  if (fber_printf(ber, "}") != 0) return fail(LDAP_ENCODING_ERROR);
  msg->lm_msgtype = LDAP_REQ_SEARCH;
  // The row keeps the limit, so that the reader stops a server that
  // ignores it.
  if (sizelimit > 0) ldap_msg_table_set_size_limit(lc->lconn_table, id, sizelimit);
  int rc = ldap_msg_table_send_message(lc->lconn_table, ld, msg);
  if (rc != 0) {
    // The request sits in its row now; releasing the id frees it.
    ldap_msg_table_release_msgid(lc->lconn_table, id);
    set_error(ld, rc);
    return rc;
  }
  *msgidp = id;
  return 0;
}

extern "C" {

int ldap_search_ext(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                    LDAPControl** sctrls, LDAPControl** cctrls, const timeval* timeout, int sizelimit, int* msgidp) {
  if (msgidp) *msgidp = -1;
  if (!ld || !msgidp || scope < 0 || scope > 2 || !filter) return LDAP_PARAM_ERROR;
  LDAPOperation op(ld);
  if (!op.ok()) return op.rc();
  int copied = 0;
  if (int rc = ldap_prepare_controls(ld, &sctrls, cctrls, &copied); rc != 0) return rc;
  int rc = ldap_search_ext_direct(ld, base, scope, filter, attrs, attrsonly, sctrls, sizelimit, timeout, msgidp, nullptr);
  if (copied) ldap_controls_free(sctrls);
  return rc;
}

int ldap_search_ext_s(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                      LDAPControl** sctrls, LDAPControl** cctrls, const timeval* timeout, int sizelimit,
                      LDAPMessage** res) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_search_ext_s\n");
  return search_and_wait(ld, base, scope, filter, attrs, attrsonly, sctrls, cctrls, timeout, sizelimit, timeout, res);
}

HMV_EXPORT int ldap_search_s(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                  LDAPMessage** res) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_search_s\n");
  if (res) *res = nullptr;
  // One operation from reading the limits to the end of the wait: an unbind
  // on another thread must not free the handle between the two.
  LDAPOperation op(ld);
  if (!op.ok()) return op.rc();
  // The size limit the caller set on the handle goes with the request (the
  // time limit is taken there too); 0 asks for no limit.
  int sizelimit = 0, timelimit = 0;
  if (LDAP_TAKE(&ld->ld_lock) != 0) return LDAP_LOCK_FAILED;
  sizelimit = ld->ld_sizelimit;
  timelimit = ld->ld_timelimit;
  LDAP_GIVE(&ld->ld_lock);
  int rc;
  if (timelimit <= 0) {
    rc = ldap_search_ext_s(ld, base, scope, filter, attrs, attrsonly, nullptr, nullptr, nullptr, sizelimit, res);
  } else {
    rc = search_within_time_limit(ld, base, scope, filter, attrs, attrsonly, sizelimit, timelimit, res);
  }
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_search_s: returning rc=%d\n", rc);
  return rc;
}

int ldap_search(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly) {
  if (!ld || scope < 0 || scope > 2 || !filter) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "ldap_search: bad ld, base, scope or filter provided ld(%x) base(%s) scope(%d) filter(%s)\n",
                        0u, base ? base : "", scope, ldap_masked_text(filter).c_str());
    return -1;
  }
  // One operation until the request is sent, as in the synchronous search.
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  int sizelimit = 0, timelimit = 0;
  if (LDAP_TAKE(&ld->ld_lock) != 0) return -1;
  sizelimit = ld->ld_sizelimit;
  timelimit = ld->ld_timelimit;
  LDAP_GIVE(&ld->ld_lock);
  timeval tv{timelimit, 0};
  int id = -1;
  if (ldap_search_ext(ld, base, scope, filter, attrs, attrsonly, nullptr, nullptr, &tv, sizelimit, &id) != 0) return -1;
  return id;
}

int ldap_search_st(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                   const timeval* timeout, LDAPMessage** res) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_search_st\n");
  if (res) *res = nullptr;
  LDAPOperation op(ld);
  if (!op.ok()) return op.rc();
  if (!res) return LDAP_PARAM_ERROR;
  int timelimit = 0;
  if (LDAP_TAKE(&ld->ld_lock) != 0) return LDAP_LOCK_FAILED;
  timelimit = ld->ld_timelimit;
  LDAP_GIVE(&ld->ld_lock);
  LDAPCollectOwn own;
  int id = ldap_search(ld, base, scope, filter, attrs, attrsonly);
  int rc;
  if (id < 0) {
    rc = ldap_get_errno_direct(ld);
    if (rc == 0) rc = LDAP_PARAM_ERROR;
  } else {
    rc = wait_all_within_time_limit(ld, id, timelimit, timeout, res);
  }
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_search_st: returning rc=%d\n", rc);
  return rc;
}

}  // extern "C"
