// Secure sockets against hostile or odd peers, through the toolkit's entry
// points: servers run by the openssl command on loopback, one of each kind
// shared by the cases.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "dyvkit.h"

extern "C" {
int dyv_environment_open(dyv_handle* env);
int dyv_environment_close(dyv_handle* env);
int dyv_environment_init(dyv_handle env);
int dyv_attribute_set_buffer(dyv_handle h, int id, const char* text, int len);
int dyv_attribute_set_numeric_value(dyv_handle h, int id, int value);
int dyv_secure_soc_open(dyv_handle env, dyv_handle* soc);
int dyv_secure_soc_init(dyv_handle soc);
int dyv_secure_soc_close(dyv_handle* soc);
int dyv_secure_soc_read(dyv_handle soc, char* buf, int size, int* count);
int dyv_secure_soc_write(dyv_handle soc, const char* buf, int len, int* count);
int dyv_attribute_get_cert_info(dyv_handle soc, int id, const DyvCertDataElem** elems, int* count);
}

namespace {

bool run(const std::string& cmd) { return std::system(("(" + cmd + ") > /dev/null 2>&1").c_str()) == 0; }

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<unsigned short>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// An "openssl s_server" answering each connection with a page that tells
// whether the session was resumed and which client certificate it holds.
class Server {
 public:
  explicit Server(const std::string& args) : port_(free_port()) {
    std::string cmd = "exec openssl s_server -quiet -www -accept " + std::to_string(port_) + " " + args +
                      " > /dev/null 2>&1";
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      int fd = connect_to(port_);
      if (fd >= 0) {
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

class Peer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/dyvpeerXXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string d = dir_ + "/";
    const std::string key = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    auto issue = [&](const std::string& name, const std::string& subject, const std::string& ext) {
      return run(key + "-keyout " + d + name + ".key -subj " + subject + " -out " + d + name + ".csr") &&
             run("printf '" + ext + "' > " + d + name + ".ext") &&
             run("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.crt -CAkey " + d +
                 "ca.key -CAcreateserial -days 2 -out " + d + name + ".crt -extfile " + d + name + ".ext");
    };
    ASSERT_TRUE(run(key + "-x509 -days 2 -keyout " + d + "ca.key -subj /CN=PeerCA -out " + d + "ca.crt"));
    // The server's names: "localhost", and two no host could match that
    // read as other names when taken for text: one with an embedded NUL,
    // one that looks like a list of names.
    const std::string alt_names =
        "304482096c6f63616c686f7374821a747275737465642e6578616d706c65002e6576696c2e74657374821b612e74657374"
        "2c20444e533a747275737465642e6578616d706c65";
    ASSERT_TRUE(
        issue("server", "/CN=localhost", "subjectAltName=DER:" + alt_names + "\\nbasicConstraints=CA:FALSE\\n"));
    // A server known by name patterns, each of which stands for one case of
    // the name check; its common name is no host it may be taken for, as it
    // has DNS names.
    ASSERT_TRUE(issue("named", "/CN=cn.only.test",
                      "subjectAltName=DNS:*.wild.test,DNS:a*.partial.test,DNS:*.test,DNS:b.*.mid.test,"
                      "DNS:host.dot.test,DNS:10.9.8.7,IP:::1\\nbasicConstraints=CA:FALSE\\n"));
    ASSERT_TRUE(issue("me", "/CN=me", "basicConstraints=CA:FALSE\\nextendedKeyUsage=clientAuth\\n"));
    ASSERT_TRUE(issue("you", "/CN=you", "basicConstraints=CA:FALSE\\nextendedKeyUsage=clientAuth\\n"));
    // Two client key pairs and no default: a socket without a label
    // presents no certificate.
    ASSERT_TRUE(run("mkdir " + d + "kdb && cp " + d + "ca.crt " + d + "kdb/ca.crt && cat " + d + "me.crt " + d +
                    "me.key > " + d + "kdb/me.pem && cat " + d + "you.crt " + d + "you.key > " + d + "kdb/you.pem"));
    verifying_ = new Server("-cert " + d + "server.crt -key " + d + "server.key -CAfile " + d + "ca.crt -verify 1");
    anonymous_ = new Server("-nocert -tls1_2 -cipher 'aNULL:@SECLEVEL=0'");
    named_ = new Server("-cert " + d + "named.crt -key " + d + "named.key");
  }
  static void TearDownTestSuite() {
    delete verifying_;
    delete anonymous_;
    delete named_;
    run("rm -rf " + dir_);
  }
  void SetUp() override {
    ASSERT_EQ(dyv_environment_open(&env_), 0);
    const std::string kdb = dir_ + "/kdb";
    dyv_attribute_set_buffer(env_, DYV_KEYRING_FILE, kdb.c_str(), 0);
    ASSERT_EQ(dyv_environment_init(env_), 0);
  }
  void TearDown() override { dyv_environment_close(&env_); }

  // Connects a secure socket to the port as "localhost"; the handshake's
  // code, and with 0 the page the server answers with.
  int handshake(int port, const char* label, const char* ciphers, std::string* page,
                std::string* alt_names = nullptr, const char* host = "localhost") {
    int fd = connect_to(port);
    if (fd < 0) return -1;
    dyv_handle soc = nullptr;
    int rc = dyv_secure_soc_open(env_, &soc);
    if (rc == 0) rc = dyv_attribute_set_numeric_value(soc, DYV_FD, fd);
    if (rc == 0) rc = dyv_attribute_set_buffer(soc, DYV_PEER_HOST_NAME, host, 0);
    if (rc == 0 && label) rc = dyv_attribute_set_buffer(soc, DYV_KEYRING_LABEL, label, 0);
    if (rc == 0 && ciphers) rc = dyv_attribute_set_buffer(soc, DYV_V3_CIPHER_SPECS, ciphers, 0);
    if (rc == 0) rc = dyv_secure_soc_init(soc);
    if (rc == 0 && alt_names) {
      const DyvCertDataElem* elems = nullptr;
      int count = 0;
      EXPECT_EQ(dyv_attribute_get_cert_info(soc, DYV_PARTNER_CERT_INFO, &elems, &count), 0);
      for (int i = 0; i < count; ++i)
        if (elems[i].cert_data_id == DYV_CERT_ALT_NAMES)
          alt_names->assign(elems[i].cert_data_value, static_cast<std::size_t>(elems[i].cert_data_l));
    }
    if (rc == 0 && page) {
      const char get[] = "GET / HTTP/1.0\r\n\r\n";
      int put = 0;
      EXPECT_EQ(dyv_secure_soc_write(soc, get, sizeof(get) - 1, &put), 0);
      char buf[4096];
      int got = 0;
      while (dyv_secure_soc_read(soc, buf, sizeof(buf), &got) == 0 && got > 0)
        page->append(buf, static_cast<std::size_t>(got));
    }
    dyv_secure_soc_close(&soc);
    close(fd);
    return rc;
  }

  static std::string dir_;
  static Server* verifying_;
  static Server* anonymous_;
  static Server* named_;
  dyv_handle env_ = nullptr;
};
std::string Peer::dir_;
Server* Peer::verifying_ = nullptr;
Server* Peer::anonymous_ = nullptr;
Server* Peer::named_ = nullptr;

TEST_F(Peer, AResumedSessionNeverCarriesOneLabelsCertificateToAnother) {
  // Each socket is to be known to the server by its own certificate, or by
  // none, whatever session an earlier socket to the same peer left behind.
  struct Case {
    const char* label;
    const char* seen;  // subject text the page must show, nullptr: none
  } cases[] = {{"me", "CN=me"}, {nullptr, nullptr}, {"you", "CN=you"}, {"me", "CN=me"}, {nullptr, nullptr}};
  bool resumed = false;
  for (const Case& c : cases) {
    const std::string label = c.label ? c.label : "(none)";
    std::string page;
    ASSERT_EQ(handshake(verifying_->port(), c.label, nullptr, &page), 0) << label;
    resumed = resumed || page.find("Reused,") != std::string::npos;
    if (c.seen) {
      EXPECT_NE(page.find(std::string("Subject: ") + c.seen), std::string::npos) << label << "\n" << page;
      EXPECT_EQ(page.find(c.seen == std::string("CN=me") ? "Subject: CN=you" : "Subject: CN=me"), std::string::npos)
          << label;
    } else {
      EXPECT_NE(page.find("no client certificate available"), std::string::npos) << label << "\n" << page;
    }
  }
  // Resumption itself stays: a socket with the same label takes up its
  // earlier session.
  EXPECT_TRUE(resumed);
}

TEST_F(Peer, ThePeersNamesReportOnlyNamesAHostCouldMatch) {
  // The text is read by callers as a C string and as a comma-separated
  // list; a name with a NUL or a separator in it would read as another.
  std::string alt;
  ASSERT_EQ(handshake(verifying_->port(), "me", nullptr, nullptr, &alt), 0);
  EXPECT_EQ(alt, "DNS:localhost");
}

TEST_F(Peer, TheCertificateMustNameTheHostAsked) {
  // Names compare without regard to case; a name that is nothing but dots
  // names no host and must not leave the check undone, and the server's
  // odd names match neither what they hold before a NUL nor what follows a
  // comma.
  struct Case {
    const char* host;
    bool accepted;
  } cases[] = {{"localhost", true}, {"LocalHost", true}, {".", false}, {"..", false},
               {"127.0.0.1", false}, {"trusted.example", false}, {"a.test", false}};
  for (const Case& c : cases)
    EXPECT_EQ(handshake(verifying_->port(), "me", nullptr, nullptr, nullptr, c.host) == 0, c.accepted) << c.host;
}

TEST_F(Peer, APeerWithoutACertificateIsRefusedWhateverTheCipherList) {
  // A cipher list that lets in suites without server authentication must
  // not let a peer through unchecked.
  for (const char* ciphers : {"ALL:@SECLEVEL=0", "aNULL:@SECLEVEL=0"}) {
    EXPECT_NE(handshake(anonymous_->port(), nullptr, ciphers, nullptr), 0) << ciphers;
  }
}

TEST_F(Peer, ANamePatternStandsForOneWholeLeftMostLabel) {
  // A wildcard covers one whole label at the left and nothing else; a name
  // ending in the root's dot is the same name, an address is never matched
  // by a DNS name holding its text, the common name does not count beside
  // DNS names, and a name with an empty label (one led by a dot would be
  // "any name below") is no host.
  struct Case {
    const char* host;
    bool accepted;
  } cases[] = {
      {"x.wild.test", true},        {"X.Wild.TEST", true},        {"a.b.wild.test", false},
      {"wild.test", false},         {"abc.partial.test", false},  {"a.partial.test", false},
      {"x.test", false},            {"b.x.mid.test", false},      {"host.dot.test", true},
      {"host.dot.test.", true},     {"HOST.dot.test.", true},     {"host.dot.test..", false},
      {"10.9.8.7", false},          {"10.9.8.7.", false},         {"cn.only.test", false},
      {"x.wild.test.", true},       {".dot.test", false},         {".dot.test.", false},
      {"host..dot.test", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(handshake(named_->port(), nullptr, nullptr, nullptr, nullptr, c.host) == 0, c.accepted) << c.host;
}

TEST_F(Peer, AnIPv6AddressIsTheSameAddressInBrackets) {
  // The host as a URL writes it: brackets round an IPv6 address change
  // nothing, and round a name they make no host.
  struct Case {
    const char* host;
    bool accepted;
  } cases[] = {
      {"::1", true},   {"[::1]", true},           {"[0:0::1]", true},  {"[::2]", false},
      {"[::1", false}, {"[host.dot.test]", false}, {"[]", false},      {"[10.9.8.7]", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(handshake(named_->port(), nullptr, nullptr, nullptr, nullptr, c.host) == 0, c.accepted) << c.host;
}

TEST_F(Peer, AShortServerKeyIsRefusedWhateverTheSystemsConfiguration) {
  // A system configuration of OpenSSL's that asks for little (security
  // level 1 takes keys of 80 bits' strength) must not let in a server key an
  // attacker could break: the check runs again in a process started under
  // such a configuration.
  if (!std::getenv("DYV_PEER_LOW_CONF")) {
    const std::string conf = dir_ + "/low.cnf";
    ASSERT_TRUE(run("printf 'openssl_conf = init\\n[init]\\nssl_conf = ssl\\n[ssl]\\nsystem_default = sys\\n"
                    "[sys]\\nCipherString = DEFAULT:@SECLEVEL=1\\n' > " + conf));
    pid_t child = fork();
    if (child == 0) {
      setenv("OPENSSL_CONF", conf.c_str(), 1);
      setenv("DYV_PEER_LOW_CONF", "1", 1);
      execl("/proc/self/exe", "peer_test",
            "--gtest_filter=Peer.AShortServerKeyIsRefusedWhateverTheSystemsConfiguration",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return;
  }
  const std::string d = dir_ + "/";
  ASSERT_TRUE(run("openssl req -newkey rsa:1024 -nodes -keyout " + d + "short.key -subj /CN=localhost -out " + d +
                  "short.csr && printf 'subjectAltName=DNS:localhost\\n' > " + d + "short.ext"));
  ASSERT_TRUE(run("openssl x509 -req -in " + d + "short.csr -CA " + d + "ca.crt -CAkey " + d +
                  "ca.key -CAcreateserial -days 2 -out " + d + "short.crt -extfile " + d + "short.ext"));
  Server short_key("-cert " + d + "short.crt -key " + d + "short.key -cipher DEFAULT:@SECLEVEL=0");
  EXPECT_EQ(handshake(named_->port(), nullptr, nullptr, nullptr, nullptr, "host.dot.test"), 0);
  EXPECT_EQ(handshake(short_key.port(), nullptr, nullptr, nullptr), 8);
}

TEST_F(Peer, SessionsAreKeptForABoundedNumberOfPeers) {
  // The peer's name keys the sessions kept for resumption, and a server may
  // send the client on to any number of names; the longest kept goes to
  // make room, so after hundreds of other names the first is not resumed.
  auto resumed = [&](const std::string& host) {
    std::string page;
    EXPECT_EQ(handshake(named_->port(), nullptr, nullptr, &page, nullptr, host.c_str()), 0) << host;
    return page.find("Reused,") != std::string::npos;
  };
  resumed("first.wild.test");
  ASSERT_TRUE(resumed("first.wild.test"));
  for (int i = 0; i < 400; ++i) resumed("n" + std::to_string(i) + ".wild.test");
  EXPECT_FALSE(resumed("first.wild.test"));
  // A peer met just now is still taken up again.
  EXPECT_TRUE(resumed("n399.wild.test"));
}

}  // namespace
