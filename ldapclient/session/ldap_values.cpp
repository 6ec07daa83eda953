#include "session/ldap_values.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "codeset/ldap_xlate.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_mask.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

// Positions a copy of the entry's read state on the value set of attr.
// true when found; the copy's cursor is then on the set.
bool find_attribute(LDAP* ld, LDAPMessage* entry, const char* attr, BerElement* copy) {
  unsigned long len = 0;
  // The entry: DN, then the sequence of attributes.
  if (!ldap_entry_contents(entry, copy) || fber_skip_element(copy) != 0 || fber_skip_tag(copy, &len) != 0x30) {
    ldap_set_lderrno_direct(ld, LDAP_DECODING_ERROR, nullptr, nullptr);
    return false;
  }
  char* last = copy->ber_ptr + len;
  copy->ber_end = last;
  while (copy->ber_ptr < last) {
    unsigned long alen = 0;
    if (fber_skip_tag(copy, &alen) != 0x30) break;
    char* attr_end = copy->ber_ptr + alen;
    char type[401];
    unsigned long tlen = sizeof(type);
    // A type longer than the area (or one the local code page cannot hold)
    // is not the one asked for; the attributes after it are still looked at.
    if (fber_get_stringb(copy, type, &tlen) == -1) {
      copy->ber_ptr = attr_end;
      continue;
    }
    // The whole type must match: "cn\0x" from a server is not "cn".
    if (std::strlen(type) == tlen && strcasecmp(type, attr) == 0) {
      // The values are read no further than the attribute's own end: an
      // attribute sent without its value set would otherwise hand out the
      // type and values of the attribute after it as its own. A set that is
      // missing or runs past the attribute is a broken entry, not an
      // attribute without values.
      copy->ber_end = attr_end;
      unsigned long slen = 0;
      if (fber_peek_tag(copy, &slen) == -1) break;
      return true;
    }
    copy->ber_ptr = attr_end;
  }
  ldap_set_lderrno_direct(ld, LDAP_DECODING_ERROR, nullptr, nullptr);
  return false;
}

}  // namespace

extern "C" {

char** ldap_get_values(LDAP* ld, LDAPMessage* entry, const char* attr) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_get_values\n");
  LDAPOperation op(ld);
  if (!op.ok()) return nullptr;
  ldap_set_lderrno_direct(ld, 0, nullptr, nullptr);
  if (!ldap_is_entry(entry) || !attr) {
    ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
    return nullptr;
  }
  BerElement copy;
  if (!find_attribute(ld, entry, attr, &copy)) return nullptr;
  char** vals = nullptr;
  // The values are translated to the local code page here, and the
  // translation trace must not show a password's.
  std::optional<XlateSecretScope> secret;
  if (ldap_is_password_attribute(attr)) secret.emplace();
  if (fber_scanf(&copy, "[v]", &vals) == -1) {
    ldap_value_free(vals);
    ldap_set_lderrno_direct(ld, LDAP_DECODING_ERROR, nullptr, nullptr);
    return nullptr;
  }
  return vals;
}

berval** ldap_get_values_len(LDAP* ld, LDAPMessage* entry, const char* attr) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_get_values_len\n");
  LDAPOperation op(ld);
  if (!op.ok()) return nullptr;
  ldap_set_lderrno_direct(ld, 0, nullptr, nullptr);
  if (!ldap_is_entry(entry) || !attr) {
    ldap_set_lderrno_direct(ld, LDAP_PARAM_ERROR, nullptr, nullptr);
    return nullptr;
  }
  BerElement copy;
  if (!find_attribute(ld, entry, attr, &copy)) return nullptr;
  // Byte values are never translated.
  std::int32_t utf8 = 1;
  copy.ber_notrans = &utf8;
  berval** vals = nullptr;
  if (fber_scanf(&copy, "[V]", &vals) == -1) {
    ldap_value_free_len(vals);
    ldap_set_lderrno_direct(ld, LDAP_DECODING_ERROR, nullptr, nullptr);
    return nullptr;
  }
  return vals;
}

int ldap_count_values(char** vals) {
  int n = 0;
  if (vals)
    while (vals[n]) ++n;
  return n;
}

int ldap_count_values_len(berval** vals) {
  int n = 0;
  if (vals)
    while (vals[n]) ++n;
  return n;
}

void ldap_value_free(char** vals) {
  if (!vals) return;
  for (char** v = vals; *v; ++v) std::free(*v);
  std::free(vals);
}

void ldap_value_free_len(berval** vals) {
  if (!vals) return;
  for (berval** v = vals; *v; ++v) {
    std::free((*v)->bv_val);
    std::free(*v);
  }
  std::free(vals);
}

void ldap_mods_free(LDAPMod** mods, int freemods) {
  if (!mods) return;
  for (LDAPMod** m = mods; *m; ++m) {
    std::free((*m)->mod_type);
    if ((*m)->mod_op & LDAP_MOD_BVALUES) ldap_value_free_len((*m)->mod_vals.modv_bvals);
    else ldap_value_free((*m)->mod_vals.modv_strvals);
    std::free(*m);
  }
  if (freemods) std::free(mods);
}

void ldap_memfree(void* p) {
  if (p) std::free(p);
}
void ldap_memfree_dn(char* p) {
  if (p) std::free(p);
}
void ldap_memfree_text(char* p) {
  if (p) std::free(p);
}

}  // extern "C"
