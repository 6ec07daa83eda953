// Request writing and the inbound queue of received messages.
#pragma once

#include <cstdint>

struct LDAP;
struct LDAPMessage;
struct LDAPMsgTable;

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
