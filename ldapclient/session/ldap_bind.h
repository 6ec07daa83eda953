// Bind: simple, SASL and EXTERNAL.
#pragma once

struct LDAP;
struct LDAPConn;
struct LDAPControl;
struct berval;

extern "C" {
// The bind result code (0 success), 89 for a refused handle, or a local code.
int ldap_simple_bind_s(LDAP* ld, const char* dn, const char* passwd);
// Message id, or -1.
int ldap_simple_bind(LDAP* ld, const char* dn, const char* passwd);
// Only method 128 (simple); others give 86 (ldap_bind: -1).
int ldap_bind(LDAP* ld, const char* dn, const char* cred, int method);
int ldap_bind_s(LDAP* ld, const char* dn, const char* cred, int method);
int ldap_sasl_bind(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                   LDAPControl** cctrls, int* msgidp);
int ldap_sasl_bind_s(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                     LDAPControl** cctrls, berval** servercredp);
int ldap_set_rebind_proc(LDAP* ld, void* proc);
}

int ldap_simple_bind_direct(LDAPConn* lc, LDAP* ld, const char* dn, const char* passwd, LDAPControl** sctrls,
                            int* msgidp);
// As ldap_simple_bind_direct, with a password of passwd_len bytes that may
// hold zero bytes (the credentials of a SASL call without mechanism).
int ldap_simple_bind_counted(LDAPConn* lc, LDAP* ld, const char* dn, const char* passwd, unsigned long passwd_len,
                             LDAPControl** sctrls, int* msgidp);
int ldap_sasl_bind_direct(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                          int* msgidp, LDAPConn* lc);
int ldap_sasl_bind_s_direct(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                            LDAPControl** sctrls, LDAPControl** cctrls, berval** servercredp);
// Frees saved bind credentials (may be null), their bytes cleared first.
void ldap_free_bind_cred(berval* cred);
// Offers a SASL bind to a configured plug-in: 12 when none takes it.
int ldap_sasl_bind_call_plugin(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                               LDAPControl** sctrls, LDAPControl** cctrls, int async, int* msgidp);
