// One handle shared by several threads against a scripted peer: every
// result reaches exactly one caller, the one that asked for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPConn.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"

using testpeer::ScriptedServer;

namespace {

constexpr char kFilter[] = "(objectClass=*)";

// Every search gets one entry and its result at once, a bind its result.
struct Session {
  ScriptedServer server{[](const testpeer::Request& r, ScriptedServer& s) {
    if (r.op == 0x60) s.send(testpeer::done(r.id, 0, "", "", 0x61));
    else s.send(testpeer::entry(r.id, "cn=a") + testpeer::done(r.id, 0));
  }};
  LDAP* ld = nullptr;
  Session() {
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    ld = ldap_init(host.c_str(), 0);
    if (ld) ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  }
  ~Session() {
    if (ld) ldap_unbind(ld);
  }
};

// A synchronous call waits for its own result: another thread waiting on
// any message does not take it between the sending and the waiting.
TEST(SharedSession, SynchronousCallsKeepTheirResultsFromAWaitOnAny) {
  const std::vector<std::pair<const char*, std::function<int(LDAP*)>>> calls = {
      {"search_s",
       [](LDAP* ld) {
         LDAPMessage* res = nullptr;
         int rc = ldap_search_s(ld, "o=x", 2, kFilter, nullptr, 0, &res);
         if (rc == 0 && ldap_count_entries(ld, res) != 1) rc = -1;
         ldap_msgfree(res);
         return rc;
       }},
      {"search_st",
       [](LDAP* ld) {
         LDAPMessage* res = nullptr;
         timeval tv{10, 0};
         int rc = ldap_search_st(ld, "o=x", 2, kFilter, nullptr, 0, &tv, &res);
         if (rc == 0 && ldap_count_entries(ld, res) != 1) rc = -1;
         ldap_msgfree(res);
         return rc;
       }},
      {"simple_bind_s", [](LDAP* ld) { return ldap_simple_bind_s(ld, "cn=x", "secret"); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Session s;
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread pump([&] {
      while (!stop) {
        LDAPMessage* res = nullptr;
        timeval tv{0, 50000};
        if (ldap_result(s.ld, -1, 1, &tv, &res) > 0) ++taken;
        ldap_msgfree(res);
      }
    });
    int failed = 0;
    for (int i = 0; i < 300; ++i)
      if (call(s.ld) != 0) ++failed;
    stop = true;
    pump.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(taken.load(), 0);
  }
}

// Threads that each send searches and collect whatever has been answered
// (one response at a time, or whole): every search comes back once, and a
// search answered while its sender is still writing it is not taken (and
// its request freed) under the writer.
TEST(SharedSession, WaitsOnAnyFromManyThreadsCollectEverySearchOnce) {
  Session s;
  constexpr int kThreads = 8, kEach = 100;
  std::mutex m;
  std::multiset<int> sent, collected;
  std::atomic<int> bad{0};
  std::vector<std::thread> ts;
  for (int k = 0; k < kThreads; ++k)
    ts.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        const int id = ldap_search(s.ld, "o=x", 2, kFilter, nullptr, 0);
        if (id <= 0) {
          ++bad;
          continue;
        }
        {
          std::lock_guard<std::mutex> g(m);
          sent.insert(id);
        }
        LDAPMessage* res = nullptr;
        timeval tv{10, 0};
        const int all = i % 2;
        if (ldap_result(s.ld, -1, all, &tv, &res) <= 0) {
          ++bad;
          continue;
        }
        const int got = ldap_msgid(res);
        if (!all) {
          // The first response of an operation makes it the thread's: the
          // rest is collected by its id.
          ldap_msgfree(res);
          res = nullptr;
          if (ldap_result(s.ld, got, 1, &tv, &res) != LDAP_RES_SEARCH_RESULT) ++bad;
        } else if (ldap_count_entries(s.ld, res) != 1) {
          ++bad;
        }
        ldap_msgfree(res);
        std::lock_guard<std::mutex> g(m);
        collected.insert(got);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(collected, sent);
}

// A wait on any message while the only outstanding request is still being
// written (the server is not reading yet) waits for its answer instead of
// finding nothing outstanding, and is not held past the writer's end.
TEST(SharedSession, AWaitOnAnyOutlastsARequestStillBeingWritten) {
  std::atomic<bool> hold{true};
  ScriptedServer server{[&](const testpeer::Request& r, ScriptedServer& srv) {
    if (r.op == 0x60) {
      srv.send(testpeer::done(r.id, 0, "", "", 0x61));
      // Reads nothing more for a while: the next request fills the socket.
      while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    srv.send(testpeer::done(r.id, 0));
  }};
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  LDAP* ld = ldap_init(host.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ldap_simple_bind_s(ld, "cn=x", "secret"), 0);
  // Larger than what the loopback's buffers take without a reader.
  const std::string filter = "(cn=" + std::string(24 << 20, 'a') + ")";
  std::atomic<int> sent{0};
  std::thread writer([&] { sent = ldap_search(ld, "o=x", 2, filter.c_str(), nullptr, 0); });
  LDAPMsgTable* t = ld->ld_defconn->lconn_table;
  bool writing = false;
  // The writer first encodes 24 MiB, which under a sanitizer on a loaded
  // machine takes seconds: the wait is long, and ends as soon as it writes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    if (LDAP_TAKE(&t->lock) == 0) {
      for (std::uint32_t k = 1; k < t->capacity; ++k) writing = writing || (t->rows[k].flags & ROW_SENDING);
      LDAP_GIVE(&t->lock);
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!writing) {
    hold = false;
    writer.join();
    ldap_unbind(ld);
    FAIL() << "the search was never seen being written";
  }
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hold = false;
  });
  LDAPMessage* res = nullptr;
  timeval tv{30, 0};
  EXPECT_EQ(ldap_result(ld, -1, 1, &tv, &res), LDAP_RES_SEARCH_RESULT);
  release.join();
  writer.join();
  EXPECT_GT(sent.load(), 0);
  if (res) {
    EXPECT_EQ(ldap_msgid(res), sent.load());
  }
  ldap_msgfree(res);
  ldap_unbind(ld);
}

}  // namespace
