// Asking for the peer's name while another thread writes the handle's first
// request: the connection is opened once, by whichever comes first.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "session/LDAP.h"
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

}  // namespace
