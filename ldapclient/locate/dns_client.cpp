/*
 * Puts one question to one name server and hands back the parsed answer. A caller picks the server
 * with use_name_server, then calls open, then exchange; changing server closes the socket, so open
 * must come after it. exchange builds the query, passes it to send_query and loops over
 * receive_udp or receive_tcp until dns_parse_answer recognises a packet as the reply. Waits are
 * measured against absolute monotonic end times, so an interrupted poll or a skipped packet uses
 * up the same time instead of starting it anew.
 */
#include "locate/dns_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_util.h"

namespace {

// Held in host byte order and read at each open, so a change reaches only sockets opened later,
// including the one exchange opens when it reconnects.
std::atomic<std::uint16_t> g_server_port{53};

// Monotonic, so setting the system clock neither shortens nor stretches a deadline. 12 s and
// 345678901 ns give 12345.
long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Query identifiers are unpredictable, so that an off-path sender cannot
// guess which answer we will accept.
std::uint16_t random_id() {
  std::uint16_t id = 0;
  if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
    static std::atomic<std::uint32_t> fallback{static_cast<std::uint32_t>(now_ms())};
    id = static_cast<std::uint16_t>(fallback.fetch_add(0x9E37u) * 2654435761u >> 16);
  }
  return id;
}

// Compares family, port and address only. A whole-structure comparison would also take in padding
// and, for IPv6, flow label and scope, which may differ for the same server. alen is what recvfrom
// reported; a shorter address than its family needs never matches.
bool same_address(const sockaddr_storage& a, socklen_t alen, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    if (alen < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
    auto& x = reinterpret_cast<const sockaddr_in&>(a);
    auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    if (alen < static_cast<socklen_t>(sizeof(sockaddr_in6))) return false;
    auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

bool trace_on() { return ldap_debug_get_mask() != 0; }

}  // namespace

void ldap_dns_set_server_port(std::uint16_t port) { g_server_port = port; }
std::uint16_t ldap_dns_get_server_port() { return g_server_port; }

// Resetting fd_ makes a second call, such as the destructor's, harmless: the number may by then
// belong to another descriptor. nameserver_ and the deadlines are kept.
void DnsClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  tcp_ = false;
}

// fd_ is set only once the socket is ready, so after any failure the client is closed, whatever
// was open before.
int DnsClient::open(const char* nameserver, bool tcp) {
  close();
  nameserver_ = nameserver;
  if (trace_on()) ldap_debug_printf(TRC_API, "ldapdns: connecting to %s using %s\n", nameserver, tcp ? "TCP" : "UDP");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
  addrinfo* res = nullptr;
  // No service is given, so the addresses come back without a port; it is filled in below from
  // g_server_port.
  int rc = getaddrinfo(nameserver, nullptr, &hints, &res);
  if (rc != 0) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: can't open socket: rc = %d\n", rc);
    return LDAP_LOCATE_LOCAL_ERROR;
  }
  const addrinfo* pick = nullptr;
  // Only the first IPv4 or IPv6 address is used; a failed connect does not go on to the next one.
  for (const addrinfo* a = res; a; a = a->ai_next)
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) {
      pick = a;
      break;
    }
  if (!pick) {
    freeaddrinfo(res);
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: no PF_INET or PF_INET6 addr configured\n");
    return LDAP_LOCATE_LOCAL_ERROR;
  }
  std::memset(&server_, 0, sizeof server_);
  std::memcpy(&server_, pick->ai_addr, pick->ai_addrlen);
  server_len_ = pick->ai_addrlen;
  const std::uint16_t port = htons(g_server_port);
  if (server_.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(server_).sin_port = port;
  else
    reinterpret_cast<sockaddr_in6&>(server_).sin6_port = port;
  // pick points into the list that is released next, so the family is copied out first, as the
  // address was.
  const int family = pick->ai_family;
  freeaddrinfo(res);

  int fd = ::socket(family, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: can't open socket: rc = %d\n", errno);
    return LDAP_LOCATE_LOCAL_ERROR;
  }
  // Binding to the wildcard address with port 0 lets the kernel choose the local port. The UDP
  // socket is never connected, which is why send_query names the server in sendto and receive_udp
  // has to check the sender.
  if (!tcp) {
    sockaddr_storage any{};
    any.ss_family = static_cast<sa_family_t>(family);
    socklen_t any_len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), any_len) != 0) {
      // Saved because close may overwrite errno before it is traced.
      int e = errno;
      ::close(fd);
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: can't bind socket: rc = %d\n", e);
      return LDAP_LOCATE_CONNECT_ERROR;
    }
    fd_ = fd;
    tcp_ = false;
    return 0;
  }
  // TCP: with a timeout, within what is left of the time.
  const int err = ldap_connect_within(fd, reinterpret_cast<sockaddr*>(&server_), server_len_, time_left_ms());
  // Without a deadline, ETIMEDOUT is the system's own and is traced with its number below; the
  // caller gets the same code either way.
  if (err == ETIMEDOUT && deadline_ms_ >= 0) {
    ::close(fd);
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: connection has time out\n");
    return LDAP_LOCATE_CONNECT_ERROR;
  }
  if (err != 0) {
    ::close(fd);
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: can't connect to server: rc = %d\n", err);
    return LDAP_LOCATE_CONNECT_ERROR;
  }
  fd_ = fd;
  tcp_ = true;
  return 0;
}

// Without a positive timeout deadline_ms_ keeps its initial -1, no limit. Slot 0 is filled here,
// so the first name server's time runs from construction, not from its first query.
DnsClient::DnsClient(int timeout) : timeout_(timeout) {
  if (timeout > 0) deadline_ms_ = now_ms() + static_cast<long>(timeout) * 1000;
  deadlines_.push_back(deadline_ms_);
}

void DnsClient::use_name_server(std::size_t index) {
  if (index == current_) return;
  close();
  // What is kept is an end time, not a remainder: a server's time goes on running while another
  // one is in use.
  deadlines_[current_] = deadline_ms_;
  // -2 marks a server not used yet, -1 one without limit. With a timeout of 5 and a first switch
  // from 0 to 2, the list grows to three slots, slot 2 becomes now + 5000 and slot 1 stays -2
  // until its own first use.
  if (index >= deadlines_.size()) deadlines_.resize(index + 1, -2);
  if (deadlines_[index] == -2) deadlines_[index] = timeout_ > 0 ? now_ms() + static_cast<long>(timeout_) * 1000 : -1;
  deadline_ms_ = deadlines_[index];
  current_ = index;
}

// Callers compare with 0 to learn that time is up; the -1 of an unlimited client therefore counts
// as time left.
long DnsClient::time_left_ms() const {
  if (deadline_ms_ < 0) return -1;
  const long left = deadline_ms_ - now_ms();
  return left > 0 ? left : 0;
}

int DnsClient::send_query(const std::vector<std::uint8_t>& query, bool* closed) {
  *closed = false;
  if (!tcp_) {
    ssize_t n = ::sendto(fd_, query.data(), query.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&server_),
                         server_len_);
    if (n != static_cast<ssize_t>(query.size())) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: unable to send query: rc = %d\n", errno);
      return LDAP_LOCATE_CONNECT_ERROR;
    }
    return 0;
  }
  // Over TCP each message is preceded by its length in two bytes, high byte first: a query of 271
  // bytes starts with 0x01 0x0F. Prefix and query go into one buffer, and the loop below carries
  // on after a partial send.
  std::vector<std::uint8_t> msg;
  msg.reserve(query.size() + 2);
  msg.push_back(static_cast<std::uint8_t>(query.size() >> 8));
  msg.push_back(static_cast<std::uint8_t>(query.size() & 0xff));
  msg.insert(msg.end(), query.begin(), query.end());
  std::size_t done = 0;
  while (done < msg.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a signal that could
    // end the process; exchange relies on that error to reconnect.
    ssize_t n = ::send(fd_, msg.data() + done, msg.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *closed = done == 0 && n < 0 && (errno == EPIPE || errno == ECONNRESET);
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: unable to send query: rc = %d\n", errno);
      return LDAP_LOCATE_CONNECT_ERROR;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int DnsClient::wait_readable(long deadline_ms) {
  for (;;) {
    int wait = -1;
    if (deadline_ms >= 0) {
      long left = deadline_ms - now_ms();
      // A deadline already passed gives a wait of 0, which still picks up data that has arrived.
      // The time left is worked out again on each turn, so signals do not prolong the wait.
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd pfd{fd_, POLLIN, 0};
    int n = ::poll(&pfd, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) return 0;
    if (n == 0) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: connection has timed out\n");
    } else if (trace_on()) {
      ldap_debug_printf(TRC_ERROR, "ldapdns: error receiving response: rc = %d\n", errno);
    }
    return LDAP_LOCATE_CONNECT_ERROR;
  }
}

int DnsClient::receive_udp(std::vector<std::uint8_t>* packet, long deadline_ms) {
  for (;;) {
    if (int rc = wait_readable(deadline_ms)) return rc;
    // Back to full size on each turn, since the buffer's size is also the limit given to recvfrom
    // and the measure for a cut datagram.
    packet->resize(DNS_UDP_SIZE);
    sockaddr_storage from{};
    socklen_t flen = sizeof from;
    // MSG_TRUNC: the datagram's whole length, also when it did not fit.
    ssize_t n = ::recvfrom(fd_, packet->data(), packet->size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &flen);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: error receiving response: rc = %d\n", errno);
      return LDAP_LOCATE_CONNECT_ERROR;
    }
    // Only the server asked may answer.
    if (!same_address(from, flen, server_)) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: Oops, wrong packet\n");
      continue;
    }
    // An answer longer than a datagram may carry, sent without the
    // truncation bit, was cut on receipt: it is the truncated answer it is,
    // so that the question is asked again over TCP or its whole records are
    // used, instead of the cut record making the whole answer damaged data.
    const bool cut = static_cast<std::size_t>(n) > packet->size();
    // Bit 0x02 of byte 2 is the 0x0200 that dns_parse_answer reads from the flags as truncated. A
    // datagram that fitted is shrunk to its real length, so that parsing stops at its end.
    if (!cut) packet->resize(static_cast<std::size_t>(n));
    else if (packet->size() > 2) (*packet)[2] |= 0x02;
    return 0;
  }
}

namespace {

// Reads exactly len bytes from a stream before the deadline: 0 or 91.
// *closed tells that the peer closed the stream before the first byte.
int read_full(int fd, std::uint8_t* buf, std::size_t len, long deadline_ms, bool* closed) {
  *closed = false;
  std::size_t done = 0;
  while (done < len) {
    int wait = -1;
    if (deadline_ms >= 0) {
      long left = deadline_ms - now_ms();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd pfd{fd, POLLIN, 0};
    int n = ::poll(&pfd, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: connection has timed out\n");
      return LDAP_LOCATE_CONNECT_ERROR;
    }
    // A failed poll is handled as a failed read, with poll's errno still in place for the checks
    // below.
    ssize_t r = n < 0 ? -1 : ::recv(fd, buf + done, len - done, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *closed = done == 0 && (r == 0 || errno == ECONNRESET);
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: error receiving response: rc = %d\n", r == 0 ? 0 : errno);
      return LDAP_LOCATE_CONNECT_ERROR;
    }
    done += static_cast<std::size_t>(r);
  }
  return 0;
}

}  // namespace

int DnsClient::receive_tcp(std::vector<std::uint8_t>* packet, long deadline_ms, bool* closed) {
  std::uint8_t lenbuf[2];
  if (int rc = read_full(fd_, lenbuf, 2, deadline_ms, closed)) return rc;
  // The bytes 0x01 0x2C announce 300 bytes; the most is 65535. A length of 0 leaves an empty
  // packet, which dns_parse_answer reports as not ours, so exchange reads on.
  std::size_t len = static_cast<std::size_t>((lenbuf[0] << 8) | lenbuf[1]);
  packet->resize(len);
  bool cut = false;  // a stream that ends inside an answer is no clean close
  return len ? read_full(fd_, packet->data(), len, deadline_ms, &cut) : 0;
}

int DnsClient::exchange(const std::string& name, std::uint16_t type, std::vector<std::uint8_t>* packet,
                        DnsAnswer* answer, long max_wait_ms) {
  std::vector<std::uint8_t> query;
  const std::uint16_t id = random_id();
  if (!dns_build_query(id, name, type, query)) return LDAP_DNS_INVALID_DATA;
  // Once the time is up, nothing more is asked.
  if (time_left_ms() == 0) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: connection has timed out\n");
    return LDAP_LOCATE_CONNECT_ERROR;
  }
  // Skipped packets do not extend the wait: one deadline for everything.
  long deadline = deadline_ms_;
  // The earlier end wins. At 6000 with a max_wait_ms of 1500 the wait ends at 7500, but a client
  // deadline of 7000 stays 7000. A client without limit gets now + max_wait_ms.
  if (max_wait_ms >= 0 && (deadline < 0 || now_ms() + max_wait_ms < deadline)) deadline = now_ms() + max_wait_ms;
  // A name server may close a TCP connection after any answer it gave; the
  // question is then asked once more on a new connection.
  bool reconnected = false;
  bool closed = false;
  int rc = send_query(query, &closed);
  for (;;) {
    if (rc == 0) rc = tcp_ ? receive_tcp(packet, deadline, &closed) : receive_udp(packet, deadline);
    // Only a close before the first byte qualifies, and only once per call, so a server that keeps
    // closing cannot hold the loop. The query is sent again with the same identifier, and the
    // deadline worked out above still applies.
    if (rc == LDAP_LOCATE_CONNECT_ERROR && closed && tcp_ && !reconnected && time_left_ms() != 0) {
      reconnected = true;
      if (trace_on()) ldap_debug_printf(TRC_API, "ldapdns: name server closed the connection, connecting again\n");
      // A copy, because open assigns to nameserver_ while still using the text it was passed.
      const std::string ns = nameserver_;
      if (int orc = open(ns.c_str(), true)) return orc;
      rc = send_query(query, &closed);
      continue;
    }
    if (rc) return rc;
    rc = dns_parse_answer(packet->data(), packet->size(), id, name, type, answer);
    if (rc == DNS_NOT_OURS) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: Oops, wrong packet\n");
      // With rc back at 0 the loop receives again without sending the query a second time.
      rc = 0;
      continue;
    }
    if (rc) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: invalid DNS data in answer for %s\n", name.c_str());
      return rc;
    }
    // The code itself stays in answer->rcode for the caller; dns_parse_answer leaves the records
    // empty in this case.
    if (answer->rcode) {
      if (trace_on()) ldap_debug_printf(TRC_API, "ldapdns: DNS response code = %d\n", answer->rcode);
      return DNS_RESPONSE_CODE;
    }
    if (answer->truncated && trace_on()) ldap_debug_printf(TRC_API, "ldapdns: message has been truncated\n");
    return 0;
  }
}
