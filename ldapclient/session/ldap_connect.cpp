// Sockets of the connections (POSIX sockets).
#include "session/ldap_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "ber/Sockbuf.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_nothrow.h"
#include "runtime/ldap_util.h"
#include "runtime/noq_snprintf.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_ssl.h"

namespace {
bool tracing() { return ldap_debug_get_mask() != 0; }

// Whether the server closed its end of c's open socket (or it failed),
// asked without waiting. Called with c's read lock or write lock held.
bool peer_ended(const LDAPConn* c) {
  if (!c->lconn_connected || c->lconn_sb.sb_sd < 0) return false;
  pollfd p{c->lconn_sb.sb_sd, POLLRDHUP, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

}  // namespace

int noq_getaddrinfo(const char* host, unsigned short port, addrinfo** res) {
  if (tracing())
    ldap_debug_printf(TRC_API, "noq_getaddrinfo: host(%s), port(%d), res(%p)\n", host ? host : "NULL", port,
                      static_cast<void*>(res));
  char service[20];
  noq_snprintf(service, sizeof(service), "%d", host ? ntohs(port) : port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = host ? 0 : (AI_PASSIVE | AI_NUMERICHOST);
  int rc = getaddrinfo(host, service, &hints, res);
  if (rc != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "getaddrinfo failed. \n");
    *res = nullptr;
    errno = LDAP_SERVER_DOWN;
    return rc == EAI_MEMORY ? LDAP_NO_MEMORY : LDAP_SERVER_DOWN;
  }
  if (tracing()) ldap_debug_printf(TRC_API, "noq_getaddrinfo: rc=%d\n", rc);
  return 0;
}

int open_connection(Sockbuf* sb, const char* host, unsigned short port, long timeout_ms) {
  if (tracing())
    ldap_debug_printf(TRC_API, "open_connection: entered sb(%p) host(%s) port(%d)\n", static_cast<void*>(sb),
                      host ? host : "NULL", ntohs(port));
  if (!host || host[0] == '/') {
    errno = LDAP_SERVER_DOWN;
    return LDAP_SERVER_DOWN;
  }
  addrinfo* list = nullptr;
  int rc = noq_getaddrinfo(host, port, &list);
  if (rc != 0) return rc;
  rc = LDAP_SERVER_DOWN;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
      if (tracing())
        ldap_debug_printf(TRC_ERROR, "Connect_to_host:Return code from socket call s=%i, errno=%i\n", s, errno);
      continue;
    }
    int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "connect_to_host: setsockopt failed. errno = %d\n", errno);
      errno = 0;
    }
    const int cerr = ldap_connect_within(s, ai->ai_addr, ai->ai_addrlen, timeout_ms);
    if (cerr == 0) {
      if (tracing()) ldap_debug_printf(TRC_API, "open_connect: connect successful\n");
      sb->sb_sd = s;
      rc = 0;
      break;
    }
    if (tracing()) ldap_debug_printf(TRC_ERROR, "open_connection: [2]connect failed %d\n", cerr);
    ldap_close_socket(s);
  }
  freeaddrinfo(list);
  if (tracing()) ldap_debug_printf(TRC_API, "open_connection: returning rc=%d\n", rc);
  return rc;
}

long ldap_connect_timeout_ms(LDAP* ld) {
  // Far longer than any live server takes to answer, far shorter than the
  // system's own wait of minutes for an address that drops what it is sent.
  constexpr long kDefaultConnectSec = 30;
  int seconds = 0;
  if (ld && LDAP_TAKE(&ld->ld_lock) == 0) {
    seconds = ld->ld_ssl_timeout;
    LDAP_GIVE(&ld->ld_lock);
  }
  return (seconds > 0 ? seconds : kDefaultConnectSec) * 1000L;
}

int set_socket_nb(Sockbuf* sb) {
  int on = 1;
  if (ioctl(sb->sb_sd, FIONBIO, &on) != 0) {
    int err = errno;
    if (tracing()) ldap_debug_printf(TRC_ERROR, "set_socket_nb: failed to set socket non-blocking, rc=%d\n", err);
    return err ? err : -1;
  }
  return 0;
}

int ldap_close_socket(int sd) {
  shutdown(sd, SHUT_RDWR);
  return close(sd);
}

void close_connection(Sockbuf* sb) {
  if (!sb || sb->sb_sd < 0) return;
  ldap_close_socket(sb->sb_sd);
  sb->sb_sd = -1;
}

LDAPConn* get_default_connection(LDAP* ld) {
  if (!ld->ld_thrconns) return ld->ld_defconn;
  if (LDAP_TAKE(&ld->ld_thrconn_lock) != 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "get_default_connection: FATAL ERRRO  - Unable to get lock at File %s, Line %d\n",
                        "ldap_connect", __LINE__);
    return nullptr;
  }
  LDAPConn* found = ld->ld_defconn;
  std::uint32_t me = ldap_thread_id();
  for (LDAPThreadConn* t = ld->ld_thrconns; t; t = t->next)
    if (t->thread == me) {
      found = t->conn;
      break;
    }
  LDAP_GIVE(&ld->ld_thrconn_lock);
  return found;
}

int set_thread_connection(LDAP* ld, LDAPConn* conn) {
  if (LDAP_TAKE(&ld->ld_thrconn_lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    return LDAP_LOCK_FAILED;
  }
  std::uint32_t me = ldap_thread_id();
  LDAPThreadConn* t = ld->ld_thrconns;
  while (t && t->thread != me) t = t->next;
  int rc = 0;
  if (conn) {
    if (t) {
      t->conn = conn;
    } else if (auto* n = static_cast<LDAPThreadConn*>(std::calloc(1, sizeof(LDAPThreadConn)))) {
      n->thread = me;
      n->conn = conn;
      n->next = ld->ld_thrconns;
      if (n->next) n->next->prev = n;
      ld->ld_thrconns = n;
    } else {
      rc = LDAP_NO_MEMORY;
    }
  } else if (t) {
    if (t->prev) t->prev->next = t->next;
    else ld->ld_thrconns = t->next;
    if (t->next) t->next->prev = t->prev;
    std::free(t);
  }
  LDAP_GIVE(&ld->ld_thrconn_lock);
  return rc;
}

int open_default_connection(LDAP* ld) { return open_ldap_connection(ld, get_default_connection(ld)); }

int sockaddr_equal(const sockaddr* a, const sockaddr* b, std::size_t len) {
  return std::memcmp(a, b, len) == 0 ? 1 : 0;
}

namespace {
// Does the server of conn_host:conn_port reach host:port? The wanted host's
// lookup is cached in *wanted / *looked over one walk.
int hosts_match(const char* conn_host, int conn_port, const char* host, int port, addrinfo** wanted, int* looked) {
  if (conn_host && std::strcmp(conn_host, host) == 0 && conn_port == port) return 1;
  addrinfo* mine = nullptr;
  if (noq_getaddrinfo(conn_host, htons(static_cast<unsigned short>(conn_port)), &mine) != 0) {
    if (tracing()) ldap_debug_printf(TRC_API, "noq_getaddrinfo failed for connection\n");
    return 0;
  }
  if (!*looked) {
    *looked = 1;
    if (noq_getaddrinfo(host, htons(static_cast<unsigned short>(port)), wanted) != 0) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "noq_getaddrinfo failed for host/port\n");
      *wanted = nullptr;
    }
  }
  int match = 0;
  if (*wanted && mine && mine->ai_addrlen == (*wanted)->ai_addrlen)
    match = sockaddr_equal(mine->ai_addr, (*wanted)->ai_addr, mine->ai_addrlen);
  freeaddrinfo(mine);
  return match;
}

// A connection of the chain that may reach the wanted server, with a copy
// of its host list to look up while the chain is not locked.
struct Candidate {
  LDAPConn* conn;
  char* host;
};

bool can_serve(const LDAPConn* c, int port) { return !ldap_conn_broken(c) && c->lconn_port == port; }

// The first connection of the chain that reaches host:port, or null (*err
// 0, 129 or 90). Name lookups can take as long as a slow or hostile name
// server likes: they run without the chain's lock, so other threads of the
// handle are not held up by them.
LDAPConn* find_referral_connection(LDAP* ld, const char* host, int port, int include_default, int* err) {
  auto first = [ld, include_default] { return include_default ? ld->ld_conns : ld->ld_conns->lconn_next; };
  if (LDAP_TAKE(&ld->ld_conn_lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    *err = LDAP_LOCK_FAILED;
    return nullptr;
  }
  std::size_t n = 0;
  for (LDAPConn* c = first(); c; c = c->lconn_next) {
    if (!can_serve(c, port)) continue;
    if (c->lconn_host && std::strcmp(c->lconn_host, host) == 0) {
      LDAP_GIVE(&ld->ld_conn_lock);
      return c;
    }
    ++n;
  }
  auto* cands = n ? static_cast<Candidate*>(std::calloc(n, sizeof(Candidate))) : nullptr;
  std::size_t taken = 0;
  for (LDAPConn* c = first(); c && cands && taken < n; c = c->lconn_next)
    if (can_serve(c, port)) cands[taken++] = Candidate{c, c->lconn_host ? strdup(c->lconn_host) : nullptr};
  LDAP_GIVE(&ld->ld_conn_lock);
  if (n && !cands) {
    *err = LDAP_NO_MEMORY;
    return nullptr;
  }
  addrinfo* wanted = nullptr;
  int looked = 0;
  std::size_t match = taken;
  for (std::size_t i = 0; i < taken && match == taken; ++i)
    if (cands[i].host && hosts_match(cands[i].host, port, host, port, &wanted, &looked)) match = i;
  if (wanted) freeaddrinfo(wanted);
  LDAPConn* found = nullptr;
  if (match < taken) {
    // The connection found may have been released or have failed meanwhile:
    // it counts only while it is still in the chain as it was.
    if (LDAP_TAKE(&ld->ld_conn_lock) != 0) {
      ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
      *err = LDAP_LOCK_FAILED;
    } else {
      for (LDAPConn* c = first(); c; c = c->lconn_next)
        if (c == cands[match].conn && can_serve(c, port) && c->lconn_host &&
            std::strcmp(c->lconn_host, cands[match].host) == 0) {
          found = c;
          break;
        }
      LDAP_GIVE(&ld->ld_conn_lock);
    }
  }
  for (std::size_t i = 0; i < taken; ++i) std::free(cands[i].host);
  std::free(cands);
  return found;
}
}  // namespace

int ldap_conn_matches(LDAPConn* conn, const char* host, int port, addrinfo** wanted, int* looked) {
  return hosts_match(conn->lconn_host, conn->lconn_port, host, port, wanted, looked);
}

LDAPConn* get_referral_connection_direct(LDAP* ld, const char* host, int port, int create, int* err,
                                         int include_default) {
  *err = 0;
  if (!host) return ld->ld_defconn;
  if (port == -1 || port == -2) port = ld->ld_defconn->lconn_sb.sb_ssl ? LDAPS_PORT : LDAP_PORT;
  LDAPConn* found = find_referral_connection(ld, host, port, include_default, err);
  if (found || *err != 0 || !create) return found;
  LDAPConn* lc = ldap_lc_init(host, port, MSG_TABLE_STEP);
  if (!lc) {
    *err = LDAP_NO_MEMORY;
    return nullptr;
  }
  // The new connection is nobody else's until it joins the chain: it is
  // opened (connect and TLS, which can take as long as the server makes
  // them) without the chain's lock, which every other thread chasing a
  // referral on this handle needs.
  if (int rc = open_ldap_connection(ld, lc); rc != 0) {
    *err = rc;
    ldap_free_connections(lc);
    return nullptr;
  }
  lc->lconn_ld = ld;
  if (LDAP_TAKE(&ld->ld_conn_lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    *err = LDAP_LOCK_FAILED;
    ldap_free_connections(lc);
    return nullptr;
  }
  // Another thread may have opened one to the same server meanwhile: that
  // one serves both, as it would had this thread come after it.
  LDAPConn* twin = nullptr;
  for (LDAPConn* c = include_default ? ld->ld_conns : ld->ld_conns->lconn_next; c && !twin; c = c->lconn_next)
    if (can_serve(c, port) && c->lconn_host && std::strcmp(c->lconn_host, host) == 0) twin = c;
  if (!twin) {
    LDAPConn* tail = ld->ld_conns;
    while (tail->lconn_next) tail = tail->lconn_next;
    tail->lconn_next = lc;
  }
  LDAP_GIVE(&ld->ld_conn_lock);
  if (!twin) return lc;
  ldap_free_connections(lc);
  return twin;
}

bool ldap_conn_close_ended(LDAP* ld, LDAPConn* c) {
  // The application's own connection is never replaced behind its back.
  if (!c || c == ld->ld_defconn || !c->lconn_table) return false;
  LDAPMsgTable* t = c->lconn_table;
  if (LDAP_TAKE(&c->write_lock) != 0) return false;
  // Requests the client gave up wait only for answers a failed or ended
  // connection will never bring: they do not keep it from being idle.
  const bool ended = ldap_conn_broken(c) || peer_ended(c);
  const bool claimed = ldap_msg_table_claim_idle(t, ended) == 0;
  bool closed = false;
  if (claimed && LDAP_TAKE(&c->read_lock) == 0) {
    if (ended) {
      if (tracing())
        ldap_debug_printf(TRC_API, "ldap_conn_close_ended: connection to %s ended, to be opened again\n",
                          c->lconn_host ? c->lconn_host : "");
      if (c->lconn_connected) {
        ssl_close_direct(&c->lconn_sb);
        close_connection(&c->lconn_sb);
      }
      // What was read ahead or half read came on the old connection.
      c->lconn_sb.sb_rptr = c->lconn_sb.sb_rend;
      if (t->partial) {
        free_msg(t->partial, 0);
        t->partial = nullptr;
        t->partial_state = 0;
      }
      std::free(c->lconn_peer);
      c->lconn_peer = nullptr;
      c->lconn_connected = 0;
      ldap_conn_set_broken(c, false);
      closed = true;
    }
    LDAP_GIVE(&c->read_lock);
  }
  if (claimed) ldap_msg_table_release_claim(t);
  LDAP_GIVE(&c->write_lock);
  return closed;
}

void free_referral_connection(LDAP* ld, LDAPConn* conn) {
  // Connections carry no count of the threads that found them: another
  // thread chasing a referral to the same server may hold this one now.
  // The record therefore stays in the chain for the handle's life. A
  // connection that failed or that its server ended has its socket closed
  // when nothing is outstanding on it, and the next request to that server
  // opens it again; one still working is left as it is, as another thread
  // may just have bound on it for its own request.
  ldap_conn_close_ended(ld, conn);
}

char* get_peer_hostname(Sockbuf* sb) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  if (getpeername(sb->sb_sd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return nullptr;
  char* host = nullptr;
  if (noq_getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, &host, nullptr) != 0) return nullptr;
  return host;
}

namespace {
// The peer address of a connected socket; false when there is none.
bool peer_address(int sd, sockaddr_storage* addr, socklen_t* len) {
  *len = sizeof(*addr);
  return getpeername(sd, reinterpret_cast<sockaddr*>(addr), len) == 0;
}
}  // namespace

extern "C" int ldap_get_peer_hostname(LDAP* ld, char** out) {
  if (!ld || !out) return LDAP_PARAM_ERROR;
  LDAPConn* lc = get_default_connection(ld);
  if (!lc) return LDAP_LOCK_FAILED;
  // A connection ended by the server, or one whose TLS start failed, stays
  // ended: opening it again here would carry the handle's next bind in clear
  // to a peer nothing proved.
  if (ldap_conn_broken(lc)) {
    ldap_set_lderrno_direct(ld, LDAP_SERVER_DOWN, nullptr, nullptr);
    return LDAP_SERVER_DOWN;
  }
  // Opening the connection and naming its peer change what a request
  // writer works with: both under the lock the writer holds.
  if (LDAP_TAKE(&lc->write_lock) != 0) {
    ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
    return LDAP_LOCK_FAILED;
  }
  if (!lc->lconn_connected) {
    if (int rc = open_ldap_connection(ld, lc); rc != 0) {
      LDAP_GIVE(&lc->write_lock);
      ldap_set_lderrno_direct(ld, LDAP_CONNECT_ERROR, nullptr, nullptr);
      return rc;
    }
  }
  *out = nullptr;
  char* name = nullptr;
  if (!lc->lconn_peer) {
    sockaddr_storage addr{};
    socklen_t len = 0;
    const bool known = peer_address(lc->lconn_sb.sb_sd, &addr, &len);
    LDAP_GIVE(&lc->write_lock);
    // The name comes from the resolver, which waits as long as a slow or
    // hostile name server makes it: not under the lock every request on the
    // connection needs.
    if (!known || noq_getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, &name, nullptr) != 0) name = nullptr;
    if (LDAP_TAKE(&lc->write_lock) != 0) {
      std::free(name);
      ldap_set_lderrno_direct(ld, LDAP_LOCK_FAILED, nullptr, nullptr);
      return LDAP_LOCK_FAILED;
    }
    // Kept for the connection only while it still talks to that peer: it
    // may have been opened again meanwhile, to another host of its list.
    sockaddr_storage now{};
    socklen_t now_len = 0;
    if (name && !lc->lconn_peer && lc->lconn_connected && peer_address(lc->lconn_sb.sb_sd, &now, &now_len) &&
        now_len == len && std::memcmp(&now, &addr, len) == 0) {
      lc->lconn_peer = name;
      name = nullptr;
    }
  }
  const char* peer = name ? name : lc->lconn_peer;
  int rc = 0;
  if (!peer) rc = LDAP_LOCAL_ERROR_CODE;
  else if (!(*out = strdup(peer))) rc = LDAP_NO_MEMORY;
  LDAP_GIVE(&lc->write_lock);
  std::free(name);
  ldap_set_lderrno_direct(ld, rc, nullptr, nullptr);
  return rc;
}

int can_bind_to_port(unsigned short port) {
  addrinfo* list = nullptr;
  if (noq_getaddrinfo(nullptr, port, &list) != 0) return 0;
  int socks[63];
  int n = 0;
  int ok = 1;
  for (addrinfo* ai = list; ai && n < 63; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "can_bind_to_port: rc = %d\n", errno);
      continue;
    }
    socks[n++] = s;
    if (ai->ai_family == AF_INET6) {
      int on = 1;
      setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    }
    if (bind(s, ai->ai_addr, ai->ai_addrlen) != 0) {
      ok = 0;
      break;
    }
  }
  for (int i = 0; i < n; ++i) ldap_close_socket(socks[i]);
  freeaddrinfo(list);
  return ok;
}

// ---- host-name lookups --------------------------------------------------------

namespace {
std::atomic<LDAPGetNameInfo> g_getnameinfo_for_test{nullptr};
}  // namespace

void ldap_set_getnameinfo_for_test(LDAPGetNameInfo fn) { g_getnameinfo_for_test.store(fn); }

int ldap_getnameinfo_entry(const sockaddr* sa, socklen_t len, char* host, socklen_t hostlen, char* serv,
                           socklen_t servlen, int flags) {
  if (LDAPGetNameInfo fn = g_getnameinfo_for_test.load()) return fn(sa, len, host, hostlen, serv, servlen, flags);
  return getnameinfo(sa, len, host, hostlen, serv, servlen, flags);
}

int noq_getnameinfo(const sockaddr* sa, socklen_t len, char** host, char** service) {
  if (!sa || !len || (!host && !service)) return LDAP_PARAM_ERROR;
  char hbuf[1025];
  char sbuf[32];
  int rc = ldap_getnameinfo_entry(sa, len, host ? hbuf : nullptr, host ? sizeof(hbuf) : 0, service ? sbuf : nullptr,
                       service ? sizeof(sbuf) : 0, 0);
  if (rc != 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "noq_getnameinfo: getnameinfo failed with errno %d\n", rc);
    return 1;
  }
  char* h = host ? strdup(hbuf) : nullptr;
  char* s = service ? strdup(sbuf) : nullptr;
  if ((host && !h) || (service && !s)) {
    std::free(h);
    std::free(s);
    return LDAP_NO_MEMORY;
  }
  if (host) *host = h;
  if (service) *service = s;
  return 0;
}

int calcHostentSize(const hostent* h) {
  if (!h) return 0;
  std::size_t size = sizeof(hostent);
  size += (h->h_name ? std::strlen(h->h_name) : 0) + 1;
  for (char** a = h->h_aliases; a && *a; ++a) size += std::strlen(*a) + 1 + sizeof(char*);
  size += sizeof(char*);
  for (char** a = h->h_addr_list; a && *a; ++a) size += static_cast<std::size_t>(h->h_length) + sizeof(char*);
  size += sizeof(char*);
  // Room to align the pointer arrays that follow the strings.
  size += 2 * alignof(char*);
  return static_cast<int>(size);
}

int copy_hostent(const hostent* h, hostent* block) {
  if (!h || !block) return 1;
  int naliases = 0, naddrs = 0;
  for (char** a = h->h_aliases; a && *a; ++a) ++naliases;
  for (char** a = h->h_addr_list; a && *a; ++a) ++naddrs;
  char* p = reinterpret_cast<char*>(block + 1);
  auto** aliases = reinterpret_cast<char**>(p);
  p += sizeof(char*) * (naliases + 1);
  auto** addrs = reinterpret_cast<char**>(p);
  p += sizeof(char*) * (naddrs + 1);
  block->h_addrtype = h->h_addrtype;
  block->h_length = h->h_length;
  const char* name = h->h_name ? h->h_name : "";
  std::size_t nl = std::strlen(name) + 1;
  std::memcpy(p, name, nl);
  block->h_name = p;
  p += nl;
  for (int i = 0; i < naliases; ++i) {
    std::size_t l = std::strlen(h->h_aliases[i]) + 1;
    std::memcpy(p, h->h_aliases[i], l);
    aliases[i] = p;
    p += l;
  }
  aliases[naliases] = nullptr;
  for (int i = 0; i < naddrs; ++i) {
    // Addresses are copied by length: they may hold zero bytes.
    std::memcpy(p, h->h_addr_list[i], static_cast<std::size_t>(h->h_length));
    addrs[i] = p;
    p += h->h_length;
  }
  addrs[naddrs] = nullptr;
  block->h_aliases = aliases;
  block->h_addr_list = addrs;
  return 0;
}

namespace {
int copy_out(const hostent* h, hostent** out, int* size, const char* malloc_msg, const char* size_msg) {
  int n = calcHostentSize(h);
  if (n <= 0) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, size_msg, n);
    return LDAP_NO_MEMORY;
  }
  auto* block = static_cast<hostent*>(std::calloc(1, static_cast<std::size_t>(n)));
  if (!block) {
    if (tracing()) ldap_debug_vprintf(TRC_ERROR, malloc_msg, nullptr);  // the message is its own line
    return LDAP_NO_MEMORY;
  }
  copy_hostent(h, block);
  *out = block;
  *size = n;
  return 0;
}
}  // namespace

int ldap_lookup_growing(const HostLookup& lookup, std::size_t first, std::vector<char>* buf, hostent* result,
                        hostent** h, int* herr) {
  constexpr std::size_t kMostBytes = 1 << 20;
  buf->resize(first ? first : 1);
  for (;;) {
    *h = nullptr;
    *herr = 0;
    const int rc = lookup(result, buf->data(), buf->size(), h, herr);
    if (rc != ERANGE || buf->size() >= kMostBytes) return rc;
    buf->resize(std::min(buf->size() * 2, kMostBytes));
  }
}

namespace {
constexpr std::size_t kFirstLookupBytes = 8192;

constexpr int kLookupNoMemory = -1;  // not a result the lookups give

// The growing lookup, with memory running out for its buffer answered as
// kLookupNoMemory: no exception leaves the exported calls.
template <class Lookup>
int lookup_no_throw(const Lookup& lookup, std::vector<char>* buf, hostent* result, hostent** h, int* herr) {
  *h = nullptr;
  return ldap_no_throw(kLookupNoMemory,
                       [&] { return ldap_lookup_growing(HostLookup(lookup), kFirstLookupBytes, buf, result, h, herr); });
}
}  // namespace

int noq_gethostbyname(const char* name, hostent** out, int* size) {
  if (!out || !size) return LDAP_PARAM_ERROR;
  *out = nullptr;
  *size = 0;
  hostent result{};
  hostent* h = nullptr;
  std::vector<char> buf;
  int herr = 0;
  auto by_name = [name](hostent* r, char* b, std::size_t n, hostent** hp, int* e) {
    return gethostbyname_r(name, r, b, n, hp, e);
  };
  const int rc = name ? lookup_no_throw(by_name, &buf, &result, &h, &herr) : 0;
  if (rc == kLookupNoMemory) {
    if (tracing()) ldap_debug_vprintf(TRC_ERROR, "Error - noq_gethostbyname: malloc failed\n", nullptr);
    return LDAP_NO_MEMORY;
  }
  if (!name || rc != 0 || !h) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - noq_gethostbyname: gethostbyname failed, errno=%d\n", herr);
    return herr ? herr : LDAP_SERVER_DOWN;
  }
  return copy_out(h, out, size, "Error - noq_gethostbyname: malloc failed\n",
                  "noq_gethostbyname: calcHostentSize failed. size=%d \n");
}

int noq_gethostbyaddr(const char* addr, int len, int type, hostent** out, int* size) {
  if (!out || !size) return LDAP_PARAM_ERROR;
  *out = nullptr;
  *size = 0;
  hostent result{};
  hostent* h = nullptr;
  std::vector<char> buf;
  int herr = 0;
  auto by_addr = [addr, len, type](hostent* r, char* b, std::size_t n, hostent** hp, int* e) {
    return gethostbyaddr_r(addr, static_cast<socklen_t>(len), type, r, b, n, hp, e);
  };
  const int rc = addr ? lookup_no_throw(by_addr, &buf, &result, &h, &herr) : 0;
  if (rc == kLookupNoMemory) {
    if (tracing()) ldap_debug_vprintf(TRC_ERROR, "Error - noq_gethostbyaddr: malloc failed\n", nullptr);
    return LDAP_NO_MEMORY;
  }
  if (!addr || rc != 0 || !h) {
    if (tracing()) ldap_debug_printf(TRC_ERROR, "Error - noq_gethostbyaddr: gethostbyaddr failed, errno=%d\n", herr);
    return herr ? herr : LDAP_SERVER_DOWN;
  }
  return copy_out(h, out, size, "Error - noq_gethostbyaddr: malloc failed\n",
                  "noq_gethostbyaddr: calcHostentSize failed. size=%d \n");
}
