// Per-thread error records of a session handle and the result-code texts.
#pragma once

#include <cstdint>

struct LDAP;
struct LDAPMessage;
struct BerElement;

// One per thread that recorded something on a handle; lives until the
// handle is freed or, once its thread has ended, until another thread adds a
// record to the handle. Reached only under the handle's error lock.
struct LDAPThreadError {
  std::uint32_t thread;     // owning thread id
  int code;                 // LDAP result code
  int ext_code;             // secondary reason (security toolkit), 0 when none
  char* matched;            // owned, may be null
  char* text;               // owned, may be null
  LDAPThreadError* next;
};

extern "C" {
// Recording and reading for the calling thread (no operation bracket).
int ldap_set_lderrno_direct(LDAP* ld, int code, const char* matched, const char* text);
int ldap_set_exterror_direct(LDAP* ld, int ext);
int ldap_get_errno_direct(LDAP* ld);
// *matched and *text get new copies (or null); the caller frees them.
int ldap_get_lderrno_direct(LDAP* ld, char** matched, char** text);
int ldap_get_exterror_direct(LDAP* ld);
int ldap_result2error_direct(LDAP* ld, LDAPMessage* res, int freeit);
// The result code a server sent, as callers may take it: codes are never
// negative, so a negative one is the server's protocol error.
int ldap_server_result_code(long code);
// Reads the head of a result at ber's read position ("{", code, matched DN,
// error text) and moves past it, as fber_scanf(ber, "{iaa", ...) does, and
// ends the record where the operation's element ends, so that what a caller
// reads after the head comes from the operation alone: 0, or -1 when the
// element holds no such head. A text that cannot be handed
// out whole (the local code page cannot carry it, or a zero byte would cut
// it) is left out as null, so the server's code still reaches the caller.
int ldap_scan_result_head(BerElement* ber, long* code, char** matched, char** text);

// The same inside an operation bracket; -1 (or nothing) when refused.
int ldap_get_errno(LDAP* ld);
int ldap_set_lderrno(LDAP* ld, int code, const char* matched, const char* text);
int ldap_get_lderrno(LDAP* ld, char** matched, char** text);
int ldap_get_exterror(LDAP* ld);
void ldap_perror(LDAP* ld, const char* prefix);
int ldap_result2error(LDAP* ld, LDAPMessage* res, int freeit);

// Constant texts; never fail.
const char* ldap_err2string(int code);
const char* ldap_pwdpolicy_err2string(int code);
}

// Frees a handle's records (with the handle).
void ldap_free_thread_errors(LDAPThreadError* head);
