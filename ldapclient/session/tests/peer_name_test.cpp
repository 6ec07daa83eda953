// Asking for the peer's name while another thread writes the handle's first
// request: the connection is opened once, by whichever comes first; and a
// name lookup that takes long holds up no request meanwhile.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/ldap_connect.h"
#include "session/ldap_search.h"

namespace {

TEST(PeerName, OpensTheConnectionOnceBesideAWriter) {
  int port = 0;
  const int listener = testpeer::listen_on_loopback(64, &port);
  ASSERT_GE(listener, 0);
  // Accepts and keeps every connection; requests are never answered.
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::vector<int> peers;
  std::thread acceptor([&] {
    while (!stop) {
      pollfd pf{listener, POLLIN, 0};
      if (poll(&pf, 1, 20) <= 0) continue;
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      peers.push_back(fd);
      ++accepted;
    }
  });
  constexpr int kHandles = 40;
  int failed = 0;
  for (int i = 0; i < kHandles; ++i) {
    LDAP* ld = ldap_init("127.0.0.1", port);
    ASSERT_NE(ld, nullptr);
    std::atomic<int> ready{0};
    char* peer = nullptr;
    int peer_rc = -1, msgid = -1;
    std::thread asker([&] {
      ++ready;
      while (ready < 2) {
      }
      peer_rc = ldap_get_peer_hostname(ld, &peer);
    });
    std::thread writer([&] {
      ++ready;
      while (ready < 2) {
      }
      msgid = ldap_search(ld, "", 0, "(objectClass=*)", nullptr, 0);
    });
    asker.join();
    writer.join();
    if (peer_rc != 0 || peer == nullptr || msgid <= 0) ++failed;
    std::free(peer);
    ldap_unbind(ld);
  }
  EXPECT_EQ(failed, 0);
  // Every connection of a handle has come in once unbind returns; the
  // acceptor may still be taking the last ones.
  for (int waited = 0; accepted < kHandles && waited < 500; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop = true;
  acceptor.join();
  EXPECT_EQ(accepted, kHandles);
  for (int fd : peers) close(fd);
  close(listener);
}

// A resolver that takes its time over a reverse lookup, as a slow or
// hostile name server for the peer's address makes it.
std::atomic<int> g_slow_lookups{0};
int slow_getnameinfo(const sockaddr*, socklen_t, char* host, socklen_t hostlen, char*, socklen_t, int) {
  ++g_slow_lookups;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  if (host && hostlen > 0) {
    std::strncpy(host, "slow-peer.example", static_cast<std::size_t>(hostlen) - 1);
    host[hostlen - 1] = '\0';
  }
  return 0;
}

// While the peer's name is being looked up, another thread's request on
// the same connection goes out and is answered: the lookup is not made
// under the lock every request writer needs. The name is then kept.
TEST(PeerName, ASlowNameLookupHoldsUpNoRequest) {
  using Clock = std::chrono::steady_clock;
  testpeer::ScriptedServer server([](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    if (r.op == 0x63) s.send(testpeer::entry(r.id, "cn=a,o=x") + testpeer::done(r.id, 0));
  });
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(server.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  ldap_set_getnameinfo_for_test(&slow_getnameinfo);
  g_slow_lookups = 0;
  char* peer = nullptr;
  int peer_rc = -1;
  std::thread asker([&] { peer_rc = ldap_get_peer_hostname(ld, &peer); });
  const Clock::time_point t0 = Clock::now();
  while (g_slow_lookups.load() == 0 && Clock::now() - t0 < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const Clock::time_point t1 = Clock::now();
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), 0);
  EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(1000));
  EXPECT_EQ(res ? ldap_count_entries(ld, res) : -1, 1);
  if (res) ldap_msgfree(res);
  asker.join();
  EXPECT_EQ(peer_rc, 0);
  EXPECT_STREQ(peer ? peer : "", "slow-peer.example");
  std::free(peer);
  peer = nullptr;
  EXPECT_EQ(ldap_get_peer_hostname(ld, &peer), 0);  // kept: not asked again
  EXPECT_STREQ(peer ? peer : "", "slow-peer.example");
  EXPECT_EQ(g_slow_lookups.load(), 1);
  std::free(peer);
  ldap_set_getnameinfo_for_test(nullptr);
  ldap_unbind(ld);
}

}  // namespace
