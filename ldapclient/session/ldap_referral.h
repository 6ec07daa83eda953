// Referral chasing: a request that meets a search reference, a referral
// result or a version 2 referral text is re-sent to a server the referral
// names. The re-sent request is a child row on the referral connection; its
// responses are merged into the referring row so that the caller sees one
// request with one final result. Referrals that cannot be followed are
// collected as text in the top-level row and reported in its final result.
//
// Referral URLs come from servers: every one is parsed before use, and
// nothing but the host, port, DN, scope and filter of a URL is taken from it.
// No credential of the application's own bind is ever replayed to a server a
// referral names; only what the application's rebind function hands over is.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

struct LDAP;
struct LDAPConn;
struct LDAPMessage;
struct LDAPMsgTable;
struct LDAPURLDesc;
struct BerElement;

// Binds that fail because the referral server cannot be contacted restart
// the URL list at most this many times.
inline constexpr int kReferralBindRetries = 3;
// Each level of a chase is read inside the level above it, so a chain is
// followed at most this deep whatever hop limit the caller set: a server
// that keeps referring to itself must not exhaust the caller's stack.
inline constexpr int kReferralDepthMax = 32;

// Response tag of a request tag (74 -> 107, 99 -> 101, ...); others unchanged.
int response_tag_for(int request_tag);
// A received-looking result PDU {id, tag {code, matched, text}}, positioned
// after the message id. Null without memory.
BerElement* build_result_pdu(LDAP* ld, int msgid, int tag, int code, const char* matched, const char* text);

// The message that replaces the referral message for the caller, or null
// (then *referr tells why: 0 time-out, nonzero the chase failed and the
// caller goes on with the row's next message).
LDAPMessage* chase_v3_referrals(LDAP* ld, char** urls, LDAPMessage* refmsg, const timeval* timeout, int* referr,
                                int hops);
LDAPMessage* Chase_v2_referrals(LDAP* ld, LDAPMessage* msg, const char* errtext, const timeval* timeout,
                                int* referr, int hops);
// An open connection to the first usable URL of the list, with that URL
// parsed in *lud (the caller frees it); null with *err.
LDAPConn* get_referral_connection(LDAP* ld, char** urls, LDAPURLDesc** lud, int* err);
// New message id on the referral table, -1 on failure (*err), -2 when the
// server cannot be contacted while binding.
int reencode_and_send(LDAP* ld, LDAPMsgTable* t, LDAPURLDesc* lud, LDAPMessage* refmsg, int* err);
int send_referral_bind_request(LDAP* ld, LDAPMsgTable* t);
// The request of req re-encoded for the URL with a new message id; null
// with the handle's error set (83, 84, 80 unknown request, 90).
BerElement* re_encode_request(LDAPURLDesc* lud, LDAP* ld, BerElement* req, int msgid);
int copy_request_controls(BerElement* out, BerElement* in);
int set_parent_child_pointers(LDAPMessage* refmsg, LDAPMsgTable* child_t, int child_row);
int record_failed_referral(LDAP* ld, LDAPMsgTable* t, int row, const char* url, int code);
// Follows parent links to the top-level row; answers with its table locked
// (*t and *row updated), or 129 with nothing locked.
int find_root_row(LDAPMsgTable** t, std::uint32_t* row);
// Takes a child's final message: keeps it as the top-level row's saved
// result when its code is not 0 and none is saved yet, else frees it.
void keep_referral_result(LDAPMessage** msg);
int finish_root_result(LDAP* ld, LDAPMessage* msg, LDAPMessage** out);
// A result with the code and text for msg's row; linked in front of msg
// unless msg is a request. The caller holds the table lock. code, or 90.
int get_return_error_msg(LDAPMessage* msg, int code, const char* text, LDAPMessage** out);
void remove_referral_msg(LDAPMessage* msg);
int append_referral(char** text, const char* url);
// The same for a text of known length *len in *room allocated bytes, which
// grow by doubling: a server naming thousands of URLs that cannot be
// followed costs time in proportion to the text, not to its square.
int append_referral(char** text, std::size_t* len, std::size_t* room, const char* url);

// The top-level row's final result made from its request and referral text
// or saved result (both leave the row), not yet linked into the row. Table
// lock held. Null when the row has neither.
LDAPMessage* ldap_referral_final_for_row(LDAPMsgTable* t, int id);
// Reads the next message of the row's referral child and merges it into the
// row: 0 the row has no child, 1 *out is the caller's message, 2 nothing for
// the caller (go on with the row's own messages), 3 time-out.
int ldap_referral_read_child(LDAP* ld, LDAPMsgTable* t, int id, const timeval* timeout, int* referr,
                             LDAPMessage** out);
