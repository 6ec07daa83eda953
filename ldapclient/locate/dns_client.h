// One socket to one name server, over UDP or TCP, and the exchange of one
// query with its answer. Internal to the locator.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "locate/dns_message.h"

// Outcome of DnsClient::exchange when the name server answered with a
// response code other than 0 (no such name, refused, ...).
inline constexpr int DNS_RESPONSE_CODE = -2;

class DnsClient {
 public:
  // timeout: seconds for everything this client does with one name server
  // (connects, answers, reads), so that a slow or hostile name server cannot
  // multiply the wait by the number of questions; 0 or less waits without
  // limit. The clock of the first name server starts at once; see
  // use_name_server for the others.
  explicit DnsClient(int timeout);
  ~DnsClient() { close(); }
  DnsClient(const DnsClient&) = delete;
  DnsClient& operator=(const DnsClient&) = delete;

  // Opens a socket to the name server (a name or an address; port from
  // ldap_dns_get_server_port). 0, 82 (no address, no socket) or 91 (connect,
  // bind, time-out). A socket already open is closed first.
  int open(const char* nameserver, bool tcp);
  void close();
  bool is_open() const { return fd_ >= 0; }
  bool is_tcp() const { return tcp_; }

  // Sends a query for (name, type) under a fresh random identifier and
  // waits for its answer: only a packet from the server asked, with that
  // identifier and that question, is taken; others are skipped. *packet
  // receives the answer bytes and *answer its parse (offsets into *packet).
  // 0 (the answer may be truncated), DNS_RESPONSE_CODE, 91 (send, receive,
  // time-out), 135 (malformed answer) or 90.
  // max_wait_ms, when not negative, bounds the wait for this answer below
  // the client's deadline (to leave time for a retry).
  int exchange(const std::string& name, std::uint16_t type, std::vector<std::uint8_t>* packet, DnsAnswer* answer,
               long max_wait_ms = -1);
  // Milliseconds left before the deadline (0 when it has passed), or -1
  // when there is none.
  long time_left_ms() const;
  // Makes the name server at `index` of the caller's list the one whose
  // time runs: each has the whole time-out of its own over the client's
  // life, started at its first use, so that one that never answers leaves
  // the next its time. Closes the socket when the name server changes.
  void use_name_server(std::size_t index);

 private:
  // *closed tells, on 91, that the name server had closed the TCP
  // connection before this query or answer began (not a time-out).
  int send_query(const std::vector<std::uint8_t>& query, bool* closed);
  // One answer packet into *packet: 0, 91.
  int receive_udp(std::vector<std::uint8_t>* packet, long deadline_ms);
  int receive_tcp(std::vector<std::uint8_t>* packet, long deadline_ms, bool* closed);
  // Waits until fd_ is readable before the deadline (-1: none): 0 or 91.
  int wait_readable(long deadline_ms);

  int timeout_ = 0;            // seconds per name server, 0 or less none
  long deadline_ms_ = -1;      // monotonic end of the current name server's time, -1 none
  std::vector<long> deadlines_;  // each name server's deadline once used, -2 before
  std::size_t current_ = 0;    // index of the name server whose time runs
  std::string nameserver_;     // the name server of the open socket
  int fd_ = -1;                // the open socket or -1
  bool tcp_ = false;
  sockaddr_storage server_{};  // address of the name server asked
  socklen_t server_len_ = 0;
};
