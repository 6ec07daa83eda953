// LDAP URLs: "ldap[s]://host[:port]/dn?attrs?scope?filter".
#pragma once

struct LDAPURLDesc {
  char* lud_scheme;    // "ldap" or "ldaps" as written
  char* lud_host;      // unescaped; null when the URL has none
  int lud_port;        // after ldap_url_parse 389/636 when none was given
  char* lud_dn;        // unescaped; null when empty
  char** lud_attrs;    // null-terminated list, or null
  int lud_scope;       // 0 base, 1 one level, 2 subtree
  char* lud_filter;    // after ldap_url_parse "(objectClass=*)" when none was given
  char* lud_string;    // working copy while parsing; always null when returned
};

extern "C" {
// 0 and a new descriptor (the caller frees it with ldap_free_urldesc), or
// 96 not an LDAP URL, 98 bad scope, 21 bad port, text around a bracketed
// address, a host that unescapes to a blank, control character or colon, a
// part that unescapes to a zero byte ("%00") or an extension
// marked critical ("!"), 99 no memory. Extensions not marked critical are
// ignored.
int ldap_url_parse(const char* url, LDAPURLDesc** out);
// Without defaults: port -1 (ldap) / -2 (ldaps), scope -1, filter null.
int ldap_url_parse_internal(const char* url, LDAPURLDesc** out);
int ldap_is_ldap_url(const char* text);
void ldap_free_urldesc(LDAPURLDesc* desc);
}
