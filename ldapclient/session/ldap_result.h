// Result reception: reading whole PDUs, handing each thread the results of
// its own requests, and the result parsers.
#pragma once

#include <cstdint>

#include <sys/time.h>

struct LDAP;
struct LDAPConn;
struct LDAPControl;
struct LDAPMessage;
struct LDAPMsgTable;
struct BerElement;
struct berval;

extern "C" {
// -1 error (see the thread's error), 0 time-out (error 85), else the type of
// the message returned (with all, of the chain's last). A null time-out
// waits without limit; the wait blocks in the kernel.
int ldap_result(LDAP* ld, int msgid, int all, const timeval* timeout, LDAPMessage** result);
int ldap_parse_result(LDAP* ld, LDAPMessage* res, int* code, char** matched, char** text, char*** referrals,
                      LDAPControl*** ctrls, int freeit);
int ldap_parse_sasl_bind_result(LDAP* ld, LDAPMessage* res, berval** servercred, int freeit);
int ldap_parse_extended_result(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit);
int ldap_parse_extended_result_ext(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit,
                                   LDAPControl*** ctrls);
// Error (3..11 = error value + 3), warning kind (1 expiry, 2 grace) and value.
int ldap_parse_pwdpolicy_response(LDAPControl** ctrls, int* error, int* warning, long* value);
}

int ldap_result_int(LDAP* ld, int msgid, int all, const timeval* timeout, LDAPMessage** result);
// 1 a message was queued, 0 nothing complete (error 85 on time-out), -1 read
// failure (81) or lock/memory failure, 81 connection broken or never opened.
// seen: what flush_queue returned when the caller last looked at its row; a
// message queued since then answers 1 at once (it may be in the row now).
// Null: only messages queued during this call count.
int ldap_get_msg(LDAP* ld, LDAPConn* lc, const timeval* timeout, const std::uint32_t* seen = nullptr);
// 1 whole PDU in ber, 0 no byte ready, -2 time-out with the PDU incomplete, -1.
int wait_for_message(LDAPConn* lc, const timeval* timeout, BerElement* ber, long* state);
int ldap_get_result(LDAP* ld, int msgid, int all, const timeval* timeout, LDAPMessage** result, LDAPMsgTable* t);
int ldap_return_one_msg(LDAP* ld, int msgid, const timeval* timeout, LDAPMessage** result, LDAPMsgTable* t,
                        int* referr, int chase, int hops);
int ldap_return_all_msgs(LDAP* ld, int msgid, const timeval* timeout, LDAPMessage** result, LDAPMsgTable* t,
                         int* referr, int chase, int hops);
int ldap_parse_sasl_bind_result_direct(LDAP* ld, LDAPMessage* res, berval** servercred, int freeit);
int ldap_parse_extended_result_direct(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit,
                                      LDAPControl*** ctrls);
// mode 1: *msg becomes the table's partial message; otherwise the partial
// message is stored through msg.
void ldap_table_partial_msg(LDAPMessage** msg, int mode, LDAPMsgTable* t);
// Chases the referral a message carries (search reference, referral result,
// version 2 referral text). *out is the caller's message: msg itself, a
// message of the referral server, or a result made for the row; the answer
// is its type, or with *out null -1 when *referr is set (go on with the
// row's next message) and 0 on time-out.
int look_for_referrals(LDAP* ld, LDAPMessage* msg, const timeval* timeout, int* referr, int hops,
                       LDAPMessage** out);
