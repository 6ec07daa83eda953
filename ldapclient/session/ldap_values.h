// Attribute values of search entries and the release functions of value
// lists and modification lists.
#pragma once

#include "ber/BerElement.h"

struct LDAP;
struct LDAPMessage;

inline constexpr int LDAP_MOD_BVALUES = 0x80;

struct LDAPMod {
  int mod_op;            // bit 0x80: values are counted byte strings
  char* mod_type;
  union {
    char** modv_strvals;
    berval** modv_bvals;
  } mod_vals;
};

extern "C" {
// New list of the attribute's values (ldap_value_free), or null with the
// thread's error 89 (bad arguments) or 84 (attribute not held, or malformed).
char** ldap_get_values(LDAP* ld, LDAPMessage* entry, const char* attr);
berval** ldap_get_values_len(LDAP* ld, LDAPMessage* entry, const char* attr);
int ldap_count_values(char** vals);
int ldap_count_values_len(berval** vals);
void ldap_value_free(char** vals);
void ldap_value_free_len(berval** vals);
void ldap_mods_free(LDAPMod** mods, int freemods);
void ldap_memfree(void* p);
void ldap_memfree_dn(char* p);
void ldap_memfree_text(char* p);
}
