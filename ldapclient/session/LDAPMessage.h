// One LDAP protocol message: a request the library built, or a response
// read from a connection, and the walks over chains of them.
#pragma once

#include <cstdint>

#include "ber/BerElement.h"

struct LDAP;
struct LDAPConn;

inline constexpr std::uint32_t LDAP_MSG_FLAG_SINGLE = 2;  // handed out alone, not as a chain
// Made by the client itself from referrals it could not follow: its text
// lists them, so it is never chased again.
inline constexpr std::uint32_t LDAP_MSG_FLAG_MADE = 4;

struct LDAPMessage {
  int lm_msgid;              // request id, or the id read from a response (0 unsolicited)
  int lm_msgtype;            // 48 until decoded, then the protocol-operation tag
  std::uint32_t lm_flags;    // LDAP_MSG_FLAG_*
  BerElement* lm_ber;        // owned: encoded request, or PDU positioned after the id
  std::uint32_t lm_arrival;   // a received response's place in its connection's arrival order
  std::uint32_t lm_reserved;
  LDAPConn* lm_conn;         // connection sent or received on
  LDAPMessage* lm_chain;     // next message of the row's list / the caller's chain
  LDAPMessage* lm_prev;      // previous message of that list
};

// Version record of ldap_version.
struct LDAPVersion {
  int sdk_version;
  int protocol_version;
  int third_version;
  int level;
  char text[64];
  int reserved1[2];
  const char* date;
  int reserved2[15];
};

extern "C" {
// Exported walks and release.
LDAPMessage* ldap_first_entry(LDAP* ld, LDAPMessage* chain);
int ldap_count_entries(LDAP* ld, LDAPMessage* chain);
// New DN text (free()), or null with the thread's error 89 / 84.
char* ldap_get_dn(LDAP* ld, LDAPMessage* entry);
// Frees msg and, unless it stands alone, the rest of its chain; the type of
// the last message freed, 0 when nothing was freed.
int ldap_msgfree(LDAPMessage* msg);
int ldap_version(LDAPVersion* ver);

LDAPMessage* ldap_next_entry(LDAP* ld, LDAPMessage* entry);
LDAPMessage* ldap_first_reference(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_next_reference(LDAP* ld, LDAPMessage* ref);
int ldap_count_references(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_first_message(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_next_message(LDAP* ld, LDAPMessage* msg);
int ldap_count_messages(LDAP* ld, LDAPMessage* chain);
int ldap_parse_reference(LDAP* ld, LDAPMessage* ref, char*** referrals, struct LDAPControl*** ctrls, int freeit);
int ldap_parse_reference_np(LDAP* ld, LDAPMessage* ref, char*** referrals, struct LDAPControl*** ctrls,
                            int freeit);
int ldap_msgid(LDAPMessage* msg);
int ldap_msgtype(LDAPMessage* msg);
int is_last_msg(const LDAPMessage* msg);
}

// Internal.
// True for a search entry with its PDU: the only message whose DN and
// attribute values callers may ask for.
bool ldap_is_entry(const LDAPMessage* msg);
// Positions *copy at the contents of the entry's own element (its DN, then
// its attributes) and ends it there, so that no reader of the entry takes
// what a server put behind it (the controls, or bytes of no element) for
// part of it. false when the element's header does not read. The entry
// must satisfy ldap_is_entry.
bool ldap_entry_contents(const LDAPMessage* entry, BerElement* copy);
LDAPMessage* ldap_alloc_message(LDAPConn* lc);
// Reading (for_reading 1: size-0 record for the PDU reader) or writing
// record carrying copies of the handle's UTF-8 flag and protocol version.
BerElement* ldap_alloc_ber(LDAP* ld, int for_reading);
void free_msg(LDAPMessage* msg, int all);
// Frees a BER record that belongs to msg. A bind request's bytes (the
// password or SASL credentials as sent) are cleared first.
void ldap_free_msg_ber(const LDAPMessage* msg, BerElement* ber);
int ldap_msgfree_direct(LDAPMessage* msg);
LDAPMessage* ldap_first_entry_direct(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_next_entry_direct(LDAP* ld, LDAPMessage* entry);
LDAPMessage* ldap_first_reference_direct(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_next_reference_direct(LDAP* ld, LDAPMessage* ref);
LDAPMessage* ldap_first_message_direct(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_next_message_direct(LDAP* ld, LDAPMessage* msg);
