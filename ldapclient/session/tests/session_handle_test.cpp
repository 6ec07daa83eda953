// Session handle: ldap_init with host lists and URLs, the host-list
// grammar, the operation bracket and unbind waiting for operations.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "session/LDAP.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_options.h"
#include "loopback_listener.h"

namespace {

// One host list and what repeated calls of ldap_next_host_entry should yield for it. An entry
// without a port of its own expects default_port.
struct HostCase {
  const char* text;
  int default_port;
  std::vector<std::pair<std::string, int>> entries;  // empty host = refused entry
};

TEST(HostList, GrammarCases) {
  const HostCase cases[] = {
      {"ldap1", 389, {{"ldap1", 389}}},
      {"ldap1 ldap2:1389 [::1]:1636", 389, {{"ldap1", 389}, {"ldap2", 1389}, {"::1", 1636}}},
      {"[fe80::1]:636 10.0.0.1:1389", 389, {{"fe80::1", 636}, {"10.0.0.1", 1389}}},
      {"fe80::1:2", 389, {{"fe80::1:2", 389}}},
      {"[::1]", 400, {{"::1", 400}}},
      {"   a    b  ", 7, {{"a", 7}, {"b", 7}}},
      {"h:99999", 389, {{"", -1}}},
      {"h:12x", 389, {{"", -1}}},
      {"h:", 389, {{"", -1}}},
      {"[::1", 389, {{"", -1}}},
      {"", 389, {}},
  };
  for (const HostCase& c : cases) {
    const char* cursor = c.text;
    LDAPHostEntry e;
    std::vector<std::pair<std::string, int>> got;
    // A result of 0 ends the list, a positive one means e is filled in, and a negative one is a
    // refused entry, recorded as an empty host with port -1. "h:99999" therefore gives one refused
    // entry and then the end, while "" gives no entries.
    for (int rc; (rc = ldap_next_host_entry(&cursor, c.default_port, &e)) != 0;)
      got.emplace_back(rc > 0 ? e.host : "", rc > 0 ? e.port : -1);
    EXPECT_EQ(got, c.entries) << c.text;
  }
}

TEST(HostList, OverlongEntryIsRefusedNotCut) {
  std::string longname(600, 'a');
  std::string text = longname + " short";
  const char* cursor = text.c_str();
  LDAPHostEntry e;
  // The refused name must be consumed whole. If the cursor stopped partway, the next call would
  // return the remaining letters instead of "short".
  EXPECT_EQ(ldap_next_host_entry(&cursor, 389, &e), -1);
  EXPECT_EQ(ldap_next_host_entry(&cursor, 389, &e), 1);
  EXPECT_STREQ(e.host, "short");
}

TEST(LdapInit, NullHostIsLocalHostAndPort389) {
  LDAP* ld = ldap_init(nullptr, 0);
  ASSERT_NE(ld, nullptr);
  char name[300];
  ASSERT_EQ(gethostname(name, sizeof(name)), 0);
  EXPECT_STREQ(ld->ld_host, name);
  EXPECT_EQ(ld->ld_port, 389);
  EXPECT_EQ(ld->ld_version, 3);
  EXPECT_EQ(ld->ld_refhoplimit, 10);
  EXPECT_EQ(ld->ld_utf8, 1);
  EXPECT_TRUE(ld->ld_options & LDAP_BITOPT_REFERRALS);
  EXPECT_EQ(ld->ld_defconn->lconn_connected, 0);  // nothing sent or opened
  EXPECT_EQ(ldap_unbind(ld), 0);
}

TEST(LdapInit, UrlsAndBadArguments) {
  // The upper-case scheme must be recognised, the host must keep its case, and the port must come
  // from the URL because the argument is 0. The path must not end up in ld_host.
  LDAP* ld = ldap_init("LDAP://Server.Example:1636/o=x", 0);
  ASSERT_NE(ld, nullptr);
  EXPECT_STREQ(ld->ld_host, "Server.Example");
  EXPECT_EQ(ld->ld_port, 1636);
  EXPECT_EQ(ld->ld_secure, 0);
  ldap_unbind(ld);

  // A secure scheme makes a secure handle, never a plain one.
  ld = ldap_init("ldaps://127.0.0.1:1", 0);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ld->ld_secure, 1);
  ldap_unbind(ld);

  // Each of these must fail in ldap_init itself: a negative port, two lists without a host, a URL
  // without a host, and a URL whose port is not a number.
  EXPECT_EQ(ldap_init("host", -1), nullptr);
  EXPECT_EQ(ldap_init("", 0), nullptr);
  EXPECT_EQ(ldap_init("   ", 0), nullptr);
  EXPECT_EQ(ldap_init("ldap:///o=nowhere", 0), nullptr);  // the locator finds nothing
  EXPECT_EQ(ldap_init("ldap://h:12x/", 0), nullptr);
  EXPECT_EQ(ldap_unbind(nullptr), LDAP_PARAM_ERROR);
}

// Accepts connections on a loopback port and reports it.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = testpeer::listen_on_loopback(8, &port);
  }
  ~Listener() { close(fd); }
};

// Gives a port that was just free and has no listener now, so a connect to it on loopback is
// refused at once and does not run into a timeout.
int closed_port() {
  Listener l;
  return l.port;  // closed again when l goes
}

TEST(OpenConnection, TriesEntriesInOrderAndUsesTheirPorts) {
  Listener l;
  int dead = closed_port();
  // Only the third entry has a listener. Success therefore shows that two failures, one of them
  // over IPv6, do not end the search, and that each entry's own port is used.
  std::string hosts = "127.0.0.1:" + std::to_string(dead) + " [::1]:" + std::to_string(dead) + " 127.0.0.1:" +
                      std::to_string(l.port);
  LDAP* ld = ldap_init(hosts.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(open_ldap_connection(ld, ld->ld_defconn), 0);
  EXPECT_EQ(ld->ld_defconn->lconn_connected, 1);
  ldap_unbind(ld);

  // The list has no port here, so the dead one comes from the argument. With no entry left to try,
  // the call must report the server as down.
  ld = ldap_init("127.0.0.1", dead);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(open_ldap_connection(ld, ld->ld_defconn), LDAP_SERVER_DOWN);
  EXPECT_EQ(ld->ld_defconn->lconn_connected, 0);
  ldap_unbind(ld);
}

TEST(OpenConnection, SecureHandleNeverFallsBackToPlain) {
  Listener l;
  std::string url = "ldaps://127.0.0.1:" + std::to_string(l.port);
  LDAP* ld = ldap_init(url.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  // The port does accept TCP connections, so a fallback to plain LDAP would succeed here. The
  // listener never answers a TLS handshake, which leaves failure as the only right result.
  EXPECT_NE(open_ldap_connection(ld, ld->ld_defconn), 0);
  EXPECT_EQ(ld->ld_defconn->lconn_connected, 0);
  ldap_unbind(ld);
}

TEST(LdapOpen, VersionFromEnvironment) {
  Listener l;
  // Cleared first so that a value inherited from the caller's environment cannot decide the
  // result. Without the variable ldap_open gives version 2, whereas ldap_init gives 3 in the test
  // above.
  unsetenv("LDAP_VERSION");
  LDAP* ld = ldap_open("127.0.0.1", l.port);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ld->ld_version, 2);
  ldap_unbind(ld);
  setenv("LDAP_VERSION", "3", 1);
  ld = ldap_open("127.0.0.1", l.port);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ld->ld_version, 3);
  ldap_unbind(ld);
  unsetenv("LDAP_VERSION");
  // ldap_open connects before it returns, so a dead port gives no handle at all; ldap_init accepts
  // such a port and fails only when the connection is opened.
  EXPECT_EQ(ldap_open("127.0.0.1", closed_port()), nullptr);
}

TEST(OperationBracket, UnbindWaitsForRunningOperation) {
  LDAP* ld = ldap_init("h", 0);
  ASSERT_NE(ld, nullptr);
  // This thread's open operation is what unbind has to wait for.
  ASSERT_EQ(ldap_start_operation(ld), 0);
  std::atomic<bool> unbound{false};
  std::thread t([&] {
    EXPECT_EQ(ldap_unbind(ld), 0);
    unbound = true;
  });
  // Gives the other thread time to get into ldap_unbind. Had unbind not waited, the flag would
  // normally be set by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(unbound.load());
  // Must come before the join, since the other thread cannot return from ldap_unbind until the
  // operation ends. The handle must not be used after this line.
  ldap_end_operation(ld);
  t.join();
  EXPECT_TRUE(unbound.load());
}

TEST(OperationBracket, OverwrittenEyeCatcherIsRefused) {
  LDAP* ld = ldap_init("h", 0);
  ASSERT_NE(ld, nullptr);
  ld->ld_eyecatcher[0] = 'X';
  EXPECT_EQ(ldap_start_operation(ld), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_errno(ld), -1);
  // Puts the first byte back so that ldap_unbind recognises the handle again and can release it.
  ld->ld_eyecatcher[0] = 'L';
  ldap_unbind(ld);
}

}  // namespace
