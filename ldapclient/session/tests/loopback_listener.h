// A listening socket on the loopback address at a port the system picks, for
// the test servers that play an LDAP peer.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testpeer {

// The listening socket, its port in *port; -1 when any step fails. A
// receive buffer size above 0 is set before the bind, so accepted
// connections take it.
inline int listen_on_loopback(int backlog, int* port, int receive_buffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// A loopback port that never answers a connect, as an address that drops
// what it is sent: its listener's one-place queue is kept full and nothing
// is ever accepted, so further handshakes get no reply.
class SilentPort {
 public:
  SilentPort() {
    listen_fd_ = listen_on_loopback(0, &port_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(port_));
    // Without blocking: a filler beyond what the queue takes just waits.
    for (int& f : fillers_) {
      f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (f >= 0) connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
  }
  ~SilentPort() {
    for (int f : fillers_)
      if (f >= 0) close(f);
    if (listen_fd_ >= 0) close(listen_fd_);
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  int fillers_[2] = {-1, -1};
};

}  // namespace testpeer
