// One connection of a session handle: its host list, socket and message
// table. The first record of a handle is the default connection; referral
// connections are appended to the handle's chain.
#pragma once

#include <cstdint>

#include "ber/Sockbuf.h"
#include "runtime/threads/threads.h"

struct LDAP;
struct LDAPControl;
struct LDAPMsgTable;

struct LDAPConn {
  char* lconn_host;                 // owned: blank-separated host entries
  char* lconn_peer;                 // owned: peer host name, made on demand
  int lconn_port;                   // default port of entries that give none
  Sockbuf lconn_sb;                 // socket and secure-socket handle
  int lconn_connected;              // 1 once a host answered
  LDAPMsgTable* lconn_table;        // owned
  hmvyxu1::pthread_mutex_t bindctrl_lock;  // guards lconn_bindctrls
  hmvyxu1::pthread_mutex_t read_lock;      // held by the thread reading the socket
  hmvyxu1::pthread_mutex_t write_lock;     // held while a request is written
  std::uint32_t reader;             // thread now reading, 0 none
  LDAPConn* lconn_next;
  LDAPControl** lconn_bindctrls;    // owned: controls of the last bind result
  LDAP* lconn_ld;                   // owning handle
  void* lconn_pblock;               // owned: SASL plug-in block (none until plug-ins exist)
  int lconn_broken;                 // 1 after a socket failure: read and set through the two calls below
  int locks_made;                   // number of the three locks created
};

// The broken flag is set by whichever thread sees the socket fail and read
// by every thread that is about to use the connection, without a lock.
inline bool ldap_conn_broken(const LDAPConn* lc) { return __atomic_load_n(&lc->lconn_broken, __ATOMIC_ACQUIRE) != 0; }
inline void ldap_conn_set_broken(LDAPConn* lc, bool broken) {
  __atomic_store_n(&lc->lconn_broken, broken ? 1 : 0, __ATOMIC_RELEASE);
}

// Per-thread connection override (used while a referral is rebound).
struct LDAPThreadConn {
  std::uint32_t thread;
  LDAPConn* conn;
  LDAPThreadConn* next;
  LDAPThreadConn* prev;
};

// New record with a message table of `rows` rows; null host means
// "localhost". Null on failure.
LDAPConn* ldap_lc_init(const char* host, int port, std::uint32_t rows);
// Tries each host entry in turn: 0 when one connected, else the result of
// the last attempt.
int open_ldap_connection(LDAP* ld, LDAPConn* lc);
// Frees a chain of records, each with its message table.
void ldap_free_connections(LDAPConn* lc);

// One parsed entry of a host list.
struct LDAPHostEntry {
  char host[512];
  int port;
};
// Splits the next entry off *cursor (blanks skipped) into out; 1 when an
// entry was taken, 0 at the end, -1 when the entry does not fit or its port
// is not a number 0..65535.
int ldap_next_host_entry(const char** cursor, int default_port, LDAPHostEntry* out);
