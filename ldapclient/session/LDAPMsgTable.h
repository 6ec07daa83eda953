// The per-connection table of outstanding requests, indexed by message id.
//
// Row 0 stands for message id 0 (unsolicited messages) and is never handed
// out. Rows grow in steps of 256 up to 65,536; an allocation on a full table
// waits until a row is released. The table lock is never held across socket
// reads or writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/threads/threads.h"

struct LDAP;
struct LDAPConn;
struct LDAPMessage;
struct LDAPMsgTable;

inline constexpr std::uint32_t ROW_IN_USE = 1;
inline constexpr std::uint32_t ROW_FINAL = 2;
inline constexpr std::uint32_t ROW_REF_FIXED = 4;
inline constexpr std::uint32_t ROW_REF_CHASE = 8;
inline constexpr std::uint32_t ROW_ABANDONED = 16;
inline constexpr std::uint32_t ROW_RELEASE_ON_FINAL = 32;
// The request is being written: its responses may come in already, but no
// thread may take the row (and free the request with it) before the writer
// is done with the request.
inline constexpr std::uint32_t ROW_SENDING = 64;
// The final result in the row was made by the client (a limit ran out, an
// answer could not be read) while the server had not yet sent its own: the
// server may still answer for this id.
inline constexpr std::uint32_t ROW_LOCAL_FINAL = 128;
inline constexpr std::uint32_t MSG_TABLE_STEP = 256;
inline constexpr std::uint32_t MSG_TABLE_MAX = 65536;

struct LDAPRowLink {            // parent link: the request this row was sent for
  LDAPMsgTable* table;
  std::uint32_t row;
};
struct LDAPChildLink {          // child link: the request sent for this row's referral
  LDAPMsgTable* table;
  std::uint32_t row;
  LDAPMessage* placeholder;
};

struct LDAPMsgRow {
  std::uint32_t owner;          // thread collecting this row, 0 none
  LDAPMessage* request;         // owned once stored
  LDAPMessage* first;           // responses in arrival order
  LDAPMessage* last;
  LDAPMessage* cursor;          // first response not yet handed out
  std::uint32_t flags;          // ROW_*
  int hops;                     // remaining referral hops; -1 = not fixed
  LDAPRowLink* parent;          // owned
  LDAPChildLink* child;         // owned
  char* ref_text;               // owned
  std::size_t ref_len;          // length of ref_text
  std::size_t ref_room;         // bytes allocated for ref_text
  int ref_code;                 // failure of the first URL in ref_text
  int ref_answered;             // a referral server of this chain answered
  LDAPMessage* saved_result;
  int size_limit;               // entries a search may receive, 0 no limit; it also bounds
                                // references and intermediate responses (ldap_request.cpp)
  std::uint32_t entries;        // entries received for a search with a size limit
  std::uint32_t others;         // references and intermediate responses received for it
};

struct LDAPMsgTable {
  LDAPMsgRow* rows;             // owned, indexed by message id
  std::uint64_t* in_use;        // owned: bit i of word i / 64 mirrors row i's ROW_IN_USE, for the id search
  LDAPConn* conn;               // owning connection
  hmvyxu1::pthread_mutex_t lock;      // rows, counts, cursors
  hmvyxu1::pthread_cond_t row_freed;  // broadcast on every release
  int free_rows;                // rows not in use, row 0 included
  std::uint32_t capacity;       // number of rows
  LDAPMessage* queue_head;      // read, not yet sorted into rows
  LDAPMessage* queue_tail;
  hmvyxu1::pthread_mutex_t queue_lock;
  std::uint32_t last_id;        // id handed out last
  std::uint32_t last_any;       // row taken last for a wait on any message
  LDAPMessage* partial;         // message being read by the non-blocking reader
  long partial_state;           // its read state
  hmvyxu1::pthread_cond_t queue_cond;  // broadcast when a reader queued a message or stopped reading
  int reading;                  // 1 while a thread reads the socket (under queue_lock)
  std::uint32_t queued;         // messages ever queued (under queue_lock): a waiter sees one arrive even
                                // when the reader has sorted it into its row already
  std::uint32_t arrivals;       // responses ever sorted into rows (under lock): their arrival order
};

// While one lives on a thread, the requests the thread sends are its own to
// collect from the moment they are stored. The synchronous calls wait for
// their own results: a wait on any message in another thread must not take
// them between the sending and the waiting.
class LDAPCollectOwn {
 public:
  LDAPCollectOwn();
  ~LDAPCollectOwn();
  LDAPCollectOwn(const LDAPCollectOwn&) = delete;
  LDAPCollectOwn& operator=(const LDAPCollectOwn&) = delete;

 private:
  bool was_;  // the thread's setting before this scope
};

LDAPMsgTable* ldap_msg_table_init(std::uint32_t rows);
void ldap_msg_table_free(LDAPMsgTable* t);
// Claims the reading of t's connection while it is idle, as a reader claims
// it, so that its socket may be replaced: other readers sleep until it is
// handed back, and the read lock, which only the claimant takes, is free at
// once. 0 claimed; 1 in use (a request waits for its answer or a thread
// reads); LDAP_LOCK_FAILED. Called with the connection's write lock held,
// so no request goes out meanwhile. With drop_given_up, for a connection
// that failed or that its server ended, rows the client gave up (that only
// wait for the server's final answer to be released) count as idle and are
// released with the claim: that answer will never come.
int ldap_msg_table_claim_idle(LDAPMsgTable* t, bool drop_given_up = false);
// Hands a claimed reading back and wakes the threads that waited to read.
void ldap_msg_table_release_claim(LDAPMsgTable* t);
// New id (1 or more) with its row in use; -1 for a null table or lock
// failure, or when the table is full and its connection has failed.
int ldap_msg_table_get_next_msgid(LDAPMsgTable* t);
void ldap_msg_table_release_msgid(LDAPMsgTable* t, int id);
// Sets the entries a search of row id may receive (its size limit, > 0).
void ldap_msg_table_set_size_limit(LDAPMsgTable* t, int id, int limit);
void ldap_msg_table_release_msgid_direct(LDAPMsgTable* t, int id);
// The caller is done with row id (table lock held). Its id is released,
// unless the row's final result was made by the client: then the row gives
// up its messages and stays taken until the server's own final result comes
// (ROW_RELEASE_ON_FINAL), so that a late answer is dropped here instead of
// reaching the next request that would be given the id.
void ldap_msg_table_release_when_done(LDAPMsgTable* t, int id);
// lc failed: it is marked broken and no answer comes on it any more. Rows
// of its table the client gave up, kept only for their server's final
// answer, are released now. Takes the table's lock.
void ldap_conn_lost(LDAPConn* lc);
int ldap_msg_table_send_message(LDAPMsgTable* t, LDAP* ld, LDAPMessage* req);
// 0 row taken, -1 refused (thread's error 82), 89, 129.
int verify_msgid_n_acquire_row(LDAP* ld, LDAPMsgTable* t, int* id, int all);
// Chooses a row for "any message" (table lock held); 0 or -1.
int ldap_get_msg_any(LDAP* ld, LDAPMsgTable* t, int* id, int all);
// For a wait on any message (table lock held): the row the calling thread
// may collect whose next response (all = 0) or completed operation (all = 1)
// came first, else one of its rows whose referral is being chased, made the
// thread's own; 0 when there is none. *waitable: a row of the thread's may
// still get a response.
// *sending: a row this wait could take is still being written, and becomes
// ready without an arrival to wake the wait.
int ldap_msg_table_ready_row(LDAPMsgTable* t, int all, bool* waitable, bool* sending);
// Gives up the calling thread's claim on the operations it was collecting
// (their rows stay, for any thread to collect).
void ldap_msg_table_disown(LDAPMsgTable* t);
// Next response of the row: its type, 0 on time-out, -1 on failure.
int ldap_msg_table_get_message(LDAP* ld, LDAPMsgTable* t, int id, const struct timeval* timeout,
                               LDAPMessage** out);
// Reads once from the table's connection: 0 when a message was read (or
// nothing came in time), else the reader's failure.
int ldap_msg_table_read_once(LDAP* ld, LDAPMsgTable* t, const struct timeval* timeout);
// Next response at the row's cursor (cursor advanced); 1 when there was one.
int ldap_msg_table_take_next(LDAPMsgTable* t, int id, LDAPMessage** out);
// Clears one row (table lock held).
void ldap_msg_table_clear_row(LDAPMsgRow* row);
// Unlinks a message from its row's response list (table lock held).
void ldap_msg_table_unlink(LDAPMsgTable* t, LDAPMessage* msg);
// ORs bits into the row of id on the calling thread's connection and its
// referral children.
void ldap_msg_table_mark_row(LDAP* ld, int id, std::uint32_t bits);
// Releases a completed referral child row; 1 when it was released.
int ldap_msg_table_release_child_if_done(LDAPMsgTable* t, int id);
// Releases a failed referral child row owned by the calling thread.
void ldap_msg_table_release_failed_child(LDAP* ld, LDAPMsgTable* t, int id);
// Puts msg into row id's response list in front of `before` (at the end
// when before is null or not in the list). Table lock held.
void ldap_msg_table_insert_before(LDAPMsgTable* t, int id, LDAPMessage* before, LDAPMessage* msg);
// Merges a message received for row id's referral child (already unlinked
// from the child row) into row id. 1: *msg is the caller's message (a
// search-done of the child may be replaced by the row's own final result);
// 0: nothing for the caller (*msg null; a child's search-done after a search
// reference is kept or freed by the referral code). When the child row was
// released, the referral message and the child link go too.
int ldap_msg_table_merge_child(LDAPMsgTable* t, int id, int child_released, LDAPMessage** msg);
