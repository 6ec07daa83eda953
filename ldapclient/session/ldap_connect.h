// Sockets of the connections: lookups, connect, non-blocking mode, close,
// per-thread connection overrides, referral connections and peer names.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstddef>
#include <functional>
#include <vector>

struct LDAP;
struct LDAPConn;
struct Sockbuf;
struct hostent;

// host null = passive lookup of a local port (host byte order); otherwise
// port is in network byte order. 0, 81 lookup failed (errno 81), 90.
// The caller frees *res with freeaddrinfo.
int noq_getaddrinfo(const char* host, unsigned short port, addrinfo** res);
// Connects sb's socket to the first address of host that answers. port in
// network byte order. Each address is given at most timeout_ms to answer
// (negative: the system's own connect time-out). 0, 81, 90.
int open_connection(Sockbuf* sb, const char* host, unsigned short port, long timeout_ms = -1);
// How long one address of a connection being opened for ld may take to
// answer, in milliseconds: the handle's TLS time-out (option 8) when set,
// which also bounds each wait of the handshake that follows, else 30 s.
long ldap_connect_timeout_ms(LDAP* ld);
int set_socket_nb(Sockbuf* sb);
void close_connection(Sockbuf* sb);
int ldap_close_socket(int sd);

// The calling thread's override connection, else the default connection;
// null when the override list cannot be locked.
LDAPConn* get_default_connection(LDAP* ld);
// Sets (conn) or removes (null) the calling thread's override. 0, 129, 90.
int set_thread_connection(LDAP* ld, LDAPConn* conn);
int open_default_connection(LDAP* ld);
LDAPConn* get_referral_connection_direct(LDAP* ld, const char* host, int port, int create, int* err,
                                         int include_default);
// Ends the use of a referral connection that failed: ldap_conn_close_ended.
// The record stays in the handle's chain until unbind.
void free_referral_connection(LDAP* ld, LDAPConn* conn);
// When referral connection c failed or its server closed its end, and
// nothing is outstanding on it (requests the client gave up aside), its
// socket is closed in place so that the next request opens it anew. The
// record stays where it is, as other threads may hold it. Its reading is
// claimed under the write lock, so no request goes out and no thread reads
// meanwhile. The handle's own connection is never closed here. True when
// closed.
bool ldap_conn_close_ended(LDAP* ld, LDAPConn* c);
// Does conn reach host:port? *wanted / *looked cache the wanted host's
// lookup over one walk (the caller frees *wanted).
int ldap_conn_matches(LDAPConn* conn, const char* host, int port, addrinfo** wanted, int* looked);
int sockaddr_equal(const sockaddr* a, const sockaddr* b, std::size_t len);
char* get_peer_hostname(Sockbuf* sb);
extern "C" int ldap_get_peer_hostname(LDAP* ld, char** out);
int can_bind_to_port(unsigned short port);

// Host-name lookups with results the caller owns.
int noq_getnameinfo(const sockaddr* sa, socklen_t len, char** host, char** service);
int noq_gethostbyname(const char* name, hostent** out, int* size);
int noq_gethostbyaddr(const char* addr, int len, int type, hostent** out, int* size);
// One reentrant lookup (gethostbyname_r / gethostbyaddr_r) into a work buffer
// of len bytes: 0 with *h set, else an error number with *herr.
using HostLookup = std::function<int(hostent* result, char* buf, std::size_t len, hostent** h, int* herr)>;
// Runs lookup with *buf sized `first` bytes, doubling it while the lookup
// answers ERANGE (a host of many names or addresses), up to 1 MiB. *buf holds
// the answer's strings while *result is used. The lookup's last result.
int ldap_lookup_growing(const HostLookup& lookup, std::size_t first, std::vector<char>* buf, hostent* result,
                        hostent** h, int* herr);
// getnameinfo itself, or what a test put in its place (null: the system's).
using LDAPGetNameInfo = int (*)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
void ldap_set_getnameinfo_for_test(LDAPGetNameInfo fn);
int ldap_getnameinfo_entry(const sockaddr* sa, socklen_t len, char* host, socklen_t hostlen, char* serv,
                           socklen_t servlen, int flags);
// Size of the one-block copy of an entry, pointers of this platform's size.
int calcHostentSize(const hostent* h);
int copy_hostent(const hostent* h, hostent* block);
