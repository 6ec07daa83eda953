/*
 * Builds the values of request controls and extended operations from caller arguments, and decodes
 * two kinds of server answer into records the caller frees. Encoded values share one path: writer
 * makes an element with translation off, fber_printf_raw fills it, and flatten or to_control
 * consumes it, so a builder frees the element itself only after a failed print. Transaction values
 * and ready-made group values bypass the encoder and are passed on as plain bytes. The parsers
 * copy the read state for each nested element, so that an inner read stops at that element's end,
 * and hand out a record only once the whole value has been read. No state is kept between calls,
 * and failures come back as return codes rather than in the handle.
 */
#include "session/ldap_vendor_controls.h"

#include <cstdlib>
#include <cstring>

#include "ber/ber_classic.h"
#include "ber/ber_grow.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "runtime/ldap_debug.h"
#include "session/LDAPControl.h"
#include "session/ldap_codes.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

// An empty element whose non-zero ber_notrans flag keeps the texts written to it from being
// translated to another code page. The flag lives on the heap because the element outlives this
// function. Null means out of memory, with nothing left for the caller to free.
BerElement* writer() {
  BerElement* ber = fber_alloc();
  if (!ber) return nullptr;
  ber->ber_notrans = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
  if (!ber->ber_notrans) {
    fber_free(ber);
    return nullptr;
  }
  *ber->ber_notrans = 1;
  return ber;
}

BerElement* reader(const berval* bv) {
  BerElement* ber = fber_init2(bv);
  if (!ber) return nullptr;
  ber->ber_notrans = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
  if (ber->ber_notrans) *ber->ber_notrans = 1;
  return ber;
}

// Flattens (and frees) ber into a berval; 0 or 90.
int flatten(BerElement* ber, berval** out) {
  int rc = fber_flatten(ber, out) == 0 ? 0 : LDAP_NO_MEMORY;
  fber_free(ber);
  return rc;
}

// Takes over ber on every path: flatten frees it even when it fails, so callers return this result
// directly and must not touch ber again. The intermediate berval is released whether or not the
// control could be made.
int to_control(BerElement* ber, const char* oid, int critical, LDAPControl** out) {
  berval* bv = nullptr;
  if (int rc = flatten(ber, &bv); rc != 0) return rc;
  int rc = ldap_create_control(out, oid, bv->bv_len, bv->bv_val, critical);
  ber_bvfree(bv);
  return rc;
}

// A new value of `head` (head_len bytes) followed by the text, made straight
// into the C memory handed out: nothing here can end in an exception.
int bytes_value(const char* head, std::size_t head_len, const char* text, berval** out) {
  // The caller's pointer is written only on success. With the one-byte head 0x01 and the text
  // "ab", 4 bytes are allocated and bv_len becomes 3: the terminator is stored but not counted, so
  // it is not part of the value.
  const std::size_t text_len = std::strlen(text);
  auto* bv = static_cast<berval*>(std::calloc(1, sizeof(berval)));
  if (!bv) return LDAP_NO_MEMORY;
  bv->bv_val = static_cast<char*>(std::malloc(head_len + text_len + 1));
  if (!bv->bv_val) {
    std::free(bv);
    return LDAP_NO_MEMORY;
  }
  // The prepare request passes a null head of length 0, and memcpy must not be given a null
  // pointer even for no bytes.
  if (head_len) std::memcpy(bv->bv_val, head, head_len);
  std::memcpy(bv->bv_val + head_len, text, text_len + 1);
  bv->bv_len = head_len + text_len;
  *out = bv;
  return 0;
}

// The result pointer is cleared before dn is looked at, so every failure after the first check
// leaves the caller with null. The who argument is the complete trace message and must hold no
// conversions, since no arguments go with it.
int dn_sequence(const char* dn, berval** out, const char* who) {
  if (!out) return LDAP_PARAM_ERROR;
  *out = nullptr;
  if (!dn) {
    if (tracing()) ldap_debug_vprintf(TRC_ERROR, who, nullptr);  // the message is its own line
    return LDAP_PARAM_ERROR;
  }
  BerElement* ber = writer();
  if (!ber) return LDAP_NO_MEMORY;
  if (fber_printf_raw(ber, "{s}", dn) != 0) {
    fber_free(ber);
    return LDAP_ENCODING_ERROR;
  }
  return flatten(ber, out);
}

void free_texts(char** list) {
  if (!list) return;
  for (char** p = list; *p; ++p) std::free(*p);
  std::free(list);
}

}  // namespace

extern "C" {

int ldap_create_chaining_audit_control(LDAP* ld, char** dns, const char* text, int critical, LDAPControl** out) {
  (void)ld;
  // Only a null list is refused here. The value is an outer sequence holding the sequence of DNs
  // first and the text after it.
  if (!dns || !text || !out) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_create_chaining_audit_control: NULL parameter.\n");
    return LDAP_PARAM_ERROR;
  }
  BerElement* ber = writer();
  if (!ber) return LDAP_NO_MEMORY;
  if (fber_printf_raw(ber, "{{v}s}", dns, text) != 0) {
    fber_free(ber);
    return LDAP_ENCODING_ERROR;
  }
  return to_control(ber, LDAP_CONTROL_CHAINING_AUDIT, critical, out);
}

int ldap_create_group_control_from_list(LDAP* ld, char** dns, int normalized, LDAPControl** out) {
  (void)ld;
  if (!out || !dns) return LDAP_PARAM_ERROR;
  // The flag is encoded as an enumeration ahead of the DN list, so any number but 0 or 1 is
  // refused rather than folded to 1.
  if (normalized != 0 && normalized != 1) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "ldap_create_group_control_from_list: failed. Invalid Normalized Value:%i.\n",
                        normalized);
    return LDAP_PARAM_ERROR;
  }
  BerElement* ber = writer();
  if (!ber) return LDAP_NO_MEMORY;
  if (fber_printf_raw(ber, "{e{v}}", static_cast<long>(normalized), dns) != 0) {
    fber_free(ber);
    return LDAP_ENCODING_ERROR;
  }
  return to_control(ber, LDAP_CONTROL_GROUP, 1, out);
}

int ldap_create_group_control(LDAP* ld, const berval* value, LDAPControl** out) {
  (void)ld;
  if (!out || !value) return LDAP_PARAM_ERROR;
  // An empty value is still a value; a length without data is refused.
  const char* data = value->bv_val || value->bv_len ? value->bv_val : "";
  // With a null bv_val and length 0, data is "" and an empty value is passed; with a null bv_val
  // and length 5, data stays null and ldap_create_control gets the mismatch.
  return ldap_create_control(out, LDAP_CONTROL_GROUP, value->bv_len, data, 1);
}

int ldap_create_transaction_control(LDAP* ld, const char* txn_id, LDAPControl** out) {
  (void)ld;
  if (!out || !txn_id) return LDAP_PARAM_ERROR;
  // The identifier is the whole value, with no BER wrapping and without its terminator: "ab" gives
  // a length of 2.
  return ldap_create_control(out, LDAP_CONTROL_TRANSACTION, std::strlen(txn_id), txn_id, 1);
}

int ldap_create_limit_num_values_control(LDAP* ld, long per_attribute, long total, int flag, int critical,
                                         LDAPControl** out) {
  (void)ld;
  // Zero is accepted for both limits; only negative numbers are refused.
  if (!out || per_attribute < 0 || total < 0) return LDAP_PARAM_ERROR;
  BerElement* ber = writer();
  if (!ber) return LDAP_NO_MEMORY;
  if (fber_printf_raw(ber, "{iib}", per_attribute, total, flag ? 1 : 0) != 0) {
    fber_free(ber);
    return LDAP_ENCODING_ERROR;
  }
  return to_control(ber, LDAP_CONTROL_LIMIT_NUM_VALUES, critical, out);
}

void ldap_free_limit_num_values_response(LDAPLimitResponse* r) {
  if (!r) return;
  for (int i = 0; i < r->count; ++i) std::free(r->items[i].attribute);
  std::free(r->items);
  std::free(r->dn);
  std::free(r);
}

// Expects a sequence of the DN and an optional list of items, each holding an attribute name and
// two numbers. The caller owns the record on success; on any failure the partial record is freed
// and the result stays null.
int ldap_parse_limit_num_values_response(LDAP* ld, LDAPControl** ctrls, LDAPLimitResponse** out) {
  (void)ld;
  if (!out) return LDAP_PARAM_ERROR;
  *out = nullptr;
  LDAPControl* c = ldap_find_control(ctrls, LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE);
  if (!c) return LDAP_CONTROL_NOT_FOUND;
  BerElement* ber = reader(&c->ldctl_value);
  if (!ber) return LDAP_NO_MEMORY;
  // Zeroed memory lets the release function run at any stage of a failed parse.
  auto* r = static_cast<LDAPLimitResponse*>(std::calloc(1, sizeof(LDAPLimitResponse)));
  int rc = r ? 0 : LDAP_NO_MEMORY;
  unsigned long len = 0;
  if (rc == 0 && (ldap_enter_value(ber) != 0x30 || fber_scanf(ber, "a", &r->dn) == -1)) rc = LDAP_DECODING_ERROR;
  // The items, when there are any: each is read inside its own sequence, so
  // that a short item fails rather than take the next item's bytes.
  if (rc == 0 && ber->ber_ptr < ber->ber_end && fber_peek_tag(ber, &len) != -1 && len != 0) {
    // The items' list is the last part: it is entered as the rest of the
    // value, so that nothing may follow it unseen.
    if (ldap_enter_value(ber) != 0x30) rc = LDAP_DECODING_ERROR;
    std::size_t cap = 0;
    while (rc == 0 && ber->ber_ptr < ber->ber_end) {
      if (!ber_grow_array(&r->items, &cap, static_cast<std::size_t>(r->count) + 1)) {
        rc = LDAP_NO_MEMORY;
        break;
      }
      // Taken only after growing, which may move the array.
      LDAPLimitItem* it = &r->items[r->count];
      *it = LDAPLimitItem{};
      // Counted before it is decoded, so that an attribute text read ahead of a bad number is
      // still freed. This relies on the slot having been cleared first.
      ++r->count;
      // Reading through a copy confines the numbers to this item. An item holding only "a", with 1
      // and 2 placed behind it, fails with a decoding error instead of taking them as its counts.
      BerElement item = *ber;
      if (ldap_enter_element(&item) != 0x30 ||
          fber_scanf(&item, "a", &it->attribute) == -1 || ldap_read_number(&item, &it->returned) == -1 ||
          ldap_read_number(&item, &it->total) == -1 || !ldap_read_whole(&item))
        rc = LDAP_DECODING_ERROR;
      // Moves the list to the next item by the bounds found in the copy, since reading the copy
      // does not move ber's own cursor.
      ber->ber_ptr = item.ber_end;
    }
  } else if (rc == 0 && ber->ber_ptr < ber->ber_end &&
             (fber_peek_tag(ber, &len) != 0x30 || fber_skip_element(ber) != 0)) {
    rc = LDAP_DECODING_ERROR;  // an empty list of items, or no list
  }
  if (rc == 0 && !ldap_read_whole(ber)) rc = LDAP_DECODING_ERROR;
  fber_free(ber);
  if (rc != 0) {
    ldap_free_limit_num_values_response(r);
    return rc;
  }
  *out = r;
  return 0;
}

int ldap_create_replication_bypass_control(LDAP* ld, LDAPControl** out) {
  (void)ld;
  // No data and a zero length: the control consists of its identifier, and is always marked
  // critical.
  return ldap_create_control(out, LDAP_CONTROL_REPLICATION_BYPASS, 0, nullptr, 1);
}

int ldap_create_do_not_replicate_control(LDAP* ld, LDAPControl** out) {
  (void)ld;
  return ldap_create_control(out, LDAP_CONTROL_DO_NOT_REPLICATE, 0, nullptr, 1);
}

int ldap_create_manage_dsait_control(LDAP* ld, int critical, LDAPControl** out) {
  (void)ld;
  return ldap_create_control(out, LDAP_CONTROL_MANAGE_DSAIT, 0, nullptr, critical);
}

int ldap_create_account_status_request(const char* dn, berval** out) {
  return dn_sequence(dn, out, "EntryDN must not be NULL.\n");
}

int ldap_create_effective_pwdpolicy_request(const char* dn, berval** out) {
  // The encoding is the same as for an account status request on the same DN, so the value alone
  // does not tell the two apart.
  return dn_sequence(dn, out, "EntryDN must not be NULL.\n");
}

void ldap_free_effective_pwdpolicy(LDAPEffectivePolicy* p) {
  if (!p) return;
  for (int i = 0; i < p->count; ++i) {
    std::free(p->items[i].name);
    free_texts(p->items[i].values);
  }
  std::free(p->items);
  free_texts(p->sources);
  std::free(p);
}

// A missing name or missing data gives LDAP_NO_RESULTS_RETURNED, while a different name gives
// LDAP_DECODING_ERROR. Inside the outer sequence both the item list and the [0] sources are
// optional, but they must come in that order.
int ldap_parse_effective_pwdpolicy_response(const char* oid, const berval* value, LDAPEffectivePolicy** out) {
  if (!out) return LDAP_PARAM_ERROR;
  *out = nullptr;
  if (!oid) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "No extended response received\n");
    return LDAP_NO_RESULTS_RETURNED;
  }
  if (std::strcmp(oid, LDAP_EXOP_EFFECTIVE_PWDPOLICY_RESPONSE) != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Unexpected extended response: %s\n", oid);
    return LDAP_DECODING_ERROR;
  }
  if (!value || !value->bv_val || value->bv_len == 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "No extended response data received\n");
    return LDAP_NO_RESULTS_RETURNED;
  }
  BerElement* ber = reader(value);
  if (!ber) return LDAP_NO_MEMORY;
  auto* p = static_cast<LDAPEffectivePolicy*>(std::calloc(1, sizeof(LDAPEffectivePolicy)));
  int rc = p ? 0 : LDAP_NO_MEMORY;
  if (rc == 0) {
    p->capacity = 24;
    // If this fails, count is still 0, so the release function does not look into the missing
    // array.
    p->items = static_cast<LDAPPolicyItem*>(std::calloc(24, sizeof(LDAPPolicyItem)));
    if (!p->items) rc = LDAP_NO_MEMORY;
  }
  unsigned long len = 0;
  if (rc == 0 && ldap_enter_value(ber) != 0x30) rc = LDAP_DECODING_ERROR;
  if (rc == 0 && ber->ber_ptr < ber->ber_end && fber_peek_tag(ber, &len) == 0x30) {
    // Each item, and the list of them, is read inside its own element: an
    // item without its value set must not take the next item's for its own.
    BerElement items = *ber;
    ldap_enter_element(&items);
    // The outer cursor steps over the entire list now; the loop below moves only the copy.
    ber->ber_ptr = items.ber_end;
    while (rc == 0 && items.ber_ptr < items.ber_end) {
      // The record grows with the server's answer: it never holds fewer
      // slots than items written into it.
      if (p->count == p->capacity) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // alive, still to be freed through p->items. The 25th item finds count and capacity both
        // 24, and the array grows to 48 slots.
        auto* grown = static_cast<LDAPPolicyItem*>(std::realloc(p->items, 2 * p->capacity * sizeof(LDAPPolicyItem)));
        if (!grown) {
          rc = LDAP_NO_MEMORY;
          break;
        }
        // realloc does not clear the added half, yet the release function frees the name and
        // values of every counted slot, including one whose decoding failed.
        std::memset(grown + p->capacity, 0, p->capacity * sizeof(LDAPPolicyItem));
        p->items = grown;
        p->capacity *= 2;
      }
      LDAPPolicyItem* it = &p->items[p->count++];
      BerElement item = items;
      // A value set standing between two items is caught here, because its tag is 0x31 and not
      // 0x30.
      if (ldap_enter_element(&item) != 0x30 || fber_scanf(&item, "a", &it->name) == -1) {
        rc = LDAP_DECODING_ERROR;
        break;
      }
      items.ber_ptr = item.ber_end;
      // The value set is optional; anything else inside the item is not one.
      if (item.ber_ptr < item.ber_end &&
          (fber_peek_tag(&item, &len) != 0x31 || fber_scanf(&item, "[v]", &it->values) == -1))
        rc = LDAP_DECODING_ERROR;
      if (rc == 0 && !ldap_read_whole(&item)) rc = LDAP_DECODING_ERROR;
    }
  }
  if (rc == 0 && ber->ber_ptr < ber->ber_end && fber_peek_tag(ber, &len) == 0xA0) {
    BerElement sources = *ber;
    ldap_enter_element(&sources);
    ber->ber_ptr = sources.ber_end;
    // A [0] element of length 0 is accepted and leaves sources null.
    if (len && (fber_scanf(&sources, "v", &p->sources) == -1 || !ldap_read_whole(&sources))) rc = LDAP_DECODING_ERROR;
  }
  // Anything else in the value is no part the response may hold.
  if (rc == 0 && !ldap_read_whole(ber)) rc = LDAP_DECODING_ERROR;
  fber_free(ber);
  if (rc != 0) {
    ldap_free_effective_pwdpolicy(p);
    return rc;
  }
  *out = p;
  return 0;
}

int ldap_create_group_eval_request(const char* dn, char** attrs, berval** out) {
  if (!out || !dn) return LDAP_PARAM_ERROR;
  *out = nullptr;
  BerElement* ber = writer();
  if (!ber) return LDAP_NO_MEMORY;
  // Null attrs leaves the inner list out altogether, while a list without entries still sends an
  // empty inner sequence.
  int bad = attrs ? fber_printf_raw(ber, "{s{v}}", dn, attrs) : fber_printf_raw(ber, "{s}", dn);
  if (bad != 0) {
    fber_free(ber);
    return LDAP_ENCODING_ERROR;
  }
  return flatten(ber, out);
}

int ldap_create_end_transaction_request(const char* txn_id, int commit, berval** out) {
  if (!out || !txn_id) return LDAP_PARAM_ERROR;
  const char flag = commit ? '\x01' : '\x00';
  // The value is one raw flag byte followed by the identifier, with no BER around them: committing
  // "ab" gives 3 bytes, the first being 1. Any non-zero commit counts as 1.
  return bytes_value(&flag, 1, txn_id, out);
}

int ldap_create_commit_transaction_request(const char* txn_id, berval** out) {
  return ldap_create_end_transaction_request(txn_id, 1, out);
}

int ldap_create_rollback_transaction_request(const char* txn_id, berval** out) {
  return ldap_create_end_transaction_request(txn_id, 0, out);
}

int ldap_create_prepare_transaction_request(const char* txn_id, berval** out) {
  if (!out || !txn_id) return LDAP_PARAM_ERROR;
  return bytes_value(nullptr, 0, txn_id, out);
}

int ldap_create_empty_request(berval** out) {
  if (!out) return LDAP_PARAM_ERROR;
  BerElement* ber = writer();
  if (!ber) return LDAP_NO_MEMORY;
  // Nothing was printed into the element, so the value holds no encoded part.
  return flatten(ber, out);
}

}  // extern "C"
