// Request writing and the inbound queue of received messages.
#pragma once

#include <cstdint>

struct LDAP;
struct LDAPMessage;
struct LDAPMsgTable;
struct LDAPMsgRow;

// Waits until the socket takes data: > 0 writable, 0 time-out, -1 failure.
// The wait is bounded by LDAP_LIB_WRITE_TIMEOUT (seconds, read once).
int waitOnSocket(int sd);
int get_write_timeout();
// Writes the whole request PDU, opening the connection on first use.
// 0, 89, 81 (connection marked broken), 129.
int ldap_write_msg(LDAP* ld, LDAPMessage* msg);
void put_msg_in_queue(LDAPMsgTable* t, LDAPMessage* msg);
// Moves every queued message into its row; the caller holds the table lock.
// Returns the count of messages ever queued at that moment: every message
// up to it is in its row now.
std::uint32_t flush_queue(LDAPMsgTable* t);
// 0 joined its row, 80 refused (the caller frees it), 89.
int put_msg_in_table(LDAPMsgTable* t, LDAPMessage* msg);
// Counts a response of the given type against the row's size limit (the
// row has one); true once it is over. Entries are held to the limit, other
// responses to the limit or 1,000, whichever is larger. The caller holds
// the row's table lock.
bool ldap_row_over_size_limit(LDAPMsgRow& row, int type);
// Ends the operation of row id on the calling thread's connection with a
// final result of the given code made here, as if the server had sent it,
// after what has been read for it already; the responses in the row stay.
// 0 when the row has its final result now (also the server's own, come
// meanwhile); LDAP_PARAM_ERROR when there is no such operation or a
// referral of it is being chased; LDAP_NO_MEMORY, LDAP_LOCK_FAILED.
int ldap_msg_table_end_row(LDAP* ld, int id, int code);
