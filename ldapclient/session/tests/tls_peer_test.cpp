// A secure handle against servers that try to pass as the host asked for:
// each server is a TLS LDAP peer in the process presenting a certificate
// made for the case, and the client binds through ldap_ssl_init. A peer the
// certificate does not prove must be refused before the bind's password is
// sent. The toolkit environment is process-wide and is set up once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/LDAP.h"
#include "session/LDAPConn.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_codes.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "session/ldap_ssl.h"
#include "slapd_fixture.h"
#include "tls_peer_server.h"
#include "win/registry.h"
#include "loopback_listener.h"

namespace {

using testtlspeer::CertSpec;
using testtlspeer::Issued;
using testtlspeer::issue;
using testtlspeer::ServerSpec;
using testtlspeer::TlsPeerServer;

const std::string kServer = "basicConstraints=CA:FALSE";
const std::string kServerAuth = "extendedKeyUsage=serverAuth";
const std::string kCa = "basicConstraints=critical,CA:TRUE";
const std::string kCaUsage = "keyUsage=critical,keyCertSign,cRLSign";

// The certificates of the cases; the CA is the only one the key database
// trusts.
struct Pki {
  Issued ca, other_ca, inter, not_ca, no_cert_sign;
  Issued good, expired, not_yet, self_signed, foreign, via_inter, via_not_ca, via_no_cert_sign, client_only, sha1,
      cn_beside_san, cn_only, cn_nul, dns_127_1, dns_decimal, dns_dotted, ip_san;
};
Pki* g_pki = nullptr;
std::string g_dir;

Issued leaf(const std::string& san, const Issued* by, long not_before = -3600, long not_after = 86400,
            const char* digest = "SHA256", const std::string& cn = "peer") {
  CertSpec s{cn, {kServer, kServerAuth}, not_before, not_after, digest};
  if (!san.empty()) s.ext.push_back("subjectAltName=" + san);
  return issue(s, by);
}

class TlsPeerEnv : public testing::Environment {
 public:
  void SetUp() override {
    auto* p = g_pki = new Pki;
    p->ca = issue({"Peer CA", {kCa, kCaUsage}}, nullptr);
    p->other_ca = issue({"Other CA", {kCa, kCaUsage}}, nullptr);
    p->inter = issue({"Intermediate CA", {kCa, kCaUsage}}, &p->ca);
    p->not_ca = issue({"Not a CA", {"basicConstraints=critical,CA:FALSE"}}, &p->ca);
    p->no_cert_sign = issue({"No signing CA", {kCa, "keyUsage=critical,digitalSignature"}}, &p->ca);
    p->good = leaf("DNS:localhost", &p->ca);
    p->expired = leaf("DNS:localhost", &p->ca, -7200, -3600);
    p->not_yet = leaf("DNS:localhost", &p->ca, 3600, 7200);
    p->self_signed = leaf("DNS:localhost", nullptr);
    p->foreign = leaf("DNS:localhost", &p->other_ca);
    p->via_inter = leaf("DNS:localhost", &p->inter);
    p->via_not_ca = leaf("DNS:localhost", &p->not_ca);
    p->via_no_cert_sign = leaf("DNS:localhost", &p->no_cert_sign);
    p->client_only = issue({"peer", {kServer, "extendedKeyUsage=clientAuth", "subjectAltName=DNS:localhost"}}, &p->ca);
    p->sha1 = leaf("DNS:localhost", &p->ca, -3600, 86400, "SHA1");
    p->cn_beside_san = leaf("DNS:other.test", &p->ca, -3600, 86400, "SHA256", "localhost");
    p->cn_only = leaf("", &p->ca, -3600, 86400, "SHA256", "localhost");
    p->cn_nul = leaf("", &p->ca, -3600, 86400, "SHA256", std::string("localhost\0.evil.test", 20));
    p->dns_127_1 = leaf("DNS:127.1", &p->ca);
    p->dns_decimal = leaf("DNS:2130706433", &p->ca);
    p->dns_dotted = leaf("DNS:127.0.0.1", &p->ca);
    p->ip_san = leaf("IP:127.0.0.1", &p->ca);

    char tmpl[] = "/tmp/hmvpeerXXXXXX";
    g_dir = mkdtemp(tmpl);
    ASSERT_EQ(mkdir((g_dir + "/kdb").c_str(), 0700), 0);
    ASSERT_TRUE(testtlspeer::write_pem(g_dir + "/kdb/ca.crt", p->ca.cert));
    win::registry_load_text("Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\DYV7\\CurrentVersion]\n"
                            "\"LibPath\"=\"" SECTK_LIBRARY_DIR "\"\n");
    int reason = -1;
    ASSERT_EQ(ldap_ssl_client_init((g_dir + "/kdb").c_str(), nullptr, 0, &reason), 0) << reason;
  }
  void TearDown() override {
    delete g_pki;
    g_pki = nullptr;
    std::system(("rm -rf " + g_dir).c_str());
  }
};
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new TlsPeerEnv);

struct Outcome {
  int bind;      // result of the bind
  int exterror;  // the handle's extended error after it
};

// Binds through a secure handle to the port as host, with the cipher list
// when one is given.
Outcome bind_as(const std::string& host, int port, const char* ciphers) {
  const std::string entry = host + ":" + std::to_string(port);
  LDAP* ld = ldap_ssl_init(entry.c_str(), 0, nullptr);
  if (!ld) return {-1, -1};
  if (ciphers) ldap_set_option(ld, LDAP_OPT_SSL_CIPHER, ciphers);
  Outcome o{ldap_simple_bind_s(ld, "cn=admin,o=test", "secret"), 0};
  o.exterror = ldap_get_exterror(ld);
  ldap_unbind(ld);
  return o;
}

TEST(TlsPeer, APeerIsTakenOnlyWhenItsCertificateProvesTheHost) {
  ASSERT_NE(g_pki, nullptr);
  const Pki& p = *g_pki;
  const char* weak = "DEFAULT:@SECLEVEL=0";  // a list that asks for the weakest security level
  struct Case {
    const char* what;
    const Issued* leaf;
    const Issued* chain;
    const char* host;
    const char* ciphers;  // the handle's cipher list, or none
    int version;          // the only TLS version the server speaks, 0: any
    const char* server_ciphers;
    bool accepted;
  } cases[] = {
      {"good", &p.good, nullptr, "localhost", nullptr, 0, "", true},
      {"good, weak list", &p.good, nullptr, "localhost", weak, 0, "", true},
      {"expired", &p.expired, nullptr, "localhost", nullptr, 0, "", false},
      {"not yet valid", &p.not_yet, nullptr, "localhost", nullptr, 0, "", false},
      {"self-signed", &p.self_signed, nullptr, "localhost", nullptr, 0, "", false},
      {"another CA", &p.foreign, nullptr, "localhost", nullptr, 0, "", false},
      {"via an intermediate CA", &p.via_inter, &p.inter, "localhost", nullptr, 0, "", true},
      {"via CA:FALSE", &p.via_not_ca, &p.not_ca, "localhost", nullptr, 0, "", false},
      {"via no keyCertSign", &p.via_no_cert_sign, &p.no_cert_sign, "localhost", nullptr, 0, "", false},
      {"client usage only", &p.client_only, nullptr, "localhost", nullptr, 0, "", false},
      {"SHA-1 signed", &p.sha1, nullptr, "localhost", nullptr, 0, "", false},
      {"SHA-1 signed, weak list", &p.sha1, nullptr, "localhost", weak, 0, "", false},
      {"CN beside a DNS name", &p.cn_beside_san, nullptr, "localhost", nullptr, 0, "", false},
      {"CN without alternative names", &p.cn_only, nullptr, "localhost", nullptr, 0, "", true},
      {"CN with a NUL", &p.cn_nul, nullptr, "localhost", nullptr, 0, "", false},
      {"wrong host", &p.good, nullptr, "127.0.0.1", nullptr, 0, "", false},
      // An address, however it is written, is checked as the address
      // connected to, never as a DNS name that holds its text.
      {"DNS 127.1", &p.dns_127_1, nullptr, "127.1", nullptr, 0, "", false},
      {"DNS 2130706433", &p.dns_decimal, nullptr, "2130706433", nullptr, 0, "", false},
      {"DNS 127.0.0.1", &p.dns_dotted, nullptr, "127.0.0.1", nullptr, 0, "", false},
      {"IP 127.0.0.1", &p.ip_san, nullptr, "127.0.0.1", nullptr, 0, "", true},
      {"IP 127.0.0.1 as 127.1", &p.ip_san, nullptr, "127.1", nullptr, 0, "", true},
      {"IP 127.0.0.1 as localhost", &p.ip_san, nullptr, "localhost", nullptr, 0, "", false},
      // Old protocols and suites that do not encrypt stay out whatever the
      // list asks for.
      {"TLS 1.0 server", &p.good, nullptr, "localhost", nullptr, TLS1_VERSION, weak, false},
      {"TLS 1.0 server, weak list", &p.good, nullptr, "localhost", weak, TLS1_VERSION, weak, false},
      {"TLS 1.1 server, weak list", &p.good, nullptr, "localhost", weak, TLS1_1_VERSION, weak, false},
      {"NULL cipher server", &p.good, nullptr, "localhost", "NULL-SHA256:@SECLEVEL=0", TLS1_2_VERSION,
       "NULL-SHA256:@SECLEVEL=0", false},
  };
  for (const Case& c : cases) {
    ServerSpec spec{c.leaf, {}, c.version, c.server_ciphers};
    if (c.chain) spec.chain.push_back(c.chain);
    TlsPeerServer server(spec);
    Outcome o = bind_as(c.host, server.port(), c.ciphers);
    if (c.accepted) {
      EXPECT_EQ(o.bind, 0) << c.what;
    } else {
      EXPECT_NE(o.bind, 0) << c.what;
      EXPECT_EQ(o.exterror, LDAP_SSL_CONNECT_ERROR) << c.what;
      // Nothing, least of all the password, reached the server.
      EXPECT_EQ(server.requests(), 0) << c.what;
    }
  }
}

TEST(TlsPeer, AReferralToAnotherHostIsCheckedAgainstThatHostsName) {
  ASSERT_NE(g_pki, nullptr);
  // The second server's certificate names "localhost" only; the first
  // sends the search on to it by two names.
  TlsPeerServer second(ServerSpec{&g_pki->good, {}, 0, ""}, [](const testpeer::Request& r, const auto& reply) {
    if (r.op == 0x60) reply(testpeer::done(r.id, 0, "", "", 0x61));
    if (r.op == 0x63) {
      reply(testpeer::entry(r.id, "cn=second,o=test"));
      reply(testpeer::done(r.id, 0));
    }
  });
  for (const char* name : {"localhost", "127.0.0.1"}) {
    const std::string url = std::string("ldaps://") + name + ":" + std::to_string(second.port()) + "/o=test";
    TlsPeerServer first(ServerSpec{&g_pki->good, {}, 0, ""}, [&url](const testpeer::Request& r, const auto& reply) {
      if (r.op == 0x60) reply(testpeer::done(r.id, 0, "", "", 0x61));
      if (r.op == 0x63) {
        reply(testpeer::reference(r.id, url));
        reply(testpeer::done(r.id, 0));
      }
    });
    const int before = second.requests();
    LDAP* ld = ldap_ssl_init(("localhost:" + std::to_string(first.port())).c_str(), 0, nullptr);
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(ldap_simple_bind_s(ld, "cn=admin,o=test", "secret"), 0) << name;
    LDAPMessage* res = nullptr;
    ldap_search_s(ld, "o=test", LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0, &res);
    const int entries = res ? ldap_count_entries(ld, res) : -1;
    if (res) ldap_msgfree(res);
    ldap_unbind(ld);
    const bool proven = std::string(name) == "localhost";
    EXPECT_EQ(entries, proven ? 1 : 0) << name;
    // The bind the chase sends first reaches only a proven server.
    EXPECT_EQ(second.requests() > before, proven) << name;
  }
}

// Handles on many threads share the process's environment: asking each for
// the environment's ciphers at once, even the first time, gives every one
// the same whole list.
TEST(TlsPeer, TheEnvironmentsCiphersAskedFromManyThreadsAtOnceAreWhole) {
  ASSERT_NE(g_pki, nullptr);
  constexpr int kThreads = 8, kRounds = 500;
  std::vector<LDAP*> handles;
  for (int i = 0; i < kThreads; ++i) {
    LDAP* ld = ldap_ssl_init("localhost", 636, nullptr);
    ASSERT_NE(ld, nullptr);
    handles.push_back(ld);
  }
  std::atomic<int> ready{0};
  std::vector<std::string> first(kThreads);
  std::vector<int> differing(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        char* text = nullptr;
        if (ldap_get_option(handles[t], LDAP_OPT_SSL_CIPHER_ENV, &text) != 0 || !text) {
          ++differing[t];
          continue;
        }
        if (i == 0) first[t] = text;
        else if (first[t] != text) ++differing[t];
        std::free(text);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (LDAP* ld : handles) ldap_unbind(ld);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(differing[t], 0) << t;
    EXPECT_EQ(first[t], first[0]) << t;
  }
  EXPECT_NE(first[0].find(':'), std::string::npos) << first[0];
}

// Takes one connection, answers it at once in plain LDAP (a success, as to
// a request to start TLS) and keeps every byte it is sent until the client
// goes or stays quiet for a second.
class PlainTalker {
 public:
  PlainTalker() {
    listen_fd_ = testpeer::listen_on_loopback(1, &port_);
    thread_ = std::thread([this] {
      pollfd pf{listen_fd_, POLLIN, 0};
      if (poll(&pf, 1, 10000) <= 0) return;
      int fd = accept(listen_fd_, nullptr, nullptr);
      const std::string ok = testpeer::done(1, 0, "", "", 0x78);
      send(fd, ok.data(), ok.size(), MSG_NOSIGNAL);
      char buf[4096];
      for (pollfd cf{fd, POLLIN, 0}; poll(&cf, 1, 1000) > 0;) {
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        std::lock_guard<std::mutex> g(lock_);
        got_.append(buf, static_cast<std::size_t>(n));
      }
      close(fd);
    });
  }
  ~PlainTalker() {
    thread_.join();
    close(listen_fd_);
  }
  PlainTalker(const PlainTalker&) = delete;
  PlainTalker& operator=(const PlainTalker&) = delete;
  int port() const { return port_; }
  std::string got() {
    std::lock_guard<std::mutex> g(lock_);
    return got_;
  }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::string got_;
  std::thread thread_;
};

TEST(TlsPeer, TlsRefusedOnAnOpenConnectionLeavesNothingToGoInClear) {
  ASSERT_NE(g_pki, nullptr);
  const std::string kdb = g_dir + "/kdb";
  // TLS put on an open connection: a server that answers in plain LDAP
  // instead of a handshake, and one whose certificate has expired, are
  // refused, and the bind after the refusal never goes over the connection.
  {
    PlainTalker plain;
    LDAP* ld = ldap_init(("localhost:" + std::to_string(plain.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(open_ldap_connection(ld, ld->ld_defconn), 0);
    EXPECT_EQ(ldap_ssl_start(ld, kdb.c_str(), nullptr, nullptr), LDAP_SSL_CONNECT_ERROR);
    EXPECT_NE(ldap_simple_bind_s(ld, "cn=admin,o=test", "secret"), 0);
    ldap_unbind(ld);
    EXPECT_EQ(plain.got().find("secret"), std::string::npos);
  }
  struct Case {
    const char* what;
    const Issued* leaf;
    int started;
  } cases[] = {{"expired", &g_pki->expired, LDAP_SSL_CONNECT_ERROR}, {"good", &g_pki->good, 0}};
  for (const Case& c : cases) {
    TlsPeerServer server(ServerSpec{c.leaf, {}, 0, ""});
    LDAP* ld = ldap_init(("localhost:" + std::to_string(server.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(open_ldap_connection(ld, ld->ld_defconn), 0) << c.what;
    EXPECT_EQ(ldap_ssl_start(ld, kdb.c_str(), nullptr, nullptr), c.started) << c.what;
    EXPECT_EQ(ldap_simple_bind_s(ld, "cn=admin,o=test", "secret") == 0, c.started == 0) << c.what;
    ldap_unbind(ld);
    EXPECT_EQ(server.requests() > 0, c.started == 0) << c.what;
  }
}

// A peer on one connection: with `plain`, it answers a bind in clear and
// sends `spare` after the answer; then, `delay_ms` later, it takes a TLS
// handshake, answers binds over it and stays silent otherwise.
class StagedPeer {
 public:
  StagedPeer(bool plain, const std::string& spare, int delay_ms) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, g_pki->good.cert);
    SSL_CTX_use_PrivateKey(ctx_, g_pki->good.key);
    listen_fd_ = testpeer::listen_on_loopback(1, &port_);
    // The server may write after the client has gone: its thread, and only
    // its thread, takes no signal for that.
    sigset_t pipe_set, before;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &before);
    thread_ = std::thread([this, plain, spare, delay_ms] {
      pollfd pf{listen_fd_, POLLIN, 0};
      if (poll(&pf, 1, 10000) <= 0) return;
      int fd = accept(listen_fd_, nullptr, nullptr);
      char buf[4096];
      pollfd cf{fd, POLLIN, 0};
      if (plain) {
        if (poll(&cf, 1, 5000) <= 0 || recv(fd, buf, sizeof(buf), 0) <= 0) {
          close(fd);
          return;
        }
        const std::string answer = testpeer::done(1, 0, "", "", 0x61) + spare;
        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      timeval tv{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        handshakes_ = 1;
        for (int n; (n = SSL_read(ssl, buf, sizeof(buf))) > 0;) {
          // A bind (a one-byte message id, then its tag) is answered.
          const std::string got(buf, static_cast<std::size_t>(n));
          const std::size_t at = got.find(std::string("\x02\x01", 2));
          if (at != std::string::npos && at + 3 < got.size() && got[at + 3] == '\x60') {
            const std::string ok = testpeer::done(static_cast<unsigned char>(got[at + 2]), 0, "", "", 0x61);
            SSL_write(ssl, ok.data(), static_cast<int>(ok.size()));
          }
        }
      }
      SSL_free(ssl);
      ERR_clear_error();
      close(fd);
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~StagedPeer() {
    thread_.join();
    close(listen_fd_);
    SSL_CTX_free(ctx_);
  }
  StagedPeer(const StagedPeer&) = delete;
  StagedPeer& operator=(const StagedPeer&) = delete;
  int port() const { return port_; }
  int handshakes() const { return handshakes_.load(); }

 private:
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> handshakes_{0};
  std::thread thread_;
};

// Bytes that came in clear and wait unread when TLS is to be put on the
// connection are no part of what TLS protects: someone on the path may have
// put them there. TLS is refused and the connection ends; with nothing
// waiting, TLS starts.
TEST(TlsPeer, TlsIsRefusedWhileBytesReceivedInClearWaitUnread) {
  ASSERT_NE(g_pki, nullptr);
  const std::string kdb = g_dir + "/kdb";
  struct Case {
    const char* what;
    std::string spare;
    int started;
  } cases[] = {{"nothing to spare", "", 0},
               {"an entry nobody asked for", testpeer::entry(1, "cn=injected"), LDAP_SSL_CONNECT_ERROR},
               {"one byte", "x", LDAP_SSL_CONNECT_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StagedPeer peer(true, c.spare, 0);
    LDAP* ld = ldap_init(("localhost:" + std::to_string(peer.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(ldap_simple_bind_s(ld, "cn=admin,o=test", "secret"), 0);
    EXPECT_EQ(ldap_ssl_start(ld, kdb.c_str(), nullptr, nullptr), c.started);
    timeval limit{1, 0};
    LDAPMessage* res = nullptr;
    const std::clock_t c0 = std::clock();
    const int rc = ldap_search_st(ld, "o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &limit, &res);
    const long long cpu_ms = static_cast<long long>(std::clock() - c0) * 1000 / CLOCKS_PER_SEC;
    EXPECT_EQ(rc, c.started == 0 ? LDAP_TIMEOUT : LDAP_SERVER_DOWN);
    EXPECT_LT(cpu_ms, 600);
    ldap_msgfree(res);
    ldap_unbind(ld);
  }
}

// A TLS 1.2 server that asks for a new handshake while a search is out, and
// then answers nothing. A write from the client can do nothing while such a
// handshake waits for the server, yet the socket stays writable: the next
// request would spin at full speed until the server answers or goes. The
// client declines a new handshake and goes on over the one it checked.
TEST(TlsPeer, AServerAskingForANewHandshakeCannotSetTheNextRequestSpinning) {
  ASSERT_NE(g_pki, nullptr);
  ServerSpec spec{&g_pki->good, {}, TLS1_2_VERSION, ""};
  spec.on_request = [](SSL* ssl, const testpeer::Request& req) {
    if (req.op == 0x60) {
      const std::string ok = testpeer::done(req.id, 0, "", "", 0x61);
      SSL_write(ssl, ok.data(), static_cast<int>(ok.size()));
      return true;
    }
    // The hello request goes out; the server then stays silent and goes.
    SSL_renegotiate(ssl);
    SSL_do_handshake(ssl);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return false;
  };
  TlsPeerServer server(spec);
  LDAP* ld = ldap_ssl_init(("localhost:" + std::to_string(server.port())).c_str(), 0, nullptr);
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ldap_simple_bind_s(ld, "cn=admin,o=test", "secret"), 0);
  const int id = ldap_search(ld, "o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0);
  ASSERT_GT(id, 0);
  timeval wait{0, 300000};
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, id, 1, &wait, &res), 0);  // the server's request is read meanwhile
  const std::clock_t c0 = std::clock();
  const int next = ldap_search(ld, "o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0);
  const long long cpu_ms = static_cast<long long>(std::clock() - c0) * 1000 / CLOCKS_PER_SEC;
  EXPECT_GT(next, 0);
  EXPECT_LT(cpu_ms, 300);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

// A peer that answers the client's hello with a server hello of 256 bytes
// sent one byte to a record, a record every 300 ms: each wait is short, the
// whole never ends. With a TLS time-out of one second the handshake is given
// up after a few seconds, not when the peer stops after eight.
TEST(TlsPeer, AHandshakeSentInMorselsIsGivenUpWithinItsTimeOut) {
  int port = 0;
  const int listen_fd = testpeer::listen_on_loopback(1, &port);
  ASSERT_GE(listen_fd, 0);
  std::atomic<bool> done{false};
  std::thread peer([listen_fd, &done] {
    pollfd pf{listen_fd, POLLIN, 0};
    if (poll(&pf, 1, 5000) <= 0) return;
    const int fd = accept(listen_fd, nullptr, nullptr);
    char hello[4096];
    pollfd cf{fd, POLLIN, 0};
    if (poll(&cf, 1, 5000) <= 0 || recv(fd, hello, sizeof(hello), 0) <= 0) {
      close(fd);
      return;
    }
    const unsigned char head[6] = {0x02, 0x00, 0x01, 0x00, 0x03, 0x03};  // server hello, 256 bytes, TLS 1.2
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    for (std::size_t i = 0; !done && std::chrono::steady_clock::now() < until; ++i) {
      const unsigned char byte = i < sizeof(head) ? head[i] : static_cast<unsigned char>(i);
      const unsigned char record[6] = {0x16, 0x03, 0x03, 0x00, 0x01, byte};  // a handshake record of one byte
      if (send(fd, record, sizeof(record), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(record))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    close(fd);
  });
  LDAP* ld = ldap_ssl_init(("localhost:" + std::to_string(port)).c_str(), 0, nullptr);
  ASSERT_NE(ld, nullptr);
  const int one = 1;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_TIMEOUT, &one), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(ldap_simple_bind_s(ld, "cn=admin,o=test", "secret"), 0);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 2.5);
  EXPECT_LT(waited, 5.0);
  ldap_unbind(ld);
  done = true;
  peer.join();
  close(listen_fd);
}

// A process with many files open: the connection's socket lies past what a
// select set holds, and a handshake that has to wait for the server still
// works.
TEST(TlsPeer, AHandshakeWaitsSafelyOnASocketPastTheSelectLimit) {
  ASSERT_NE(g_pki, nullptr);
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlimit saved = files;
  if (files.rlim_max < FD_SETSIZE + 64) GTEST_SKIP() << "too few files allowed";
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, FD_SETSIZE + 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  std::vector<int> filler;
  const int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  for (int fd = null_fd + 1; fd < FD_SETSIZE + 16; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && dup2(null_fd, fd) == fd) filler.push_back(fd);
  {
    StagedPeer peer(false, "", 300);  // the server is slow to answer the client's hello
    LDAP* ld = ldap_ssl_init(("localhost:" + std::to_string(peer.port())).c_str(), 0, nullptr);
    ASSERT_NE(ld, nullptr);
    EXPECT_EQ(ldap_simple_bind_s(ld, "cn=admin,o=test", "secret"), 0);
    EXPECT_GE(ld->ld_defconn->lconn_sb.sb_sd, FD_SETSIZE);
    ldap_unbind(ld);
    EXPECT_EQ(peer.handshakes(), 1);
  }
  for (int fd : filler) close(fd);
  close(null_fd);
  setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
