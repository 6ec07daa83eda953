#include "session/ldap_referral.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_mask.h"
#include "runtime/ldap_nothrow.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/LDAPURLDesc.h"
#include "session/ldap_bind.h"
#include "session/ldap_connect.h"
#include "session/ldap_filter.h"
#include "session/ldap_options.h"
#include "session/ldap_request.h"
#include "session/ldap_result.h"
#include "session/ldap_ssl.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

void set_error(LDAP* ld, int rc) { ldap_set_lderrno_direct(ld, rc, nullptr, nullptr); }

void free_texts(char** list) {
  if (!list) return;
  for (char** p = list; *p; ++p) std::free(*p);
  std::free(list);
}

const char* scope_name(int scope) {
  switch (scope) {
    case -1: return "NONE";
    case 0: return "BASE";
    case 1: return "ONE";
    case 2: return "SUB";
    default: return "invalid scope";
  }
}

// Length of the whole element that starts at p (tag, length octets and
// contents), or 0 when its header cannot be read within n bytes.
std::size_t element_size(const char* p, std::size_t n) {
  if (n < 2) return 0;
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  std::size_t len = u[1];
  std::size_t head = 2;
  if (len & 0x80) {
    const std::size_t k = len & 0x7f;
    if (k == 0 || k > 4 || n < 2 + k) return 0;
    len = 0;
    for (std::size_t i = 0; i < k; ++i) len = (len << 8) | u[2 + i];
    head += k;
  }
  return head + len;
}

// Copies the next element of in unchanged into out. 0, or -1.
int copy_element(BerElement* in, BerElement* out) {
  const char* start = in->ber_ptr;
  if (fber_skip_element(in) != 0) return -1;
  const auto len = static_cast<unsigned long>(in->ber_ptr - start);
  return fber_write(out, start, len) == static_cast<long>(len) ? 0 : -1;
}

// Its row's referral child and the message that caused it, under the lock.
bool child_of(LDAPMsgTable* t, int id, LDAPChildLink* link) {
  if (LDAP_TAKE(&t->lock) != 0) return false;
  bool has = t->rows[id].child != nullptr;
  if (has) *link = *t->rows[id].child;
  LDAP_GIVE(&t->lock);
  return has;
}

// The child of row id cannot give more: it is detached and released, and
// the referral message that caused it leaves the row.
void drop_child(LDAP* ld, LDAPMsgTable* t, int id, const LDAPChildLink& link) {
  ldap_msg_table_release_failed_child(ld, link.table, static_cast<int>(link.row));
  if (LDAP_TAKE(&t->lock) != 0) return;
  LDAPMsgRow* r = &t->rows[id];
  if (r->child) {
    std::free(r->child);
    r->child = nullptr;
  }
  for (LDAPMessage* m = r->first; m; m = m->lm_chain)
    if (m == link.placeholder) {
      ldap_msg_table_unlink(t, m);
      free_msg(m, 0);
      break;
    }
  LDAP_GIVE(&t->lock);
}

// Result code of the final result made for a row's referral text. A
// server's own code stays. A chain that ran past the hop limit was not
// answered, so it is never a success. Where the row's own answer was a
// referral and no referral server answered at all, the operation was not
// carried out: the caller gets the referral code (or what stopped the
// chase), never a success that looks like "no entries". Where some referral
// server answered, the text only lists what is missing.
int code_for_text(const LDAPMsgRow* r, int own_code, bool own_was_referral) {
  if (own_code != 0) return own_code;
  if (r->ref_code == LDAP_REFERRAL_LIMIT_EXCEEDED || r->ref_code == LDAP_SIZELIMIT_EXCEEDED) return r->ref_code;
  if (!own_was_referral || r->ref_answered) return 0;
  switch (r->ref_code) {
    case 0:
    case LDAP_SERVER_DOWN:
      return LDAP_REFERRAL;
    default:
      return r->ref_code;
  }
}

LDAPMessage* make_result(LDAP* ld, LDAPConn* conn, int id, int tag, int code, const char* matched,
                         const char* text) {
  LDAPMessage* m = ldap_alloc_message(conn);
  if (!m) return nullptr;
  m->lm_msgid = id;
  m->lm_msgtype = tag;
  m->lm_flags |= LDAP_MSG_FLAG_MADE;
  m->lm_ber = build_result_pdu(ld, id, tag, code, matched, text);
  if (!m->lm_ber) {
    free_msg(m, 0);
    return nullptr;
  }
  return m;
}

// The row's referral text has been handed on or is given up.
void drop_ref_text(LDAPMsgRow* r) {
  std::free(r->ref_text);
  r->ref_text = nullptr;
  r->ref_len = r->ref_room = 0;
}

long result_code_of(LDAPMessage* msg) {
  if (!msg || !msg->lm_ber) return -1;
  BerElement copy = *msg->lm_ber;
  long code = -1;
  if (ldap_enter_element(&copy) == -1 || ldap_read_number(&copy, &code) == -1) return -1;
  return code;
}

}  // namespace

int response_tag_for(int request_tag) {
  switch (request_tag) {
    case 74: return LDAP_RES_DELETE;
    case LDAP_REQ_SEARCH: return LDAP_RES_SEARCH_RESULT;
    case 102: return LDAP_RES_MODIFY;
    case 104: return LDAP_RES_ADD;
    case 108: return LDAP_RES_MODDN;
    case 110: return LDAP_RES_COMPARE;
    default: return request_tag;
  }
}

BerElement* build_result_pdu(LDAP* ld, int msgid, int tag, int code, const char* matched, const char* text) {
  BerElement* ber = ldap_alloc_ber(ld, 0);
  if (!ber) return nullptr;
  if (fber_printf_raw(ber, "{it{ess}}", static_cast<long>(msgid), static_cast<unsigned long>(tag),
                      static_cast<long>(code), matched ? matched : "", text ? text : "") != 0) {
    fber_free(ber);
    return nullptr;
  }
  // Read it back like a received PDU: inside the envelope, after the id.
  fber_reset(ber, 1);
  unsigned long len = 0;
  long id = 0;
  if (fber_skip_tag(ber, &len) == -1 || fber_get_int(ber, &id) == -1) {
    fber_free(ber);
    return nullptr;
  }
  ber->ber_tag = 0x30;
  return ber;
}

int append_referral(char** text, std::size_t* len, std::size_t* room, const char* url) {
  if (tracing())
    ldap_debug_printf(TRC_API, "append_referral: append_this(%s)\n", url ? ldap_masked_url(url).c_str() : "<NULL>");
  static constexpr char kHead[] = "Referral:\n";
  const std::size_t head = *text ? 0 : sizeof(kHead) - 1;
  const std::size_t add = url && *url ? std::strlen(url) + 1 : 1;
  const std::size_t need = *len + head + add + 1;
  if (!*text || need > *room) {
    std::size_t grown = *text ? *room : 64;
    while (grown < need) grown *= 2;
    auto* bigger = static_cast<char*>(std::realloc(*text, grown));
    if (!bigger) return LDAP_NO_MEMORY;
    *text = bigger;
    *room = grown;
  }
  char* at = *text + *len;
  if (head) {
    std::memcpy(at, kHead, head);
    at += head;
  }
  if (url && *url) {
    std::memcpy(at, url, add - 1);
    at[add - 1] = '\n';
  } else {
    at[0] = ' ';
  }
  *len += head + add;
  (*text)[*len] = '\0';
  return 0;
}

int append_referral(char** text, const char* url) {
  std::size_t len = *text ? std::strlen(*text) : 0;
  std::size_t room = *text ? len + 1 : 0;
  return append_referral(text, &len, &room, url);
}

int find_root_row(LDAPMsgTable** t, std::uint32_t* row) {
  for (;;) {
    if (LDAP_TAKE(&(*t)->lock) != 0) return LDAP_LOCK_FAILED;
    LDAPRowLink* parent = (*t)->rows[*row].parent;
    if (!parent) return 0;
    LDAPMsgTable* next = parent->table;
    std::uint32_t next_row = parent->row;
    LDAP_GIVE(&(*t)->lock);
    *t = next;
    *row = next_row;
  }
}

int record_failed_referral(LDAP* ld, LDAPMsgTable* t, int row, const char* url, int code) {
  (void)ld;
  auto r = static_cast<std::uint32_t>(row);
  if (find_root_row(&t, &r) != 0) return LDAP_LOCK_FAILED;
  LDAPMsgRow* root = &t->rows[r];
  const bool was_empty = root->ref_text == nullptr;
  int rc = append_referral(&root->ref_text, &root->ref_len, &root->ref_room, url);
  if (rc == 0 && was_empty) root->ref_code = code;
  LDAP_GIVE(&t->lock);
  return rc;
}

// Levels of referral above row id of t: 0 for a request of the caller's own.
// A table that cannot be locked counts as the deepest chain.
static int chase_depth(LDAPMsgTable* t, std::uint32_t row) {
  for (int depth = 0;; ++depth) {
    if (LDAP_TAKE(&t->lock) != 0) return kReferralDepthMax;
    const LDAPRowLink* parent = t->rows[row].parent;
    LDAPMsgTable* next = parent ? parent->table : nullptr;
    const std::uint32_t next_row = parent ? parent->row : 0;
    LDAP_GIVE(&t->lock);
    if (!next) return depth;
    t = next;
    row = next_row;
  }
}

// Whether a response of the given type that a referral server sent is over
// the size limit of the caller's request; *first when it is the first one
// over. Each referral server may name several more at every level, a tree
// that grows beyond any wait within the hop limit, and each gives entries
// of its own: under a size limit what the servers of the whole chase send
// counts against the caller's row, as what its own server sends does. An
// exceeded limit is the chase's outcome. Each response is counted once:
// a reference where it is chased, in a row below the caller's (id names
// that row); an entry when it reaches the caller's row (id names it).
static bool chase_over_size_limit(LDAPMsgTable* t, int id, int type, bool* first) {
  *first = false;
  auto r = static_cast<std::uint32_t>(id);
  LDAPMsgTable* const own = t;
  if (find_root_row(&t, &r) != 0) return false;
  const bool at_root = t == own && r == static_cast<std::uint32_t>(id);
  LDAPMsgRow* root = &t->rows[r];
  bool over = false;
  if (root->size_limit > 0) {
    if (type == LDAP_RES_SEARCH_ENTRY) {
      over = at_root && ldap_row_over_size_limit(*root, type);
    } else {
      // Once the caller has all the entries it asked for, no more servers
      // are asked for theirs.
      over = root->entries > static_cast<std::uint32_t>(root->size_limit) ||
             (!at_root && ldap_row_over_size_limit(*root, type));
    }
  }
  if (over) {
    *first = root->ref_code != LDAP_SIZELIMIT_EXCEEDED;
    root->ref_code = LDAP_SIZELIMIT_EXCEEDED;
  }
  LDAP_GIVE(&t->lock);
  return over;
}

// A referral server answered for row id: its chain is no longer a plain
// failure, whatever later referrals do.
static void mark_answered(LDAPMsgTable* t, int id) {
  auto r = static_cast<std::uint32_t>(id);
  if (find_root_row(&t, &r) != 0) return;
  t->rows[r].ref_answered = 1;
  LDAP_GIVE(&t->lock);
}

void keep_referral_result(LDAPMessage** msg) {
  LDAPMessage* m = *msg;
  *msg = nullptr;
  if (!m) return;
  const long code = result_code_of(m);
  LDAPMsgTable* t = m->lm_conn ? m->lm_conn->lconn_table : nullptr;
  if (code != 0 && t && m->lm_msgid > 0) {
    auto row = static_cast<std::uint32_t>(m->lm_msgid);
    if (find_root_row(&t, &row) == 0) {
      LDAPMsgRow* root = &t->rows[row];
      if (!root->saved_result) {
        m->lm_chain = m->lm_prev = nullptr;
        m->lm_msgid = static_cast<int>(row);
        m->lm_conn = t->conn;
        root->saved_result = m;
        m = nullptr;
      }
      LDAP_GIVE(&t->lock);
    }
  }
  free_msg(m, 0);
}

LDAPMessage* ldap_referral_final_for_row(LDAPMsgTable* t, int id) {
  LDAPMsgRow* r = &t->rows[id];
  LDAP* ld = t->conn ? t->conn->lconn_ld : nullptr;
  if (r->ref_text && ld) {
    const int tag = r->request ? response_tag_for(r->request->lm_msgtype) : LDAP_RES_SEARCH_RESULT;
    LDAPMessage* m = make_result(ld, t->conn, id, tag, code_for_text(r, 0, true), nullptr, r->ref_text);
    if (!m) {
      set_error(ld, LDAP_NO_MEMORY);
      return nullptr;
    }
    drop_ref_text(r);
    free_msg(r->saved_result, 0);
    r->saved_result = nullptr;
    return m;
  }
  if (r->saved_result) {
    LDAPMessage* m = r->saved_result;
    r->saved_result = nullptr;
    m->lm_msgid = id;
    m->lm_conn = t->conn;
    m->lm_chain = m->lm_prev = nullptr;
    return m;
  }
  return nullptr;
}

int finish_root_result(LDAP* ld, LDAPMessage* msg, LDAPMessage** out) {
  *out = msg;
  LDAPMsgTable* t = msg->lm_conn ? msg->lm_conn->lconn_table : nullptr;
  const int id = msg->lm_msgid;
  if (!t || id <= 0 || !is_last_msg(msg)) return 0;
  if (LDAP_TAKE(&t->lock) != 0) return LDAP_LOCK_FAILED;
  LDAPMsgRow* r = &t->rows[id];
  int rc = 0;
  if (!r->parent && (r->ref_text || r->saved_result)) {
    LDAPMessage* fin = nullptr;
    if (r->ref_text) {
      // The row's own final result gives way to one that carries the text.
      const long own = result_code_of(msg);
      fin = make_result(ld, t->conn, id, msg->lm_msgtype, code_for_text(r, own > 0 ? static_cast<int>(own) : 0, false),
                        nullptr, r->ref_text);
      if (!fin) {
        set_error(ld, LDAP_NO_MEMORY);
        rc = LDAP_NO_MEMORY;
      } else {
        drop_ref_text(r);
        free_msg(r->saved_result, 0);
        r->saved_result = nullptr;
      }
    } else {
      fin = ldap_referral_final_for_row(t, id);
    }
    if (fin) {
      ldap_msg_table_unlink(t, msg);
      free_msg(msg, 0);
      ldap_msg_table_insert_before(t, id, nullptr, fin);
      *out = fin;
    }
  }
  LDAP_GIVE(&t->lock);
  return rc;
}

int get_return_error_msg(LDAPMessage* msg, int code, const char* text, LDAPMessage** out) {
  if (tracing())
    ldap_debug_printf(TRC_API, "get_return_error_msg: msg(%p), err(%d), err_msg(%p), rc_msg(%p)\n",
                      static_cast<void*>(msg), code, static_cast<const void*>(text), static_cast<void*>(out));
  *out = nullptr;
  if (code == LDAP_NO_MEMORY) return LDAP_NO_MEMORY;
  LDAPConn* conn = msg->lm_conn;
  LDAP* ld = conn ? conn->lconn_ld : nullptr;
  if (!ld) return LDAP_NO_MEMORY;
  LDAPMessage* m = make_result(ld, conn, msg->lm_msgid, response_tag_for(msg->lm_msgtype), code, nullptr, text);
  if (!m) return LDAP_NO_MEMORY;
  switch (msg->lm_msgtype) {
    case 74: case LDAP_REQ_SEARCH: case 102: case 104: case 108: case 110:
      break;
    default:
      ldap_msg_table_insert_before(conn->lconn_table, msg->lm_msgid, msg, m);
  }
  *out = m;
  return code;
}

void remove_referral_msg(LDAPMessage* msg) {
  if (!msg) return;
  LDAPMsgTable* t = msg->lm_conn ? msg->lm_conn->lconn_table : nullptr;
  if (t && LDAP_TAKE(&t->lock) == 0) {
    ldap_msg_table_unlink(t, msg);
    LDAP_GIVE(&t->lock);
  }
  free_msg(msg, 0);
}

int set_parent_child_pointers(LDAPMessage* refmsg, LDAPMsgTable* child_t, int child_row) {
  if (tracing()) ldap_debug_printf(TRC_API, "set_parent_child_pointers\n");
  LDAPMsgTable* pt = refmsg->lm_conn->lconn_table;
  const int prow = refmsg->lm_msgid;
  auto* child = static_cast<LDAPChildLink*>(std::calloc(1, sizeof(LDAPChildLink)));
  auto* parent = static_cast<LDAPRowLink*>(std::calloc(1, sizeof(LDAPRowLink)));
  if (!child || !parent) {
    std::free(child);
    std::free(parent);
    return LDAP_NO_MEMORY;
  }
  *child = {child_t, static_cast<std::uint32_t>(child_row), refmsg};
  *parent = {pt, static_cast<std::uint32_t>(prow)};
  if (LDAP_TAKE(&pt->lock) != 0) {
    std::free(child);
    std::free(parent);
    return LDAP_LOCK_FAILED;
  }
  std::free(pt->rows[prow].child);
  pt->rows[prow].child = child;
  const int hops = pt->rows[prow].hops;
  LDAP_GIVE(&pt->lock);
  if (LDAP_TAKE(&child_t->lock) != 0) {
    if (LDAP_TAKE(&pt->lock) == 0) {
      pt->rows[prow].child = nullptr;
      LDAP_GIVE(&pt->lock);
    }
    std::free(child);
    std::free(parent);
    return LDAP_LOCK_FAILED;
  }
  LDAPMsgRow* cr = &child_t->rows[child_row];
  std::free(cr->parent);
  cr->parent = parent;
  cr->hops = hops - 1;
  cr->flags |= ROW_REF_FIXED | ROW_REF_CHASE;
  // The thread chasing the referral collects the child's responses.
  cr->owner = ldap_thread_id();
  LDAP_GIVE(&child_t->lock);
  return 0;
}

int copy_request_controls(BerElement* out, BerElement* in) {
  LDAPControl** list = nullptr;
  if (int rc = get_ctrls_from_ber(in, &list); rc != 0) return rc;
  int rc = 0;
  if (list) {
    // A page cookie belongs to the server that issued it: no paged-results
    // control goes on, however many the request carried.
    for (LDAPControl* paged; rc == 0 && (paged = ldap_find_control(list, LDAP_CONTROL_PAGEDRESULTS));)
      if (ldap_remove_control_from_list(&list, paged, 1) != 0) rc = LDAP_ENCODING_ERROR;
    if (rc == 0 && list && *list && put_ctrls_into_ber(out, list) != 0) rc = LDAP_ENCODING_ERROR;
  }
  ldap_controls_free(list);
  return rc;
}

BerElement* re_encode_request(LDAPURLDesc* lud, LDAP* ld, BerElement* req, int msgid) {
  if (tracing())
    ldap_debug_printf(TRC_API, "re_encode_request: new msgid %d, new dn <%s>, new scope <%s>, new filter <%s>\n",
                      msgid, lud->lud_dn ? lud->lud_dn : "NONE", scope_name(lud->lud_scope),
                      lud->lud_filter ? ldap_masked_text(lud->lud_filter).c_str() : "NONE");
  if (!req || !req->ber_buf) {
    set_error(ld, LDAP_DECODING_ERROR);
    return nullptr;
  }
  // The request as it was encoded: its envelope says how long it is.
  const std::size_t avail = static_cast<std::size_t>(
      (req->ber_ptr > req->ber_end ? req->ber_ptr : req->ber_end) - req->ber_buf);
  const std::size_t size = element_size(req->ber_buf, avail);
  if (size == 0 || size > avail) {
    set_error(ld, LDAP_DECODING_ERROR);
    return nullptr;
  }
  berval bv{static_cast<unsigned long>(size), req->ber_buf};
  BerElement* in = fber_init2(&bv);
  // A copy of a bind holds its password as the original does.
  if (in && (req->ber_options & FBER_SECRET)) fber_set_secret(in);
  BerElement* out = in ? ldap_alloc_ber(ld, 0) : nullptr;
  if (!out) {
    fber_free(in);
    set_error(ld, LDAP_NO_MEMORY);
    return nullptr;
  }
  int fail = 0;  // 84 decoding, 83 encoding, 80 unknown request
  long oldid = 0, version = 0;
  unsigned long tag = 0;
  char* dn = nullptr;
  if (fber_scanf(in, "{it", &oldid, &tag) == -1) fail = LDAP_DECODING_ERROR;
  if (!fail) {
    long r = tag == LDAP_REQ_BIND ? fber_scanf(in, "{ia", &version, &dn)
             : tag == 74          ? fber_scanf(in, "a", &dn)
                                  : fber_scanf(in, "{a", &dn);
    if (r == -1) fail = LDAP_DECODING_ERROR;
  }
  const char* newdn = lud->lud_dn ? lud->lud_dn : (dn ? dn : "");
  const long id = msgid;
  if (!fail) {
    switch (tag) {
      case 74:
        if (fber_printf_raw(out, "{its", id, tag, newdn) != 0) fail = LDAP_ENCODING_ERROR;
        break;
      case LDAP_REQ_SEARCH: {
        long scope = 0, deref = 0, size_limit = 0, time_limit = 0;
        int types_only = 0;
        if (fber_scanf(in, "eiiib", &scope, &deref, &size_limit, &time_limit, &types_only) == -1) {
          fail = LDAP_DECODING_ERROR;
          break;
        }
        if (lud->lud_scope != -1) scope = lud->lud_scope;
        if (fber_printf_raw(out, "{it{seeiib", id, tag, newdn, scope, deref, size_limit, time_limit, types_only) != 0) {
          fail = LDAP_ENCODING_ERROR;
          break;
        }
        if (lud->lud_filter) {
          if (fber_skip_element(in) != 0) fail = LDAP_DECODING_ERROR;
          // The URL's filter is UTF-8 already, like its DN: translating it
          // again would send another filter than the one the server named.
          else if (put_filter(out, lud->lud_filter, 1) != 0) fail = LDAP_ENCODING_ERROR;
        } else if (copy_element(in, out) != 0) {
          fail = LDAP_DECODING_ERROR;
        }
        if (!fail && (copy_element(in, out) != 0 || fber_printf_raw(out, "}") != 0)) fail = LDAP_ENCODING_ERROR;
        break;
      }
      case 102:
      case 104:
      case 110:
        if (fber_printf_raw(out, "{it{s", id, tag, newdn) != 0 || copy_element(in, out) != 0 ||
            fber_printf_raw(out, "}") != 0)
          fail = LDAP_ENCODING_ERROR;
        break;
      case 108: {
        char* rdn = nullptr;
        int delete_old = 0;
        if (fber_scanf(in, "ab", &rdn, &delete_old) == -1) {
          std::free(rdn);
          fail = LDAP_DECODING_ERROR;
          break;
        }
        if (fber_printf_raw(out, "{it{ssb", id, tag, newdn, rdn, delete_old) != 0) fail = LDAP_ENCODING_ERROR;
        std::free(rdn);
        unsigned long next = 0;
        if (!fail && in->ber_ptr < in->ber_end && fber_scanf(in, "t", &next) != -1 && next == 0x80) {
          char* superior = nullptr;
          if (fber_scanf(in, "a", &superior) == -1) fail = LDAP_DECODING_ERROR;
          else if (fber_printf_raw(out, "ts", 0x80ul, superior) != 0) fail = LDAP_ENCODING_ERROR;
          std::free(superior);
        }
        if (!fail && fber_printf_raw(out, "}") != 0) fail = LDAP_ENCODING_ERROR;
        break;
      }
      default:
        if (tracing())
          ldap_debug_printf(TRC_ERROR, "re_encode_request: Uknown request to encode, tag = %d\n", static_cast<int>(tag));
        fail = LDAP_OTHER;
    }
  }
  if (!fail) {
    int rc = copy_request_controls(out, in);
    if (rc != 0) fail = rc == LDAP_NO_MEMORY ? LDAP_NO_MEMORY : LDAP_ENCODING_ERROR;
    else if (fber_printf_raw(out, "}") != 0) fail = LDAP_ENCODING_ERROR;
  }
  std::free(dn);
  fber_free(in);
  if (fail) {
    set_error(ld, fail);
    fber_free(out);
    return nullptr;
  }
  return out;
}

int send_referral_bind_request(LDAP* ld, LDAPMsgTable* t) {
  // A URL without a host sends the request again over the handle's own
  // connection: that one carries the application's own bind, and a bind for
  // the referral would change who the application is for every later
  // request on the handle.
  if (t->conn == ld->ld_defconn) {
    if (tracing()) ldap_debug_printf(TRC_API, "send_referral_bind_request: own connection, no bind\n");
    return 0;
  }
  LDAPRebindProc proc = nullptr;
  int version = 0;
  if (LDAP_TAKE(&ld->ld_lock) != 0) return LDAP_LOCK_FAILED;
  int rc = ldap_get_option_direct(ld, LDAP_OPT_REBIND_FN, &proc);
  if (rc == 0) rc = ldap_get_option_direct(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  LDAP_GIVE(&ld->ld_lock);
  if (rc != 0) return rc;
  char* dn = nullptr;
  char* cred = nullptr;
  int method = LDAP_AUTH_SIMPLE;
  if (proc) {
    // Only what the application hands over for this server is sent to it.
    rc = proc(ld, &dn, &cred, &method, 0);
    if (rc != 0) {
      set_error(ld, rc);
      return rc;
    }
  } else if (version >= LDAP_VERSION3) {
    if (tracing())
      ldap_debug_printf(TRC_API,
                        "send_referral_bind_request: no rebind proc specified. Anonymous bind is implicit for LDAPV3\n");
    return 0;
  }
  const bool anonymous = (!dn || !*dn) && (!cred || !*cred);
  if (version >= LDAP_VERSION3 && method == LDAP_AUTH_SIMPLE && anonymous) {
    if (tracing())
      ldap_debug_printf(TRC_API, "send_referral_bind_request: bind supressed, rebindproc specified anonymous bind\n");
    rc = 0;
  } else {
    // The credentials of the application's own bind, SASL ones above all,
    // are never replayed here: a referral may name any server.
    if (tracing()) ldap_debug_printf(TRC_API, "send_referral_bind_request: sending bind request\n");
    rc = set_thread_connection(ld, t->conn);
    if (rc == 0) {
      rc = ldap_bind_s(ld, dn ? dn : "", cred ? cred : "", method);
      set_thread_connection(ld, nullptr);
    }
  }
  if (proc) proc(ld, &dn, &cred, &method, 1);
  if (tracing()) ldap_debug_printf(TRC_API, "send_referral_bind_request: Bind returned rc=%d\n", rc);
  return rc;
}

int reencode_and_send(LDAP* ld, LDAPMsgTable* t, LDAPURLDesc* lud, LDAPMessage* refmsg, int* err) {
  if (tracing()) ldap_debug_printf(TRC_API, "reencode_and_send: entered\n");
  int rc = send_referral_bind_request(ld, t);
  if (rc == LDAP_SERVER_DOWN) return -2;
  if (rc != 0) {
    *err = rc;
    return -1;
  }
  const int id = ldap_msg_table_get_next_msgid(t);
  if (id == -1) {
    *err = LDAP_LOCAL_ERROR_CODE;
    return -1;
  }
  LDAPMessage* m = ldap_alloc_message(t->conn);
  if (!m) {
    *err = LDAP_NO_MEMORY;
    ldap_msg_table_release_msgid(t, id);
    return -1;
  }
  LDAPMsgTable* rt = refmsg->lm_conn->lconn_table;
  if (LDAP_TAKE(&rt->lock) != 0) {
    set_error(ld, LDAP_LOCK_FAILED);
    *err = LDAP_LOCK_FAILED;
    free_msg(m, 0);
    ldap_msg_table_release_msgid(t, id);
    return -1;
  }
  LDAPMessage* req = rt->rows[refmsg->lm_msgid].request;
  BerElement* ber = req ? re_encode_request(lud, ld, req->lm_ber, id) : nullptr;
  const int type = req ? req->lm_msgtype : 0;
  const int size_limit = rt->rows[refmsg->lm_msgid].size_limit;
  LDAP_GIVE(&rt->lock);
  if (!ber) {
    *err = req ? ldap_get_errno_direct(ld) : LDAP_LOCAL_ERROR_CODE;
    if (*err == 0) *err = LDAP_NO_MEMORY;
    free_msg(m, 0);
    ldap_msg_table_release_msgid(t, id);
    return -1;
  }
  m->lm_msgid = id;
  m->lm_msgtype = type;
  m->lm_ber = ber;
  // The referral server is held to the referring request's size limit too.
  if (size_limit > 0) ldap_msg_table_set_size_limit(t, id, size_limit);
  rc = ldap_msg_table_send_message(t, ld, m);
  if (rc != 0) {
    *err = rc;
    // The row holds the request once stored; releasing the id frees it.
    bool stored = false;
    if (LDAP_TAKE(&t->lock) == 0) {
      stored = t->rows[id].request == m;
      LDAP_GIVE(&t->lock);
    }
    if (!stored) free_msg(m, 0);
    ldap_msg_table_release_msgid(t, id);
    return -1;
  }
  return id;
}

LDAPConn* get_referral_connection(LDAP* ld, char** urls, LDAPURLDesc** lud, int* err) {
  *lud = nullptr;
  *err = 0;
  for (char** u = urls; u && *u; ++u) {
    if (tracing()) ldap_debug_printf(TRC_API, "get_referral_connection: parsing %s\n", ldap_masked_url(*u).c_str());
    LDAPURLDesc* d = nullptr;
    int rc = ldap_url_parse_internal(*u, &d);
    if (rc == LDAP_URL_ERR_MEM) {
      set_error(ld, LDAP_NO_MEMORY);
      *err = LDAP_NO_MEMORY;
      if (tracing()) ldap_debug_printf(TRC_ERROR, "get_referral_connection: memory error\n");
      return nullptr;
    }
    if (rc != 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "chase_v3_referrals error parsing referral: %d - %s\n", rc, ldap_err2string(rc));
      continue;
    }
    // Connections of a handle without TLS run in clear: a server named
    // "ldaps" is not reached that way, or the request (and what the rebind
    // function hands over for that server) would go out unprotected.
    if (!ld->ld_secure && strcasecmp(d->lud_scheme, "ldaps") == 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "get_referral_connection: no TLS on this handle for %s\n",
                          ldap_masked_url(*u).c_str());
      ldap_free_urldesc(d);
      continue;
    }
    int e = 0;
    LDAPConn* conn = get_referral_connection_direct(ld, d->lud_host, d->lud_port, 1, &e, 0);
    if (conn) {
      // A connection an earlier chase opened stays with the handle for later
      // referrals to that server. Its server may have ended it meanwhile (an
      // idle time-out, a load balancer), or it failed during a chase: a
      // request sent on it would get no answer, and the server would be
      // listed as one that cannot be reached. Such a connection is opened
      // anew (the chase binds before every request it sends).
      ldap_conn_close_ended(ld, conn);
      *lud = d;
      return conn;
    }
    ldap_free_urldesc(d);
    if (e == 0 || e == LDAP_SERVER_DOWN) {
      set_error(ld, 0);
      continue;
    }
    if (e == LDAP_NO_MEMORY) {
      *err = LDAP_NO_MEMORY;
      if (tracing()) ldap_debug_printf(TRC_ERROR, "get_referral_connection: memory error 2\n");
    } else {
      *err = LDAP_OTHER;
      if (tracing()) ldap_debug_printf(TRC_ERROR, "get_referral_connection: unknown err %d\n", e);
    }
    return nullptr;
  }
  if (tracing()) ldap_debug_printf(TRC_ERROR, "get_referral_connection: No valid connection found\n");
  set_error(ld, LDAP_SERVER_DOWN);
  *err = LDAP_SERVER_DOWN;
  return nullptr;
}

int ldap_referral_read_child(LDAP* ld, LDAPMsgTable* t, int id, const timeval* timeout, int* referr,
                             LDAPMessage** out) {
  *out = nullptr;
  LDAPChildLink link{};
  if (id <= 0 || !child_of(t, id, &link)) return 0;
  const int crow = static_cast<int>(link.row);
  int hops = 0;
  if (LDAP_TAKE(&link.table->lock) != 0) return 2;
  hops = link.table->rows[crow].hops;
  LDAP_GIVE(&link.table->lock);
  LDAPMessage* m = nullptr;
  int rc = ldap_return_one_msg(ld, crow, timeout, &m, link.table, referr, 1, hops);
  if (rc == 0 && !m) return 3;
  // The referral server of the child, as listed among those not followed.
  auto record_child = [&](int why) {
    LDAPConn* c = link.table->conn;
    if (!c) return;
    // The host came with a referral and may be long: without memory for the
    // line the listing loses it, the call goes on.
    ldap_no_throw(0, [&] {
      const std::string url = std::string("ldap://") + (c->lconn_host ? c->lconn_host : "") + ":" +
                              std::to_string(c->lconn_port);
      record_failed_referral(ld, t, id, url.c_str(), why);
      return 0;
    });
  };
  if (rc == -1 || !m) {
    // A child that simply ended has released itself (no error left); a
    // referral server that failed is listed with the other referrals that
    // could not be followed.
    const int why = ldap_get_errno_direct(ld);
    if (why != 0 && why != LDAP_PARAM_ERROR) record_child(why);
    drop_child(ld, t, id, link);
    // A referral server's connection that failed serves the next chase to
    // it as a new one, rather than staying open and unused.
    if (why == LDAP_SERVER_DOWN) ldap_conn_close_ended(ld, link.table->conn);
    return 2;
  }
  if (LDAP_TAKE(&link.table->lock) == 0) {
    ldap_msg_table_unlink(link.table, m);
    LDAP_GIVE(&link.table->lock);
  }
  bool first_over = false;
  if (m->lm_msgtype == LDAP_RES_SEARCH_ENTRY && chase_over_size_limit(t, id, LDAP_RES_SEARCH_ENTRY, &first_over)) {
    // The caller has all the entries it asked for: the rest is dropped, and
    // the server they came from is listed as not followed to its end.
    free_msg(m, 0);
    if (first_over) record_child(LDAP_SIZELIMIT_EXCEEDED);
    return 2;
  }
  mark_answered(t, id);
  const int released = ldap_msg_table_release_child_if_done(link.table, crow);
  if (ldap_msg_table_merge_child(t, id, released, &m) == 1 && m) {
    *out = m;
    return 1;
  }
  return 2;
}

LDAPMessage* chase_v3_referrals(LDAP* ld, char** urls, LDAPMessage* refmsg, const timeval* timeout, int* referr,
                                int hops) {
  if (tracing()) ldap_debug_printf(TRC_API, "chase_v3_referrals:\n");
  LDAPMsgTable* rt = refmsg->lm_conn->lconn_table;
  const int rrow = refmsg->lm_msgid;
  const char* first = urls ? urls[0] : nullptr;
  auto give_up = [&](int code) -> LDAPMessage* {
    *referr = code;
    if (code != LDAP_NO_MEMORY && record_failed_referral(ld, rt, rrow, first, code) == LDAP_NO_MEMORY)
      *referr = LDAP_NO_MEMORY;
    free_texts(urls);
    remove_referral_msg(refmsg);
    return nullptr;
  };
  if (hops < 0 || chase_depth(rt, static_cast<std::uint32_t>(rrow)) >= kReferralDepthMax)
    return give_up(LDAP_REFERRAL_LIMIT_EXCEEDED);
  bool first_over = false;  // the URL is listed whichever reference it is
  if (refmsg->lm_msgtype == LDAP_RES_SEARCH_REFERENCE &&
      chase_over_size_limit(rt, rrow, LDAP_RES_SEARCH_REFERENCE, &first_over))
    return give_up(LDAP_SIZELIMIT_EXCEEDED);
  for (int attempt = 1;; ++attempt) {
    LDAPURLDesc* lud = nullptr;
    int err = 0;
    LDAPConn* conn = get_referral_connection(ld, urls, &lud, &err);
    if (!conn) return give_up(err);
    *referr = 0;
    const int id = reencode_and_send(ld, conn->lconn_table, lud, refmsg, referr);
    ldap_free_urldesc(lud);
    if (id == -2) {
      // The server took the connection but not the bind: drop it and try the
      // list again, a bounded number of times.
      if (conn != ld->ld_defconn) free_referral_connection(ld, conn);
      if (attempt < kReferralBindRetries) continue;
      return give_up(LDAP_SERVER_DOWN);
    }
    if (id == -1) return give_up(*referr ? *referr : LDAP_OTHER);
    free_texts(urls);
    if (int rc = set_parent_child_pointers(refmsg, conn->lconn_table, id); rc != 0) {
      *referr = rc;
      ldap_msg_table_release_msgid(conn->lconn_table, id);
      return nullptr;
    }
    LDAPMessage* out = nullptr;
    switch (ldap_referral_read_child(ld, rt, rrow, timeout, referr, &out)) {
      case 1: return out;
      case 3: *referr = 0; return nullptr;  // time-out: the chase goes on at the next read
      default: *referr = -1; return nullptr;
    }
  }
}

LDAPMessage* Chase_v2_referrals(LDAP* ld, LDAPMessage* msg, const char* errtext, const timeval* timeout,
                                int* referr, int hops) {
  if (tracing())
    ldap_debug_printf(TRC_API, "Chase_v2_referrals: errstr(%s)\n",
                      errtext ? ldap_masked_url(errtext).c_str() : "<NULL>");
  if (!errtext) return msg;
  // The server's text may be megabytes long: one pass over it, never a
  // measure of the rest at every character.
  const char* at = nullptr;
  const std::size_t textlen = std::strlen(errtext);
  for (std::size_t i = 0; i + 10 <= textlen; ++i)
    if ((errtext[i] == 'R' || errtext[i] == 'r') && strncasecmp(errtext + i, "Referral:\n", 10) == 0) {
      at = errtext + i + 10;
      break;
    }
  if (!at) return msg;
  // One URL a line, copied straight into the list handed on: the server
  // chose the text's size, and no memory must be this call's answer, not an
  // exception into its C caller.
  std::size_t count = 0;
  for (const char* p = at; *p;) {
    const std::size_t len = std::strcspn(p, "\n");
    if (len > 0) ++count;
    p += len;
    if (*p) ++p;
  }
  if (count == 0) return msg;
  auto** urls = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
  if (!urls) {
    *referr = LDAP_NO_MEMORY;
    return msg;
  }
  std::size_t n = 0;
  for (const char* p = at; *p;) {
    const std::size_t len = std::strcspn(p, "\n");
    if (len > 0) {
      if (!(urls[n] = strndup(p, len))) {
        free_texts(urls);
        *referr = LDAP_NO_MEMORY;
        return msg;
      }
      if (tracing()) ldap_debug_printf(TRC_API, "chase_v2_referrals: V2 referral has been detected ref=%s\n",
                                       ldap_masked_url(urls[n]).c_str());
      ++n;
    }
    p += len;
    if (*p) ++p;
  }
  return chase_v3_referrals(ld, urls, msg, timeout, referr, hops);
}

int look_for_referrals(LDAP* ld, LDAPMessage* msg, const timeval* timeout, int* referr, int hops, LDAPMessage** out) {
  int dummy = 0;
  if (!referr) referr = &dummy;
  *referr = 0;
  *out = msg;
  if (!msg->lm_ber || (msg->lm_flags & LDAP_MSG_FLAG_MADE)) return msg->lm_msgtype;
  BerElement copy = *msg->lm_ber;  // the message itself stays unread
  // The URLs are followed, not shown: they are read as the server sent them
  // (UTF-8), so that the DN and the filter they name go back out unchanged.
  std::int32_t utf8 = 1;
  copy.ber_notrans = &utf8;
  if (msg->lm_msgtype == LDAP_RES_SEARCH_REFERENCE) {
    if (tracing()) ldap_debug_printf(TRC_API, "look_for_referrals: Search reference detected\n");
    char** urls = nullptr;
    if (fber_scanf(&copy, "{v}", &urls) != -1) *out = chase_v3_referrals(ld, urls, msg, timeout, referr, hops - 1);
    else free_texts(urls);
  } else {
    long code = 0;
    char* matched = nullptr;
    char* text = nullptr;
    if (ldap_scan_result_head(&copy, &code, &matched, &text) != -1) {
      int version = LDAP_VERSION3;
      if (LDAP_TAKE(&ld->ld_lock) == 0) {
        ldap_get_option_direct(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
        LDAP_GIVE(&ld->ld_lock);
      }
      char** urls = nullptr;
      if (code == LDAP_REFERRAL && copy.ber_ptr < copy.ber_end && fber_scanf(&copy, "{v}", &urls) != -1 && urls) {
        if (tracing()) ldap_debug_printf(TRC_API, "look_for_referrals: V3 Referral detected\n");
        *out = chase_v3_referrals(ld, urls, msg, timeout, referr, hops - 1);
      } else if (code != 0 && version == LDAP_VERSION2) {
        free_texts(urls);
        if (tracing()) ldap_debug_printf(TRC_API, "look_for_referrals: V2 Referral detected\n");
        LDAPMessage* chased = Chase_v2_referrals(ld, msg, text, timeout, referr, hops - 1);
        if (chased == msg) *referr = finish_root_result(ld, msg, out);  // no referral in the text
        else *out = chased;
      } else {
        free_texts(urls);
        if (tracing()) ldap_debug_printf(TRC_API, "look_for_referrals: No Referral detected. Checking for error\n");
        *referr = finish_root_result(ld, msg, out);
      }
    }
    std::free(matched);
    std::free(text);
  }
  if (*out) return (*out)->lm_msgtype;
  return *referr ? -1 : 0;
}
