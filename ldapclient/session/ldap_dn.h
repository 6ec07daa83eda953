// Distinguished names in their string form: parsing into RDNs and AVAs and
// writing them back as texts.
//
// Every entry point takes untrusted text: a DN that does not parse gives
// null, and the reason is only traced (no handle, so no error is recorded).
// Lists handed out are freed with ldap_value_free, texts with free().
#pragma once

inline constexpr int DN_ORDER_AS_WRITTEN = 98;  // AVAs of an RDN in the order written
inline constexpr int DN_ORDER_SORTED = 99;      // sorted by type, then value, without regard to case

struct LDAPDnAva {
  char* type;      // owned
  char* value;     // owned, decoded
  LDAPDnAva* next;
};

struct LDAPDnRdn {
  LDAPDnAva* avas;
  int count;
  LDAPDnRdn* next;
};

struct LDAPParsedDn {
  LDAPDnRdn* rdns;  // in the order written
  int count;
  char* text;       // canonical text, owned
  char* upper;      // upper-case copy of text, owned
};

// Parses dn. Null with *err set (see the scanners' codes; 90 no memory) when
// it does not parse. A null or empty dn gives a DN without RDNs.
LDAPParsedDn* ldap_parse_dn(const char* dn, int mode, int* err);
void ldap_free_parsed_dn(LDAPParsedDn* dn);

// Scanners, exposed for the tests: the type scanner answers the position of
// the "=" (null with *err); the value-end scanner answers where the value
// stopped (the separator or the end), with the value's extent in *vstart and
// *vend (null with *err); the decoder gives a new text or null.
const char* ldap_dn_scan_type(const char* p, const char** tstart, const char** tend, int* err);
const char* ldap_dn_scan_value(const char* p, const char** vstart, const char** vend, int* err);
char* ldap_dn_decode_value(const char* begin, const char* end);
// The value escaped as in a canonical DN (new text).
char* ldap_dn_escape_value(const char* value);

extern "C" {
char* ldap_dn2ufn(const char* dn);
char** ldap_explode_dn(const char* dn, int notypes);
char** ldap_explode_rdn(const char* rdn, int notypes);
char** ldap_explode_dns(const char* name);
}
