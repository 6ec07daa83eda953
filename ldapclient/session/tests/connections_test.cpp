// Connections: lookups and connect refusals, per-thread overrides,
// referral connections found again, host-entry copies; unbind while
// another thread waits, and the synchronous search giving up in time.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "ber/BerElement.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_connect.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "session/ldap_values.h"

using testpeer::Request;
using testpeer::ScriptedServer;

namespace {

TEST(Sockets, SlashHostAndUnknownHostAreServerDown) {
  Sockbuf sb;
  EXPECT_EQ(open_connection(&sb, "/tmp/sock", htons(389)), LDAP_SERVER_DOWN);
  EXPECT_EQ(sb.sb_sd, -1);
  EXPECT_EQ(open_connection(&sb, "no-such-host.invalid", htons(389)), LDAP_SERVER_DOWN);
  addrinfo* list = nullptr;
  EXPECT_EQ(noq_getaddrinfo("127.0.0.1", htons(389), &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_port), 389);
  freeaddrinfo(list);
}

TEST(Sockets, HostEntryCopyIsSelfContained) {
  char a1[4] = {10, 0, 0, 1};
  char a2[4] = {127, 0, 0, 1};
  char* addrs[] = {a1, a2, nullptr};
  char alias[] = "alias-one";
  char* aliases[] = {alias, nullptr};
  char name[] = "host.example";
  hostent h{};
  h.h_name = name;
  h.h_aliases = aliases;
  h.h_addrtype = AF_INET;
  h.h_length = 4;
  h.h_addr_list = addrs;
  int size = calcHostentSize(&h);
  ASSERT_GT(size, 0);
  auto* block = static_cast<hostent*>(std::calloc(1, static_cast<std::size_t>(size)));
  ASSERT_EQ(copy_hostent(&h, block), 0);
  std::memset(a1, 9, 4);  // the copy must not point back at the source
  EXPECT_STREQ(block->h_name, "host.example");
  EXPECT_STREQ(block->h_aliases[0], "alias-one");
  EXPECT_EQ(block->h_aliases[1], nullptr);
  EXPECT_EQ(std::memcmp(block->h_addr_list[0], "\x0a\x00\x00\x01", 4), 0);
  EXPECT_EQ(std::memcmp(block->h_addr_list[1], "\x7f\x00\x00\x01", 4), 0);
  EXPECT_EQ(block->h_addr_list[2], nullptr);
  auto* end = reinterpret_cast<char*>(block) + size;
  EXPECT_LE(block->h_addr_list[1] + 4, end);
  std::free(block);
  EXPECT_EQ(copy_hostent(nullptr, nullptr), 1);
  EXPECT_EQ(noq_getnameinfo(nullptr, 0, nullptr, nullptr), 89);
  hostent* got = nullptr;
  int got_size = 0;
  EXPECT_EQ(noq_gethostbyname("localhost", &got, &got_size), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_GT(got_size, 0);
  std::free(got);
}

TEST(Connections, PerThreadOverridesAndReferralReuse) {
  ScriptedServer server([](const Request&, ScriptedServer&) {});
  LDAP* ld = ldap_init("127.0.0.1", server.port());
  ASSERT_NE(ld, nullptr);
  LDAPConn* a = ldap_lc_init("a", 1, 256);
  LDAPConn* b = ldap_lc_init("b", 2, 256);
  ASSERT_EQ(set_thread_connection(ld, a), 0);
  std::thread other([&] {
    EXPECT_EQ(get_default_connection(ld), ld->ld_defconn);
    EXPECT_EQ(set_thread_connection(ld, b), 0);
    EXPECT_EQ(get_default_connection(ld), b);
    EXPECT_EQ(set_thread_connection(ld, nullptr), 0);
    EXPECT_EQ(get_default_connection(ld), ld->ld_defconn);
  });
  other.join();
  EXPECT_EQ(get_default_connection(ld), a);
  EXPECT_EQ(set_thread_connection(ld, nullptr), 0);
  EXPECT_EQ(get_default_connection(ld), ld->ld_defconn);
  ldap_free_connections(a);
  ldap_free_connections(b);

  // A referral to the same server finds the default connection; a new one
  // is made and found again. Ending the use of one its server ended closes
  // its socket but keeps the record, which another thread may have found
  // meanwhile: it is found again and opened anew.
  int err = -1;
  EXPECT_EQ(get_referral_connection_direct(ld, "127.0.0.1", server.port(), 0, &err, 1), ld->ld_defconn);
  EXPECT_EQ(get_referral_connection_direct(ld, nullptr, 0, 0, &err, 1), ld->ld_defconn);
  EXPECT_EQ(get_referral_connection_direct(ld, "127.0.0.1", server.port(), 0, &err, 0), nullptr);
  ScriptedServer second([](const Request&, ScriptedServer&) {});
  LDAPConn* ref = get_referral_connection_direct(ld, "127.0.0.1", second.port(), 1, &err, 1);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ref->lconn_connected, 1);
  EXPECT_EQ(ld->ld_defconn->lconn_next, ref);
  EXPECT_EQ(get_referral_connection_direct(ld, "127.0.0.1", second.port(), 1, &err, 0), ref);
  // Another name of the same address finds it too, through the lookups.
  EXPECT_EQ(get_referral_connection_direct(ld, "127.1", second.port(), 1, &err, 0), ref);
  EXPECT_EQ(ref->lconn_next, nullptr);
  free_referral_connection(ld, ref);  // still working: left as it is
  EXPECT_EQ(ref->lconn_connected, 1);
  for (int i = 0; i < 1000 && ref->lconn_connected; ++i) {
    second.hang_up();  // again until the server has taken the connection
    free_referral_connection(ld, ref);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ld->ld_defconn->lconn_next, ref);
  EXPECT_EQ(ref->lconn_connected, 0);
  EXPECT_EQ(ref->lconn_sb.sb_sd, -1);
  EXPECT_EQ(get_referral_connection_direct(ld, "127.0.0.1", second.port(), 1, &err, 0), ref);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ref->lconn_next, nullptr);
  // The handle's own connection is never closed that way.
  free_referral_connection(ld, ld->ld_defconn);
  EXPECT_EQ(ld->ld_conns, ld->ld_defconn);

  // The peer's name opens the default connection when needed.
  char* peer = nullptr;
  EXPECT_EQ(ldap_get_peer_hostname(ld, &peer), 0);
  ASSERT_NE(peer, nullptr);
  EXPECT_NE(std::string(peer), "");
  std::free(peer);
  EXPECT_EQ(ldap_get_peer_hostname(ld, nullptr), 89);
  EXPECT_EQ(can_bind_to_port(static_cast<unsigned short>(server.port())), 0);  // taken
  ldap_unbind(ld);
}

TEST(Connections, UnbindWaitsForAThreadWaitingForResults) {
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    s.send(testpeer::done(r.id, 0));
  });
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  LDAP* ld = ldap_init(host.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  std::atomic<int> search_rc{-99};
  // The result is left for the unbind to take with the handle: once the
  // search has returned, the unbind may already have freed it, so the
  // searcher must not touch it again.
  std::thread searcher([&] {
    LDAPMessage* res = nullptr;
    search_rc = ldap_search_s(ld, "o=x", 0, "(objectClass=*)", nullptr, 0, &res);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ldap_unbind(ld), 0);  // returns only after the search ended
  EXPECT_EQ(search_rc.load(), 0);
  searcher.join();
}

// An unbind called while another thread is inside a synchronous search waits
// for the whole search, from its first look at the handle to its answer, and
// never frees the handle under it. The search here fails at once (nothing
// listens), so the unbind meets it at every stage of its course.
TEST(Connections, UnbindNeverFreesTheHandleUnderARunningSearch) {
  // Several pairs at once, so that threads are also preempted mid-call.
  auto pair = [] {
    for (int round = 0; round < 150; ++round) {
      LDAP* ld = ldap_init("127.0.0.1:1", 0);
      ASSERT_NE(ld, nullptr);
      std::atomic<bool> done{false};
      std::thread searcher([&] {
        LDAPMessage* res = nullptr;
        ldap_search_s(ld, "o=x", 0, "(objectClass=*)", nullptr, 0, &res);
        done = true;
      });
      // Unbind as soon as the search is seen inside the handle (counted
      // under the handle's lock, so looked at under it too).
      auto inside = [ld] {
        LDAP_TAKE(&ld->ld_lock);
        const std::uint32_t ops = ld->ld_ops;
        LDAP_GIVE(&ld->ld_lock);
        return ops != 0;
      };
      while (!done && !inside()) {
      }
      EXPECT_EQ(ldap_unbind(ld), 0);
      searcher.join();
    }
  };
  std::vector<std::thread> pairs;
  for (int i = 0; i < 12; ++i) pairs.emplace_back(pair);
  for (auto& p : pairs) p.join();
}

// A request waiting for its result keeps only its own bytes, not the area it
// was built in: thousands of outstanding requests must not each hold 6 KB.
// The kept bytes are the whole request, so a referral can still re-encode it.
TEST(Connections, ASentRequestKeepsOnlyItsBytes) {
  std::atomic<bool> answer{false};
  ScriptedServer server([&](const Request& r, ScriptedServer& s) {
    while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s.send(testpeer::entry(r.id, "cn=e") + testpeer::done(r.id, 0));
  });
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  LDAP* ld = ldap_init(host.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  const int id = ldap_search(ld, "o=x", 0, "(objectClass=*)", nullptr, 0);
  ASSERT_GT(id, 0);
  LDAPMsgTable* t = ld->ld_defconn->lconn_table;
  BerElement* kept = t->rows[id].request->lm_ber;
  const long size = kept->ber_ptr - kept->ber_buf;
  EXPECT_EQ(kept->ber_end, kept->ber_ptr);
  EXPECT_LT(size, 100);
  // The request's envelope, whole: 30 84 00 00 00 <length> <contents>.
  ASSERT_GE(size, 6);
  EXPECT_EQ(static_cast<unsigned char>(kept->ber_buf[0]), 0x30);
  EXPECT_EQ(static_cast<unsigned char>(kept->ber_buf[1]), 0x84);
  EXPECT_EQ(6 + static_cast<unsigned char>(kept->ber_buf[5]), size);
  answer = true;
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST(Connections, SearchTimeoutReturns85AndDropsLateResults) {
  // The first search is answered late, the second at once.
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    if (r.id == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.send(testpeer::entry(r.id, "cn=e") + testpeer::done(r.id, 0));
  });
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  LDAP* ld = ldap_init(host.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  timeval tv{0, 100000};
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(objectClass=*)", nullptr, 0, &tv, &res), LDAP_TIMEOUT);
  EXPECT_EQ(res, nullptr);
  LDAPMsgTable* t = ld->ld_defconn->lconn_table;
  int id = static_cast<int>(t->last_id);
  EXPECT_TRUE(t->rows[id].flags & ROW_RELEASE_ON_FINAL);
  // The next search reads the late results too: their row goes at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(ldap_search_s(ld, "o=x", 0, "(objectClass=*)", nullptr, 0, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
  EXPECT_EQ(t->rows[id].flags, 0u);
  EXPECT_EQ(t->free_rows, static_cast<int>(t->capacity));
  ldap_unbind(ld);
}

// A host of the list whose address drops what it is sent is given up after
// the handle's time-out, and the next host is tried; left to the system's
// own connect, the first request would wait minutes for the first host.
TEST(Connections, AHostThatNeverAnswersIsGivenUpAfterTheTimeOut) {
  using Clock = std::chrono::steady_clock;
  testpeer::SilentPort silent;
  ScriptedServer live([](const Request& r, ScriptedServer& s) {
    if (r.op == 0x63) s.send(testpeer::entry(r.id, "cn=a,o=x") + testpeer::done(r.id, 0));
  });
  const std::string hosts =
      "127.0.0.1:" + std::to_string(silent.port()) + " 127.0.0.1:" + std::to_string(live.port());
  LDAP* ld = ldap_init(hosts.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  int limit_s = 1;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_TIMEOUT, &limit_s), 0);
  const Clock::time_point t0 = Clock::now();
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), 0);
  const Clock::duration took = Clock::now() - t0;
  EXPECT_EQ(res ? ldap_count_entries(ld, res) : -1, 1);
  if (res) ldap_msgfree(res);
  EXPECT_GE(took, std::chrono::milliseconds(900));  // the silent host came first
  EXPECT_LT(took, std::chrono::seconds(15));
  ldap_unbind(ld);
}

TEST(Values, CountsAndReleases) {
  EXPECT_EQ(ldap_count_values(nullptr), 0);
  EXPECT_EQ(ldap_count_values_len(nullptr), 0);
  char** three = static_cast<char**>(std::calloc(4, sizeof(char*)));
  for (int i = 0; i < 3; ++i) three[i] = strdup("v");
  EXPECT_EQ(ldap_count_values(three), 3);
  ldap_value_free(three);
  ldap_value_free(nullptr);
  ldap_value_free_len(nullptr);

  auto** mods = static_cast<LDAPMod**>(std::calloc(3, sizeof(LDAPMod*)));
  mods[0] = static_cast<LDAPMod*>(std::calloc(1, sizeof(LDAPMod)));
  mods[0]->mod_op = LDAP_MOD_BVALUES;
  mods[0]->mod_type = strdup("jpegPhoto");
  mods[0]->mod_vals.modv_bvals = static_cast<berval**>(std::calloc(2, sizeof(berval*)));
  mods[0]->mod_vals.modv_bvals[0] = static_cast<berval*>(std::calloc(1, sizeof(berval)));
  mods[0]->mod_vals.modv_bvals[0]->bv_val = strdup("xy");
  mods[0]->mod_vals.modv_bvals[0]->bv_len = 2;
  mods[1] = static_cast<LDAPMod*>(std::calloc(1, sizeof(LDAPMod)));
  mods[1]->mod_type = strdup("cn");
  mods[1]->mod_vals.modv_strvals = static_cast<char**>(std::calloc(2, sizeof(char*)));
  mods[1]->mod_vals.modv_strvals[0] = strdup("a");
  ldap_mods_free(mods, 1);  // ASan checks both kinds are released
}

}  // namespace
