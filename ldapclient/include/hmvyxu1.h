/* hmvyxu1.h: the programming interface of libhmvyxu1.so for C and C++.
 *
 * The library exports exactly the fifteen calls declared here. A session
 * handle (LDAP) belongs to its caller from ldap_init, ldap_open or
 * ldap_ssl_init until ldap_unbind; a result (LDAPMessage) from ldap_search_s
 * until ldap_msgfree. Both are opaque. Texts the library hands out
 * (ldap_get_dn) are released with free(); ldap_err2string's texts are the
 * library's own and stay valid. */
#ifndef HMVYXU1_H
#define HMVYXU1_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LDAP LDAP;
typedef struct LDAPMessage LDAPMessage;

/* A counted byte string, as controls carry their values. */
struct berval {
  unsigned long bv_len;
  char* bv_val;
};

/* A control of LDAP_OPT_SERVER_CONTROLS / LDAP_OPT_CLIENT_CONTROLS: a
 * null-terminated array of pointers to these, which the option copies. */
typedef struct LDAPControl {
  char* ldctl_oid;
  struct berval ldctl_value;
  int ldctl_iscritical;
} LDAPControl;

/* The function of LDAP_OPT_REBIND_FN: called with freeit 0 to hand out the
 * DN, password and method of the bind to a referral server, then with
 * freeit 1 to release them. */
typedef int (*LDAPRebindProc)(LDAP* ld, char** dn, char** passwd, int* authmethod, int freeit);

/* What ldap_version fills in. */
typedef struct LDAPVersion {
  int sdk_version;
  int protocol_version;
  int third_version;
  int level;
  char text[64];
  int reserved1[2];
  const char* date;
  int reserved2[15];
} LDAPVersion;

/* ---- sessions ---------------------------------------------------------- */

/* A handle for the blank-separated host list ("host[:port] ..." or an
 * "ldap://" / "ldaps://" URL); port is the default for entries without one
 * (0: 389; outside 0..65535: refused). Nothing is connected yet. Null on
 * failure. */
LDAP* ldap_init(const char* host, int port);
/* The same, connected at once. */
LDAP* ldap_open(const char* host, int port);
/* A handle whose connections use TLS (port 0: 636) with the certificate of
 * the given label, or null. Needs ldap_ssl_client_init first. */
LDAP* ldap_ssl_init(const char* host, int port, const char* label);
/* Ends the session and releases the handle: 0, or an error code (89 for
 * null or a record that is no handle). */
int ldap_unbind(LDAP* ld);

/* ---- operations -------------------------------------------------------- */

/* Simple bind: 0 or an error code. */
int ldap_simple_bind_s(LDAP* ld, const char* dn, const char* passwd);
/* Searches below base (LDAP_SCOPE_*), with the handle's size and time
 * limits. *res receives the entries and the result, also on most failures
 * (release it with ldap_msgfree). 0 or an error code. */
int ldap_search_s(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                  LDAPMessage** res);

/* ---- results ----------------------------------------------------------- */

/* First entry of a result, or null; the entry belongs to the result. */
LDAPMessage* ldap_first_entry(LDAP* ld, LDAPMessage* res);
/* Number of entries of a result, or -1. */
int ldap_count_entries(LDAP* ld, LDAPMessage* res);
/* A new copy of an entry's DN (free()), or null (also for a message that
 * is no entry). */
char* ldap_get_dn(LDAP* ld, LDAPMessage* entry);
/* Releases a result: the type of its last message, or 0. */
int ldap_msgfree(LDAPMessage* res);

/* ---- errors, options, version ------------------------------------------ */

/* The text of a result code. */
const char* ldap_err2string(int code);
/* Sets an option (LDAP_OPT_*) of a handle, or the defaults with a null
 * handle: 0, or LDAP_PARAM_ERROR for a value outside the option's range. */
int ldap_set_option(LDAP* ld, int option, const void* value);
/* Fills *ver (when given) and returns the library's version number. */
int ldap_version(LDAPVersion* ver);

/* ---- TLS --------------------------------------------------------------- */

/* Sets up TLS for the process: key database, its password (null: its
 * stash file), session time-out in seconds (0: 43200). 0; 112 when done
 * before; 118 no toolkit, 113 no environment, 115 bad settings, 119 key
 * database, 120 password or stash, 80, 90. *reason (when given) gets the
 * toolkit's code of the failing step. */
int ldap_ssl_client_init(const char* keyring, const char* password, int timeout, int* reason);
/* 1 to use FIPS-approved algorithms only, 0 not: 0 or an error code. */
int ldap_ssl_set_fips_mode_np(int mode);

/* ---- numbers ----------------------------------------------------------- */

#define LDAP_PORT 389
#define LDAPS_PORT 636
#define LDAP_VERSION2 2
#define LDAP_VERSION3 3

#define LDAP_SCOPE_BASE 0
#define LDAP_SCOPE_ONELEVEL 1
#define LDAP_SCOPE_SUBTREE 2

#define LDAP_AUTH_SIMPLE 0x80

/* Options. Under protocol version 3 (the default) the numeric options are
 * passed by address (&value); LDAP_OPT_REFERRALS takes LDAP_OPT_ON or
 * LDAP_OPT_OFF itself; LDAP_OPT_PROTOCOL_VERSION always an address. */
#define LDAP_OPT_SIZELIMIT 0             /* int, entries, 0 none */
#define LDAP_OPT_TIMELIMIT 1             /* int, seconds, 0 none */
#define LDAP_OPT_REFERRALS 2             /* LDAP_OPT_ON / LDAP_OPT_OFF */
#define LDAP_OPT_DEREF 3                 /* int, LDAP_DEREF_* */
#define LDAP_OPT_RESTART 4               /* int, 1 or 0 (by address, as the other numbers) */
#define LDAP_OPT_REFHOPLIMIT 5           /* int */
#define LDAP_OPT_DEBUG 6                 /* int, trace mask 0..65535 */
#define LDAP_OPT_SSL_CIPHER 7            /* const char*, cipher list */
#define LDAP_OPT_SSL_TIMEOUT 8           /* int, TLS time-out in seconds, 0..86400; also the most each address
                                            may take to accept a connect (0: 30 s) and each handshake wait (0: 5 s) */
#define LDAP_OPT_REBIND_FN 9             /* LDAPRebindProc */
#define LDAP_OPT_PROTOCOL_VERSION 17     /* int*, LDAP_VERSION2 or LDAP_VERSION3 */
#define LDAP_OPT_SERVER_CONTROLS 18      /* LDAPControl** */
#define LDAP_OPT_CLIENT_CONTROLS 19      /* LDAPControl**, none critical */
#define LDAP_OPT_REFERRAL_HOP_LIMIT 53   /* int */
#define LDAP_OPT_UTF8_IO 224             /* 1 strings are UTF-8, 0 local code page */

#define LDAP_OPT_ON ((void*)1)
#define LDAP_OPT_OFF ((void*)0)

#define LDAP_DEREF_NEVER 0
#define LDAP_DEREF_SEARCHING 1
#define LDAP_DEREF_FINDING 2
#define LDAP_DEREF_ALWAYS 3

/* Result codes (the server's and the library's own). */
#define LDAP_SUCCESS 0
#define LDAP_OPERATIONS_ERROR 1
#define LDAP_PROTOCOL_ERROR 2
#define LDAP_TIMELIMIT_EXCEEDED 3
#define LDAP_SIZELIMIT_EXCEEDED 4
#define LDAP_COMPARE_FALSE 5
#define LDAP_COMPARE_TRUE 6
#define LDAP_STRONG_AUTH_NOT_SUPPORTED 7
#define LDAP_REFERRAL 10
#define LDAP_UNAVAILABLE_CRITICAL_EXTENSION 12
#define LDAP_NO_SUCH_ATTRIBUTE 16
#define LDAP_INVALID_SYNTAX 21
#define LDAP_NO_SUCH_OBJECT 32
#define LDAP_INVALID_CREDENTIALS 49
#define LDAP_OTHER 80
#define LDAP_SERVER_DOWN 81
#define LDAP_LOCAL_ERROR 82
#define LDAP_ENCODING_ERROR 83
#define LDAP_DECODING_ERROR 84
#define LDAP_TIMEOUT 85
#define LDAP_AUTH_UNKNOWN 86
#define LDAP_FILTER_ERROR 87
#define LDAP_PARAM_ERROR 89
#define LDAP_NO_MEMORY 90
#define LDAP_CONNECT_ERROR 91
#define LDAP_NOT_SUPPORTED 92
#define LDAP_REFERRAL_LIMIT_EXCEEDED 101
#define LDAP_SSL_INITIALIZE_FAILED 113
#define LDAP_SSL_CLIENT_INIT_NOT_CALLED 114
#define LDAP_SSL_CONNECT_ERROR 116

#ifdef __cplusplus
}
#endif

#endif /* HMVYXU1_H */
