// Control lists: writing, reading, copying, merging and freeing, and the
// builders and parsers of the controls the library knows.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ber/ber_classic.h"
#include "ber/ber_grow.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_nothrow.h"
#include "runtime/ldap_util.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_filter.h"

namespace {

// Guards the trace calls, so that arguments that cost something, such as the list_length in the
// closing trace of get_ctrls_from_ber, are worked out only while a debug mask is set.
bool tracing() { return ldap_debug_get_mask() != 0; }

// Counts the entries before the null terminator. A null list counts as 0, so the callers treat "no
// list" and "empty list" alike.
std::size_t list_length(LDAPControl** list) {
  std::size_t n = 0;
  if (list)
    while (list[n]) ++n;
  return n;
}


// A new control owning a copy of the bytes (plus an uncounted zero byte).
int make_control(LDAPControl** out, const char* oid, const char* data, unsigned long len, int critical) {
  // The two functions take data and length in opposite order; keep that in mind when replacing one
  // call by the other.
  return ldap_create_control(out, oid, len, data, critical);
}

// A value a caller hands in: a length that is negative as a signed number is
// a caller's error count, never a size, and a length needs data behind it.
bool value_usable(unsigned long len, const char* data) {
  // Were a length of -1 accepted, the len + 1 in ldap_create_control would wrap to 0 and its
  // memcpy would run far past the block.
  return static_cast<long>(len) >= 0 && (len == 0 || data);
}

// Why a control from a caller cannot be copied or written, or null. Checked
// before a byte is copied or written, so that no half-written request or
// half-made list is left behind.
const char* control_fault(const LDAPControl* c) {
  if (!c->ldctl_oid) return "OID is missing in control";
  // value_usable below would refuse a negative length too; it is tested first only to give it a
  // message of its own.
  if (static_cast<long>(c->ldctl_value.bv_len) < 0) return "length of value can't be less than 0";
  // A length without data is the caller's mistake, not a lack of memory.
  if (!value_usable(c->ldctl_value.bv_len, c->ldctl_value.bv_val)) return "value length without data";
  return nullptr;
}

// The first fault of a list, traced for the writer `who`, or null.
const char* list_fault(LDAPControl** ctrls, const char* who) {
  // Stops at the first fault. Nothing is changed or written here, so the writers can run it over
  // the entire list before their first octet.
  for (LDAPControl** c = ctrls; c && *c; ++c)
    if (const char* why = control_fault(*c)) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "%s: %s\n", who, why);
      return why;
    }
  return nullptr;
}

// Flattens ber into a new control; frees ber.
int control_from_ber(BerElement* ber, const char* oid, int critical, LDAPControl** out) {
  // Takes over ber: it is freed on success and on failure alike, so a builder that returns this
  // call's result must not touch ber again. make_control copies the flattened bytes, which is why
  // bv is released here as well.
  berval* bv = nullptr;
  if (fber_flatten(ber, &bv) != 0) {
    fber_free(ber);
    return LDAP_NO_MEMORY;
  }
  fber_free(ber);
  int rc = make_control(out, oid, bv->bv_val, bv->bv_len, critical);
  ber_bvfree(bv);
  return rc;
}

// Reading record over a control's value, strings never translated.
BerElement* value_reader(const LDAPControl* c) {
  BerElement* ber = fber_init2(&c->ldctl_value);
  if (!ber) return nullptr;
  ber->ber_notrans = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
  if (ber->ber_notrans) *ber->ber_notrans = 1;
  return ber;
}

// Counterpart of value_reader for building a value. On null nothing is left to free, and the
// builders report LDAP_NO_MEMORY.
BerElement* value_writer() {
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

// Direct DER pieces for the page control.
void der_length(std::string& out, unsigned long len) {
  // Below 128 the length is a single octet. Above that, the low bits of the first octet tell how
  // many length octets follow, high octet first: 5 gives 05, 200 gives 82 00 C8, and 70000 gives
  // 83 01 11 70.
  if (len < 128) {
    out += static_cast<char>(len);
  } else if (len <= 0xFFFF) {
    out += '\x82';
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(len);
  } else if (len <= 0xFFFFFF) {
    out += '\x83';
    out += static_cast<char>(len >> 16);
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(len);
  } else {
    out += '\x84';
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(len >> s);
  }
}

void der_integer(std::string& out, long v) {
  // Fewest octets of two's complement.
  unsigned char bytes[sizeof(long)];
  // Filled from the last octet backwards, so that bytes holds the number with its high octet first
  // whatever the byte order of the machine.
  int n = static_cast<int>(sizeof(long));
  for (int i = n - 1; i >= 0; --i) {
    bytes[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
  int start = 0;
  // A leading 00 or FF may go only when the next octet carries the same sign bit. 100 shrinks to
  // 64, but 128 keeps its zero as 00 80, since 80 alone would read as -128; -1 shrinks to a single
  // FF. The n - 1 bound leaves one octet for the value 0.
  while (start < n - 1 && ((bytes[start] == 0x00 && !(bytes[start + 1] & 0x80)) ||
                           (bytes[start] == 0xFF && (bytes[start + 1] & 0x80))))
    ++start;
  out += '\x02';
  der_length(out, static_cast<unsigned long>(n - start));
  out.append(reinterpret_cast<const char*>(bytes + start), static_cast<std::size_t>(n - start));
}

}  // namespace

// Steps past a tag and length and narrows ber_end to the contents, so that later reads cannot
// leave the element. The old end is not kept: a caller that wants to read on behind the element
// must save ber_end first and put it back, as get_ctrls_from_ber does. On -1 the end is unchanged.
long ldap_enter_element(BerElement* ber) {
  unsigned long len = 0;
  const long tag = fber_skip_tag(ber, &len);
  // The header was read against the record's end: the contents fit before it.
  if (tag != -1) ber->ber_end = ber->ber_ptr + len;
  return tag;
}

// Enters the outermost element of a control value and insists that it fills the value. For 30 03
// 02 01 05 followed by a stray 00, the element ends one octet before value_end and the result is
// -1. The parsers compare the tag with 0x30, so this counts as a decoding error.
long ldap_enter_value(BerElement* ber) {
  char* const value_end = ber->ber_end;
  const long tag = ldap_enter_element(ber);
  return tag != -1 && ber->ber_end == value_end ? tag : -1;
}

// Used after ldap_enter_value, when ber_end is the end of the sequence: true then means that no
// unread element is left in it.
bool ldap_read_whole(const BerElement* ber) { return ber->ber_ptr == ber->ber_end; }

// INTEGER (0x02) and ENUMERATED (0x0A) have the same contents octets, so the parsers accept either
// where a number is due.
bool ldap_is_number_tag(long tag) { return tag == 0x02 || tag == 0x0A; }

// Peeks at the tag before reading, so an element of another type, or the end of the data, gives -1
// without being taken for a number.
long ldap_read_number(BerElement* ber, long* value) {
  unsigned long len = 0;
  if (!ldap_is_number_tag(fber_peek_tag(ber, &len))) return -1;
  return fber_get_int(ber, value);
}

extern "C" {

// ---- list handling ------------------------------------------------------------

int put_ctrls_into_ber(BerElement* ber, LDAPControl** ctrls) {
  // A null or empty list writes nothing at all and returns 0, so that the message simply has no
  // controls element.
  if (tracing()) ldap_debug_printf(TRC_BER, "put_ctrls_into_ber: ctrls=%p\n", static_cast<void*>(ctrls));
  int rc = 0;
  if (list_fault(ctrls, "put_ctrls_into_ber")) {
    rc = LDAP_ENCODING_ERROR;
  } else if (ctrls && *ctrls) {
    // 0xA0 is the context tag [0] under which LDAP carries the controls of a message; each control
    // inside is a sequence of its own.
    if (fber_start_seqorset(ber, 0xA0, 0x30) != 0) rc = LDAP_ENCODING_ERROR;
    for (LDAPControl** c = ctrls; rc == 0 && *c; ++c) {
      // The criticality is written even when false. The value is written whenever bv_val is set,
      // also with length 0: an empty value and no value are different things to the peer.
      if (fber_printf_raw(ber, "{sb", (*c)->ldctl_oid, (*c)->ldctl_iscritical ? 1 : 0) != 0)
        rc = LDAP_ENCODING_ERROR;
      else if ((*c)->ldctl_value.bv_val &&
               fber_printf_raw(ber, "o", (*c)->ldctl_value.bv_val, (*c)->ldctl_value.bv_len) != 0)
        rc = LDAP_ENCODING_ERROR;
      else if (fber_printf_raw(ber, "}") != 0)
        rc = LDAP_ENCODING_ERROR;
    }
    // The outer element is closed only when each control went in. After an error it is still open,
    // so ber must not be used as a finished message.
    if (rc == 0 && fber_put_seqorset(ber) != 0) rc = LDAP_ENCODING_ERROR;
  }
  if (tracing()) ldap_debug_printf(TRC_BER, "put_ctrls_into_ber: return(rc=%d)\n", rc);
  return rc;
}

// Writes the same layout as put_ctrls_into_ber through the other family of BER calls. Here opening
// and closing a sequence report failure as -1, while ber_printf_any reports it as any non-zero
// value, hence the differing tests.
int put_ctrls_into_ber_old(BerElement* ber, LDAPControl** ctrls) {
  if (list_fault(ctrls, "put_ctrls_into_ber_old")) return LDAP_ENCODING_ERROR;
  if (!ctrls || !*ctrls) return 0;
  if (ber_start_seq(ber, 0xA0) == -1) return LDAP_ENCODING_ERROR;
  for (LDAPControl** c = ctrls; *c; ++c) {
    if (ber_printf_any(ber, "{sb", (*c)->ldctl_oid, (*c)->ldctl_iscritical ? 1 : 0) != 0)
      return LDAP_ENCODING_ERROR;
    if ((*c)->ldctl_value.bv_val &&
        ber_printf_any(ber, "o", (*c)->ldctl_value.bv_val, (*c)->ldctl_value.bv_len) != 0)
      return LDAP_ENCODING_ERROR;
    if (ber_printf_any(ber, "}") != 0) return LDAP_ENCODING_ERROR;
  }
  return ber_put_seq(ber) == -1 ? LDAP_ENCODING_ERROR : 0;
}

// Reads the optional controls at the current position. On success *out is a list for
// ldap_controls_free, or null when there is none; on failure it is null and whatever was built has
// been freed.
int get_ctrls_from_ber(BerElement* ber, LDAPControl*** out) {
  if (tracing()) ldap_debug_printf(TRC_BER, "get_ctrls_from_ber: ctrls_p=%p\n", static_cast<void*>(out));
  *out = nullptr;
  unsigned long len = 0;
  long first = fber_peek_tag(ber, &len);
  // A peek that fails at the very end just means there are no controls; one that fails with octets
  // left means a broken header.
  if (first == -1 && ber->ber_ptr < ber->ber_end) return LDAP_DECODING_ERROR;  // truncated
  if (first != 0xA0) return 0;
  // Every element is read inside the construct that holds it: a length that
  // claims less than its contents take makes the response malformed, it does
  // not let the reading run on into what follows. The record's end is moved
  // in for each construct and put back at the end.
  char* const outer_end = ber->ber_end;
  // The tag is known to be 0xA0 from the peek, so the result need not be looked at; the call is
  // made for moving past the header and narrowing ber_end.
  ldap_enter_element(ber);
  char* const end = ber->ber_end;
  LDAPControl** list = nullptr;
  std::size_t n = 0, cap = 0;
  int rc = 0;
  while (rc == 0 && ber->ber_ptr < end) {
    // Room for the new control and for the null behind it: the first control asks for 2 slots, the
    // third for 4.
    if (!ber_grow_array(&list, &cap, n + 2)) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "get_ctrls_from_ber: No memory to (re)allocate controls array\n");
      rc = LDAP_NO_MEMORY;
      break;
    }
    // Both slots are cleared before the next allocation can fail, so the list is terminated at
    // each break and the cleanup below can walk it.
    list[n] = nullptr;
    list[n + 1] = nullptr;
    auto* c = static_cast<LDAPControl*>(std::calloc(1, sizeof(LDAPControl)));
    if (!c) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "get_ctrls_from_ber: No memory for LDAPControl structure\n");
      rc = LDAP_NO_MEMORY;
      break;
    }
    // The control joins the list while still empty. A decoding error further down then needs no
    // cleanup of its own, as ldap_controls_free releases the half-filled control with the others.
    list[n++] = c;
    if (ldap_enter_element(ber) != 0x30) {
      rc = LDAP_DECODING_ERROR;
      break;
    }
    // End of this one control. The loop over its optional parts stops here, not at the end of the
    // entire list.
    char* const cend = ber->ber_end;
    if (fber_peek_tag(ber, &len) != 0x04 || fber_get_stringa(ber, &c->ldctl_oid) == -1) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "get_ctrls_from_ber: Error decoding a control OID\n");
      rc = LDAP_DECODING_ERROR;
      break;
    }
    // The parts may come only in the order criticality, value, and each at most once. The two
    // flags enforce this: a boolean after the value, or a second value, ends in the decoding
    // error. A control without a criticality keeps the 0 it got from calloc.
    bool seen_value = false, seen_critical = false;
    while (rc == 0 && ber->ber_ptr < cend) {
      long tag = fber_peek_tag(ber, &len);
      // A criticality is a boolean of exactly one octet: an empty one read
      // as FALSE, or a longer one as TRUE, would be a guess at what the
      // server meant.
      if (tag == 0x01 && len == 1 && !seen_value && !seen_critical) {
        int b = 0;
        if (fber_scanf(ber, "b", &b) == -1) rc = LDAP_DECODING_ERROR;
        c->ldctl_iscritical = b ? 1 : 0;
        seen_critical = true;
      } else if (tag == 0x04 && !seen_value) {
        if (fber_get_ostring_copy(ber, &c->ldctl_value) == -1) rc = LDAP_DECODING_ERROR;
        seen_value = true;
      } else {
        rc = LDAP_DECODING_ERROR;
      }
    }
    if (rc == 0 && tracing()) {
      ldap_debug_printf(TRC_BER, "get_ctrls_from_ber: Control OID = %s, critical = %s, value follows\n",
                        c->ldctl_oid, c->ldctl_iscritical ? "Yes" : "No");
      if (c->ldctl_value.bv_val)
        ldap_debug_dump(c->ldctl_value.bv_val, static_cast<long>(c->ldctl_value.bv_len), nullptr);
      else
        ldap_debug_printf(TRC_BER, "get_ctrls_from_ber: control value is NULL. \n");
    }
    // Widens the record from this control back to the list's end; without it the next control's
    // header would lie beyond ber_end.
    ber->ber_end = end;
  }
  // Done on the error paths too, so that the caller gets its record back with the end it came
  // with.
  ber->ber_end = outer_end;
  if (rc != 0) {
    ldap_controls_free(list);
    list = nullptr;
  }
  *out = list;
  if (tracing())
    ldap_debug_printf(TRC_BER, "get_ctrls_from_ber: return(%d), ctrls=%p, %d controls returned\n", rc,
                      static_cast<void*>(list), static_cast<int>(list_length(list)));
  return rc;
}

// Makes a deep copy that the caller frees with ldap_controls_free. A null or empty source succeeds
// with *to_here null, so a null result must not be read as an error.
int ldap_copy_controls(LDAPControl*** to_here, LDAPControl** from) {
  if (!to_here) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_copy_controls: Invalid input to_here(%x)\n", 0u);
    return LDAP_PARAM_ERROR;
  }
  *to_here = nullptr;
  std::size_t n = list_length(from);
  if (n == 0) return 0;
  // With every control checked up front, a failure in the copying loop can only be a lack of
  // memory, and it is reported as such.
  for (std::size_t i = 0; i < n; ++i)
    if (const char* why = control_fault(from[i])) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_copy_controls: %s\n", why);
      return LDAP_PARAM_ERROR;
    }
  // The zeroed array is terminated at every stage of the copying, so a partly filled list can be
  // handed to ldap_controls_free.
  auto** list = static_cast<LDAPControl**>(std::calloc(n + 1, sizeof(LDAPControl*)));
  if (!list) return LDAP_NO_MEMORY;
  for (std::size_t i = 0; i < n; ++i) {
    const LDAPControl* f = from[i];
    if (ldap_create_control(&list[i], f->ldctl_oid, f->ldctl_value.bv_len, f->ldctl_value.bv_val,
                            f->ldctl_iscritical) != 0) {
      ldap_controls_free(list);
      return LDAP_NO_MEMORY;
    }
  }
  *to_here = list;
  return 0;
}

// Accepts null and controls with missing parts, which ldap_create_control relies on when one of
// its allocations failed.
void ldap_control_free(LDAPControl* c) {
  if (!c) return;
  std::free(c->ldctl_oid);
  std::free(c->ldctl_value.bv_val);
  std::free(c);
}

// Frees the array and the controls in it. A control that must live on has to be taken out first,
// with ldap_remove_control_from_list and free_it 0.
void ldap_controls_free(LDAPControl** ctrls) {
  if (!ctrls) return;
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_control_free: (%p)\n", static_cast<void*>(ctrls));
  for (LDAPControl** c = ctrls; *c; ++c) ldap_control_free(*c);
  std::free(ctrls);
}

// On success the merged list owns the controls of both, and the input array is gone: the caller
// must drop its pointer. On an error, or when input is empty, both lists are left as they were and
// input still belongs to the caller.
int ldap_merge_control_lists(LDAPControl*** dest, LDAPControl** input) {
  if (!dest) return LDAP_PARAM_ERROR;
  std::size_t ni = list_length(input);
  if (ni == 0) return 0;
  // A list merged into itself would hold each control twice (and free its
  // array twice).
  if (input == *dest) return LDAP_PARAM_ERROR;
  std::size_t nd = list_length(*dest);
  // Input {A, B} merged into {C} takes 2 + 1 + 1 slots and gives {A, B, C, null}: the input's
  // controls come first, so ldap_find_control meets them before equal ones of dest.
  auto** merged = static_cast<LDAPControl**>(std::calloc(ni + nd + 1, sizeof(LDAPControl*)));
  if (!merged) return LDAP_NO_MEMORY;
  for (std::size_t i = 0; i < ni; ++i) merged[i] = input[i];
  for (std::size_t i = 0; i < nd; ++i) merged[ni + i] = (*dest)[i];
  // Only the two arrays are freed, as the controls themselves have moved into merged. Both must
  // wait until the copying is done.
  std::free(input);
  std::free(*dest);
  *dest = merged;
  return 0;
}

// Returns a pointer into the list, not a copy: it is valid only as long as the list is and must
// not be freed by itself. Of several controls with the same OID the first is found.
LDAPControl* ldap_find_control(LDAPControl** ctrls, const char* oid) {
  if (!oid) return nullptr;
  for (; ctrls && *ctrls; ++ctrls)
    if ((*ctrls)->ldctl_oid && std::strcmp((*ctrls)->ldctl_oid, oid) == 0) return *ctrls;
  return nullptr;
}

// Frees the array alone. Controls that the list still owned would be lost, so it suits only a list
// that is empty or whose controls are held elsewhere.
void ldap_free_empty_control_list(LDAPControl*** list) {
  if (!list || !*list) {
    if (tracing())
      ldap_debug_printf(TRC_API, "ldap_free_empty_control_list: called with NULL free, skipping ctrl(%p)\n",
                        static_cast<void*>(list));
    return;
  }
  std::free(*list);
  *list = nullptr;
}

int ldap_alloc_control(LDAPControl** out) {
  if (!out) return LDAP_PARAM_ERROR;
  *out = static_cast<LDAPControl*>(std::calloc(1, sizeof(LDAPControl)));
  return *out ? 0 : LDAP_NO_MEMORY;
}

// Builds a control that shares nothing with the arguments. A parameter error leaves *out
// untouched; later failures leave it null.
int ldap_create_control(LDAPControl** out, const char* oid, unsigned long len, const char* data, int critical) {
  if (!out || !oid || !value_usable(len, data)) return LDAP_PARAM_ERROR;
  *out = nullptr;
  auto* c = static_cast<LDAPControl*>(std::calloc(1, sizeof(LDAPControl)));
  if (!c) return LDAP_NO_MEMORY;
  c->ldctl_oid = strdup(oid);
  // No data means no value: the control is then written without one.
  if (data) c->ldctl_value.bv_val = static_cast<char*>(std::malloc(len + 1));
  // Both allocations are judged together. The struct came zeroed, so whichever part is missing is
  // null and ldap_control_free can deal with it.
  if (!c->ldctl_oid || (data && !c->ldctl_value.bv_val)) {
    ldap_control_free(c);
    return LDAP_NO_MEMORY;
  }
  if (data) {
    if (len) std::memcpy(c->ldctl_value.bv_val, data, len);
    // The extra octet lets the value be used as a C string; bv_len leaves it out, so it is never
    // sent. With data of length 0 it is also what makes bv_val non-null, and the control is then
    // written with an empty value.
    c->ldctl_value.bv_val[len] = '\0';
    c->ldctl_value.bv_len = len;
  }
  c->ldctl_iscritical = critical ? 1 : 0;
  *out = c;
  return 0;
}

// On success the list owns ctrl. On failure the list is unchanged and ctrl stays with the caller,
// who has to free it, as ldap_add_proxyauth_control_to_list does.
int ldap_add_control_to_list(LDAPControl*** list, LDAPControl* ctrl) {
  std::size_t n = list_length(*list);
  auto** grown = static_cast<LDAPControl**>(std::calloc(n + 2, sizeof(LDAPControl*)));
  if (!grown) return LDAP_NO_MEMORY;
  for (std::size_t i = 0; i < n; ++i) grown[i] = (*list)[i];
  grown[n] = ctrl;
  std::free(*list);
  *list = grown;
  return 0;
}

// Looks for the control by its address, not by its OID: an equal copy does not match and gives
// LDAP_PARAM_ERROR.
int ldap_remove_control_from_list(LDAPControl*** list, LDAPControl* ctrl, int free_it) {
  std::size_t n = list_length(*list);
  // n is no valid index, so it serves as "not found".
  std::size_t at = n;
  for (std::size_t i = 0; i < n; ++i)
    if ((*list)[i] == ctrl) at = i;
  if (at == n) return LDAP_PARAM_ERROR;
  // One entry goes and the terminator stays, so n slots are exactly enough: from {A, B, C} two
  // controls and the null remain.
  auto** shrunk = static_cast<LDAPControl**>(std::calloc(n, sizeof(LDAPControl*)));
  if (!shrunk) return LDAP_NO_MEMORY;
  for (std::size_t i = 0, j = 0; i < n; ++i)
    if (i != at) shrunk[j++] = (*list)[i];
  std::free(*list);
  *list = n > 1 ? shrunk : nullptr;
  // Removing the last control turns the list into null rather than an empty array, and the unused
  // block is given back.
  if (n <= 1) std::free(shrunk);
  if (free_it) ldap_control_free(ctrl);
  return 0;
}

int ldap_prepare_controls(LDAP* ld, LDAPControl*** server, LDAPControl** client, int* copied) {
  *copied = 0;
  // Looked at before anything is copied, so that this refusal leaves the caller with nothing to
  // free.
  if (ldap_controls_have_critical(client)) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Critical client controls not supported\n");
    ldap_record_error(ld, LDAP_UNAVAILABLE_CRITICAL_EXTENSION);
    return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
  }
  // The handle's own server controls are used only when the caller passed no list. A list that is
  // non-null but empty counts as passed, and so keeps them out of the request.
  if (!*server) {
    // The lock keeps the handle's list from changing during the copy. The request then works on
    // its own copy, and *copied tells the caller that this copy is its to free.
    if (LDAP_TAKE(&ld->ld_lock) != 0) return LDAP_LOCK_FAILED;
    int rc = ldap_copy_controls(server, ld->ld_sctrls);
    LDAP_GIVE(&ld->ld_lock);
    if (rc != 0) return rc;
    *copied = *server != nullptr;
  }
  return 0;
}

int ldap_save_bind_controls(LDAP* ld, LDAPControl** ctrls) {
  LDAPConn* lc = ld->ld_defconn;
  if (LDAP_TAKE(&lc->bindctrl_lock) != 0) return LDAP_LOCK_FAILED;
  LDAPControl** copy = nullptr;
  // The new copy is made before the old list is freed, so a bad control or a lack of memory leaves
  // the saved controls in place. A null or empty ctrls clears them.
  int rc = ldap_copy_controls(&copy, ctrls);
  if (rc == 0) {
    ldap_controls_free(lc->lconn_bindctrls);
    lc->lconn_bindctrls = copy;
  }
  LDAP_GIVE(&lc->bindctrl_lock);
  return rc;
}

int ldap_get_bind_controls(LDAP* ld, LDAPControl*** out) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_get_bind_controls\n");
  if (!out) return LDAP_PARAM_ERROR;
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  LDAPConn* lc = ld->ld_defconn;
  if (LDAP_TAKE(&lc->bindctrl_lock) != 0) return LDAP_LOCK_FAILED;
  // The caller gets its own copy, made under the lock, as ldap_save_bind_controls may free the
  // saved list at any later moment. With nothing saved the result is 0 and *out null.
  int rc = ldap_copy_controls(out, lc->lconn_bindctrls);
  LDAP_GIVE(&lc->bindctrl_lock);
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_get_bind_controls: returning rc=%d\n", rc);
  return rc;
}

int ldap_get_entry_controls(LDAP* ld, LDAPMessage* entry, LDAPControl*** out) {
  if (!out) return LDAP_PARAM_ERROR;
  *out = nullptr;
  int rc = LDAP_PARAM_ERROR;
  if (ldap_is_entry(entry)) {
    // Reading goes through a copy of the record struct, so the position in the message does not
    // move and the entry can be read again afterwards.
    BerElement copy = *entry->lm_ber;
    // The controls of a message follow its operation, so the entry element is stepped over first.
    rc = fber_skip_element(&copy) == 0 ? get_ctrls_from_ber(&copy, out) : LDAP_DECODING_ERROR;
  }
  ldap_record_error(ld, rc);
  return rc;
}

int ldap_get_entry_controls_np(LDAP* ld, LDAPMessage* entry, LDAPControl*** out) {
  LDAPOperation op(ld);
  if (!op.ok()) return LDAP_PARAM_ERROR;
  return ldap_get_entry_controls(ld, entry, out);
}

// ---- builders and parsers -------------------------------------------------------

int ldap_create_page_control(LDAP* ld, unsigned long size, berval* cookie, char critical, LDAPControl** out) {
  (void)ld;
  if (!out) return LDAP_PARAM_ERROR;
  *out = nullptr;
  if (cookie && !value_usable(cookie->bv_len, cookie->bv_val)) return LDAP_PARAM_ERROR;
  // The cookie is the server's, of any size: the value is built in C++
  // strings, and a cookie with no memory to copy is the call's no-memory
  // result.
  return ldap_no_throw(LDAP_NO_MEMORY, [&] {
    std::string body;
    // A page size of 100 without a cookie gives the body 02 01 64 04 00, and the complete value is
    // 30 05 02 01 64 04 00.
    der_integer(body, static_cast<long>(size));
    body += '\x04';
    // A missing cookie is still written, as an empty octet string, which is how the first page is
    // asked for.
    unsigned long clen = cookie && cookie->bv_val ? cookie->bv_len : 0;
    der_length(body, clen);
    if (clen) body.append(cookie->bv_val, clen);
    std::string value = "\x30";
    der_length(value, body.size());
    value += body;
    // Only the letter 'T' makes the control critical here; any other character, 1 included, does
    // not.
    return make_control(out, LDAP_CONTROL_PAGEDRESULTS, value.data(), value.size(), critical == 'T');
  });
}

int ldap_parse_page_control(LDAP* ld, LDAPControl** ctrls, unsigned long* size, berval** cookie) {
  (void)ld;
  if (!size || !cookie) return LDAP_PARAM_ERROR;
  *cookie = nullptr;
  LDAPControl* c = ldap_find_control(ctrls, LDAP_CONTROL_PAGEDRESULTS);
  if (!c) return LDAP_CONTROL_NOT_FOUND;
  BerElement* ber = value_reader(c);
  if (!ber) return LDAP_NO_MEMORY;
  long n = 0;
  int rc = 0;
  // The size is a count (never negative), and what follows it can only be
  // the cookie: a cookie of another type is no "last page".
  unsigned long len = 0;
  // *size is set only when the entire value was read. A value that ends after the number is
  // accepted, with *cookie left null.
  if (ldap_enter_value(ber) != 0x30 || ldap_read_number(ber, &n) == -1 || n < 0) {
    rc = LDAP_DECODING_ERROR;
  } else if (ber->ber_ptr < ber->ber_end && (fber_peek_tag(ber, &len) != 0x04 || fber_scanf(ber, "O", cookie) == -1)) {
    rc = LDAP_DECODING_ERROR;
  } else if (!ldap_read_whole(ber)) {
    rc = LDAP_DECODING_ERROR;
  } else {
    *size = static_cast<unsigned long>(n);
  }
  // Only the reading record goes here; a cookie that was read is a separate berval, which the
  // caller frees with ber_bvfree.
  fber_free(ber);
  // A cookie is handed out only with a success: the caller frees none else.
  if (rc != 0 && *cookie) {
    ber_bvfree(*cookie);
    *cookie = nullptr;
  }
  return rc;
}

int ldap_create_sort_control(LDAP* ld, LDAPsortkey** keys, char critical, LDAPControl** out) {
  int rc = 0;
  if (out) *out = nullptr;
  if (!out || !keys || !*keys) {
    rc = LDAP_PARAM_ERROR;
  } else if (BerElement* ber = value_writer()) {
    bool ok = fber_printf_raw(ber, "{") == 0;
    // Each key becomes a sequence of its attribute, then the matching rule under tag 0x80 and the
    // reverse flag under 0x81, the last two only when set. The tags are what lets the reader tell
    // which of them was left out. A key without an attribute ends the loop with an encoding error.
    for (LDAPsortkey** k = keys; ok && *k; ++k) {
      ok = (*k)->sk_attrtype && fber_printf_raw(ber, "{s", (*k)->sk_attrtype) == 0;
      if (ok && (*k)->sk_matchruleoid) ok = fber_printf_raw(ber, "ts", 0x80ul, (*k)->sk_matchruleoid) == 0;
      if (ok && (*k)->sk_reverseorder) ok = fber_printf_raw(ber, "tb", 0x81ul, 1) == 0;
      if (ok) ok = fber_printf_raw(ber, "}") == 0;
    }
    if (ok) ok = fber_printf_raw(ber, "}") == 0;
    if (!ok) {
      fber_free(ber);
      if (tracing()) ldap_debug_printf(TRC_ERROR, "Error: ber_flatten failed for sortkey (NULL)\n");
      rc = LDAP_ENCODING_ERROR;
    } else {
      rc = control_from_ber(ber, LDAP_CONTROL_SORTREQUEST, critical == 'T', out);
    }
  } else {
    rc = LDAP_NO_MEMORY;
  }
  ldap_record_error(ld, rc);
  return rc;
}

// A return value other than 0 may be an error of this call or the server's own sort result, which
// is returned as rc once the value was read completely. *result is already set when the part after
// the number turns out to be malformed, so rc has to be checked first.
int ldap_parse_sort_control(LDAP* ld, LDAPControl** ctrls, unsigned long* result, char** attribute) {
  if (!result) return LDAP_PARAM_ERROR;
  if (attribute) *attribute = nullptr;
  LDAPControl* c = ldap_find_control(ctrls, LDAP_CONTROL_SORTRESPONSE);
  if (!c) return LDAP_CONTROL_NOT_FOUND;
  BerElement* ber = value_reader(c);
  if (!ber) return LDAP_NO_MEMORY;
  long r = 0;
  int rc = 0;
  // Result codes are never negative: a negative one is no code to return.
  if (ldap_enter_value(ber) != 0x30 || ldap_read_number(ber, &r) == -1 || r < 0) {
    rc = LDAP_DECODING_ERROR;
  } else {
    *result = static_cast<unsigned long>(r);
    unsigned long len = 0;
    char* attr = nullptr;
    // The attribute is passed over when the caller does not ask for it, so
    // that nothing may follow it unseen either way.
    bool read = true;
    if (ber->ber_ptr < ber->ber_end)
      read = fber_peek_tag(ber, &len) != -1 &&
             (attribute ? fber_scanf(ber, "a", &attr) != -1 : fber_skip_element(ber) == 0);
    read = read && ldap_read_whole(ber);
    rc = read ? static_cast<int>(r) : LDAP_DECODING_ERROR;
    if (read && attribute) *attribute = attr;
    else std::free(attr);
  }
  fber_free(ber);
  ldap_record_error(ld, rc);
  return rc;
}

int ldap_create_sort_keylist(LDAPsortkey*** out, const char* text) {
  if (!out || !text) return LDAP_PARAM_ERROR;
  *out = nullptr;
  // The words are cut straight out of the caller's text into the C strings
  // the keys own: nothing here can end in an exception.
  std::size_t count = 0;
  // The first pass only counts the words, so that the array can be allocated once. Both passes
  // must split the text in the same way, or the second would overrun the array.
  for (const char* p = text; *p;) {
    while (*p == ' ') ++p;
    if (*p) ++count;
    while (*p && *p != ' ') ++p;
  }
  if (count == 0) return LDAP_PARAM_ERROR;
  auto** keys = static_cast<LDAPsortkey**>(std::calloc(count + 1, sizeof(LDAPsortkey*)));
  if (!keys) return LDAP_NO_MEMORY;
  std::size_t k = 0;
  for (const char* p = text; *p;) {
    while (*p == ' ') ++p;
    const char* b = p;
    while (*p && *p != ' ') ++p;
    // Trailing spaces leave an empty word at the end of the text, which the first pass did not
    // count either.
    if (b == p) continue;
    auto* key = static_cast<LDAPsortkey*>(std::calloc(1, sizeof(LDAPsortkey)));
    if (!key) {
      ldap_free_sort_keylist(keys);
      return LDAP_NO_MEMORY;
    }
    // Put into the array before its strings are made, so that ldap_free_sort_keylist also releases
    // a key that failed halfway.
    keys[k++] = key;
    if (*b == '-') {
      key->sk_reverseorder = 1;
      ++b;
    }
    // The search is bounded by the end of the word, as the text runs on behind it and a later key
    // may hold the next colon. From "-sn:1.2.3" come the reverse flag, the type "sn" and the rule
    // "1.2.3".
    const char* colon = static_cast<const char*>(std::memchr(b, ':', static_cast<std::size_t>(p - b)));
    const char* type_end = colon ? colon : p;
    key->sk_attrtype = strndup(b, static_cast<std::size_t>(type_end - b));
    if (colon) key->sk_matchruleoid = strndup(colon + 1, static_cast<std::size_t>(p - colon - 1));
    if (!key->sk_attrtype || (colon && !key->sk_matchruleoid)) {
      ldap_free_sort_keylist(keys);
      return LDAP_NO_MEMORY;
    }
  }
  *out = keys;
  return 0;
}

void ldap_free_sort_keylist(LDAPsortkey** keys) {
  if (!keys) return;
  for (LDAPsortkey** k = keys; *k; ++k) {
    std::free((*k)->sk_attrtype);
    std::free((*k)->sk_matchruleoid);
    std::free(*k);
  }
  std::free(keys);
}

int ldap_create_persistentsearch_control(LDAP* ld, int change_types, int changes_only, int return_echg,
                                         char critical, LDAPControl** out) {
  (void)ld;
  if (!out) return LDAP_PARAM_ERROR;
  *out = nullptr;
  // Accepts one change type or all four together (1 + 2 + 4 + 8 = 15); other sums, such as 3, are
  // refused.
  if ((change_types != 1 && change_types != 2 && change_types != 4 && change_types != 8 && change_types != 15) ||
      (changes_only != 0 && changes_only != 1))
    return LDAP_PARAM_ERROR;
  BerElement* ber = value_writer();
  if (!ber) return LDAP_NO_MEMORY;
  // Peers read the two flags as BOOLEANs.
  if (fber_printf_raw(ber, "{ibb}", static_cast<long>(change_types), changes_only, return_echg ? 1 : 0) != 0) {
    fber_free(ber);
    return LDAP_ENCODING_ERROR;
  }
  // Every character but 0 and 'F' makes the control critical, unlike the page and sort controls,
  // which ask for 'T'.
  return control_from_ber(ber, LDAP_CONTROL_PERSISTENTSEARCH, critical != 0 && critical != 'F', out);
}

int ldap_parse_entrychange_control(LDAP* ld, LDAPControl** ctrls, int* change_type, char** prev_dn,
                                   int* has_number, long* number) {
  (void)ld;
  if (!change_type) return LDAP_PARAM_ERROR;
  if (prev_dn) *prev_dn = nullptr;
  if (has_number) *has_number = 0;
  LDAPControl* c = ldap_find_control(ctrls, LDAP_CONTROL_ENTRYCHANGE);
  if (!c) return LDAP_CONTROL_NOT_FOUND;
  BerElement* ber = value_reader(c);
  if (!ber) return LDAP_NO_MEMORY;
  long type = 0;
  int rc = 0;
  char* dn = nullptr;
  if (ldap_enter_value(ber) != 0x30 || ldap_read_number(ber, &type) == -1) {
    rc = LDAP_DECODING_ERROR;
  } else {
    *change_type = static_cast<int>(type);
    unsigned long len = 0;
    // Change type 8 is the one that carries a previous DN, and there it is required. It is decoded
    // even when the caller passed no prev_dn, and then freed at the end.
    if (type == 8 && (fber_peek_tag(ber, &len) != 0x04 || fber_scanf(ber, "a", &dn) == -1))
      rc = LDAP_DECODING_ERROR;
    // A previous DN sent with another change is passed over, and the change
    // number after it still read.
    if (rc == 0 && type != 8 && ber->ber_ptr < ber->ber_end && fber_peek_tag(ber, &len) == 0x04 &&
        fber_skip_element(ber) != 0)
      rc = LDAP_DECODING_ERROR;
    long n = 0;
    // The change number is optional. An element of another type is left unread here, which makes
    // the ldap_read_whole test below fail.
    if (rc == 0 && ber->ber_ptr < ber->ber_end && ldap_is_number_tag(fber_peek_tag(ber, &len))) {
      if (ldap_read_number(ber, &n) == -1) rc = LDAP_DECODING_ERROR;
    }
    if (rc == 0 && !ldap_read_whole(ber)) rc = LDAP_DECODING_ERROR;
    // A number of 0 or less is treated as absent: has_number stays 0 and *number is not written.
    if (rc == 0 && n > 0) {
      if (has_number) *has_number = 1;
      if (number) *number = n;
    }
  }
  fber_free(ber);
  // The previous DN is handed out only with a success: a caller does not
  // free what a failed parse gives.
  if (rc == 0 && prev_dn) *prev_dn = dn;
  else std::free(dn);
  return rc;
}

int ldap_create_vlv_control(LDAP* ld, LDAPVirtualList* info, LDAPControl** out) {
  (void)ld;
  if (!out || !info) return LDAP_PARAM_ERROR;
  *out = nullptr;
  if (auto* ctx = static_cast<const berval*>(info->ldvlist_extradata); ctx && !value_usable(ctx->bv_len, ctx->bv_val))
    return LDAP_PARAM_ERROR;
  // The target is given either by a value or by a position, and positions count from 1. The index
  // matters only when there is no value.
  if (!info->ldvlist_attrvalue && info->ldvlist_index == 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "ldap_create_vlv_control: offset=0 not allowed.\n");
    return LDAP_PARAM_ERROR;
  }
  BerElement* ber = value_writer();
  if (!ber) return LDAP_NO_MEMORY;
  // With before 0, after 9, index 1 and size 0 the sequence holds the integers 0 and 9, then an
  // 0xA0 element with 1 and 0. A search by value replaces that element by the value under tag
  // 0x81.
  bool ok = fber_printf_raw(ber, "{ii", static_cast<long>(info->ldvlist_before_count),
                            static_cast<long>(info->ldvlist_after_count)) == 0;
  if (ok && info->ldvlist_attrvalue)
    ok = fber_printf_raw(ber, "ts", 0x81ul, info->ldvlist_attrvalue) == 0;
  else if (ok)
    ok = fber_start_seqorset(ber, 0xA0, 0x30) == 0 &&
         fber_printf_raw(ber, "ii", static_cast<long>(info->ldvlist_index), static_cast<long>(info->ldvlist_size)) == 0 &&
         fber_put_seqorset(ber) == 0;
  // The context id of an earlier response, sent back as it came. It goes last in the sequence,
  // where the response has it too.
  if (ok && info->ldvlist_extradata) {
    auto* ctx = static_cast<berval*>(info->ldvlist_extradata);
    ok = fber_printf_raw(ber, "o", ctx->bv_val, ctx->bv_len) == 0;
  }
  if (ok) ok = fber_printf_raw(ber, "}") == 0;
  if (!ok) {
    fber_free(ber);
    return LDAP_ENCODING_ERROR;
  }
  // There is no parameter for the criticality: this control is always critical.
  return control_from_ber(ber, LDAP_CONTROL_VLVREQUEST, 1, out);
}

int ldap_parse_vlv_control(LDAP* ld, LDAPControl** ctrls, unsigned long* target, unsigned long* count,
                           berval** context, int* result) {
  (void)ld;
  if (context) *context = nullptr;
  LDAPControl* c = ldap_find_control(ctrls, LDAP_CONTROL_VLVRESPONSE);
  if (!c) return LDAP_CONTROL_NOT_FOUND;
  BerElement* ber = value_reader(c);
  if (!ber) return LDAP_NO_MEMORY;
  long t = 0, n = 0, r = 0;
  int rc = 0;
  // Position and count are counts and the result a result code: none is
  // ever negative.
  berval* ctx = nullptr;
  unsigned long len = 0;
  // The numbers come in a fixed order: target position, count, result. The || chain stops at the
  // first that cannot be read, and the sign tests are reached only once all three were.
  if (ldap_enter_value(ber) != 0x30 || ldap_read_number(ber, &t) == -1 ||
      ldap_read_number(ber, &n) == -1 || ldap_read_number(ber, &r) == -1 || t < 0 || n < 0 || r < 0) {
    rc = LDAP_DECODING_ERROR;
  } else if (ber->ber_ptr < ber->ber_end &&
             (fber_peek_tag(ber, &len) != 0x04 || fber_scanf(ber, "O", &ctx) == -1)) {
    rc = LDAP_DECODING_ERROR;  // what follows the result can only be the context id
  } else if (!ldap_read_whole(ber)) {
    rc = LDAP_DECODING_ERROR;
  } else {
    // Every output is optional and is written only after the complete value was accepted, so a
    // failed parse leaves the caller's numbers alone.
    if (target) *target = static_cast<unsigned long>(t);
    if (count) *count = static_cast<unsigned long>(n);
    if (result) *result = static_cast<int>(r);
  }
  fber_free(ber);
  // The context id goes to the caller, who frees it with ber_bvfree; on a failure, or when nobody
  // asked for it, it is freed here.
  if (rc == 0 && context) *context = ctx;
  else ber_bvfree(ctx);
  return rc;
}

int ldap_create_proxyauth_control(LDAP* ld, const char* dn, char critical, LDAPControl** out) {
  (void)ld;
  // critical only has to be non-zero: the control is made critical whatever the character is, 'F'
  // included. dn goes out as it stands, so a "dn:" prefix is up to the caller.
  if (!out || !dn || !critical) return LDAP_PARAM_ERROR;
  *out = nullptr;
  // The value is the authorisation identity alone: a server refuses one
  // that carries a terminating zero byte (authorisation denied).
  return make_control(out, LDAP_CONTROL_PROXYAUTH, dn, std::strlen(dn), 1);
}

int ldap_proxy_dn_prefix(char** out, const char* dn) {
  if (!out || !dn) return LDAP_PARAM_ERROR;
  // Made straight into the C string handed out: nothing to throw.
  static constexpr char kPrefix[] = "dn:";
  // The case is ignored, so "DN:cn=a" is copied unchanged and does not become "dn:DN:cn=a".
  const bool has_prefix = strncasecmp(dn, kPrefix, 3) == 0;
  const std::size_t len = std::strlen(dn);
  // For "cn=a" head is 3 and len 4: 8 octets are allocated for "dn:cn=a" and its zero. With a
  // prefix already there head is 0 and the first memcpy copies nothing.
  const std::size_t head = has_prefix ? 0 : 3;
  *out = static_cast<char*>(std::malloc(head + len + 1));
  if (!*out) return LDAP_NO_MEMORY;
  std::memcpy(*out, kPrefix, head);
  std::memcpy(*out + head, dn, len + 1);
  return 0;
}

int ldap_add_proxyauth_control_to_list(LDAPControl*** list, const char* dn) {
  if (!list) return LDAP_PARAM_ERROR;
  char* value = nullptr;
  // Also covers a null dn, which ldap_proxy_dn_prefix refuses as a parameter error.
  if (int rc = ldap_proxy_dn_prefix(&value, dn); rc != 0) return rc;
  LDAPControl* c = nullptr;
  int rc = make_control(&c, LDAP_CONTROL_PROXYAUTH, value, std::strlen(value), 0);
  std::free(value);
  // Once added, the control belongs to the list; only when the list could not grow does it still
  // have to be freed here.
  if (rc == 0 && (rc = ldap_add_control_to_list(list, c)) != 0) ldap_control_free(c);
  return rc;
}

int ldap_create_assertion_control(LDAP* ld, const char* filter, char critical, LDAPControl** out) {
  (void)ld;
  if (!out || !filter) return LDAP_PARAM_ERROR;
  *out = nullptr;
  BerElement* ber = value_writer();
  if (!ber) return LDAP_NO_MEMORY;
  // The control's value is the filter in the encoded form that put_filter writes, with no sequence
  // around it. A failure is reported as a filter error, and ber is freed here because
  // control_from_ber is not reached.
  if (put_filter(ber, filter, 0) != 0) {
    fber_free(ber);
    return LDAP_FILTER_ERROR;
  }
  return control_from_ber(ber, LDAP_CONTROL_ASSERTION, critical != 0 && critical != 'F', out);
}

}  // extern "C"
