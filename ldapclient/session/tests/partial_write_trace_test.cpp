// A request that does not go out in one write is dumped again, from where
// the write stopped, each time the rest is sent: that rest must be masked
// as the whole request is, though it no longer starts with the request's
// head.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ber/BerElement.h"
#include "ber/ber_classic.h"
#include "ber/fber_dump.h"
#include "loopback_listener.h"
#include "runtime/ldap_debug.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/ldap_bind.h"

namespace {

std::string read_and_remove(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::remove(path.c_str());
  return ss.str();
}

// Accepts one connection with a small receive window, waits before it
// reads (so that the client's first write stops short), then reads one
// request and answers it as a successful bind; then reads until the end.
class SlowPeer {
 public:
  SlowPeer() {
    listen_fd_ = testpeer::listen_on_loopback(1, &port_, 2048);
    thread_ = std::thread([this] { run(); });
  }
  ~SlowPeer() {
    thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
  }
  int port() const { return port_; }

 private:
  bool read_exact(int fd, unsigned char* p, std::size_t n) {
    while (n) {
      pollfd pf{fd, POLLIN, 0};
      if (poll(&pf, 1, 10000) <= 0) return false;
      ssize_t r = read(fd, p, n);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  void run() {
    pollfd pf{listen_fd_, POLLIN, 0};
    if (poll(&pf, 1, 10000) <= 0) return;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    unsigned char head[2];
    std::size_t len = 0;
    bool ok = read_exact(fd, head, 2);
    if (ok && (head[1] & 0x80)) {
      unsigned char l[4];
      const std::size_t k = head[1] & 0x7F;
      ok = k <= 4 && read_exact(fd, l, k);
      for (std::size_t i = 0; ok && i < k; ++i) len = (len << 8) | l[i];
    } else {
      len = head[1];
    }
    std::string body(len, '\0');
    if (ok && read_exact(fd, reinterpret_cast<unsigned char*>(body.data()), len)) {
      const int id = static_cast<unsigned char>(body[2]);  // a one-byte message id
      const std::string answer = testpeer::done(id, 0, "", "", 0x61);
      (void)!write(fd, answer.data(), answer.size());
      char sink[4096];
      pollfd in{fd, POLLIN, 0};
      while (poll(&in, 1, 10000) > 0 && read(fd, sink, sizeof sink) > 0) {
      }
    }
    close(fd);
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(PartialWriteTrace, the_rest_of_a_bind_request_shows_no_password) {
  const std::string path = ::testing::TempDir() + "partial_write_" + std::to_string(getpid()) + ".log";
  std::remove(path.c_str());
  ASSERT_EQ(ldap_debug_set_file(path.c_str()), 0);
  SlowPeer peer;
  LDAP* ld = ldap_open("127.0.0.1", peer.port());
  ASSERT_NE(ld, nullptr);
  ldap_debug_set_mask(65535);
  // A slow network: little room for what is sent at once.
  const int small = 4096;
  ASSERT_EQ(setsockopt(ld->ld_defconn->lconn_sb.sb_sd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  // The password comes last in the request, behind a long name, so the
  // rest of the request that a later write sends holds it.
  const std::string dn = "cn=" + std::string(24000, 'n') + ",o=test";
  const std::string password = "ZqTail9Xw7KpMv";
  EXPECT_EQ(ldap_simple_bind_s(ld, dn.c_str(), password.c_str()), 0);
  ldap_debug_set_mask(0);
  ldap_unbind(ld);
  ldap_debug_close();
  const std::string text = read_and_remove(path);
  ASSERT_NE(text.find("(re-flush)"), std::string::npos) << "the request went out in one write";
  for (std::size_t i = 0; i + 5 <= password.size(); ++i)
    EXPECT_EQ(text.find(password.substr(i, 5)), std::string::npos) << password.substr(i, 5);
}

// A dump of what is left to read of a PDU, taken where a decoder stands
// just behind a password attribute's name, shows no value of it.
TEST(PartialWriteTrace, the_rest_of_a_pdu_being_read_shows_no_password) {
  const std::string secret = "ZqRest9Xw7KpMv";
  const std::string pdu = testpeer::take([&] {
    BerElement* ber = fber_alloc();
    fber_printf_raw(ber, "{it{s{{s[s]}}}}", 2L, 0x64ul, "cn=a,o=test", "userPassword", secret.c_str());
    return ber;
  }());
  struct Case {
    const char* name;
    BerElement* (*init)(const berval*);
    void (*dump)(const BerElement*, int);
    void (*release)(BerElement*);
  } cases[] = {{"fber", fber_init2, fber_dump, fber_free},
               {"classic", ber_init_classic, ber_dump, [](BerElement* b) { ber_free(b, 1); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ::testing::TempDir() + "partial_read_" + std::to_string(getpid()) + ".log";
    std::remove(path.c_str());
    ASSERT_EQ(ldap_debug_set_file(path.c_str()), 0);
    berval bv{pdu.size(), const_cast<char*>(pdu.data())};
    BerElement* ber = c.init(&bv);
    ASSERT_NE(ber, nullptr);
    const std::size_t name_end = pdu.find("userPassword") + std::strlen("userPassword");
    ber->ber_ptr = ber->ber_buf + name_end;
    ldap_debug_set_mask(65535);
    c.dump(ber, 1);
    ldap_debug_set_mask(0);
    ldap_debug_close();
    c.release(ber);
    const std::string text = read_and_remove(path);
    ASSERT_NE(text.find("current len="), std::string::npos);
    for (std::size_t i = 0; i + 5 <= secret.size(); ++i)
      EXPECT_EQ(text.find(secret.substr(i, 5)), std::string::npos) << secret.substr(i, 5);
  }
}

}  // namespace
