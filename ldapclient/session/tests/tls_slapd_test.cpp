// LDAP over TLS against a private slapd with an LDAPS listener, through the
// security toolkit loaded at run time: a CA, a server certificate for
// "localhost" and a second, unrelated CA are made with the openssl command.
// The toolkit environment is process-wide and can be set up only once, so
// the cases run in the order written.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "session/LDAP.h"
#include "session/LDAPConn.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "session/ldap_ssl.h"
#include "slapd_fixture.h"
#include "tls_certs.h"
#include "win/registry.h"
#include "loopback_listener.h"

namespace {

std::string g_dir;  // certificates and key databases
testslapd::Slapd* g_slapd = nullptr;
int g_ldaps_port = 0;

using testtls::run;

class TlsEnv : public testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/hmvtlsXXXXXX";
    g_dir = mkdtemp(tmpl);
    bool ok = testtls::make_all(g_dir);
    ASSERT_TRUE(ok) << "openssl could not make the test certificates";
    // Key database "good": a directory with the CA and the client's key pair
    // labelled "client"; "wrongca": a PEM file of another CA.
    run("mkdir -p " + g_dir + "/good && cp " + g_dir + "/ca.crt " + g_dir + "/good/ca.crt");
    run("cat " + g_dir + "/client.crt " + g_dir + "/client.key > " + g_dir + "/good/client.pem");
    run("cp " + g_dir + "/other.crt " + g_dir + "/wrongca.pem");
    std::string conf = testtls::slapd_conf(g_dir);
    g_ldaps_port = testslapd::free_port();
    g_slapd = new testslapd::Slapd(20, conf, g_ldaps_port);
    // The toolkit's directory, as an installation records it.
    win::registry_load_text("Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\DYV7\\CurrentVersion]\n"
                       "\"LibPath\"=\"" SECTK_LIBRARY_DIR "\"\n");
  }
  void TearDown() override {
    delete g_slapd;
    g_slapd = nullptr;
    run("rm -rf " + g_dir);
  }
};
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new TlsEnv);

std::string good_kdb() { return g_dir + "/good"; }

// Binds as the directory's administrator and finds one person.
int bind_and_search(LDAP* ld, int* entries) {
  int rc = ldap_simple_bind_s(ld, "cn=admin,o=test", "secret");
  if (rc != 0) return rc;
  LDAPMessage* res = nullptr;
  rc = ldap_search_s(ld, "ou=people,o=test", LDAP_SCOPE_SUBTREE, "(objectClass=inetOrgPerson)", nullptr, 0, &res);
  *entries = res ? ldap_count_entries(ld, res) : -1;
  if (res) ldap_msgfree(res);
  return rc;
}

int handle_error(LDAP* ld) {
  int err = 0;
  ldap_get_option(ld, LDAP_OPT_ERROR_NUMBER, &err);
  return err;
}

TEST(TlsSlapd, NoSecureHandleBeforeAnEnvironmentAndBadSettingsAreRefused) {
  ASSERT_TRUE(g_slapd && g_slapd->ok());
  EXPECT_EQ(ldap_ssl_init("localhost", g_ldaps_port, nullptr), nullptr);

  int reason = -1;
  EXPECT_EQ(ldap_ssl_client_init(good_kdb().c_str(), nullptr, 86401, &reason), 115);
  EXPECT_EQ(ldap_ssl_init("localhost", g_ldaps_port, nullptr), nullptr);

  // FIPS processing needs OpenSSL's FIPS provider; without it the
  // environment's set-up fails after its retry.
  ldap_ssl_set_fips_mode_np(1);
  int rc = ldap_ssl_client_init(good_kdb().c_str(), nullptr, 0, &reason);
  ldap_ssl_set_fips_mode_np(0);
  struct stat st {};
  bool have_fips = stat("/usr/lib/x86_64-linux-gnu/ossl-modules/fips.so", &st) == 0;
  if (!have_fips) {
    EXPECT_EQ(rc, 113);
    EXPECT_EQ(reason, DYV_ERR_FIPS_UNAVAILABLE);
    EXPECT_EQ(ldap_ssl_init("localhost", g_ldaps_port, nullptr), nullptr);
  }
}

TEST(TlsSlapd, ClientInitSucceedsOnceThenReportsTheEarlierCall) {
  int reason = -1;
  ASSERT_EQ(ldap_ssl_client_init(good_kdb().c_str(), nullptr, 0, &reason), 0) << reason;
  EXPECT_EQ(reason, 0);
  EXPECT_EQ(ldap_ssl_client_init("/nonexistent", "pw", 5, &reason), 112);
  EXPECT_EQ(reason, 0);
}

TEST(TlsSlapd, BindAndSearchOverTlsAndTheTlsOptions) {
  LDAP* ld = ldap_ssl_init("localhost", g_ldaps_port, nullptr);
  ASSERT_NE(ld, nullptr);
  int entries = 0;
  ASSERT_EQ(bind_and_search(ld, &entries), 0) << handle_error(ld);
  EXPECT_EQ(entries, 21);  // 20 people and one limited user

  int secure = 0;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_SOCKET, &secure), 0);
  EXPECT_EQ(secure, 1);
  char* text = nullptr;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_KEYRING, &text), 0);
  EXPECT_EQ(std::string(text ? text : ""), good_kdb());
  std::free(text);
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CIPHER_ENV, &text), 0);
  EXPECT_NE(text, nullptr);
  std::free(text);
  text = reinterpret_cast<char*>(1);
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CERT_LABEL, &text), 0);
  EXPECT_EQ(text, nullptr);  // no client certificate label was given
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_PEER_CERT_57, &text), 0);
  EXPECT_EQ(std::string(text ? text : ""), "CN=localhost");
  std::free(text);
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_PEER_CERT_56, &text), 0);
  EXPECT_EQ(std::string(text ? text : "").rfind("DNS:localhost, DNS:", 0), 0u);
  std::free(text);
  ldap_unbind(ld);

  // A plain handle has none of them.
  LDAP* plain = ldap_init("127.0.0.1", g_slapd->port());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ldap_get_option(plain, LDAP_OPT_SSL_KEYRING, &text), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_option(plain, LDAP_OPT_PEER_CERT_56, &text), LDAP_PARAM_ERROR);
  ldap_unbind(plain);
}

TEST(TlsSlapd, SaslExternalBindsAsTheClientCertificatesSubject) {
  LDAP* ld = ldap_ssl_init("localhost", g_ldaps_port, "client");
  ASSERT_NE(ld, nullptr);
  // An empty initial response: the identity comes from the certificate.
  char none[1] = "";
  berval empty{0, none};
  ASSERT_EQ(ldap_sasl_bind_s(ld, nullptr, "EXTERNAL", &empty, nullptr, nullptr, nullptr), 0) << handle_error(ld);
  EXPECT_NE(g_slapd->log().find("BIND dn=\"uid=user5,ou=people,o=test\" mech=EXTERNAL"), std::string::npos);
  ldap_unbind(ld);

  // A label the key database does not hold fails the handshake.
  ld = ldap_ssl_init("localhost", g_ldaps_port, "nobody");
  ASSERT_NE(ld, nullptr);
  int entries = 0;
  EXPECT_NE(bind_and_search(ld, &entries), 0);
  ldap_unbind(ld);
}

TEST(TlsSlapd, AnLdapsUrlHandleUsesTheProcessEnvironment) {
  std::string url = "ldaps://localhost:" + std::to_string(g_ldaps_port);
  LDAP* ld = ldap_init(url.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  int entries = 0;
  EXPECT_EQ(bind_and_search(ld, &entries), 0) << handle_error(ld);
  EXPECT_EQ(entries, 21);
  ldap_unbind(ld);
}

TEST(TlsSlapd, ACertificateForAnotherNameIsRefused) {
  // The server's certificate names "localhost" only, not the address.
  LDAP* ld = ldap_ssl_init("127.0.0.1", g_ldaps_port, nullptr);
  ASSERT_NE(ld, nullptr);
  int entries = 0;
  EXPECT_NE(bind_and_search(ld, &entries), 0);
  EXPECT_EQ(ldap_get_exterror(ld), LDAP_SSL_CONNECT_ERROR);
  ldap_unbind(ld);
}

TEST(TlsSlapd, AHostWhoseHandshakeFailsGivesWayToTheNextHost) {
  // The first host speaks plain LDAP, so its TLS handshake fails.
  std::string hosts = "localhost:" + std::to_string(g_slapd->port()) + " localhost:" + std::to_string(g_ldaps_port);
  LDAP* ld = ldap_ssl_init(hosts.c_str(), 0, nullptr);
  ASSERT_NE(ld, nullptr);
  int entries = 0;
  EXPECT_EQ(bind_and_search(ld, &entries), 0) << handle_error(ld);
  EXPECT_EQ(entries, 21);  // 20 people and one limited user
  ldap_unbind(ld);
}

TEST(TlsSlapd, AServerThatNeverAnswersTheHandshakeIsLeftAfterTheTlsTimeOut) {
  // A listener that never accepts: the connection completes in the kernel,
  // but no handshake answer ever comes. Without a TLS time-out of the handle
  // the wait is five seconds.
  int silent_port = 0;
  int fd = testpeer::listen_on_loopback(4, &silent_port);
  ASSERT_GE(fd, 0);
  std::string hosts = "localhost:" + std::to_string(silent_port) + " localhost:" + std::to_string(g_ldaps_port);
  struct Case {
    int option;  // LDAP_OPT_SSL_TIMEOUT, 0 = left unset
    double at_least, below;
  } cases[] = {{0, 4.5, 8.0}, {2, 1.5, 4.0}};
  for (const Case& c : cases) {
    LDAP* ld = ldap_ssl_init(hosts.c_str(), 0, nullptr);
    ASSERT_NE(ld, nullptr);
    if (c.option) {
      ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_TIMEOUT, &c.option), 0);
    }
    auto start = std::chrono::steady_clock::now();
    int entries = 0;
    EXPECT_EQ(bind_and_search(ld, &entries), 0) << handle_error(ld);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, c.at_least) << c.option;
    EXPECT_LT(waited, c.below) << c.option;
    ldap_unbind(ld);
  }
  close(fd);
}

TEST(TlsSlapd, TlsOnAnOpenConnectionChecksTheNameOrRefuses) {
  // TLS put on a plain connection afterwards: the certificate is checked
  // against the connection's one host name; with two host entries the name
  // of the one that answered is unknown, and no certificate is taken.
  const std::string port = std::to_string(g_ldaps_port);
  struct Case {
    std::string hosts;
    int expected;
  } cases[] = {
      {"localhost:" + port, 0},
      {"127.0.0.1:" + port, LDAP_SSL_CONNECT_ERROR},
      {"localhost:" + port + " localhost:" + port, LDAP_SSL_CONNECT_ERROR},
  };
  for (const Case& c : cases) {
    LDAP* ld = ldap_init(c.hosts.c_str(), 0);
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(open_ldap_connection(ld, ld->ld_defconn), 0) << c.hosts;
    EXPECT_EQ(ldap_ssl_start_direct(ld, good_kdb().c_str(), nullptr, nullptr), c.expected) << c.hosts;
    EXPECT_EQ(ld->ld_defconn->lconn_sb.sb_ssl != nullptr, c.expected == 0) << c.hosts;
    ldap_unbind(ld);
  }
}

TEST(TlsSlapd, ThePeerCertificateAskedWhileTlsStartsAgainIsNeverReadFromAClosedSocket) {
  // One thread asks for the peer's certificate in a loop while another
  // starts TLS again on the same connection, which closes the secure socket
  // the first one reads (the second handshake then fails: the server ends
  // the connection).
  const std::string host = "localhost:" + std::to_string(g_ldaps_port);
  for (int round = 0; round < 20; ++round) {
    LDAP* ld = ldap_init(host.c_str(), 0);
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(open_ldap_connection(ld, ld->ld_defconn), 0);
    ASSERT_EQ(ldap_ssl_start_direct(ld, good_kdb().c_str(), nullptr, nullptr), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> read{0};
    std::thread asker([&] {
      while (!stop.load()) {
        char* text = nullptr;
        if (ldap_get_option(ld, LDAP_OPT_PEER_CERT_57, &text) == 0 && text) {
          EXPECT_STREQ(text, "CN=localhost");
          read.fetch_add(1);
        }
        std::free(text);
      }
    });
    while (read.load() == 0) std::this_thread::yield();
    ldap_ssl_start_direct(ld, good_kdb().c_str(), nullptr, nullptr);
    stop = true;
    asker.join();
    ldap_unbind(ld);
  }
}

TEST(TlsSlapd, TlsIsRefusedWhileAnAnswerIsAwaitedAndTheReaderKeepsItsSocket) {
  // A peer that takes a search and never answers it: one thread waits for
  // the answer, reading the socket, while another asks for TLS on the same
  // connection. The handshake would take the reader's bytes (or the reader
  // the handshake's) and replace the secure socket under it: TLS is refused
  // at once, no handshake reaches the peer, the reader's wait ends as its
  // caller asked, and nothing more goes over the connection in clear.
  int port = 0;
  const int listen_fd = testpeer::listen_on_loopback(1, &port);
  ASSERT_GE(listen_fd, 0);
  std::string got;
  std::thread peer([&] {
    pollfd pf{listen_fd, POLLIN, 0};
    if (poll(&pf, 1, 10000) <= 0) return;
    const int fd = accept(listen_fd, nullptr, nullptr);
    char buf[4096];
    for (pollfd cf{fd, POLLIN, 0}; poll(&cf, 1, 10000) > 0;) {
      const ssize_t n = recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
  });
  LDAP* ld = ldap_init(("localhost:" + std::to_string(port)).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  const int id = ldap_search(ld, "o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0);
  ASSERT_GT(id, 0);
  std::atomic<int> waited{-2};
  std::thread reader([&] {
    timeval limit{2, 0};
    LDAPMessage* res = nullptr;
    waited = ldap_result(ld, id, 1, &limit, &res);
    ldap_msgfree(res);
  });
  LDAPMsgTable* t = ld->ld_defconn->lconn_table;
  for (bool reading = false; !reading; std::this_thread::yield()) {
    ASSERT_EQ(LDAP_TAKE(&t->queue_lock), 0);
    reading = t->reading != 0;
    LDAP_GIVE(&t->queue_lock);
  }
  EXPECT_EQ(ldap_ssl_start_direct(ld, good_kdb().c_str(), nullptr, nullptr), LDAP_SSL_CONNECT_ERROR);
  EXPECT_EQ(ld->ld_defconn->lconn_sb.sb_ssl, nullptr);
  reader.join();
  EXPECT_EQ(waited.load(), 0);  // its time ran out
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=admin,o=test", "secret"), LDAP_SERVER_DOWN);
  ldap_unbind(ld);
  peer.join();
  close(listen_fd);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], '\x30');                          // the search, in LDAP
  EXPECT_EQ(got.find("\x16\x03"), std::string::npos);  // no TLS record
  EXPECT_EQ(got.find("secret"), std::string::npos);
}

TEST(TlsSlapd, AServerSignedByAnotherCaIsRefusedWhileOlderHandlesKeepTheirEnvironment) {
  LDAP* older = ldap_ssl_init("localhost", g_ldaps_port, nullptr);
  ASSERT_NE(older, nullptr);
  int reason = -1;
  ASSERT_EQ(ldap_ssl_environment_init((g_dir + "/wrongca.pem").c_str(), nullptr, 0, &reason), 0);
  LDAP* ld = ldap_ssl_init("localhost", g_ldaps_port, nullptr);
  ASSERT_NE(ld, nullptr);
  int entries = 0;
  EXPECT_NE(bind_and_search(ld, &entries), 0);
  EXPECT_EQ(ldap_get_exterror(ld), LDAP_SSL_CONNECT_ERROR);
  ldap_unbind(ld);
  // The older handle still trusts the right CA.
  EXPECT_EQ(bind_and_search(older, &entries), 0) << handle_error(older);
  ldap_unbind(older);
}

}  // namespace
