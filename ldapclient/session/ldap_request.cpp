#include "session/ldap_request.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_env.h"
#include "runtime/ldap_util.h"
#include "ber/BerElement.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/fber_nb.h"
#include "session/ldap_connect.h"
#include "session/ldap_referral.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

std::atomic<int> g_write_timeout{-2};  // -2 unread, -1 no limit

void mark_broken(LDAP* ld, LDAPConn* lc) {
  ldap_conn_lost(lc);
  ldap_set_lderrno_direct(ld, LDAP_SERVER_DOWN, nullptr, nullptr);
}

}  // namespace

int get_write_timeout() {
  int v = g_write_timeout.load();
  if (v != -2) return v;
  char* env = ldap_getenv("LDAP_LIB_WRITE_TIMEOUT");
  long n = 0;
  if (env)
    for (const char* p = env; std::isdigit(static_cast<unsigned char>(*p)) && n < 100000000; ++p) n = n * 10 + (*p - '0');
  std::free(env);
  v = n > 0 ? static_cast<int>(n) : -1;
  g_write_timeout.store(v);
  return v;
}

int waitOnSocket(int sd) {
  if (tracing()) ldap_debug_printf(TRC_API, "waitOnSocket entered for fd=%d\n", sd);
  int secs = get_write_timeout();
  if (tracing()) {
    if (secs > 0) ldap_debug_printf(TRC_API, "waitOnSocket: using timeout sec=%d\n", secs);
    else ldap_debug_printf(TRC_API, "waitOnSocket: using NULL timeout.\n");
  }
  pollfd p{sd, POLLOUT, 0};
  int rc;
  do {
    rc = poll(&p, 1, secs > 0 ? ldap_poll_ms(secs * 1000LL) : -1);
  } while (rc < 0 && errno == EINTR);
  if (tracing()) {
    if (rc < 0) ldap_debug_printf(TRC_ERROR, "Error - waitOnSocket: select failed errno %d\n", errno);
    else if (rc == 0) ldap_debug_printf(TRC_API, "waitOnSocket: select timed out\n");
    else ldap_debug_printf(TRC_API, "waitOnSocket: select rc=%d\n", rc);
    ldap_debug_printf(TRC_API, "waitOnSocket returning %d\n", rc);
  }
  return rc;
}

namespace {

// Once a request is on the wire only its bytes are still needed (to
// re-encode it for a referral), yet it stays with its operation until the
// result is taken: it moves into a record of its own size, so that the
// building area goes back at once instead of staying with every
// outstanding request.
void keep_only_encoding(LDAPMessage* msg) {
  BerElement* ber = msg->lm_ber;
  if (!fber_is_fber(ber) || ber->ber_buf != fber_inline_area(ber)) return;
  const std::size_t used = static_cast<std::size_t>(ber->ber_ptr - ber->ber_buf);
  BerElement* kept = fber_alloc_sized(static_cast<long>(used));
  if (!kept) return;  // the request keeps its record, nothing is lost
  if (ber->ber_options & FBER_SECRET) fber_set_secret(kept);
  if (used) std::memcpy(kept->ber_buf, ber->ber_buf, used);
  kept->ber_ptr = kept->ber_rwptr = kept->ber_buf + used;
  kept->ber_len = ber->ber_len;
  fber_set_cells(kept, ber->ber_notrans ? *ber->ber_notrans : 0, ber->ber_version ? *ber->ber_version : 0);
  ldap_free_msg_ber(msg, ber);
  msg->lm_ber = kept;
}

}  // namespace

int ldap_write_msg(LDAP* ld, LDAPMessage* msg) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_write_msg entered: ld=%p, lm=%p\n", static_cast<void*>(ld), static_cast<void*>(msg));
  if (!msg || !msg->lm_conn) return LDAP_PARAM_ERROR;
  LDAPConn* lc = msg->lm_conn;
  if (ldap_conn_broken(lc)) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_write_msg: Socket connection was closed earlier\n");
    ldap_set_lderrno_direct(ld, LDAP_SERVER_DOWN, nullptr, nullptr);
    return LDAP_SERVER_DOWN;
  }
  if (LDAP_TAKE(&lc->write_lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    return LDAP_LOCK_FAILED;
  }
  if (!lc->lconn_connected) {
    if (open_ldap_connection(ld, lc) != 0) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_write_msg: open_ldap_connection returned error!\n");
      std::free(lc->lconn_peer);
      lc->lconn_peer = nullptr;
      LDAP_GIVE(&lc->write_lock);
      mark_broken(ld, lc);
      return LDAP_SERVER_DOWN;
    }
    lc->lconn_connected = 1;
  }
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_write_msg: connected to host\n");
  int rc = 0;
  if (waitOnSocket(lc->lconn_sb.sb_sd) <= 0) {
    rc = LDAP_SERVER_DOWN;
  } else {
    for (;;) {
      int w = fber_flush_nb(&lc->lconn_sb, msg->lm_ber);
      if (w == 0) break;
      if (w == FBER_WOULD_BLOCK_WRITE) {
        if (waitOnSocket(lc->lconn_sb.sb_sd) <= 0) {
          rc = LDAP_SERVER_DOWN;
          break;
        }
        continue;
      }
      if (w < 0) {
        rc = LDAP_SERVER_DOWN;
        break;
      }
    }
  }
  if (rc != 0) mark_broken(ld, lc);
  else keep_only_encoding(msg);
  LDAP_GIVE(&lc->write_lock);
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_write_msg: returning %d\n", rc);
  return rc;
}

namespace {

// Tags of the protocol operations a server sends.
bool is_response_tag(int tag) {
  switch (tag) {
    case LDAP_RES_BIND:
    case LDAP_RES_SEARCH_ENTRY:
    case LDAP_RES_SEARCH_RESULT:
    case LDAP_RES_MODIFY:
    case LDAP_RES_ADD:
    case LDAP_RES_DELETE:
    case LDAP_RES_MODDN:
    case LDAP_RES_COMPARE:
    case LDAP_RES_SEARCH_REFERENCE:
    case LDAP_RES_EXTENDED:
    case 121:  // intermediate response
      return true;
    default:
      return false;
  }
}

// Whether a response of this tag can answer a request of that tag. A
// request of a kind not listed takes any response.
bool answers_request(int request_tag, int response_tag) {
  switch (request_tag) {
    case LDAP_REQ_BIND:
      return response_tag == LDAP_RES_BIND;
    case LDAP_REQ_SEARCH:
      return response_tag == LDAP_RES_SEARCH_ENTRY || response_tag == LDAP_RES_SEARCH_RESULT ||
             response_tag == LDAP_RES_SEARCH_REFERENCE || response_tag == 121;
    case LDAP_REQ_EXTENDED:
      return response_tag == LDAP_RES_EXTENDED || response_tag == 121;
    case 74:
    case 102:
    case 104:
    case 108:
    case 110:
      return response_tag == response_tag_for(request_tag);
    default:
      return true;
  }
}

// Turns msg into the final result of its row's request with the given code,
// as if the server had sent that. 0, or LDAP_NO_MEMORY.
int replace_with_result(LDAPMsgTable* t, LDAPMsgRow* row, LDAPMessage* msg, int code) {
  LDAP* ld = t->conn ? t->conn->lconn_ld : nullptr;
  // The final response of the request, also for binds and extended
  // operations, which the referral code never re-sends and so leaves out.
  const int req = row->request->lm_msgtype;
  const int tag = req == LDAP_REQ_BIND ? LDAP_RES_BIND : req == LDAP_REQ_EXTENDED ? LDAP_RES_EXTENDED : response_tag_for(req);
  BerElement* ber = ld ? build_result_pdu(ld, msg->lm_msgid, tag, code, nullptr, nullptr) : nullptr;
  if (!ber) return LDAP_NO_MEMORY;
  fber_free(msg->lm_ber);
  msg->lm_ber = ber;
  msg->lm_msgtype = tag;
  msg->lm_flags |= LDAP_MSG_FLAG_MADE;
  return 0;
}

}  // namespace

void put_msg_in_queue(LDAPMsgTable* t, LDAPMessage* msg) {
  if (!t || !msg) return;
  if (tracing()) ldap_debug_printf(TRC_API, "put_msg_in_queue: storing msgid=%d in queue\n", msg->lm_msgid);
  if (LDAP_TAKE(&t->queue_lock) != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "put_msg_in_queue: failed to lock queue, rc=%d\n", LDAP_LOCK_FAILED);
    free_msg(msg, 0);
    return;
  }
  msg->lm_chain = nullptr;
  msg->lm_prev = nullptr;
  if (t->queue_tail) t->queue_tail->lm_chain = msg;
  else t->queue_head = msg;
  t->queue_tail = msg;
  ++t->queued;
  hmvyxu1::pthread_cond_broadcast(&t->queue_cond, hmvyxu1::THR_ERRMODE_RETURN);
  LDAP_GIVE(&t->queue_lock);
}

namespace {

// References and intermediate responses do not count as entries: a search
// with a limit of one entry still gets the few continuation references a
// directory names beside it. They are bounded by the limit or this many,
// whichever is larger.
constexpr std::uint32_t kOtherResponsesAllowed = 1000;

}  // namespace

bool ldap_row_over_size_limit(LDAPMsgRow& row, int type) {
  const auto limit = static_cast<std::uint32_t>(row.size_limit);
  if (type == LDAP_RES_SEARCH_ENTRY) return ++row.entries > limit;
  return ++row.others > std::max(limit, kOtherResponsesAllowed);
}

int put_msg_in_table(LDAPMsgTable* t, LDAPMessage* msg) {
  if (!t || !msg) return LDAP_PARAM_ERROR;
  if (tracing())
    ldap_debug_printf(TRC_API, "put_msg_in_table: storing msgtype=0x%x, msgid=%d in table\n",
                      static_cast<unsigned>(msg->lm_msgtype), msg->lm_msgid);
  int id = msg->lm_msgid;
  if (id < 0 || static_cast<std::uint32_t>(id) >= t->capacity) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "put_msg_in_table: BAD Msg (%d), throw it.\n", id);
    return LDAP_OTHER;
  }
  LDAPMsgRow* row = &t->rows[id];
  if (row->flags & ROW_ABANDONED) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "put_msg_in_table: Cant store msg since abandon issued for msgid %d\n", id);
    return LDAP_OTHER;
  }
  if (!row->request && id != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "put_msg_in_table: No corresponding request msg found.\n");
    return LDAP_OTHER;
  }
  if (id != 0 && (row->flags & ROW_FINAL)) {
    // The operation has had its final result: nothing a server sends for it
    // afterwards can change that. When the client made that result, the
    // server's own final one still ends the server's side: from then on
    // the id may be given out again once the caller is done with it.
    if ((row->flags & ROW_LOCAL_FINAL) && is_last_msg(msg)) row->flags &= ~ROW_LOCAL_FINAL;
    if (tracing()) ldap_debug_printf(TRC_ERROR, "put_msg_in_table: msgid %d already has its result, throw it.\n", id);
    return LDAP_OTHER;
  }
  if (id != 0 && (row->flags & ROW_RELEASE_ON_FINAL) && !is_last_msg(msg)) {
    // Nobody waits for this request any more: only its final result, which
    // releases the row, is of use. A server streaming entries cannot grow it.
    return LDAP_OTHER;
  }
  if (id != 0 && (!is_response_tag(msg->lm_msgtype) || !answers_request(row->request->lm_msgtype, msg->lm_msgtype))) {
    // No response has this tag, or none of this kind answers the request:
    // the answer cannot be decoded, and the operation ends with that as its
    // result (a bind must never take a search's success for its own).
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "put_msg_in_table: unexpected response tag 0x%x for msgid %d\n",
                        static_cast<unsigned>(msg->lm_msgtype), id);
    const bool server_done = is_last_msg(msg);
    if (int rc = replace_with_result(t, row, msg, LDAP_DECODING_ERROR); rc != 0) return rc;
    if (!server_done) row->flags |= ROW_LOCAL_FINAL;
  } else if (id != 0 && row->size_limit > 0 && !is_last_msg(msg) && ldap_row_over_size_limit(*row, msg->lm_msgtype)) {
    // A server that sends more entries than the request allowed, or far
    // more references or intermediate responses: the search ends here as if
    // it had said so itself, and what follows is dropped. Responses that are
    // not entries are bounded too, or a server could grow the row without
    // end under any limit the caller set.
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "put_msg_in_table: msgid %d sent more responses than its size limit\n", id);
    if (int rc = replace_with_result(t, row, msg, LDAP_SIZELIMIT_EXCEEDED); rc != 0) return rc;
    row->flags |= ROW_LOCAL_FINAL;
  }
  if (id == 0) {
    // Unsolicited notices nobody has read yet: only the latest one matters,
    // and a server must not grow the connection's memory by sending more.
    while (row->cursor) {
      LDAPMessage* old = row->cursor;
      ldap_msg_table_unlink(t, old);
      free_msg(old, 0);
    }
  }
  msg->lm_arrival = ++t->arrivals;
  msg->lm_chain = nullptr;
  msg->lm_prev = row->last;
  if (row->last) row->last->lm_chain = msg;
  else row->first = msg;
  row->last = msg;
  if (!row->cursor) row->cursor = msg;
  if (id != 0 && is_last_msg(msg)) {
    row->flags |= ROW_FINAL;
    if (row->flags & ROW_RELEASE_ON_FINAL) ldap_msg_table_release_when_done(t, id);
  }
  return 0;
}

int ldap_msg_table_end_row(LDAP* ld, int id, int code) {
  LDAPConn* lc = ld ? get_default_connection(ld) : nullptr;
  LDAPMsgTable* t = lc ? lc->lconn_table : nullptr;
  if (!t || id <= 0) return LDAP_PARAM_ERROR;
  if (LDAP_TAKE(&t->lock) != 0) return LDAP_LOCK_FAILED;
  // What has been read already belongs in front of the end.
  flush_queue(t);
  int rc = LDAP_PARAM_ERROR;
  LDAPMsgRow* row = static_cast<std::uint32_t>(id) < t->capacity ? &t->rows[id] : nullptr;
  if (row && (row->flags & ROW_IN_USE) && row->request && !(row->flags & ROW_ABANDONED)) {
    if (row->flags & ROW_FINAL) {
      rc = 0;
    } else if (!row->child) {
      LDAPMessage* m = ldap_alloc_message(lc);
      if (!m) {
        rc = LDAP_NO_MEMORY;
      } else {
        m->lm_msgid = id;
        rc = replace_with_result(t, row, m, code);
        // The server has not answered: its final result may still come.
        if (rc == 0) {
          row->flags |= ROW_LOCAL_FINAL;
          rc = put_msg_in_table(t, m);
        }
        if (rc != 0) {
          row->flags &= ~ROW_LOCAL_FINAL;
          free_msg(m, 0);
        }
      }
    }
  }
  LDAP_GIVE(&t->lock);
  return rc;
}

std::uint32_t flush_queue(LDAPMsgTable* t) {
  if (LDAP_TAKE(&t->queue_lock) != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "flush_queue: failed to lock queue!\n");
    return 0;
  }
  LDAPMessage* m = t->queue_head;
  t->queue_head = t->queue_tail = nullptr;
  const std::uint32_t queued = t->queued;
  LDAP_GIVE(&t->queue_lock);
  while (m) {
    LDAPMessage* next = m->lm_chain;
    m->lm_chain = nullptr;
    if (put_msg_in_table(t, m) != 0) free_msg(m, 0);
    m = next;
  }
  return queued;
}
