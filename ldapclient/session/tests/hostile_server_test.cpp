// The library against a hostile or broken server, through the exported calls
// only. One fake server on loopback serves every case; the base DN of a
// search (or the DN of a bind) names what it does to that connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/hmvyxu1.h"
#include "session/ldap_connect.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "loopback_listener.h"

namespace {

// ---- BER of the answers ---------------------------------------------------------

std::string tlv(int tag, const std::string& body) {
  std::string s(1, static_cast<char>(tag));
  const std::size_t n = body.size();
  if (n < 0x80) {
    s += static_cast<char>(n);
  } else {
    s += static_cast<char>(0x84);
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((n >> shift) & 0xFF);
  }
  return s + body;
}
std::string num(int tag, long v) {
  std::string b;
  for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  return tlv(tag, b);
}
std::string str(const std::string& s) { return tlv(0x04, s); }
std::string msg(long id, const std::string& op) { return tlv(0x30, num(0x02, id) + op); }
std::string entry(long id, const std::string& dn) {
  return msg(id, tlv(0x64, str(dn) + tlv(0x30, tlv(0x30, str("cn") + tlv(0x31, str("v"))))));
}
std::string result(long id, long code, int tag = 0x65, const std::string& extra = "") {
  return msg(id, tlv(tag, num(0x0A, code) + str("") + str("") + extra));
}
std::string referral_result(long id, const std::vector<std::string>& urls) {
  std::string list;
  for (const auto& u : urls) list += str(u);
  return result(id, LDAP_REFERRAL, 0x65, tlv(0xA3, list));
}
std::string notice_of_disconnection() {
  return result(0, 52, 0x78, tlv(0x8A, "1.3.6.1.4.1.1466.20036"));
}

// Entries a server sends for one search in the cases that count them.
constexpr int kManyEntries = 150000;

// ---- the server -----------------------------------------------------------------

struct Request {
  long id = 0;
  int op = 0;
  std::string dn;  // base of a search, name of a bind
};

class FakeServer {
 public:
  FakeServer() {
    listen_fd_ = testpeer::listen_on_loopback(64, &port_);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~FakeServer() {
    stop_ = true;
    acceptor_.join();
    {
      std::lock_guard<std::mutex> g(mutex_);
      for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
    for (int fd : fds_) close(fd);
    close(listen_fd_);
  }
  int port() const { return port_; }
  int connections() const { return accepted_.load(); }
  std::string url(const std::string& dn) const { return "ldap://127.0.0.1:" + std::to_string(port_) + "/" + dn; }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      ++accepted_;
      std::lock_guard<std::mutex> g(mutex_);
      fds_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }
  static bool read_exact(int fd, std::string& into, std::size_t n) {
    std::size_t at = into.size();
    into.resize(at + n);
    while (n) {
      ssize_t r = read(fd, &into[at], n);
      if (r <= 0) return false;
      at += static_cast<std::size_t>(r);
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  static bool read_request(int fd, Request& req) {
    std::string head;
    if (!read_exact(fd, head, 2)) return false;
    std::size_t len = static_cast<unsigned char>(head[1]);
    if (len & 0x80) {
      std::string l;
      if (!read_exact(fd, l, len & 0x7F)) return false;
      len = 0;
      for (unsigned char c : l) len = (len << 8) | c;
    }
    std::string b;
    if (!read_exact(fd, b, len)) return false;
    // Message id, then the operation; a search starts with its base, a bind
    // with its version and then its name.
    std::size_t p = 1;
    std::size_t ilen = static_cast<unsigned char>(b[p++]);
    req.id = 0;
    for (std::size_t i = 0; i < ilen; ++i) req.id = (req.id << 8) | static_cast<unsigned char>(b[p + i]);
    p += ilen;
    req.op = static_cast<unsigned char>(b[p++]);
    auto skip_len = [&]() -> std::size_t {
      std::size_t n = static_cast<unsigned char>(b[p++]);
      if (n & 0x80) {
        std::size_t k = n & 0x7F;
        n = 0;
        for (std::size_t i = 0; i < k; ++i) n = (n << 8) | static_cast<unsigned char>(b[p++]);
      }
      return n;
    };
    req.dn.clear();
    if (req.op == 0x63 || req.op == 0x60) {
      skip_len();
      if (req.op == 0x60) {
        ++p;
        p += skip_len();
      }
      ++p;
      std::size_t n = skip_len();
      req.dn = b.substr(p, n);
    }
    return true;
  }
  static bool send_all(int fd, const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  void serve(int fd) {
    Request r;
    while (!stop_ && read_request(fd, r)) {
      if (r.op == 0x42) break;  // unbind
      if (r.op != 0x63 && r.op != 0x60) continue;
      if (!answer(fd, r)) break;
    }
    shutdown(fd, SHUT_RDWR);
  }
  // What each case sends; false ends the connection.
  bool answer(int fd, const Request& r) {
    const std::string& k = r.dn;
    const long id = r.id;
    if (k == "cn=good")
      return send_all(fd, r.op == 0x60 ? result(id, 0, 0x61) : entry(id, "cn=a,o=x") + result(id, 0));
    if (k == "cn=stray ids")
      return send_all(fd, result(id + 100, 0) + entry(999, "cn=ghost") + entry(0, "cn=zero") +
                              result(0x7FFFFFFF, 0, 0x61) + msg(-5, tlv(0x64, str("cn=neg"))) + entry(id, "cn=a,o=x") +
                              result(id, 0));
    if (k == "cn=reference of id 0")
      return send_all(fd, msg(0, tlv(0x73, str(url("cn=good")))) + entry(id, "cn=a,o=x") + result(id, 0));
    if (k == "cn=bind answer") return send_all(fd, result(id, 0, 0x61));
    if (k == "cn=extended answer") return send_all(fd, result(id, 0, 0x78));
    if (k == "cn=modify answer") return send_all(fd, entry(id, "cn=a") + result(id, 0, 0x67));
    if (k == "cn=search done for bind") return send_all(fd, result(id, 0, 0x65));
    if (k == "cn=entry for bind") return send_all(fd, entry(id, "cn=a") + result(id, 0, 0x61));
    if (k == "cn=length 2^31") return send_all(fd, std::string("\x30\x84\x80\x00\x00\x00\x02\x01", 8)), false;
    if (k == "cn=length 2^32-1") return send_all(fd, std::string("\x30\x84\xFF\xFF\xFF\xFF\x02\x01", 8)), false;
    if (k == "cn=length 1G") {
      send_all(fd, std::string("\x30\x84\x40\x00\x00\x00\x02\x01", 8));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return false;
    }
    if (k == "cn=short then close") {
      std::string e = entry(id, "cn=a");
      send_all(fd, e.substr(0, e.size() / 2));
      return false;
    }
    if (k == "cn=length past contents") {
      // The outer length claims more than the server ever sends; it then waits.
      send_all(fd, std::string("\x30\x84\x00\x00\x10\x00\x02\x01\x01", 9));
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return false;
    }
    if (k == "cn=indefinite") return send_all(fd, std::string("\x30\x80\x02\x01\x01\x65\x80\x0A\x01\x00\x00\x00\x00\x00", 14)), false;
    if (k == "cn=inner indefinite") {
      std::string op = std::string("\x64\x80", 2) + str("cn=in") + std::string("\x30\x80\x00\x00\x00\x00", 6);
      return send_all(fd, msg(id, op) + result(id, 0));
    }
    if (k == "cn=inner lengths lie") {
      // The entry's DN claims 2^31 bytes and the attribute list 4 GB.
      std::string op = std::string("\x64\x0C\x04\x84\x80\x00\x00\x00", 8) + std::string("\x30\x84\xFF\xFF\xFF\xFF", 6);
      return send_all(fd, msg(id, op) + result(id, 0));
    }
    if (k == "cn=deep") {
      // 20,000 SEQUENCEs, one inside the other, around one string.
      std::string inner = str("v");
      std::string heads;
      for (std::size_t i = 20000, n = inner.size() + 6 * (20000 - 1); i > 0; --i, n -= 6)
        heads += std::string("\x30\x84", 2) + std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                                            static_cast<char>(n >> 8), static_cast<char>(n)};
      inner = heads + inner;
      std::string op = tlv(0x64, str("cn=deep") + tlv(0x30, tlv(0x30, str("cn") + tlv(0x31, inner))));
      std::string done = msg(id, tlv(0x65, num(0x0A, 0) + str("") + str("") + tlv(0xA3, inner)));
      return send_all(fd, msg(id, op) + done);
    }
    if (k == "cn=endless") {
      for (long n = 0; !stop_; ++n)
        if (!send_all(fd, entry(id, "cn=e" + std::to_string(n) + ",o=x"))) return false;
      return false;
    }
    if (k == "cn=endless references") {
      for (long n = 0; !stop_; ++n)
        if (!send_all(fd, msg(id, tlv(0x73, str("ldap://127.0.0.1:1/cn=r" + std::to_string(n)))))) return false;
      return false;
    }
    if (k == "cn=endless intermediate") {
      for (long n = 0; !stop_; ++n)
        if (!send_all(fd, msg(id, tlv(0x79, tlv(0x80, "1.2.3") + tlv(0x81, std::to_string(n)))))) return false;
      return false;
    }
    if (k == "cn=entry and references") {
      std::string refs;
      for (int n = 0; n < 3; ++n) refs += msg(id, tlv(0x73, str("ldap://127.0.0.1:1/cn=r" + std::to_string(n))));
      return send_all(fd, entry(id, "cn=a,o=x") + refs + result(id, 0));
    }
    if (k == "cn=long text") {
      // A failure whose text runs to megabytes and names no referral.
      return send_all(fd, msg(id, tlv(0x65, num(0x0A, LDAP_NO_SUCH_OBJECT) + str("") + str(std::string(3 << 20, 'r')))));
    }
    if (k == "cn=refer to many") return send_all(fd, referral_result(id, {url("cn=many")}));
    if (k == "cn=many") {
      std::string all;
      for (int n = 0; n < kManyEntries; ++n) all += entry(id, "cn=e" + std::to_string(n) + ",o=x");
      return send_all(fd, all + result(id, 0));
    }
    if (k == "cn=silent") return true;
    if (k == "cn=one byte at a time") {
      std::string all = entry(id, "cn=a,o=x") + result(id, 0);
      for (char c : all) {
        if (!send_all(fd, std::string(1, c))) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      return true;
    }
    if (k.rfind("cn=code ", 0) == 0) return send_all(fd, result(id, std::stol(k.substr(8))));
    if (k == "cn=notice") {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return send_all(fd, notice_of_disconnection());  // and the connection stays open
    }
    if (k == "cn=loop") return send_all(fd, referral_result(id, {url("cn=loop")}));
    if (k == "cn=loop reference")
      return send_all(fd, entry(id, "cn=a,o=x") + msg(id, tlv(0x73, str(url("cn=loop reference")))) + result(id, 0));
    if (k == "cn=hostile urls") {
      std::vector<std::string> urls = {"http://127.0.0.1:" + std::to_string(port_) + "/cn=good",
                                       "ldapi://%2Ftmp%2Fsock/cn=good",
                                       "file:///etc/passwd",
                                       "ldap://[::1",
                                       "ldap://127.0.0.1:99999999999/cn=good",
                                       "ldap://127.0.0.1:-7/cn=good",
                                       "ldap://127.0.0.1:0/cn=good",
                                       "ldap://" + std::string(5000, 'a') + "/cn=good",
                                       "ldap://127.0.0.1:" + std::to_string(port_) + "/cn=good??sub?(((",
                                       "ldap://127.0.0.1:" + std::to_string(port_) + "/cn=good?" + std::string(3000, ',') +
                                           "?base",
                                       "ldap://%zz%/",
                                       std::string("ldap://127.0.0.1\0:1/", 20),
                                       ""};
      return send_all(fd, referral_result(id, urls));
    }
    return send_all(fd, result(id, LDAP_NO_SUCH_OBJECT));
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

FakeServer& server() {
  static FakeServer s;
  return s;
}

// ---- the client side ------------------------------------------------------------

LDAP* open_handle(bool chase = false) {
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(server().port())).c_str(), 0);
  if (ld && !chase) ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  return ld;
}

struct Outcome {
  int rc = -1;
  int entries = -1;
  std::string first_dn;
  long long ms = 0;
  long long cpu_ms = 0;  // the process's processor time: checks of cost, unmoved by other load
};

// Processor time of the whole process (this thread and the test server's)
// in milliseconds. Checks that work grows with its input use it instead of
// the wall clock, which a busy machine stretches several times over.
long long cpu_ms_now() { return static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC; }

Outcome search(LDAP* ld, const std::string& base) {
  Outcome o;
  LDAPMessage* res = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  const long long c0 = cpu_ms_now();
  o.rc = ldap_search_s(ld, base.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res);
  o.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  o.cpu_ms = cpu_ms_now() - c0;
  if (res) {
    o.entries = ldap_count_entries(ld, res);
    if (LDAPMessage* e = ldap_first_entry(ld, res)) {
      char* dn = ldap_get_dn(ld, e);
      if (dn) o.first_dn = dn;
      free(dn);
    }
    ldap_msgfree(res);
  }
  return o;
}

Outcome search_once(const std::string& base, bool chase = false) {
  LDAP* ld = open_handle(chase);
  Outcome o = search(ld, base);
  ldap_unbind(ld);
  return o;
}

// Messages for ids nobody asked for, id 0 other than a notice, and negative
// or huge ids are dropped; the search gets exactly its own answer.
TEST(HostileServer, StrayMessageIdsAreIgnored) {
  Outcome o = search_once("cn=stray ids");
  EXPECT_EQ(o.rc, LDAP_SUCCESS);
  EXPECT_EQ(o.entries, 1);
  EXPECT_EQ(o.first_dn, "cn=a,o=x");
}

// A reference of message id 0 answers no request: with chasing on it is
// handed to a reader of any message as it came, never followed (there is
// nothing to send on) nor swallowed.
TEST(HostileServer, AReferenceOfIdZeroIsNotChased) {
  LDAP* ld = open_handle(true);
  Outcome o = search(ld, "cn=reference of id 0");
  EXPECT_EQ(o.rc, LDAP_SUCCESS);
  timeval tv{2, 0};
  LDAPMessage* res = nullptr;
  constexpr int kSearchReference = 0x73;
  EXPECT_EQ(ldap_result(ld, -1, 0, &tv, &res), kSearchReference);  // any message
  ldap_msgfree(res);
  ldap_unbind(ld);
}

// An answer of the wrong kind for the request is a decoding error, never a
// success, and nothing of it reaches the caller as an entry.
TEST(HostileServer, AnAnswerOfTheWrongKindIsADecodingError) {
  for (const char* base : {"cn=bind answer", "cn=extended answer", "cn=modify answer"}) {
    SCOPED_TRACE(base);
    Outcome o = search_once(base);
    EXPECT_EQ(o.rc, LDAP_DECODING_ERROR);
  }
  for (const char* dn : {"cn=search done for bind", "cn=entry for bind"}) {
    SCOPED_TRACE(dn);
    LDAP* ld = open_handle();
    EXPECT_EQ(ldap_simple_bind_s(ld, dn, "secret"), LDAP_DECODING_ERROR);
    ldap_unbind(ld);
  }
  LDAP* ld = open_handle();
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=good", "secret"), LDAP_SUCCESS);
  ldap_unbind(ld);
}

// Framing the client cannot or will not take ends the connection with 81,
// quickly and without allocating what the server claims.
TEST(HostileServer, BadFramingIsServerDown) {
  for (const char* base : {"cn=length 2^31", "cn=length 2^32-1", "cn=length 1G", "cn=short then close",
                           "cn=indefinite", "cn=length past contents"}) {
    SCOPED_TRACE(base);
    Outcome o = search_once(base);
    EXPECT_EQ(o.rc, LDAP_SERVER_DOWN);
    EXPECT_LT(o.ms, 5000);
  }
}

// Lengths inside a PDU that run past it, indefinite lengths inside, and
// nesting thousands deep: decoded or refused, never read out of bounds.
TEST(HostileServer, HostileContentsAreDecodedSafely) {
  for (const char* base : {"cn=inner indefinite", "cn=inner lengths lie", "cn=deep"}) {
    SCOPED_TRACE(base);
    Outcome o = search_once(base);
    EXPECT_TRUE(o.rc == LDAP_SUCCESS || o.rc == LDAP_DECODING_ERROR) << o.rc;
  }
  Outcome o = search_once("cn=deep");
  EXPECT_EQ(o.rc, LDAP_SUCCESS);
  EXPECT_EQ(o.first_dn, "cn=deep");
}

TEST(HostileServer, OneByteAtATimeCompletes) {
  Outcome o = search_once("cn=one byte at a time");
  EXPECT_EQ(o.rc, LDAP_SUCCESS);
  EXPECT_EQ(o.entries, 1);
  EXPECT_EQ(o.first_dn, "cn=a,o=x");
}

// Result codes are the server's, whatever their value; a negative one is
// a protocol error, since callers read negative answers as the library's.
TEST(HostileServer, ResultCodesOutsideTheKnownRange) {
  struct Case {
    long sent;
    int expected;
  } cases[] = {{5000, 5000}, {0x7FFFFFFF, 0x7FFFFFFF}, {-1, LDAP_PROTOCOL_ERROR}, {-2147483647 - 1, LDAP_PROTOCOL_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    Outcome o = search_once("cn=code " + std::to_string(c.sent));
    EXPECT_EQ(o.rc, c.expected);
    EXPECT_NE(ldap_err2string(o.rc), nullptr);
  }
}

// A server that ignores the limits and sends entries, references or
// intermediate responses without end: the client stops at the handle's size
// limit, or after its time limit.
TEST(HostileServer, AnEndlessSearchStopsAtTheHandlesLimits) {
  struct Case {
    const char* base;
    int entries;
    const char* first_dn;
  } cases[] = {{"cn=endless", 5, "cn=e0,o=x"}, {"cn=endless references", 0, ""}, {"cn=endless intermediate", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    LDAP* ld = open_handle();
    int limit = 5, seconds = 3;
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &limit), 0);
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &seconds), 0);
    Outcome o = search(ld, c.base);
    EXPECT_EQ(o.rc, LDAP_SIZELIMIT_EXCEEDED);
    EXPECT_EQ(o.entries, c.entries);
    EXPECT_EQ(o.first_dn, c.first_dn);
    EXPECT_LT(o.ms, 5000);
    ldap_unbind(ld);
  }
  {
    // A directory's few continuation references beside the one entry asked
    // for are no reason to cut the search short.
    LDAP* ld = open_handle();
    int limit = 1;
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &limit), 0);
    Outcome o = search(ld, "cn=entry and references");
    EXPECT_EQ(o.rc, LDAP_SUCCESS);
    EXPECT_EQ(o.entries, 1);
    ldap_unbind(ld);
  }
  {
    // Past the time limit the search ends with 3 and the entries that came
    // before it, through either synchronous search (ldap_search_st with no
    // time-out, or one longer than the limit).
    const timeval none{0, 0}, longer{30, 0};
    const timeval* st_timeouts[] = {nullptr, &none, &longer};
    for (int variant = 0; variant < 4; ++variant) {
      SCOPED_TRACE(variant);
      LDAP* ld = open_handle();
      int seconds = 1;
      ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &seconds), 0);
      Outcome o;
      if (variant == 0) {
        o = search(ld, "cn=endless");
      } else {
        LDAPMessage* res = nullptr;
        auto t0 = std::chrono::steady_clock::now();
        o.rc = ldap_search_st(ld, "cn=endless", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0,
                              st_timeouts[variant - 1], &res);
        o.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_NE(res, nullptr);
        o.entries = ldap_count_entries(ld, res);
        EXPECT_EQ(ldap_result2error(ld, res, 0), LDAP_TIMELIMIT_EXCEEDED);
        ldap_msgfree(res);
      }
      EXPECT_EQ(o.rc, LDAP_TIMELIMIT_EXCEEDED);
      EXPECT_GT(o.entries, 0);
      if (variant == 0) {
        EXPECT_EQ(o.first_dn, "cn=e0,o=x");
      }
      EXPECT_LT(o.ms, 6000);
      ldap_unbind(ld);
    }
  }
  {
    // A silent server under a time limit is the same.
    LDAP* ld = open_handle();
    int seconds = 1;
    ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &seconds);
    Outcome o = search(ld, "cn=silent");
    EXPECT_EQ(o.rc, LDAP_TIMELIMIT_EXCEEDED);
    EXPECT_LT(o.ms, 6000);
    ldap_unbind(ld);
  }
}

// A notice of disconnection ends the session: the waiting search fails with
// 81 at once, later requests too, and other sessions carry on.
TEST(HostileServer, ANoticeOfDisconnectionEndsTheWait) {
  LDAP* other = open_handle();
  LDAP* ld = open_handle();
  Outcome o = search(ld, "cn=notice");
  EXPECT_EQ(o.rc, LDAP_SERVER_DOWN);
  EXPECT_LT(o.ms, 5000);
  // Asking for the peer's name does not open the ended connection again.
  char* peer = nullptr;
  EXPECT_EQ(ldap_get_peer_hostname(ld, &peer), LDAP_SERVER_DOWN);
  EXPECT_EQ(peer, nullptr);
  EXPECT_EQ(search(ld, "cn=good").rc, LDAP_SERVER_DOWN);
  Outcome g = search(other, "cn=good");
  EXPECT_EQ(g.rc, LDAP_SUCCESS);
  EXPECT_EQ(g.entries, 1);
  ldap_unbind(ld);
  ldap_unbind(other);
}

// Two threads on one handle: while one waits on a server that never answers
// it, the other's searches come back at once. Whichever thread reads the
// other's result off the socket, the other must notice it in its row.
TEST(HostileServer, ASearchIsNotHeldUpByAnotherThreadsSilentOne) {
  LDAP* ld = open_handle();
  int seconds = 3;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &seconds), 0);
  std::atomic<bool> waiting{true};
  std::thread silent([&] {
    EXPECT_EQ(search(ld, "cn=silent").rc, LDAP_TIMELIMIT_EXCEEDED);
    waiting = false;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int round = 0; round < 10 && waiting; ++round) {
    SCOPED_TRACE(round);
    Outcome o = search(ld, "cn=good");
    EXPECT_EQ(o.rc, LDAP_SUCCESS);
    EXPECT_EQ(o.entries, 1);
    EXPECT_LT(o.ms, 1000);
  }
  silent.join();
  ldap_unbind(ld);
}

// Referrals and references back to the same server end at the hop limit;
// URLs of other schemes and hostile ones are skipped. Each ends with a clear answer and a bounded number of connections.
TEST(HostileServer, ReferralLoopsAndHostileUrlsEnd) {
  const int before = server().connections();
  for (const char* base : {"cn=loop", "cn=loop reference"}) {
    SCOPED_TRACE(base);
    Outcome o = search_once(base, true);
    EXPECT_EQ(o.rc, LDAP_REFERRAL_LIMIT_EXCEEDED);
    EXPECT_LT(o.ms, 10000);
  }
  EXPECT_LT(server().connections() - before, 40);
  Outcome h = search_once("cn=hostile urls", true);
  EXPECT_TRUE(h.rc == LDAP_SUCCESS || h.rc > 0) << h.rc;
  EXPECT_LT(h.ms, 10000);
}

// Entries that come back through a chased referral are gathered in time
// that grows with their number, as those of the server asked first are.
TEST(HostileServer, ManyEntriesThroughAReferralAreGatheredInLinearTime) {
  Outcome o = search_once("cn=refer to many", true);
  EXPECT_EQ(o.rc, LDAP_SUCCESS);
  EXPECT_EQ(o.entries, kManyEntries);
  EXPECT_EQ(o.first_dn, "cn=e0,o=x");
  EXPECT_LT(o.cpu_ms, 15000);
}

// A version 2 server's failure text is searched for a referral once, in
// time that grows with its length.
TEST(HostileServer, AVersion2TextOfMegabytesIsReadOnce) {
  LDAP* ld = open_handle(true);
  int version = LDAP_VERSION2;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version), 0);
  Outcome o = search(ld, "cn=long text");
  EXPECT_EQ(o.rc, LDAP_NO_SUCH_OBJECT);
  EXPECT_LT(o.cpu_ms, 10000);
  ldap_unbind(ld);
}

// Filters nested deeper than the encoder can open constructs for are
// refused at once, however deep; filters with more parts than anyone writes
// are encoded in time that grows with their length. Parentheses around a
// simple item are not part of its attribute.
TEST(HostileInput, DeepAndLongFilters) {
  const int many = 200000;
  auto nested = [](const std::string& op, int depth) {
    std::string f;
    for (int i = 0; i < depth; ++i) f += "(" + op;
    return f + "(cn=a)" + std::string(static_cast<std::size_t>(depth), ')');
  };
  std::string wide = "(|";
  for (int i = 0; i < many; ++i) wide += "(cn=a)";
  wide += ")";
  // As deep as a search takes, around the wide one: no level rescans it.
  std::string deepWide = std::string(96 * 2, '(');
  for (int i = 0; i < 96; ++i) deepWide[2 * i + 1] = '&';
  deepWide += wide + std::string(96, ')');
  std::string pieces;
  for (int i = 0; i < many / 2; ++i) pieces += "*a";
  struct Case {
    std::string filter;
    int rc;
  } cases[] = {{nested("&", 97), LDAP_SUCCESS},
               {nested("!", 100), LDAP_FILTER_ERROR},
               {nested("&", many), LDAP_FILTER_ERROR},
               {nested("!", many), LDAP_FILTER_ERROR},
               {nested("", many), LDAP_FILTER_ERROR},
               {"((cn=a))", LDAP_FILTER_ERROR},
               {std::string(many, '('), LDAP_FILTER_ERROR},
               {wide, LDAP_SUCCESS},
               {deepWide, LDAP_SUCCESS},
               {"(cn=" + std::string(many, '*') + ")", LDAP_FILTER_ERROR},  // stars alone match nothing
               {"(cn=" + pieces + "*)", LDAP_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.substr(0, 12) + " of " + std::to_string(c.filter.size()));
    LDAP* ld = open_handle();
    LDAPMessage* res = nullptr;
    const long long c0 = cpu_ms_now();
    int rc = ldap_search_s(ld, "cn=good", LDAP_SCOPE_BASE, c.filter.c_str(), nullptr, 0, &res);
    EXPECT_EQ(rc, c.rc);
    EXPECT_LT(cpu_ms_now() - c0, 3000);
    if (res) ldap_msgfree(res);
    ldap_unbind(ld);
  }
}

// Host lists and URLs a caller may pass: a handle or null, never a crash.
TEST(HostileInput, HostListsAndUrls) {
  const std::string big(70000, 'h');
  const char* hosts[] = {"", " ", "ldap://", "ldaps://", "ldap://[", "ldap://[::1", "ldap://:", "ldap://host:99999999999",
                         "host:-1", "host:", ":389", "ldap://%", "ldap://%zz", "a b c d e f g h i j k l m n o p q r s t",
                         "ldap://host/cn=x?cn?sub?(((", "ldap://host/\x01\x02\xff", big.c_str(), "ldap:///???", "[]:1"};
  for (const char* h : hosts) {
    SCOPED_TRACE(std::string(h).substr(0, 40));
    LDAP* ld = ldap_init(h, 0);
    if (ld) {
      int limit = 1;
      ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limit);
      EXPECT_NE(ldap_unbind(ld), -12345);
    }
  }
}

}  // namespace
