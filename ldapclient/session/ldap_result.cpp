#include "session/ldap_result.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_lock.h"
#include "runtime/ldap_util.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/fber_nb.h"
#include "session/ldap_connect.h"
#include "session/ldap_options.h"
#include "session/ldap_referral.h"
#include "session/ldap_request.h"

using hmvyxu1::THR_ERRMODE_RETURN;

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

void set_error(LDAP* ld, int rc) { ldap_set_lderrno_direct(ld, rc, nullptr, nullptr); }

// Responses a collection goes on reading once the caller's time is up.
constexpr std::uint32_t kReadsPastTime = 256;

// Absolute deadline for a condition wait, to the nanosecond of the clock
// the condition reads: a waiter behind the reading thread keeps a short
// time-out. A deadline beyond what the condition can count is its last
// second, not a wrapped one in the past.
hmvyxu1::timespec deadline_after(const timeval* tv) {
  const long long ms = ldap_timeout_ms(tv, true);
  hmvyxu1::timespec ts{};
  const long long at = ms < INT32_MAX * 1000LL ? hmvyxu1::unix_nanoseconds_now() + ms * 1000000LL : 0;
  if (ms >= INT32_MAX * 1000LL || at / 1000000000 >= INT32_MAX) {
    ts.tv_sec = INT32_MAX;
    return ts;
  }
  ts.tv_sec = static_cast<std::int32_t>(at / 1000000000);
  ts.tv_nsec = static_cast<std::int32_t>(at % 1000000000);
  return ts;
}

// Whether m is the server's notice that it is ending the connection: an
// unsolicited extended response (message id 0) named by its notice OID.
bool is_notice_of_disconnection(const LDAPMessage* m) {
  if (m->lm_msgid != 0 || m->lm_msgtype != LDAP_RES_EXTENDED || !m->lm_ber) return false;
  BerElement copy = *m->lm_ber;
  long code = 0;
  char *matched = nullptr, *text = nullptr;
  bool notice = false;
  if (ldap_scan_result_head(&copy, &code, &matched, &text) != -1) {
    unsigned long len = 0;
    while (!notice && copy.ber_ptr < copy.ber_end) {
      if (fber_peek_tag(&copy, &len) != 0x8A) {
        if (fber_skip_element(&copy) != 0) break;
        continue;
      }
      char* name = nullptr;
      if (fber_scanf(&copy, "a", &name) == -1) break;
      notice = std::strcmp(name, "1.3.6.1.4.1.1466.20036") == 0;
      std::free(name);
      break;
    }
  }
  std::free(matched);
  std::free(text);
  return notice;
}

void free_texts(char** list) {
  if (!list) return;
  for (char** p = list; *p; ++p) std::free(*p);
  std::free(list);
}

}  // namespace

void ldap_table_partial_msg(LDAPMessage** msg, int mode, LDAPMsgTable* t) {
  if (!msg || !t) return;
  if (mode == 1) t->partial = *msg;
  else *msg = t->partial;
}

int wait_for_message(LDAPConn* lc, const timeval* timeout, BerElement* ber, long* state) {
  // Block in the kernel for the caller's time rather than polling.
  const LDAPCallTime time(timeout);
  int rc = fber_select(&lc->lconn_sb, timeout);
  if (rc < 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "wait_for_message: select failed with socket error: rc = %d, errno = %d\n", rc, errno);
    return -1;
  }
  if (rc == 0) return *state == 0 && ber->ber_tag == -1 ? 0 : -2;
  for (;;) {
    long tag = fber_get_next_nb(&lc->lconn_sb, ber, state);
    if (tag != FBER_WOULD_BLOCK_READ) return tag == -1 ? -1 : 1;
    timeval left{};
    const timeval* wait = nullptr;
    if (timeout) {
      left = time.left();
      wait = &left;
    }
    rc = fber_select(&lc->lconn_sb, wait);
    if (rc < 0) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "wait_for_message: select 2 failed with socket error: rc=%d, errno=%d\n", rc, errno);
      return -1;
    }
    if (rc == 0) return -2;
  }
}

int ldap_get_msg(LDAP* ld, LDAPConn* lc, const timeval* timeout, const std::uint32_t* seen) {
  if (ldap_conn_broken(lc)) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_get_msg: Socket connection was closed earlier\n");
    set_error(ld, LDAP_SERVER_DOWN);
    return LDAP_SERVER_DOWN;
  }
  if (!lc->lconn_connected) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_get_msg: FATAL ERROR - Socket is not yet created\n");
    set_error(ld, LDAP_SERVER_DOWN);
    return LDAP_SERVER_DOWN;
  }
  LDAPMsgTable* t = lc->lconn_table;
  // One thread reads the socket at a time. The others sleep until it has
  // queued a message or stopped reading, bounded by their own time-out. A
  // message queued meanwhile wakes them even when the reader has already
  // moved it into its row and gone back to reading: it may be theirs, and
  // nothing else might ever come to wake them.
  if (LDAP_TAKE(&t->queue_lock) != 0) {
    set_error(ld, LDAP_LOCK_FAILED);
    return -1;
  }
  const std::uint32_t since = seen ? *seen : t->queued;
  if (t->queue_head || t->queued != since) {
    LDAP_GIVE(&t->queue_lock);
    return 1;
  }
  if (t->reading) {
    hmvyxu1::timespec until{};
    if (timeout) until = deadline_after(timeout);
    while (t->reading && !t->queue_head && t->queued == since) {
      int rc = ldap_cond_wait(&t->queue_cond, &t->queue_lock, timeout ? &until : nullptr);
      if (rc != 0) break;
    }
    int got = t->queue_head || t->queued != since ? 1 : 0;
    const bool still_reading = t->reading != 0;  // read under the lock: the reader clears it
    LDAP_GIVE(&t->queue_lock);
    if (!got && still_reading) set_error(ld, LDAP_TIMEOUT);
    return got;
  }
  t->reading = 1;
  LDAP_GIVE(&t->queue_lock);

  int result = 0;
  if (LDAP_TAKE(&lc->read_lock) != 0) {
    set_error(ld, LDAP_LOCK_FAILED);
    result = -3;
  } else {
    if (!t->partial) {
      LDAPMessage* m = ldap_alloc_message(lc);
      if (!m) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_get_msg: Failed with memory error\n");
        set_error(ld, LDAP_NO_MEMORY);
        result = -3;
      } else if (!(m->lm_ber = ldap_alloc_ber(ld, 1))) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_get_msg: Failed to alloc memory\n");
        free_msg(m, 0);
        result = -3;
      } else {
        t->partial = m;
        t->partial_state = 0;
      }
    }
    if (result == 0) {
      lc->reader = ldap_thread_id();
      int rc = wait_for_message(lc, timeout, t->partial->lm_ber, &t->partial_state);
      if (rc == 1) {
        LDAPMessage* m = t->partial;
        long id = -1;
        unsigned long len = 0;
        // An id that is no number (or does not decode) leaves nothing to
        // sort the message by: the stream can no longer be trusted.
        if (ldap_read_number(m->lm_ber, &id) == -1) {
          if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_get_msg: message id does not decode\n");
          rc = -4;
        } else {
          m->lm_msgid = static_cast<int>(id);
          m->lm_msgtype = static_cast<int>(fber_peek_tag(m->lm_ber, &len));
        }
        t->partial = nullptr;
        t->partial_state = 0;
        // After its notice of disconnection the server answers nothing more
        // on this connection: every wait on it ends now, as on a closed one.
        const bool notice = rc == 1 && is_notice_of_disconnection(m);
        if (rc == 1) put_msg_in_queue(t, m);
        else free_msg(m, 0);
        if (notice) rc = -1;
      } else if (rc == -1) {
        free_msg(t->partial, 0);
        t->partial = nullptr;
        t->partial_state = 0;
      }
      lc->reader = 0;
      result = rc;
    }
    LDAP_GIVE(&lc->read_lock);
  }
  if (LDAP_TAKE(&t->queue_lock) == 0) {
    t->reading = 0;
    hmvyxu1::pthread_cond_broadcast(&t->queue_cond, THR_ERRMODE_RETURN);
    LDAP_GIVE(&t->queue_lock);
  }
  if (result == -3) return -1;
  if (result == -4) {
    ldap_conn_lost(lc);
    set_error(ld, LDAP_DECODING_ERROR);
    return -1;
  }
  if (result == -1) {
    ldap_conn_lost(lc);
    set_error(ld, LDAP_SERVER_DOWN);
    return -1;
  }
  if (result == -2) {
    set_error(ld, LDAP_TIMEOUT);
    return 0;
  }
  if (result == 0 && timeout) set_error(ld, LDAP_TIMEOUT);
  return result;
}

int ldap_get_result(LDAP* ld, int msgid, int all, const timeval* timeout, LDAPMessage** result, LDAPMsgTable* t) {
  (void)all;
  return ldap_msg_table_get_message(ld, t, msgid, timeout, result);
}

int ldap_return_one_msg(LDAP* ld, int msgid, const timeval* timeout, LDAPMessage** result, LDAPMsgTable* t,
                        int* referr, int chase, int hops) {
  *result = nullptr;
  // Responses the chase takes up (referrals followed or given up) hand the
  // caller nothing: the caller's time runs across all of them, or a server
  // streaming references would keep the call for as long as it likes. Once
  // the time is up, what is ready is still read, up to a bound, so that a
  // poll makes headway.
  const LDAPCallTime time(timeout);
  std::uint32_t past_time = 0;
  timeval left{};
  for (bool first = true;; first = false) {
    if (time.limited() && !first) {
      if (time.up() && ++past_time > kReadsPastTime) {
        set_error(ld, LDAP_TIMEOUT);
        return 0;
      }
      left = time.left();
      timeout = &left;
    }
    LDAPMessage* msg = nullptr;
    if (chase) {
      // A referral being chased for this row answers first.
      switch (ldap_referral_read_child(ld, t, msgid, timeout, referr, &msg)) {
        case 1: *result = msg; return msg->lm_msgtype;
        case 2: continue;
        case 3: return 0;
        default: break;
      }
    }
    int rc = ldap_get_result(ld, msgid, 0, timeout, &msg, t);
    if (rc == -1) {
      if (ldap_get_errno_direct(ld) == LDAP_PARAM_ERROR) ldap_msg_table_release_failed_child(ld, t, msgid);
      return -1;
    }
    if (rc == 0) return 0;
    // A message of id 0 answers no request of ours: there is nothing to
    // send on to the servers it names, and a failed chase would have no row
    // but the unsolicited one to be kept in.
    if (rc == LDAP_RES_SEARCH_ENTRY || rc == LDAP_RES_BIND || !chase || msg->lm_msgid == 0) {
      *result = msg;
      return rc;
    }
    LDAPMessage* out = nullptr;
    int r = look_for_referrals(ld, msg, timeout, referr, hops, &out);
    if (r == -1) {
      if (tracing())
        ldap_debug_printf(TRC_API, "ldap_return_one_msg: error at referral chasing. Continue with next referral (if any)\n");
      continue;
    }
    *result = out;
    return r;
  }
}

namespace {

// How long a wait for any message sleeps while a request it could take is
// still being written.
constexpr long kSendingSliceUs = 10000;

// Whether a collection of all responses whose time is up goes on. What has
// come in is handed out whole, however short the time (a zero time-out
// polls): the rest of a final result already in the row, and what the
// connection has ready, up to a bound, so that polls make headway and a
// server streaming without end still cannot keep the call.
// *mark: arrivals when the time ran out, set on the first call (*marked).
bool goes_on_past_time(LDAPMsgTable* t, int id, std::uint32_t* mark, bool* marked) {
  if (LDAP_TAKE(&t->lock) != 0) return false;
  const LDAPMsgRow& r = t->rows[id];
  if (!*marked) {
    *mark = t->arrivals;
    *marked = true;
  }
  // A referral's server is read on a connection of its own, which this
  // bound does not see: its answers wait no longer than the caller said.
  const bool on = !r.child && ((r.flags & ROW_FINAL) || t->arrivals - *mark < kReadsPastTime);
  LDAP_GIVE(&t->lock);
  return on;
}

}  // namespace

int ldap_return_all_msgs(LDAP* ld, int msgid, const timeval* timeout, LDAPMessage** result, LDAPMsgTable* t,
                         int* referr, int chase, int hops) {
  const LDAPCallTime time(timeout);
  LDAPMessage* first = nullptr;
  int id = msgid;
  std::uint32_t mark = 0;
  bool marked = false;
  for (;;) {
    timeval left{};
    if (timeout) left = time.left();
    LDAPMessage* msg = nullptr;
    int rc = ldap_return_one_msg(ld, id, timeout ? &left : nullptr, &msg, t, referr, chase, hops);
    if (rc == -1) {
      *result = nullptr;
      return -1;
    }
    bool timed_out = rc == 0;
    if (!timed_out) {
      if (!first) first = msg;
      id = msg->lm_msgid;
      if (is_last_msg(msg)) {
        if (LDAP_TAKE(&t->lock) != 0) return -1;
        // Responses an earlier call handed out one at a time belong to that
        // caller, who frees them alone: they leave the row, or the chain
        // would hand them out a second time.
        for (LDAPMessage* m = t->rows[id].first; m;) {
          LDAPMessage* next = m->lm_chain;
          if (m->lm_flags & LDAP_MSG_FLAG_SINGLE) ldap_msg_table_unlink(t, m);
          m = next;
        }
        LDAPMessage* chain = t->rows[id].first;
        LDAP_GIVE(&t->lock);
        *result = chain;
        LDAPMessage* last = chain;
        while (last && last->lm_chain) last = last->lm_chain;
        return last ? last->lm_msgtype : rc;
      }
      if (time.up() && !goes_on_past_time(t, id, &mark, &marked)) timed_out = true;
    }
    if (timed_out) {
      if (first && LDAP_TAKE(&t->lock) == 0) {
        t->rows[first->lm_msgid].cursor = first;
        LDAP_GIVE(&t->lock);
      }
      *result = nullptr;
      set_error(ld, LDAP_TIMEOUT);
      return 0;
    }
  }
}

namespace {

// A wait for any message takes the first operation of the thread's to have
// an answer for it (a response; with all = 1 the final result), in the order
// the server sent them, and waits for the next arrival while none has: a
// slow or silent operation never holds back one that has been answered. An
// operation whose referral is being chased comes next, as its answers come
// on another connection.
// 1: *id is the row taken (the thread owns it), or -1 when nothing of the
// thread's is outstanding and the fixed choice serves the wait; *left is
// what remains of the time-out. 0: time ran out (85); -1: the connection
// failed (81) or a lock could not be taken.
int wait_for_any_row(LDAP* ld, LDAPMsgTable* t, int all, const timeval* timeout, int* id, timeval* left) {
  const LDAPCallTime time(timeout);
  int got = 1;                 // what the last read gave
  std::uint32_t past = 0;      // reads past the time
  for (;;) {
    if (LDAP_TAKE(&t->lock) != 0) {
      set_error(ld, LDAP_LOCK_FAILED);
      return -1;
    }
    const std::uint32_t seen = flush_queue(t);
    bool waitable = false, sending = false;
    const int row = ldap_msg_table_ready_row(t, all, &waitable, &sending);
    LDAP_GIVE(&t->lock);
    if (timeout) *left = time.left();
    if (row > 0 || !waitable) {
      *id = row > 0 ? row : -1;
      return 1;
    }
    // Past the time, what the connection has ready is still read, up to
    // a bound: a zero time-out polls.
    if (time.up() && (got == 0 || ++past > kReadsPastTime)) {
      set_error(ld, LDAP_TIMEOUT);
      return 0;
    }
    // A request still being written becomes ready when its writer is done,
    // which no arrival announces: look again soon.
    const timeval* wait = timeout ? left : nullptr;
    timeval slice{0, kSendingSliceUs};
    if (sending && (!wait || wait->tv_sec > 0 || wait->tv_usec > slice.tv_usec)) wait = &slice;
    got = ldap_get_msg(ld, t->conn, wait, &seen);
    // The reader has recorded why it failed.
    if (got != 0 && got != 1) return -1;
  }
}

}  // namespace

namespace {

int collect_result(LDAP* ld, int msgid, int all, const timeval* timeout, LDAPMessage** result) {
  // Whatever the refusal, the caller must not find its old pointer there
  // and free it as a result.
  if (result) *result = nullptr;
  if (ld) set_error(ld, LDAP_PARAM_ERROR);
  if (msgid < -1 || !ld || !result || !ld->ld_conns) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "ldap_result: Invalid parameter - msgid(%d), ld(%p), result(%p), ld->ld_servers(%p)\n",
                        msgid, static_cast<void*>(ld), static_cast<void*>(result), ld ? static_cast<void*>(ld->ld_conns) : nullptr);
    return -1;
  }
  LDAPConn* lc = get_default_connection(ld);
  if (!lc) return -1;
  LDAPMsgTable* t = lc->lconn_table;
  int id = msgid;
  timeval left{};
  if (msgid == -1) {
    const int got = wait_for_any_row(ld, t, all, timeout, &id, &left);
    if (got <= 0) return got;
    if (timeout) timeout = &left;
  }
  // A row taken for any message is the thread's already.
  if ((msgid != -1 || id == -1) && verify_msgid_n_acquire_row(ld, t, &id, all) != 0) return -1;
  set_error(ld, 0);
  int chase = 0, hops = 0;
  if (LDAP_TAKE(&ld->ld_lock) != 0) return -1;
  ldap_get_option_direct(ld, LDAP_OPT_REFERRALS, &chase);
  ldap_get_option_direct(ld, LDAP_OPT_REFHOPLIMIT, &hops);
  LDAP_GIVE(&ld->ld_lock);
  if (LDAP_TAKE(&t->lock) != 0) return -1;
  LDAPMsgRow* r = &t->rows[id];
  if (id > 0) {
    if (r->flags & ROW_REF_FIXED) {
      chase = (r->flags & ROW_REF_CHASE) ? 1 : 0;
      hops = r->hops;
    } else if (chase) {
      r->flags |= ROW_REF_CHASE | ROW_REF_FIXED;
      r->hops = hops;
    } else {
      r->flags = (r->flags & ~ROW_REF_CHASE) | ROW_REF_FIXED;
    }
  }
  LDAP_GIVE(&t->lock);
  int referr = 0;
  if (all == 0) {
    int rc = ldap_return_one_msg(ld, id, timeout, result, t, &referr, chase, hops);
    if (*result) (*result)->lm_flags |= LDAP_MSG_FLAG_SINGLE;
    return rc;
  }
  return ldap_return_all_msgs(ld, id, timeout, result, t, &referr, chase, hops);
}

}  // namespace

int ldap_result_int(LDAP* ld, int msgid, int all, const timeval* timeout, LDAPMessage** result) {
  try {
    return collect_result(ld, msgid, all, timeout, result);
  } catch (...) {
    // Only a cancellation of the thread leaves a wait as an exception, with
    // the wait's lock released. The thread collects nothing more: its rows
    // go back to the session, or their results could never be collected.
    if (LDAPConn* lc = get_default_connection(ld)) ldap_msg_table_disown(lc->lconn_table);
    throw;
  }
}

extern "C" {

int ldap_result(LDAP* ld, int msgid, int all, const timeval* timeout, LDAPMessage** result) {
  // Cleared before any refusal: a caller that frees what it gets back must
  // not free what the pointer held before.
  if (result) *result = nullptr;
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  int rc = ldap_result_int(ld, msgid, all, timeout, result);
  if (rc == 0) set_error(ld, LDAP_TIMEOUT);
  return rc;
}

int ldap_parse_result(LDAP* ld, LDAPMessage* res, int* code, char** matched, char** text, char*** referrals,
                      LDAPControl*** ctrls, int freeit) {
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  if (matched) *matched = nullptr;
  if (text) *text = nullptr;
  if (referrals) *referrals = nullptr;
  if (ctrls) *ctrls = nullptr;
  LDAPMessage* m = res;
  while (m && (m->lm_msgtype == LDAP_RES_SEARCH_ENTRY || m->lm_msgtype == LDAP_RES_SEARCH_REFERENCE))
    m = (m->lm_flags & LDAP_MSG_FLAG_SINGLE) ? nullptr : m->lm_chain;
  int status = 0;
  long rc = 0;
  char *mdn = nullptr, *err = nullptr;
  char** refs = nullptr;
  LDAPControl** cl = nullptr;
  if (!m || !m->lm_ber) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_parse_result: NULLMSG passed\n");
    status = 1;
  } else {
    BerElement copy = *m->lm_ber;
    if (ldap_scan_result_head(&copy, &rc, &mdn, &err) == -1) {
      status = LDAP_DECODING_ERROR;
    } else {
      unsigned long len = 0;
      if (copy.ber_ptr < copy.ber_end && fber_peek_tag(&copy, &len) == 0xA3) {
        if (referrals) {
          if (fber_scanf(&copy, "{v}", &refs) == -1) status = LDAP_DECODING_ERROR;
        } else if (fber_skip_element(&copy) != 0) {
          status = LDAP_DECODING_ERROR;
        }
      }
      // The controls follow the protocol operation, outside its sequence.
      if (status == 0 && ctrls) {
        BerElement outer = *m->lm_ber;
        if (fber_skip_element(&outer) != 0) status = LDAP_DECODING_ERROR;
        else status = get_ctrls_from_ber(&outer, &cl);
      }
    }
  }
  if (freeit && res) ldap_msgfree_direct(res);
  if (status == 0) {
    if (code) *code = ldap_server_result_code(rc);
    if (matched) *matched = mdn;
    else std::free(mdn);
    if (text) *text = err;
    else std::free(err);
    if (referrals) *referrals = refs;
    else free_texts(refs);
    if (ctrls) *ctrls = cl;
    else ldap_controls_free(cl);
  } else {
    std::free(mdn);
    std::free(err);
    free_texts(refs);
    ldap_controls_free(cl);
  }
  return status;
}

}  // extern "C"

int ldap_parse_sasl_bind_result_direct(LDAP* ld, LDAPMessage* res, berval** servercred, int freeit) {
  set_error(ld, 0);
  if (servercred) *servercred = nullptr;
  if (!res || res->lm_msgtype != LDAP_RES_BIND || !res->lm_ber) {
    set_error(ld, LDAP_PARAM_ERROR);
    return LDAP_PARAM_ERROR;
  }
  BerElement copy = *res->lm_ber;
  long code = 0;
  char *mdn = nullptr, *err = nullptr;
  int rc = 0;
  if (ldap_scan_result_head(&copy, &code, &mdn, &err) == -1) {
    rc = LDAP_DECODING_ERROR;
  } else {
    unsigned long len = 0;
    if (copy.ber_ptr < copy.ber_end && fber_peek_tag(&copy, &len) == 0xA3) fber_skip_element(&copy);
    if (servercred) {
      if (copy.ber_ptr < copy.ber_end && fber_peek_tag(&copy, &len) == 0x87) {
        berval* bv = nullptr;
        if (fber_scanf(&copy, "O", &bv) == -1) rc = LDAP_DECODING_ERROR;
        else *servercred = bv;
      } else if (tracing()) {
        ldap_debug_printf(TRC_API,
                          "ldap_parse_sasl_bind_result_direct: No credentials were returned from the server for the sasl_bind\n");
      }
    }
  }
  std::free(mdn);
  std::free(err);
  if (freeit) ldap_msgfree_direct(res);
  if (rc == 0 && code != 0) {
    if (tracing())
      ldap_debug_printf(TRC_API, "ldap_parse_sasl_bind_result_direct: msgrc in ldap_sasl_bind returned non-zero value of 0x%x\n",
                        static_cast<unsigned>(code));
    rc = ldap_server_result_code(code);
  }
  set_error(ld, rc);
  return rc;
}

extern "C" int ldap_parse_sasl_bind_result(LDAP* ld, LDAPMessage* res, berval** servercred, int freeit) {
  if (tracing())
    ldap_debug_printf(TRC_API, "ldap_parse_sasl_bind_result: ld(%p), res(%p)\n", static_cast<void*>(ld), static_cast<void*>(res));
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  set_error(ld, 0);
  return ldap_parse_sasl_bind_result_direct(ld, res, servercred, freeit);
}

int ldap_parse_extended_result_direct(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit,
                                      LDAPControl*** ctrls) {
  if (ctrls) *ctrls = nullptr;
  if (oid) *oid = nullptr;
  if (data) *data = nullptr;
  set_error(ld, 0);
  if (!res || res->lm_msgtype != LDAP_RES_EXTENDED || !res->lm_ber) {
    set_error(ld, LDAP_PARAM_ERROR);
    return LDAP_PARAM_ERROR;
  }
  BerElement copy = *res->lm_ber;
  long code = 0;
  char *mdn = nullptr, *err = nullptr;
  int rc;
  if (ldap_scan_result_head(&copy, &code, &mdn, &err) == -1) {
    rc = -1;
  } else if (code != 0) {
    rc = ldap_server_result_code(code);
  } else {
    rc = 0;
    unsigned long len = 0;
    if (copy.ber_ptr < copy.ber_end && fber_peek_tag(&copy, &len) == 0xA3) fber_skip_element(&copy);
    // Bytes left that do not make an element are no optional part left out.
    auto next_tag = [&copy, &len]() -> long {
      return copy.ber_ptr < copy.ber_end ? fber_peek_tag(&copy, &len) : 0;
    };
    if (oid) {
      const long tag = next_tag();
      if (tag == 0x8A) {
        if (fber_scanf(&copy, "a", oid) == -1) rc = -1;
      } else if (tag == -1) {
        rc = -1;
      } else if (tracing()) {
        ldap_debug_printf(TRC_API, "ldap_parse_extended_result_direct: No optional oid returned\n");
      }
    }
    if (rc == 0 && data) {
      const long tag = next_tag();
      if (tag == 0x8B) {
        if (fber_scanf(&copy, "O", data) == -1) rc = -1;
      } else if (tag == -1) {
        rc = -1;
      } else if (tracing()) {
        ldap_debug_printf(TRC_API, "ldap_parse_extended_result_direct: No optional data returned\n");
      }
    }
    if (rc == 0 && ctrls) {
      BerElement outer = *res->lm_ber;
      rc = fber_skip_element(&outer) == 0 ? get_ctrls_from_ber(&outer, ctrls) : -1;
    }
    if (rc != 0) {
      // A step after the first failed: the caller owns nothing of this call.
      if (oid) {
        std::free(*oid);
        *oid = nullptr;
      }
      if (data) {
        ber_bvfree(*data);
        *data = nullptr;
      }
      if (ctrls) {
        ldap_controls_free(*ctrls);
        *ctrls = nullptr;
      }
    }
  }
  std::free(mdn);
  std::free(err);
  if (freeit) ldap_msgfree_direct(res);
  set_error(ld, rc);
  return rc;
}

extern "C" {

int ldap_parse_extended_result(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit) {
  if (tracing())
    ldap_debug_printf(TRC_API, "ldap_parse_extended_result: ld(%p), res(%p), resultoidp(%p), resultdata(%p), freeit(%d)\n",
                      static_cast<void*>(ld), static_cast<void*>(res), static_cast<void*>(oid), static_cast<void*>(data), freeit);
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  return ldap_parse_extended_result_direct(ld, res, oid, data, freeit, nullptr);
}

int ldap_parse_extended_result_ext(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit,
                                   LDAPControl*** ctrls) {
  if (tracing())
    ldap_debug_printf(TRC_API, "ldap_parse_extended_result: ld(%p), res(%p), resultoidp(%p), resultdata(%p), freeit(%d)\n",
                      static_cast<void*>(ld), static_cast<void*>(res), static_cast<void*>(oid), static_cast<void*>(data), freeit);
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  return ldap_parse_extended_result_direct(ld, res, oid, data, freeit, ctrls);
}

int ldap_parse_pwdpolicy_response(LDAPControl** ctrls, int* error, int* warning, long* value) {
  if (error) *error = 0;
  if (warning) *warning = 0;
  if (value) *value = 0;
  if (!ctrls) return 0;
  for (LDAPControl** c = ctrls; *c; ++c) {
    if (!(*c)->ldctl_oid || std::strcmp((*c)->ldctl_oid, LDAP_CONTROL_PWDPOLICY) != 0) continue;
    if (!(*c)->ldctl_value.bv_val || (*c)->ldctl_value.bv_len == 0) continue;
    BerElement* ber = fber_init2(&(*c)->ldctl_value);
    if (!ber) return -1;
    // The response is a SEQUENCE of an optional [0] warning CHOICE and an
    // optional [1] error ENUMERATED; both may be present.
    unsigned long len = 0;
    // The value is its sequence and nothing more: an element a server put
    // behind it would otherwise be dropped unseen (an error read as none).
    bool bad = ldap_enter_value(ber) != 0x30;
    while (!bad && ber->ber_ptr < ber->ber_end) {
      long tag = fber_peek_tag(ber, &len);
      if (tag == 0xA0) {
        // The warning's number is read inside the warning: an empty one
        // must not take the error that follows it for its number.
        BerElement choice = *ber;
        ldap_enter_element(&choice);
        ber->ber_ptr = choice.ber_end;
        long inner = fber_peek_tag(&choice, &len);
        std::int32_t n = 0;
        if (inner == -1 || fber_get_tagged_int(&choice, &n) == -1 || choice.ber_ptr != choice.ber_end) {
          bad = true;
        } else {
          if (warning) *warning = inner == 0x80 ? 1 : 2;
          if (value) *value = n;
        }
      } else if (tag == 0x81) {
        std::int32_t n = 0;
        if (fber_get_tagged_int(ber, &n) == -1) bad = true;
        else if (error) *error = n + 3;
      } else {
        bad = true;
      }
    }
    fber_free(ber);
    if (bad) {
      if (error) *error = 0;
      if (warning) *warning = 0;
      if (value) *value = 0;
      return -1;
    }
  }
  return 0;
}

}  // extern "C"
