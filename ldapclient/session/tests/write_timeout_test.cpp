// LDAP_LIB_WRITE_TIMEOUT bounds every wait for a writable socket; it is
// read once per process (this program sets it before the first request).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "ber/fber_encode.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_request.h"
#include "session/ldap_search.h"
#include "loopback_listener.h"

namespace {

// Accepts one connection and never reads from it.
struct DeafPeer {
  int lfd = -1, cfd = -1, port = 0;
  DeafPeer() {
    lfd = testpeer::listen_on_loopback(1, &port, 4096);
  }
  ~DeafPeer() {
    if (cfd >= 0) close(cfd);
    close(lfd);
  }
};

TEST(WriteTimeout, ReadOncePerProcess) {
  setenv("LDAP_LIB_WRITE_TIMEOUT", "1", 1);
  EXPECT_EQ(get_write_timeout(), 1);
  setenv("LDAP_LIB_WRITE_TIMEOUT", "30", 1);
  EXPECT_EQ(get_write_timeout(), 1);
}

TEST(WriteTimeout, StuckWriteFailsWith81AndMarksTheConnection) {
  DeafPeer peer;
  LDAP* ld = ldap_init("127.0.0.1", peer.port);
  ASSERT_NE(ld, nullptr);
  LDAPConn* lc = ld->ld_defconn;
  LDAPMessage* m = ldap_alloc_message(lc);
  m->lm_msgid = ldap_msg_table_get_next_msgid(lc->lconn_table);
  m->lm_ber = ldap_alloc_ber(ld, 0);
  std::string big(16 * 1024 * 1024, 'x');
  ASSERT_EQ(fber_printf_raw(m->lm_ber, "{it{o}}", static_cast<long>(m->lm_msgid), 0x63ul, big.data(), big.size()), 0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ldap_msg_table_send_message(lc->lconn_table, ld, m), LDAP_SERVER_DOWN);
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(secs, 0.9);
  EXPECT_LT(secs, 5.0);
  EXPECT_EQ(lc->lconn_broken, 1);
  EXPECT_EQ(ldap_get_errno(ld), 81);
  ldap_msg_table_release_msgid(lc->lconn_table, m->lm_msgid);  // frees the request with its row
  ldap_unbind(ld);
}

// A limit of about fifty days, counted in milliseconds, no longer fits the
// wait's int: it must not wrap into a limit of under a second that fails a
// write which is merely slow. The limit is read once per process, so the
// case runs in a process of its own.
TEST(WriteTimeoutDeathTest, AVeryLongLimitDoesNotWrapIntoAShortOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LDAP_LIB_WRITE_TIMEOUT", "4294968", 1);
        DeafPeer peer;
        LDAP* ld = ldap_init("127.0.0.1", peer.port);
        if (!ld) _exit(2);
        // A search too large for the socket's buffers, to a peer that reads nothing.
        static std::string base(16 * 1024 * 1024, 'x');
        static std::atomic<bool> ended{false};
        std::thread([ld] {
          LDAPMessage* res = nullptr;
          ldap_search_s(ld, base.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res);
          ended = true;
        }).detach();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        _exit(ended ? 1 : 0);  // still waiting for the peer: the limit held
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
