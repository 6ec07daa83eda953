// A referral server that ends its connections between requests (an idle
// time-out, a load balancer), chased through the exported calls: every
// search still reaches it, and the connections it ended are not kept.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "ber/fber_encode.h"
#include "loopback_listener.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"

namespace {

using testpeer::Request;
using testpeer::ScriptedServer;

// Accepts any number of connections; on each it answers one search with an
// entry and success, then ends the connection. One that cuts ends it in the
// middle of the entry instead; one that strays first answers the search on
// its first connection with a PDU that is no response at all.
class OneAnswerServer {
 public:
  explicit OneAnswerServer(bool cut = false, bool stray_first = false) : cut_(cut), stray_first_(stray_first) {
    listen_fd_ = testpeer::listen_on_loopback(16, &port_);
    thread_ = std::thread([this] { run(); });
  }
  ~OneAnswerServer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }
  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  // Waits (up to 5 s) until the server has ended `n` connections.
  bool ended(int n) const {
    for (int i = 0; i < 5000 && closed_.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return closed_.load() >= n;
  }

 private:
  // Reads one request: its message id and operation tag.
  static bool read_pdu(int fd, int* id, int* op) {
    std::string in;
    std::size_t head = 0, len = 0;
    for (;;) {
      if (in.size() >= 2) {
        const auto l = static_cast<unsigned char>(in[1]);
        head = 2 + (l & 0x80 ? (l & 0x7F) : 0);
        if (in.size() >= head) {
          len = l & 0x80 ? 0 : l;
          for (std::size_t i = 2; i < head; ++i) len = (len << 8) | static_cast<unsigned char>(in[i]);
          if (in.size() >= head + len) break;
        }
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return false;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      in.append(buf, static_cast<std::size_t>(n));
    }
    // INTEGER message id (short form), then the operation's tag.
    const std::size_t ilen = static_cast<unsigned char>(in[head + 1]);
    *id = 0;
    for (std::size_t i = 0; i < ilen; ++i) *id = (*id << 8) | static_cast<unsigned char>(in[head + 2 + i]);
    *op = static_cast<unsigned char>(in[head + 2 + ilen]);
    return true;
  }
  void run() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      int id = 0, op = 0;
      if (read_pdu(fd, &id, &op) && op == 0x63) {
        std::string out = testpeer::entry(id, "cn=b,o=y") + testpeer::done(id, 0);
        if (cut_) out.resize(out.size() / 3);
        if (stray_first_ && connections_ == 1) out = testpeer::done(id, 0, "", "", 0x63);
        (void)!write(fd, out.data(), out.size());
      }
      close(fd);
      ++closed_;
    }
  }

  const bool cut_;
  const bool stray_first_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

std::string referral_result(int id, const std::string& url) {
  BerElement* ber = fber_alloc();
  fber_printf_raw(ber, "{it{esst{s}}}", static_cast<long>(id), 0x65ul, 10L, "", "", 0xa3ul, url.c_str());
  return testpeer::take(ber);
}

ScriptedServer::Script referring(bool as_reference, const std::string& url) {
  return [as_reference, url](const Request& r, ScriptedServer& s) {
    if (r.op != 0x63) return;
    if (as_reference) s.send(testpeer::reference(r.id, url) + testpeer::done(r.id, 0));
    else s.send(referral_result(r.id, url));
  };
}

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Each search is referred to a server that has ended the connection the
// previous chase used: the referral is followed on a new connection every
// time (not failed on the one the server closed), and the connections the
// server closed do not pile up while the handle lives.
TEST(ReferralServerCloses, EverySearchReachesItAndClosedConnectionsAreNotKept) {
  for (bool as_reference : {false, true}) {
    SCOPED_TRACE(as_reference ? "search reference" : "referral result");
    OneAnswerServer b;
    const std::string url = "ldap://127.0.0.1:" + std::to_string(b.port()) + "/o=y";
    ScriptedServer a(referring(as_reference, url));
    LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    int fds_after_first = 0;
    constexpr int kSearches = 6;
    for (int i = 0; i < kSearches; ++i) {
      SCOPED_TRACE(i);
      LDAPMessage* res = nullptr;
      timeval tv{20, 0};
      int rc = ldap_search_st(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &tv, &res);
      EXPECT_EQ(rc, LDAP_SUCCESS);
      EXPECT_EQ(ldap_count_entries(ld, res), 1);
      int code = -1;
      char* text = nullptr;
      EXPECT_EQ(ldap_parse_result(ld, res, &code, nullptr, &text, nullptr, nullptr, 1), 0);
      EXPECT_EQ(code, LDAP_SUCCESS);
      EXPECT_EQ(text ? std::string(text) : std::string(), "");
      std::free(text);
      // The server's end of the connection reaches this side before the
      // next search.
      ASSERT_TRUE(b.ended(i + 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (i == 0) fds_after_first = open_descriptors();
    }
    EXPECT_EQ(b.connections(), kSearches);
    EXPECT_LE(open_descriptors(), fds_after_first + 1);
    ldap_unbind(ld);
  }
}

// A referral server that ends each connection in the middle of its answer:
// every search asks it again and is told it could not be followed, and the
// connections it broke do not stay open while the handle lives.
TEST(ReferralServerCloses, ConnectionsItBreaksMidAnswerAreNotKeptOpen) {
  OneAnswerServer b(true);
  const std::string url = "ldap://127.0.0.1:" + std::to_string(b.port()) + "/o=y";
  ScriptedServer a(referring(true, url));
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  int fds_after_first = 0;
  constexpr int kSearches = 6;
  for (int i = 0; i < kSearches; ++i) {
    SCOPED_TRACE(i);
    LDAPMessage* res = nullptr;
    timeval tv{20, 0};
    ldap_search_st(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &tv, &res);
    char* text = nullptr;
    int code = -1;
    EXPECT_EQ(ldap_parse_result(ld, res, &code, nullptr, &text, nullptr, nullptr, 1), 0);
    const std::string listed = "Referral:\nldap://127.0.0.1:" + std::to_string(b.port());
    EXPECT_NE(text ? std::string(text).find(listed) : std::string::npos, std::string::npos);
    std::free(text);
    if (i == 0) fds_after_first = open_descriptors();
  }
  EXPECT_EQ(b.connections(), kSearches);
  EXPECT_LE(open_descriptors(), fds_after_first + 1);
  ldap_unbind(ld);
}

// The referral server answers a search with something that is no response,
// which the client takes as that search's end, then ends the connection.
// Its own end of the search never comes; the connection it ended is opened
// again for the next search, not tried once more as it was, and not kept
// beside a new one.
TEST(ReferralServerCloses, AConnectionEndedAfterAnAnswerTheClientMadeIsOpenedAgain) {
  OneAnswerServer b(false, true);
  const std::string url = "ldap://127.0.0.1:" + std::to_string(b.port()) + "/o=y";
  ScriptedServer a(referring(true, url));
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  timeval tv{20, 0};
  LDAPMessage* res = nullptr;
  ldap_search_st(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &tv, &res);
  ldap_msgfree(res);
  ASSERT_TRUE(b.ended(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int fds = open_descriptors();
  constexpr int kSearches = 3;
  for (int i = 0; i < kSearches; ++i) {
    SCOPED_TRACE(i);
    res = nullptr;
    EXPECT_EQ(ldap_search_st(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &tv, &res), LDAP_SUCCESS);
    EXPECT_EQ(ldap_count_entries(ld, res), 1);
    ldap_msgfree(res);
    ASSERT_TRUE(b.ended(i + 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(b.connections(), kSearches + 1);
  EXPECT_LE(open_descriptors(), fds + 1);
  ldap_unbind(ld);
}

}  // namespace
