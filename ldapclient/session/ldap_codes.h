// Result codes, option numbers, message types and other numbers of the
// LDAP client interface.
#pragma once

// ---- result codes (protocol and the library's own) ------------------------
inline constexpr int LDAP_SUCCESS = 0;
inline constexpr int LDAP_OPERATIONS_ERROR = 1;
inline constexpr int LDAP_PROTOCOL_ERROR = 2;
inline constexpr int LDAP_TIMELIMIT_EXCEEDED = 3;
inline constexpr int LDAP_SIZELIMIT_EXCEEDED = 4;
// Compare answers 5 and 6 are both outcomes of a completed operation, so a plain nonzero test
// would take a finished compare for a failure.
inline constexpr int LDAP_COMPARE_FALSE = 5;
inline constexpr int LDAP_COMPARE_TRUE = 6;
inline constexpr int LDAP_STRONG_AUTH_NOT_SUPPORTED = 7;
inline constexpr int LDAP_REFERRAL = 10;
// Also a local answer: ldap_sasl_bind_call_plugin gives 12 when no plug-in takes the bind, so
// there it does not mean that a server refused a control.
inline constexpr int LDAP_UNAVAILABLE_CRITICAL_EXTENSION = 12;
// Not a final result: the server expects another bind step that answers the credentials it
// returned.
inline constexpr int LDAP_SASL_BIND_IN_PROGRESS = 14;
inline constexpr int LDAP_NO_SUCH_ATTRIBUTE = 16;
inline constexpr int LDAP_INVALID_SYNTAX = 21;
inline constexpr int LDAP_NO_SUCH_OBJECT = 32;
inline constexpr int LDAP_INVALID_CREDENTIALS = 49;
inline constexpr int LDAP_OTHER = 80;
// By LDAP convention the codes from 81 up are raised by the client, not sent by a server. A failed
// name lookup gives 81 too, unless the resolver ran out of memory (90), and noq_getaddrinfo also
// leaves 81 in errno, where it is no system error number.
inline constexpr int LDAP_SERVER_DOWN = 81;
inline constexpr int LDAP_LOCAL_ERROR_CODE = 82;
inline constexpr int LDAP_ENCODING_ERROR = 83;
inline constexpr int LDAP_DECODING_ERROR = 84;
inline constexpr int LDAP_TIMEOUT = 85;
inline constexpr int LDAP_AUTH_UNKNOWN = 86;
inline constexpr int LDAP_FILTER_ERROR = 87;
inline constexpr int LDAP_PARAM_ERROR = 89;
// When ldap_read_conf_file returns this, the loaded flag stays unset and a partly filled list has
// been emptied, so a later call reads the file from the start.
inline constexpr int LDAP_NO_MEMORY = 90;
// ldap_get_peer_hostname stores 91 in the handle when opening fails but returns the code of the
// open itself, so the two can differ.
inline constexpr int LDAP_CONNECT_ERROR = 91;
inline constexpr int LDAP_NOT_SUPPORTED = 92;
inline constexpr int LDAP_CONTROL_NOT_FOUND = 93;
inline constexpr int LDAP_NO_RESULTS_RETURNED = 94;
inline constexpr int LDAP_URL_ERR_NOTLDAP = 96;
inline constexpr int LDAP_URL_ERR_NODN = 97;
inline constexpr int LDAP_URL_ERR_BADSCOPE = 98;
inline constexpr int LDAP_URL_ERR_MEM = 99;
inline constexpr int LDAP_REFERRAL_LIMIT_EXCEEDED = 101;
inline constexpr int LDAP_SSL_INITIALIZE_FAILED = 113;
inline constexpr int LDAP_SSL_CLIENT_INIT_NOT_CALLED = 114;
inline constexpr int LDAP_SSL_CONNECT_ERROR = 116;
// find_referral_connection returns null both for this and for no match; only *err (129 against 0)
// tells them apart, and a new connection is opened only for 0.
inline constexpr int LDAP_LOCK_FAILED = 129;

// ---- options --------------------------------------------------------------
inline constexpr int LDAP_OPT_SIZELIMIT = 0;
inline constexpr int LDAP_OPT_TIMELIMIT = 1;
inline constexpr int LDAP_OPT_REFERRALS = 2;
inline constexpr int LDAP_OPT_DEREF = 3;
inline constexpr int LDAP_OPT_RESTART = 4;
inline constexpr int LDAP_OPT_REFHOPLIMIT = 5;
inline constexpr int LDAP_OPT_DEBUG = 6;
inline constexpr int LDAP_OPT_SSL_CIPHER = 7;
inline constexpr int LDAP_OPT_SSL_TIMEOUT = 8;
inline constexpr int LDAP_OPT_REBIND_FN = 9;
inline constexpr int LDAP_OPT_SSL = 10;
inline constexpr int LDAP_OPT_NOT_SSL = 11;
inline constexpr int LDAP_OPT_PROTOCOL_VERSION = 17;
inline constexpr int LDAP_OPT_SERVER_CONTROLS = 18;
inline constexpr int LDAP_OPT_CLIENT_CONTROLS = 19;
inline constexpr int LDAP_OPT_API_INFO = 20;
inline constexpr int LDAP_OPT_API_FEATURE_INFO = 21;
inline constexpr int LDAP_OPT_HOST_NAME = 48;
// Options are numbered apart from result codes and message types: 49 is also
// LDAP_INVALID_CREDENTIALS, and 48 is both LDAP_OPT_HOST_NAME and LDAP_RES_NONE.
inline constexpr int LDAP_OPT_ERROR_NUMBER = 49;
inline constexpr int LDAP_OPT_ERROR_STRING = 50;
inline constexpr int LDAP_OPT_EXT_ERROR = 51;
inline constexpr int LDAP_OPT_52 = 52;
inline constexpr int LDAP_OPT_REFERRAL_HOP_LIMIT = 53;
inline constexpr int LDAP_OPT_54 = 54;
inline constexpr int LDAP_OPT_PLUGIN_VALUE = 55;
inline constexpr int LDAP_OPT_PEER_CERT_56 = 56;
inline constexpr int LDAP_OPT_PEER_CERT_57 = 57;
inline constexpr int LDAP_OPT_SSL_CIPHER_ENV = 64;
inline constexpr int LDAP_OPT_SSL_KEYRING = 65;
inline constexpr int LDAP_OPT_SSL_CERT_LABEL = 66;
inline constexpr int LDAP_OPT_SSL_SOCKET = 69;
inline constexpr int LDAP_OPT_UTF8_IO = 224;

// ---- message types ----------------------------------------------------------
inline constexpr int LDAP_RES_NONE = 48;  // not decoded yet
// Message types are the BER tag bytes of the protocol: 0x40 (application) plus 0x20 (constructed)
// plus the operation number. Bind request 0 gives 96, search request 3 gives 99, extended response
// 24 gives 120.
inline constexpr int LDAP_REQ_BIND = 96;
inline constexpr int LDAP_RES_BIND = 97;
// Unbind has no content, so its tag lacks the constructed bit: 0x40 + 2 = 66.
inline constexpr int LDAP_REQ_UNBIND = 66;
inline constexpr int LDAP_REQ_SEARCH = 99;
inline constexpr int LDAP_RES_SEARCH_ENTRY = 100;
inline constexpr int LDAP_RES_SEARCH_RESULT = 101;
inline constexpr int LDAP_RES_MODIFY = 103;
inline constexpr int LDAP_RES_ADD = 105;
inline constexpr int LDAP_RES_DELETE = 107;
inline constexpr int LDAP_RES_MODDN = 109;
inline constexpr int LDAP_RES_COMPARE = 111;
inline constexpr int LDAP_RES_SEARCH_REFERENCE = 115;
inline constexpr int LDAP_RES_EXTENDED = 120;
inline constexpr int LDAP_REQ_EXTENDED = 119;

// ---- search scopes, authentication methods, misc -------------------------
inline constexpr int LDAP_SCOPE_BASE = 0;
inline constexpr int LDAP_SCOPE_ONELEVEL = 1;
inline constexpr int LDAP_SCOPE_SUBTREE = 2;
// The BER context tags of the bind's authentication choice: simple is choice 0, primitive (0x80,
// the 128 ldap_bind accepts), and SASL is choice 3, constructed (0x80 + 0x20 + 3 = 0xA3).
inline constexpr int LDAP_AUTH_SIMPLE = 0x80;
inline constexpr int LDAP_AUTH_SASL = 0xA3;
inline constexpr int LDAP_MSG_ONE = 0;
inline constexpr int LDAP_MSG_ALL = 1;
inline constexpr int LDAP_MSG_RECEIVED = 2;
// get_referral_connection_direct puts 636 in place of port -1 or -2 when the default connection
// uses TLS, else 389. It does so before searching, as connections are matched on their exact port.
inline constexpr int LDAP_PORT = 389;
inline constexpr int LDAPS_PORT = 636;
inline constexpr int LDAP_VERSION2 = 2;
inline constexpr int LDAP_VERSION3 = 3;

// Values passed to the options that take the value itself.
#define LDAP_OPT_ON (reinterpret_cast<void*>(1))
// Off is a null pointer and on is address 1: the pointer itself is the value and must not be
// dereferenced. These are macros because a reinterpret_cast cannot initialise a constexpr
// constant.
#define LDAP_OPT_OFF (reinterpret_cast<void*>(0))
