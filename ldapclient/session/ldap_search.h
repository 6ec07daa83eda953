// Search requests.
#pragma once

#include <sys/time.h>

struct LDAP;
struct LDAPConn;
struct LDAPControl;
struct LDAPMessage;

extern "C" {
// Synchronous search: the result code; *res gets the chain (free it with
// ldap_msgfree whenever it is not null, also on failure).
int ldap_search_s(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                  LDAPMessage** res);
int ldap_search_st(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                   const timeval* timeout, LDAPMessage** res);
int ldap_search_ext_s(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                      LDAPControl** sctrls, LDAPControl** cctrls, const timeval* timeout, int sizelimit,
                      LDAPMessage** res);
// Sends the request: 0 and *msgidp, or an error code (*msgidp -1).
int ldap_search_ext(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                    LDAPControl** sctrls, LDAPControl** cctrls, const timeval* timeout, int sizelimit, int* msgidp);
// Message id, or -1.
int ldap_search(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly);
}

// Builds and sends on lc (null: the calling thread's connection).
int ldap_search_ext_direct(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                           LDAPControl** sctrls, int sizelimit, const timeval* timeout, int* msgidp, LDAPConn* lc);
