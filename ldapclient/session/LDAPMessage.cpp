// Messages: allocation, walks, DN, references and release.
#include "session/ldap_export.h"
#include "session/LDAPMessage.h"

#include <cstdlib>
#include <cstring>

#include "ber/fber_decode.h"
#include "runtime/ldap_debug.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

// A message flagged single may still be linked into its row's list, so its lm_chain leads to
// messages that are not part of what the caller holds; walks and frees stop at it.
bool stands_alone(const LDAPMessage* m) { return (m->lm_flags & LDAP_MSG_FLAG_SINGLE) != 0; }

// Tests m itself first, so callers looking for the next match must pass after(m), or they would
// get the same message again.
LDAPMessage* first_of_type(LDAPMessage* m, int type) {
  for (; m; m = stands_alone(m) ? nullptr : m->lm_chain)
    if (m->lm_msgtype == type) return m;
  return nullptr;
}

LDAPMessage* after(LDAPMessage* m) { return (m && !stands_alone(m)) ? m->lm_chain : nullptr; }

void record0(LDAP* ld) { ldap_set_lderrno_direct(ld, 0, nullptr, nullptr); }

// Whether msg is in the row's response list. A message of a list is its
// first or the next of its previous one, so that is looked at first: a
// caller freeing the many messages of a big search one by one must not
// make each free walk the whole list. A message that has left its list has
// no previous one and is not the first; the walk settles what is left.
bool in_row_list(const LDAPMsgRow* row, const LDAPMessage* msg) {
  if (row->first == msg || (msg->lm_prev && msg->lm_prev->lm_chain == msg)) return true;
  for (const LDAPMessage* m = row->first; m; m = m->lm_chain)
    if (m == msg) return true;
  return false;
}

}  // namespace

// The lm_ber test matters to callers of ldap_entry_contents, which dereferences the entry and its
// record unchecked.
bool ldap_is_entry(const LDAPMessage* msg) {
  return msg && msg->lm_ber && msg->lm_msgtype == LDAP_RES_SEARCH_ENTRY;
}

bool ldap_entry_contents(const LDAPMessage* entry, BerElement* copy) {
  *copy = *entry->lm_ber;
  // Only the copy's cursor moves; the message's own record stays where it was, so the same entry
  // can be read again.
  return ldap_enter_element(copy) != -1;
}

// calloc leaves links and flags at zero. The connection stored here is how ldap_msgfree later
// finds both the handle and the message table.
LDAPMessage* ldap_alloc_message(LDAPConn* lc) {
  auto* m = static_cast<LDAPMessage*>(std::calloc(1, sizeof(LDAPMessage)));
  if (!m) return nullptr;
  m->lm_msgtype = LDAP_RES_NONE;
  m->lm_conn = lc;
  return m;
}

// Null when memory runs out, with LDAP_NO_MEMORY recorded on the handle. ld is dereferenced, so it
// must be a live handle.
BerElement* ldap_alloc_ber(LDAP* ld, int for_reading) {
  BerElement* ber = for_reading ? fber_alloc_sized(0) : fber_alloc();
  if (ber) {
    fber_set_cells(ber, ld->ld_utf8, ld->ld_version);
    if (for_reading) ber->ber_tag = -1;
  }
  if (!ber) ldap_set_lderrno_direct(ld, LDAP_NO_MEMORY, nullptr, nullptr);
  return ber;
}

// msg is read only for its type, so it must still be allocated here; with a null msg the record is
// freed without the clearing.
void ldap_free_msg_ber(const LDAPMessage* msg, BerElement* ber) {
  // A bind's bytes hold its password: cleared as they are freed.
  if (msg && msg->lm_msgtype == LDAP_REQ_BIND) fber_set_secret(ber);
  fber_free(ber);
}

// Unlinks nothing from the message table: ldap_msgfree_direct does that first. With all 0 only the
// head goes and the rest of the chain stays.
void free_msg(LDAPMessage* m, int all) {
  while (m) {
    LDAPMessage* next = m->lm_chain;
    ldap_free_msg_ber(m, m->lm_ber);
    std::free(m);
    if (!all) break;
    m = next;
  }
}

// 1 for the types that end a response. Search entries and references fall to the default, since
// more messages follow them.
int is_last_msg(const LDAPMessage* m) {
  if (!m) return 0;
  switch (m->lm_msgtype) {
    case LDAP_RES_BIND:
    case LDAP_RES_SEARCH_RESULT:
    case LDAP_RES_MODIFY:
    case LDAP_RES_ADD:
    case LDAP_RES_DELETE:
    case LDAP_RES_MODDN:
    case LDAP_RES_COMPARE:
    case LDAP_RES_EXTENDED:
      return 1;
    default:
      return 0;
  }
}

// The _direct forms open no operation bracket and do not check ld; the caller must already be
// inside one, as the exported functions below are.
LDAPMessage* ldap_first_entry_direct(LDAP* ld, LDAPMessage* chain) {
  record0(ld);
  return first_of_type(chain, LDAP_RES_SEARCH_ENTRY);
}
LDAPMessage* ldap_next_entry_direct(LDAP* ld, LDAPMessage* entry) {
  record0(ld);
  return first_of_type(after(entry), LDAP_RES_SEARCH_ENTRY);
}
LDAPMessage* ldap_first_reference_direct(LDAP* ld, LDAPMessage* chain) {
  record0(ld);
  return first_of_type(chain, LDAP_RES_SEARCH_REFERENCE);
}
LDAPMessage* ldap_next_reference_direct(LDAP* ld, LDAPMessage* ref) {
  record0(ld);
  return first_of_type(after(ref), LDAP_RES_SEARCH_REFERENCE);
}
LDAPMessage* ldap_first_message_direct(LDAP* ld, LDAPMessage* chain) {
  record0(ld);
  return chain;
}
LDAPMessage* ldap_next_message_direct(LDAP* ld, LDAPMessage* msg) {
  record0(ld);
  return after(msg);
}

// Takes msg, and unless it is single everything chained behind it, out of its row and frees it.
// Returns the type of the last message freed; 0 means the table or its lock was not available and
// nothing was freed. msg must not be null.
int ldap_msgfree_direct(LDAPMessage* msg) {
  LDAPMsgTable* t = msg->lm_conn ? msg->lm_conn->lconn_table : nullptr;
  if (!t || LDAP_TAKE(&t->lock) != 0) return 0;
  int type = msg->lm_msgtype;
  bool alone = stands_alone(msg);
  int id = msg->lm_msgid;
  // The id indexes the row array, so an id outside the table skips the unlinking and the messages
  // are simply freed.
  if (id >= 0 && static_cast<std::uint32_t>(id) < t->capacity) {
    LDAPMsgRow* row = &t->rows[id];
    const bool in_row = in_row_list(row, msg);
    if (in_row) {
      if (alone) {
        // A single message is cut out of the middle: with A, B, C in the row and B freed, A and C
        // become neighbours and a cursor on B moves to C. The cursor must move before lm_chain is
        // cleared.
        if (msg->lm_prev) msg->lm_prev->lm_chain = msg->lm_chain;
        else row->first = msg->lm_chain;
        if (msg->lm_chain) msg->lm_chain->lm_prev = msg->lm_prev;
        else row->last = msg->lm_prev;
        if (row->cursor == msg) row->cursor = msg->lm_chain;
        msg->lm_chain = msg->lm_prev = nullptr;
      } else {
        // Here the tail from msg on is cut off: with A, B, C in the row and B freed, A becomes the
        // last message and the type of C is returned. It is read before row->last changes.
        type = row->last ? row->last->lm_msgtype : type;
        if (msg->lm_prev) {
          msg->lm_prev->lm_chain = nullptr;
          row->last = msg->lm_prev;
        } else {
          row->first = row->last = nullptr;
        }
        // The cursor may stand on any message of the tail, not just the first, and would otherwise
        // point at freed memory.
        for (LDAPMessage* m = msg; m; m = m->lm_chain)
          if (row->cursor == m) row->cursor = nullptr;
        msg->lm_prev = nullptr;
      }
      // Checked under the table lock, once the list is up to date: a row goes for release only
      // when flagged final and emptied. Row 0 is exempt.
      if ((row->flags & ROW_FINAL) && !row->first && id != 0) ldap_msg_table_release_when_done(t, id);
    } else if (!alone) {
      // A chain already out of its row has no row->last to ask, so it is walked to its end for the
      // type.
      for (LDAPMessage* m = msg; m; m = m->lm_chain) type = m->lm_msgtype;
    }
  }
  LDAP_GIVE(&t->lock);
  // Nothing in the row refers to these messages any more, so they are freed after the lock is
  // given back.
  free_msg(msg, alone ? 0 : 1);
  return type;
}

extern "C" {

HMV_EXPORT LDAPMessage* ldap_first_entry(LDAP* ld, LDAPMessage* chain) {
  // The bracket makes an unbind in another thread wait until the walk is over. A null return can
  // therefore mean a refused handle as well as no entry.
  LDAPOperation op(ld);
  if (!op.ok()) return nullptr;
  return ldap_first_entry_direct(ld, chain);
}

LDAPMessage* ldap_next_entry(LDAP* ld, LDAPMessage* entry) {
  LDAPOperation op(ld);
  if (!op.ok()) return nullptr;
  return ldap_next_entry_direct(ld, entry);
}

LDAPMessage* ldap_first_reference(LDAP* ld, LDAPMessage* chain) {
  LDAPOperation op(ld);
  if (!op.ok()) return nullptr;
  return ldap_first_reference_direct(ld, chain);
}

LDAPMessage* ldap_next_reference(LDAP* ld, LDAPMessage* ref) {
  LDAPOperation op(ld);
  if (!op.ok()) return nullptr;
  return ldap_next_reference_direct(ld, ref);
}

LDAPMessage* ldap_first_message(LDAP* ld, LDAPMessage* chain) {
  LDAPOperation op(ld);
  if (!op.ok()) return nullptr;
  return ldap_first_message_direct(ld, chain);
}

LDAPMessage* ldap_next_message(LDAP* ld, LDAPMessage* msg) {
  LDAPOperation op(ld);
  if (!op.ok()) return nullptr;
  return ldap_next_message_direct(ld, msg);
}

// Counts from the given message on, so a chain of entry, reference, entry, result gives 2. A
// refused handle gives -1, distinct from 0 for no entries.
HMV_EXPORT int ldap_count_entries(LDAP* ld, LDAPMessage* chain) {
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  record0(ld);
  int n = 0;
  for (LDAPMessage* m = chain; m; m = after(m)) n += (m->lm_msgtype == LDAP_RES_SEARCH_ENTRY);
  return n;
}

int ldap_count_references(LDAP* ld, LDAPMessage* chain) {
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  record0(ld);
  int n = 0;
  for (LDAPMessage* m = chain; m; m = after(m)) n += (m->lm_msgtype == LDAP_RES_SEARCH_REFERENCE);
  return n;
}

int ldap_count_messages(LDAP* ld, LDAPMessage* chain) {
  LDAPOperation op(ld);
  if (!op.ok()) return -1;
  record0(ld);
  int n = 0;
  // Every type counts here, the closing result included: entry, entry, result gives 3.
  for (LDAPMessage* m = chain; m; m = after(m)) ++n;
  return n;
}

// The string is allocated by the decoder and is the caller's to free; the entry itself is left
// unchanged.
HMV_EXPORT char* ldap_get_dn(LDAP* ld, LDAPMessage* entry) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_get_dn\n");
  LDAPOperation op(ld);
  if (!op.ok()) return nullptr;
  // Only an entry starts with its DN: any other message (the search's
  // result, a reference) would hand out whatever text it starts with.
  if (!ldap_is_entry(entry)) {
    ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
    return nullptr;
  }
  BerElement copy;
  char* dn = nullptr;
  if (!ldap_entry_contents(entry, &copy) || fber_scanf(&copy, "a", &dn) == -1) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_get_dn: fber_scanf failed\n");
    std::free(dn);
    ldap_set_lderrno_direct(ld, LDAP_DECODING_ERROR, nullptr, nullptr);
    return nullptr;
  }
  return dn;
}

// There is no handle argument, so the handle is reached through the message's connection. On each
// early return of 0 the message has not been freed.
HMV_EXPORT int ldap_msgfree(LDAPMessage* msg) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_msgfree entered, msg=%p\n", static_cast<void*>(msg));
  if (!msg) return 0;
  if (!msg->lm_conn) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msgfree: server pointer NULL\n");
    return 0;
  }
  LDAP* ld = msg->lm_conn->lconn_ld;
  if (!ld) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_msgfree: ld pointer NULL\n");
    return 0;
  }
  LDAPOperation op(ld);
  if (!op.ok()) return 0;
  return ldap_msgfree_direct(msg);
}

HMV_EXPORT int ldap_version(LDAPVersion* ver) {
  if (ver) {
    std::memset(ver, 0, sizeof(*ver));
    ver->sdk_version = 620;
    ver->protocol_version = 300;
    ver->third_version = 300;
    ver->level = 128;
    // Copying one byte less than the field holds, into a zeroed record, guarantees the terminator.
    std::strncpy(ver->text, "0A0504090306", sizeof(ver->text) - 1);
    ver->date = "Oct 20 2008";
  }
  return 620;
}

int ldap_msgid(LDAPMessage* msg) { return msg ? msg->lm_msgid : -1; }
int ldap_msgtype(LDAPMessage* msg) { return msg ? msg->lm_msgtype : 0; }

// Both outputs are written only on success and then belong to the caller. who serves the trace
// lines alone.
static int parse_reference(const char* who, LDAP* ld, LDAPMessage* ref, char*** referrals, LDAPControl*** ctrls,
                           int freeit) {
  if (tracing())
    ldap_debug_printf(TRC_API, "%s: ld(%p) ref(%p) referralsp(%p) serverctrlsp(%p) freeit(%d)\n", who,
                      static_cast<void*>(ld), static_cast<void*>(ref), static_cast<void*>(referrals),
                      static_cast<void*>(ctrls), freeit);
  LDAPOperation op(ld);
  // Any failure to start the operation is reported as a parameter error, and ref is not freed here
  // even when freeit is set.
  if (!op.ok()) return LDAP_PARAM_ERROR;
  int rc = LDAP_PARAM_ERROR;
  char** refs = nullptr;
  LDAPControl** cl = nullptr;
  if (ref && ref->lm_msgtype == LDAP_RES_SEARCH_REFERENCE && ref->lm_ber) {
    BerElement copy = *ref->lm_ber;
    rc = 0;
    if (referrals) {
      if (fber_scanf(&copy, "{v}", &refs) == -1) rc = LDAP_DECODING_ERROR;
    } else if (fber_skip_element(&copy) != 0) {
      rc = LDAP_DECODING_ERROR;
    }
    if (rc == 0 && ctrls) rc = get_ctrls_from_ber(&copy, &cl);
  }
  // Done only after all decoding, which reads the message's bytes, and whether or not that
  // succeeded. A ref that is not single takes the rest of its chain with it.
  if (freeit && ref) ldap_msgfree_direct(ref);
  if (rc != 0) {
    // refs can be filled although rc is not 0, for instance when the URLs decoded but the controls
    // behind them were malformed.
    if (refs) {
      for (char** r = refs; *r; ++r) std::free(*r);
      std::free(refs);
    }
    ldap_controls_free(cl);
  } else {
    if (referrals) *referrals = refs;
    if (ctrls) *ctrls = cl;
  }
  // Recorded last and also for 0, so a success replaces an earlier error, and one set while
  // freeing does not remain.
  ldap_set_lderrno_direct(ld, rc, nullptr, nullptr);
  if (tracing()) ldap_debug_printf(TRC_API, "%s: returning (%d)\n", who, rc);
  return rc;
}

int ldap_parse_reference(LDAP* ld, LDAPMessage* ref, char*** referrals, LDAPControl*** ctrls, int freeit) {
  return parse_reference("ldap_parse_reference", ld, ref, referrals, ctrls, freeit);
}

int ldap_parse_reference_np(LDAP* ld, LDAPMessage* ref, char*** referrals, LDAPControl*** ctrls, int freeit) {
  return parse_reference("ldap_parse_reference_np", ld, ref, referrals, ctrls, freeit);
}

}  // extern "C"
