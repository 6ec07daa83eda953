// Message table: ids, rows and their responses.
#include "session/LDAPMsgTable.h"

#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_lock.h"
#include "runtime/ldap_util.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_connect.h"
#include "session/ldap_referral.h"
#include "session/ldap_request.h"
#include "session/ldap_result.h"

using hmvyxu1::THR_ERRMODE_RETURN;

namespace {
bool tracing() { return ldap_debug_get_mask() != 0; }

// Words of the in-use bitmap for `rows` rows.
std::size_t bitmap_words(std::uint32_t rows) { return (rows + 63) / 64; }

// The first id in [from, to) whose row is in use (used) or free (!used), or 0.
// Looks at 64 rows per step, so the search costs little even in a table
// with tens of thousands of requests outstanding.
std::uint32_t first_id(const std::uint64_t* in_use, bool used, std::uint32_t from, std::uint32_t to) {
  while (from < to) {
    std::uint32_t word = from / 64;
    std::uint64_t bits = (used ? in_use[word] : ~in_use[word]) & (~std::uint64_t{0} << (from % 64));
    if (bits != 0) {
      std::uint32_t id = word * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits));
      return id < to ? id : 0;
    }
    from = (word + 1) * 64;
  }
  return 0;
}
std::uint32_t first_free_id(const std::uint64_t* in_use, std::uint32_t from, std::uint32_t to) {
  return first_id(in_use, false, from, to);
}
std::uint32_t first_used_id(const std::uint64_t* in_use, std::uint32_t from, std::uint32_t to) {
  return first_id(in_use, true, from, to);
}
// Whether the thread's requests are its own from their storing on.
thread_local bool t_collect_own = false;

}  // namespace

LDAPCollectOwn::LDAPCollectOwn() : was_(t_collect_own) { t_collect_own = true; }
LDAPCollectOwn::~LDAPCollectOwn() { t_collect_own = was_; }

LDAPMsgTable* ldap_msg_table_init(std::uint32_t rows) {
  if (rows == 0 || rows > MSG_TABLE_MAX) return nullptr;
  auto* t = static_cast<LDAPMsgTable*>(std::calloc(1, sizeof(LDAPMsgTable)));
  if (!t) return nullptr;
  t->rows = static_cast<LDAPMsgRow*>(std::calloc(rows, sizeof(LDAPMsgRow)));
  t->in_use = static_cast<std::uint64_t*>(std::calloc(bitmap_words(rows), sizeof(std::uint64_t)));
  if (!t->rows || !t->in_use) {
    std::free(t->rows);
    std::free(t->in_use);
    std::free(t);
    return nullptr;
  }
  t->capacity = rows;
  t->free_rows = static_cast<int>(rows);
  int rc = hmvyxu1::pthread_mutex_init(&t->lock, nullptr, THR_ERRMODE_RETURN);
  if (rc != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msg_table_init: pthread_mutex_init failed for table lock, errno %d\n", rc);
    std::free(t->rows);
    std::free(t->in_use);
    std::free(t);
    return nullptr;
  }
  rc = hmvyxu1::pthread_mutex_init(&t->queue_lock, nullptr, THR_ERRMODE_RETURN);
  if (rc != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msg_table_init: pthread_mutex_init failed for queue lock, errno %d\n", rc);
    hmvyxu1::pthread_mutex_destroy(&t->lock, THR_ERRMODE_RETURN);
    std::free(t->rows);
    std::free(t->in_use);
    std::free(t);
    return nullptr;
  }
  rc = hmvyxu1::pthread_cond_init(&t->row_freed, nullptr, THR_ERRMODE_RETURN);
  if (rc == 0) {
    rc = hmvyxu1::pthread_cond_init(&t->queue_cond, nullptr, THR_ERRMODE_RETURN);
    if (rc != 0) hmvyxu1::pthread_cond_destroy(&t->row_freed, THR_ERRMODE_RETURN);
  }
  if (rc != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msg_table_init: pthread_cond_init failed, errno %d\n", rc);
    hmvyxu1::pthread_mutex_destroy(&t->lock, THR_ERRMODE_RETURN);
    hmvyxu1::pthread_mutex_destroy(&t->queue_lock, THR_ERRMODE_RETURN);
    std::free(t->rows);
    std::free(t->in_use);
    std::free(t);
    return nullptr;
  }
  return t;
}

void ldap_msg_table_clear_row(LDAPMsgRow* row) {
  free_msg(row->request, 0);
  free_msg(row->first, 1);
  std::free(row->parent);
  if (row->child) std::free(row->child);
  std::free(row->ref_text);
  free_msg(row->saved_result, 0);
  std::memset(row, 0, sizeof(*row));
}

namespace {
// A row nobody waits for: its request was given up and it is kept only
// until the server's final answer says the id is done with.
bool given_up(const LDAPMsgRow& r) {
  return (r.flags & ROW_IN_USE) && (r.flags & ROW_RELEASE_ON_FINAL) && !(r.flags & ROW_SENDING);
}

// Releases the given-up rows of t (its lock held): their answers can no
// longer come.
void drop_given_up(LDAPMsgTable* t) {
  for (std::uint32_t i = first_used_id(t->in_use, 1, t->capacity); i; i = first_used_id(t->in_use, i + 1, t->capacity))
    if (given_up(t->rows[i])) ldap_msg_table_release_msgid_direct(t, static_cast<int>(i));
}

bool connection_lost(const LDAPMsgTable* t) { return t->conn && ldap_conn_broken(t->conn); }
}  // namespace

int ldap_msg_table_claim_idle(LDAPMsgTable* t, bool drop_given_up_rows) {
  if (LDAP_TAKE(&t->lock) != 0) return LDAP_LOCK_FAILED;
  bool idle = static_cast<std::uint32_t>(t->free_rows) == t->capacity;
  if (!idle && drop_given_up_rows) {
    idle = true;
    for (std::uint32_t i = first_used_id(t->in_use, 1, t->capacity); i && idle;
         i = first_used_id(t->in_use, i + 1, t->capacity))
      idle = given_up(t->rows[i]);
  }
  if (LDAP_TAKE(&t->queue_lock) != 0) {
    LDAP_GIVE(&t->lock);
    return LDAP_LOCK_FAILED;
  }
  const bool claimed = idle && !t->reading;
  if (claimed) t->reading = 1;
  LDAP_GIVE(&t->queue_lock);
  // Under the claim nobody reads: no late answer can be taken for an id
  // released here and given out again.
  if (claimed && drop_given_up_rows) drop_given_up(t);
  LDAP_GIVE(&t->lock);
  return claimed ? 0 : 1;
}

void ldap_conn_lost(LDAPConn* lc) {
  ldap_conn_set_broken(lc, true);
  LDAPMsgTable* t = lc->lconn_table;
  if (!t || LDAP_TAKE(&t->lock) != 0) return;
  drop_given_up(t);
  // Threads waiting for a free row to send on it give up.
  hmvyxu1::pthread_cond_broadcast(&t->row_freed, THR_ERRMODE_RETURN);
  LDAP_GIVE(&t->lock);
}

void ldap_msg_table_release_claim(LDAPMsgTable* t) {
  if (!t || LDAP_TAKE(&t->queue_lock) != 0) return;
  t->reading = 0;
  hmvyxu1::pthread_cond_broadcast(&t->queue_cond, hmvyxu1::THR_ERRMODE_RETURN);
  LDAP_GIVE(&t->queue_lock);
}

void ldap_msg_table_free(LDAPMsgTable* t) {
  if (!t) return;
  // Every row: one without flags or messages may still own a failed
  // referral's text, a kept result or its links.
  for (std::uint32_t i = 0; i < t->capacity; ++i) ldap_msg_table_clear_row(&t->rows[i]);
  free_msg(t->queue_head, 1);
  free_msg(t->partial, 0);
  std::free(t->rows);
  std::free(t->in_use);
  int rc = hmvyxu1::pthread_mutex_destroy(&t->lock, THR_ERRMODE_RETURN);
  if (rc && tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msg_table_free: pthread_mutex_destroy failed for table lock, errno %d\n", rc);
  rc = hmvyxu1::pthread_mutex_destroy(&t->queue_lock, THR_ERRMODE_RETURN);
  if (rc && tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msg_table_free: pthread_mutex_destroy failed for queue lock, errno %d\n", rc);
  hmvyxu1::pthread_cond_destroy(&t->queue_cond, THR_ERRMODE_RETURN);
  rc = hmvyxu1::pthread_cond_destroy(&t->row_freed, THR_ERRMODE_RETURN);
  if (rc && tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msg_table_free: pthread_cond_destroy failed, errno %d\n", rc);
  std::free(t);
}

int ldap_msg_table_get_next_msgid(LDAPMsgTable* t) {
  if (!t) return -1;
  if (LDAP_TAKE(&t->lock) != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msg_table_get_next_msgid: failed to lock table, rc=%d\n", LDAP_LOCK_FAILED);
    return -1;
  }
  while (t->free_rows < 2) {
    std::uint32_t grown = t->capacity + MSG_TABLE_STEP;
    LDAPMsgRow* rows = grown <= MSG_TABLE_MAX ? static_cast<LDAPMsgRow*>(std::calloc(grown, sizeof(LDAPMsgRow))) : nullptr;
    auto* bits = rows ? static_cast<std::uint64_t*>(std::calloc(bitmap_words(grown), sizeof(std::uint64_t))) : nullptr;
    if (rows && !bits) {
      std::free(rows);
      rows = nullptr;
    }
    if (rows) {
      std::memcpy(rows, t->rows, t->capacity * sizeof(LDAPMsgRow));
      std::memcpy(bits, t->in_use, bitmap_words(t->capacity) * sizeof(std::uint64_t));
      std::free(t->rows);
      std::free(t->in_use);
      t->rows = rows;
      t->in_use = bits;
      t->capacity = grown;
      t->free_rows += static_cast<int>(MSG_TABLE_STEP);
      if (tracing()) ldap_debug_printf(TRC_API, "ldap_msg_table_get_next_msgid: table size increased to %d\n", static_cast<int>(grown));
      break;
    }
    // The requests filling the table wait for answers a failed connection
    // will never bring, and no request can go out on it: no wait ends.
    if (connection_lost(t)) {
      LDAP_GIVE(&t->lock);
      return -1;
    }
    if (tracing())
      ldap_debug_printf(TRC_API, "ldap_msg_table_get_next_msgid: waiting to get any free msg. No msgid available\n");
    if (ldap_cond_wait(&t->row_freed, &t->lock, nullptr) != 0) {
      LDAP_GIVE(&t->lock);
      return -1;
    }
  }
  // Next fit: the first free row after the last id, else the first from 1.
  std::uint32_t id = first_free_id(t->in_use, t->last_id + 1, t->capacity);
  if (id == 0) id = first_free_id(t->in_use, 1, t->last_id + 1 < t->capacity ? t->last_id + 1 : t->capacity);
  // free_rows >= 2 guarantees a row other than row 0 is free.
  t->in_use[id / 64] |= std::uint64_t{1} << (id % 64);
  t->rows[id].flags = ROW_IN_USE;
  t->rows[id].hops = -1;
  --t->free_rows;
  t->last_id = id;
  LDAP_GIVE(&t->lock);
  return static_cast<int>(id);
}

void ldap_msg_table_release_msgid_direct(LDAPMsgTable* t, int id) {
  if (!t || id <= 0 || static_cast<std::uint32_t>(id) >= t->capacity) return;
  if (!(t->rows[id].flags & ROW_IN_USE)) return;
  ldap_msg_table_clear_row(&t->rows[id]);
  t->in_use[id / 64] &= ~(std::uint64_t{1} << (id % 64));
  ++t->free_rows;
  hmvyxu1::pthread_cond_broadcast(&t->row_freed, THR_ERRMODE_RETURN);
}

void ldap_msg_table_release_when_done(LDAPMsgTable* t, int id) {
  if (!t || id <= 0 || static_cast<std::uint32_t>(id) >= t->capacity) return;
  LDAPMsgRow* r = &t->rows[id];
  // On a failed connection the server's own final answer never comes.
  if (!(r->flags & ROW_LOCAL_FINAL) || connection_lost(t)) {
    ldap_msg_table_release_msgid_direct(t, id);
    return;
  }
  free_msg(r->first, 1);
  r->first = r->last = r->cursor = nullptr;
  r->flags = (r->flags & ~(ROW_FINAL | ROW_LOCAL_FINAL)) | ROW_RELEASE_ON_FINAL;
  r->owner = 0;
}

void ldap_msg_table_release_msgid(LDAPMsgTable* t, int id) {
  if (!t || LDAP_TAKE(&t->lock) != 0) return;
  ldap_msg_table_release_msgid_direct(t, id);
  LDAP_GIVE(&t->lock);
}

void ldap_msg_table_set_size_limit(LDAPMsgTable* t, int id, int limit) {
  if (!t || id <= 0 || LDAP_TAKE(&t->lock) != 0) return;
  if (static_cast<std::uint32_t>(id) < t->capacity) {
    t->rows[id].size_limit = limit;
    t->rows[id].entries = 0;
    t->rows[id].others = 0;
  }
  LDAP_GIVE(&t->lock);
}

// ---- sending and collecting ---------------------------------------------------


int ldap_msg_table_send_message(LDAPMsgTable* t, LDAP* ld, LDAPMessage* req) {
  if (tracing())
    ldap_debug_printf(TRC_API, "ldap_msg_table_send_message entered: table=%p msg=%p msgid=%d\n", static_cast<void*>(t),
                      static_cast<void*>(req), req ? req->lm_msgid : -1);
  if (!t || !req) return LDAP_PARAM_ERROR;
  ldap_set_lderrno_direct(ld, 0, nullptr, nullptr);
  if (LDAP_TAKE(&t->lock) != 0) return LDAP_LOCK_FAILED;
  const bool stored = req->lm_msgid > 0 && static_cast<std::uint32_t>(req->lm_msgid) < t->capacity;
  if (stored) {
    t->rows[req->lm_msgid].request = req;
    t->rows[req->lm_msgid].flags |= ROW_SENDING;
    if (t_collect_own) t->rows[req->lm_msgid].owner = ldap_thread_id();
  }
  LDAP_GIVE(&t->lock);
  int rc = ldap_write_msg(ld, req);
  // Until here only this thread may touch the request. The sender's caller
  // learns the id from the return; another thread waiting on any message
  // may take the row from now on.
  if (stored && LDAP_TAKE(&t->lock) == 0) {
    t->rows[req->lm_msgid].flags &= ~ROW_SENDING;
    LDAP_GIVE(&t->lock);
  }
  if (rc != 0 && tracing())
    ldap_debug_printf(TRC_ERROR,
                      "ldap_msg_table_send_message: failed to send request message, rc=%d, removing request msg from table\n",
                      rc);
  return rc;
}

int ldap_get_msg_any(LDAP* ld, LDAPMsgTable* t, int* id, int all) {
  std::uint32_t me = ldap_thread_id();
  std::uint32_t candidate = 0;
  for (std::uint32_t i = 1; i < t->capacity; ++i) {
    LDAPMsgRow* r = &t->rows[i];
    // A row given up by a synchronous call that timed out answers no one:
    // its result is dropped, and a wait on it would outlast the row.
    if (!(r->flags & ROW_IN_USE) || (r->flags & (ROW_RELEASE_ON_FINAL | ROW_SENDING))) continue;
    if (r->owner == me && (!(r->flags & ROW_FINAL) || r->cursor)) {
      if (tracing()) ldap_debug_printf(TRC_API, "ldap_get_msg_any: found a pre-occupied row for this thread, row-id = %d\n", static_cast<int>(i));
      *id = static_cast<int>(i);
      return 0;
    }
    if (!candidate && r->request && r->owner == 0) candidate = i;
  }
  if (!candidate) {
    if (all == 1) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - ldap_get_msg_any: No free row available in table for msgid=LDAP_RES_ANY\n");
      ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
      return -1;
    }
    if (tracing()) ldap_debug_printf(TRC_API, "ldap_get_msg_any: returning msgid=0\n");
    *id = 0;
    return 0;
  }
  std::uint32_t pick = candidate;
  if (t->last_any != 0 && t->last_any != t->capacity - 1) {
    for (std::uint32_t i = t->last_any + 1; i < t->capacity; ++i)
      if ((t->rows[i].flags & ROW_IN_USE) && !(t->rows[i].flags & (ROW_RELEASE_ON_FINAL | ROW_SENDING)) && t->rows[i].request &&
          t->rows[i].owner == 0) {
        pick = i;
        break;
      }
  }
  t->last_any = pick;
  t->rows[pick].owner = me;
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_get_msg_any: will take row-id = %d\n", static_cast<int>(pick));
  *id = static_cast<int>(pick);
  return 0;
}

int ldap_msg_table_ready_row(LDAPMsgTable* t, int all, bool* waitable, bool* sending) {
  const std::uint32_t me = ldap_thread_id();
  *waitable = false;
  *sending = false;
  std::uint32_t pick = 0, pick_arrival = 0, chasing = 0;
  // Every arrival wakes the wait: only the rows in use are looked at.
  for (std::uint32_t i = first_used_id(t->in_use, 1, t->capacity); i; i = first_used_id(t->in_use, i + 1, t->capacity)) {
    LDAPMsgRow* r = &t->rows[i];
    // Rows of other threads, of referrals, given up or abandoned are no
    // one's answer to this wait.
    if (!r->request || r->parent) continue;
    if (r->owner != 0 && r->owner != me) continue;
    if (r->flags & (ROW_ABANDONED | ROW_RELEASE_ON_FINAL)) continue;
    if (r->flags & ROW_SENDING) {
      // Not to be taken yet, but outstanding: its answer may even be in.
      *waitable = *sending = true;
      continue;
    }
    if (r->child) {
      // Its answers come on the referral's connection, which only a wait
      // on this row reads.
      if (!chasing) chasing = i;
      continue;
    }
    if (!(r->flags & ROW_FINAL) || r->cursor) *waitable = true;
    if (!r->cursor || (all == 1 && !(r->flags & ROW_FINAL))) continue;
    // Arrival numbers wrap: compared by their distance.
    const std::uint32_t arrival = all == 1 ? r->last->lm_arrival : r->cursor->lm_arrival;
    if (!pick || static_cast<std::int32_t>(arrival - pick_arrival) < 0) {
      pick = i;
      pick_arrival = arrival;
    }
  }
  if (!pick) pick = chasing;
  if (pick) {
    t->rows[pick].owner = me;
    t->last_any = pick;
  }
  return static_cast<int>(pick);
}

int verify_msgid_n_acquire_row(LDAP* ld, LDAPMsgTable* t, int* id, int all) {
  if (LDAP_TAKE(&t->lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    return LDAP_LOCK_FAILED;
  }
  int rc = 0;
  int want = *id;
  if (want >= 0 && static_cast<std::uint32_t>(want) < t->capacity) {
    if (want == 0) {
      if (all == 1) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "verify_acquire_row: LDAP_MSG_ALL asked for msgid=0 - Error\n");
        ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
        rc = LDAP_PARAM_ERROR;
      }
    } else {
      LDAPMsgRow* r = &t->rows[want];
      std::uint32_t me = ldap_thread_id();
      if (!r->request) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "verify_acquire_row: no request msg present and msgid is non-zero - Error\n");
        ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
        rc = LDAP_PARAM_ERROR;
      } else if ((r->owner != 0 && r->owner != me) || (r->flags & ROW_SENDING) ||
                 !(!(r->flags & ROW_FINAL) || r->cursor || r->child)) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "verify_msgid_n_acquire_row: Unable to lock the row\n");
        ldap_set_lderrno_direct(ld, LDAP_LOCAL_ERROR_CODE, nullptr, nullptr);
        rc = -1;
      } else {
        r->owner = me;
        if (r->flags & ROW_ABANDONED) {
          if (tracing()) ldap_debug_printf(TRC_ERROR, "verify_msgid_n_acquire_row: Abandon initiated on this msgid\n");
          ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
          rc = LDAP_PARAM_ERROR;
        }
      }
    }
  } else if (want != -1) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "verify_msgid_n_acquire_row: Bad msgid %d\n", want);
    ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
    rc = LDAP_PARAM_ERROR;
  } else if (ldap_get_msg_any(ld, t, id, all) != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "verify_msgid_n_acquire_row: No free row available for this thread\n");
    rc = LDAP_PARAM_ERROR;
  } else if (*id > 0 && (t->rows[*id].flags & ROW_ABANDONED)) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "verify_msgid_n_acquire_row: Abandon initiated on this msgid\n");
    ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
    rc = LDAP_PARAM_ERROR;
  }
  LDAP_GIVE(&t->lock);
  if (tracing()) ldap_debug_printf(TRC_API, "verify_msgid_n_acquire_row: returning msgid=%d\n", *id);
  return rc;
}

void ldap_msg_table_disown(LDAPMsgTable* t) {
  if (!t || LDAP_TAKE(&t->lock) != 0) return;
  const std::uint32_t me = ldap_thread_id();
  // Rows sent for referrals are left to the referral code.
  for (std::uint32_t i = first_used_id(t->in_use, 1, t->capacity); i; i = first_used_id(t->in_use, i + 1, t->capacity))
    if (t->rows[i].owner == me && !t->rows[i].parent) t->rows[i].owner = 0;
  LDAP_GIVE(&t->lock);
}

int ldap_msg_table_take_next(LDAPMsgTable* t, int id, LDAPMessage** out) {
  LDAPMsgRow* r = &t->rows[id];
  if (!r->cursor) return 0;
  *out = r->cursor;
  r->cursor = r->cursor->lm_chain;
  return 1;
}

int ldap_msg_table_get_message(LDAP* ld, LDAPMsgTable* t, int id, const timeval* timeout, LDAPMessage** out) {
  if (tracing())
    ldap_debug_printf(TRC_API, "ldap_msg_table_get_message entered: %p %lu %p\n", static_cast<void*>(t),
                      static_cast<unsigned long>(id), static_cast<void*>(out));
  if (!t || !out || id < 0 || static_cast<std::uint32_t>(id) >= t->capacity) {
    ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
    return -1;
  }
  ldap_set_lderrno_direct(ld, 0, nullptr, nullptr);
  if (LDAP_TAKE(&t->lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    return -1;
  }
  LDAPMsgRow* r = &t->rows[id];
  if (!(r->flags & ROW_FINAL) || r->cursor || id == 0) {
    const LDAPCallTime time(timeout);
    for (;;) {
      std::uint32_t seen = 0;
      if (!t->rows[id].cursor) seen = flush_queue(t);
      if (ldap_msg_table_take_next(t, id, out)) {
        int type = (*out)->lm_msgtype;
        LDAP_GIVE(&t->lock);
        if (tracing()) ldap_debug_printf(TRC_API, "ldap_msg_table_get_message: returning rc=%d\n", type);
        return type;
      }
      LDAP_GIVE(&t->lock);
      // Wait for the rest of the caller's time, blocked in the kernel.
      timeval left{};
      const timeval* wait = nullptr;
      if (time.limited()) {
        left = time.left();
        wait = &left;
      }
      int got = ldap_get_msg(ld, t->conn, wait, &seen);
      if (got != 0 && got != 1) {
        if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msg_table_get_message: soc_err=%d\n", got);
        // The reader has recorded why (a lost connection, an answer that
        // does not decode, no memory): that reason is the caller's.
        return -1;
      }
      if (LDAP_TAKE(&t->lock) != 0) {
        ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
        return -1;
      }
      flush_queue(t);
      if (!t->rows[id].cursor && time.up()) {
        LDAP_GIVE(&t->lock);
        ldap_set_lderrno_direct(ld, LDAP_TIMEOUT, nullptr, nullptr);
        return 0;
      }
    }
  }
  // Final result in and everything handed out: a top-level row whose
  // referrals left text or a result behind hands that out as its result.
  if (id > 0 && !r->parent) {
    if (LDAPMessage* fin = ldap_referral_final_for_row(t, id)) {
      ldap_msg_table_insert_before(t, id, nullptr, fin);
      *out = fin;
      LDAP_GIVE(&t->lock);
      return fin->lm_msgtype;
    }
  }
  LDAP_GIVE(&t->lock);
  ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
  return -1;
}

void ldap_msg_table_unlink(LDAPMsgTable* t, LDAPMessage* msg) {
  int id = msg->lm_msgid;
  if (id < 0 || static_cast<std::uint32_t>(id) >= t->capacity) return;
  LDAPMsgRow* r = &t->rows[id];
  if (msg->lm_prev) msg->lm_prev->lm_chain = msg->lm_chain;
  else if (r->first == msg) r->first = msg->lm_chain;
  if (msg->lm_chain) msg->lm_chain->lm_prev = msg->lm_prev;
  else if (r->last == msg) r->last = msg->lm_prev;
  if (r->cursor == msg) r->cursor = msg->lm_chain;
  msg->lm_chain = msg->lm_prev = nullptr;
}

void ldap_msg_table_mark_row(LDAP* ld, int id, std::uint32_t bits) {
  LDAPConn* lc = get_default_connection(ld);
  LDAPMsgTable* t = lc ? lc->lconn_table : nullptr;
  while (t && id > 0) {
    if (LDAP_TAKE(&t->lock) != 0) return;
    if (static_cast<std::uint32_t>(id) >= t->capacity) {
      LDAP_GIVE(&t->lock);
      return;
    }
    LDAPMsgRow* r = &t->rows[id];
    r->flags |= bits;
    LDAPMsgTable* next = r->child ? r->child->table : nullptr;
    int next_id = r->child ? static_cast<int>(r->child->row) : 0;
    // A final result that is already in needs no later arrival to free it.
    // That holds with a referral still being chased too: this server has
    // said all it will for the id, and only a wait on this row would read
    // the referral's answers, so the row would stay taken until the handle
    // goes. The child row, marked in the next step, goes when its own
    // final result comes.
    // On a failed connection none will come.
    if ((bits & ROW_RELEASE_ON_FINAL) && ((r->flags & ROW_FINAL) || connection_lost(t)))
      ldap_msg_table_release_when_done(t, id);
    LDAP_GIVE(&t->lock);
    t = next;
    id = next_id;
  }
}

int ldap_msg_table_release_child_if_done(LDAPMsgTable* t, int id) {
  if (LDAP_TAKE(&t->lock) != 0) return 0;
  LDAPMsgRow* r = &t->rows[id];
  int released = 0;
  if ((r->flags & ROW_FINAL) && !r->first && !r->child) {
    ldap_msg_table_release_when_done(t, id);
    released = 1;
  }
  LDAP_GIVE(&t->lock);
  return released;
}

void ldap_msg_table_insert_before(LDAPMsgTable* t, int id, LDAPMessage* before, LDAPMessage* msg) {
  LDAPMsgRow* r = &t->rows[id];
  // Whether `before` is still in the row. It is the referral's placeholder,
  // which stays at or near the end while a child's entries are put in front
  // of it: searched from the end, a child's every entry costs a step or two,
  // not a walk over all the entries that came before it.
  bool found = false;
  for (LDAPMessage* m = r->last; m && before && !found; m = m->lm_prev)
    if (m == before) found = true;
  if (!found) {
    msg->lm_chain = nullptr;
    msg->lm_prev = r->last;
    if (r->last) r->last->lm_chain = msg;
    else r->first = msg;
    r->last = msg;
    return;
  }
  msg->lm_chain = before;
  msg->lm_prev = before->lm_prev;
  if (before->lm_prev) before->lm_prev->lm_chain = msg;
  else r->first = msg;
  before->lm_prev = msg;
}

int ldap_msg_table_merge_child(LDAPMsgTable* t, int id, int child_released, LDAPMessage** msg) {
  LDAPMessage* m = *msg;
  if (LDAP_TAKE(&t->lock) != 0) return 0;
  LDAPMessage* ref = t->rows[id].child ? t->rows[id].child->placeholder : nullptr;
  m->lm_msgid = id;
  m->lm_conn = t->conn;
  int answer = 1;
  if (m->lm_msgtype != LDAP_RES_SEARCH_RESULT) {
    ldap_msg_table_insert_before(t, id, ref, m);
  } else {
    // The referral code may lock other tables of the chain: one table at a time.
    LDAP_GIVE(&t->lock);
    keep_referral_result(msg);
    if (LDAP_TAKE(&t->lock) != 0) return 0;
    LDAPMsgRow* r = &t->rows[id];
    if (!ref || ref->lm_msgtype != LDAP_RES_SEARCH_RESULT) {
      *msg = nullptr;
      answer = 0;
    } else {
      LDAPMessage* rep = r->parent ? nullptr : ldap_referral_final_for_row(t, id);
      if (!rep) get_return_error_msg(ref, 0, nullptr, &rep);  // linked in front of ref
      else ldap_msg_table_insert_before(t, id, ref, rep);
      *msg = rep;
      answer = rep ? 1 : 0;
    }
  }
  LDAPMsgRow* r = &t->rows[id];
  if (child_released && r->child) {
    if (ref) {
      ldap_msg_table_unlink(t, ref);
      free_msg(ref, 0);
    }
    std::free(r->child);
    r->child = nullptr;
  }
  LDAP_GIVE(&t->lock);
  return answer;
}

void ldap_msg_table_release_failed_child(LDAP* ld, LDAPMsgTable* t, int id) {
  if (!t || id <= 0 || LDAP_TAKE(&t->lock) != 0) return;
  LDAPMsgRow* r = &t->rows[id];
  LDAPRowLink* parent = nullptr;
  if (r->owner == ldap_thread_id() && r->parent) {
    parent = r->parent;
    r->parent = nullptr;
    ldap_msg_table_release_when_done(t, id);
  }
  LDAP_GIVE(&t->lock);
  if (parent) {
    if (LDAP_TAKE(&parent->table->lock) == 0) {
      LDAPMsgRow* pr = &parent->table->rows[parent->row];
      std::free(pr->child);
      pr->child = nullptr;
      LDAP_GIVE(&parent->table->lock);
    }
    std::free(parent);
    ldap_set_lderrno_direct(ld, 0, nullptr, nullptr);
  }
}

int ldap_msg_table_read_once(LDAP* ld, LDAPMsgTable* t, const timeval* timeout) {
  int rc = ldap_get_msg(ld, t->conn, timeout);
  return rc == 1 ? 0 : rc;
}
