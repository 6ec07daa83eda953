// Several operations in flight on one handle against a scripted peer:
// results collected for one id or for any, each handed out exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"

using testpeer::Request;
using testpeer::ScriptedServer;

namespace {

constexpr char kFilter[] = "(objectClass=*)";

LDAP* connect_to(const ScriptedServer& s) {
  std::string host = "127.0.0.1:" + std::to_string(s.port());
  LDAP* ld = ldap_init(host.c_str(), 0);
  if (ld) ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  return ld;
}

int search(LDAP* ld, const char* base) { return ldap_search(ld, base, 2, kFilter, nullptr, 0); }

bool names(const Request& r, const std::string& base) { return r.body.find(base) != std::string::npos; }

// "o=silent" is never answered. "o=quick" gets two entries and its result.
// The second "o=pair" answers both pairs, their responses interleaved.
// "o=late" answers an earlier "o=slow" first, then itself as "o=quick".
class Peer {
 public:
  Peer()
      : server_([this](const Request& r, ScriptedServer& s) {
          if (names(r, "o=quick")) s.send(quick(r.id));
          if (names(r, "o=pair") && pair_ == 0) pair_ = r.id;
          else if (names(r, "o=pair"))
            s.send(testpeer::entry(pair_, "cn=a") + testpeer::entry(r.id, "cn=b") + testpeer::entry(pair_, "cn=c") +
                   testpeer::done(r.id, 0) + testpeer::done(pair_, 0));
          if (names(r, "o=slow")) slow_ = r.id;
          if (names(r, "o=late")) s.send(testpeer::done(slow_, 0) + quick(r.id));
        }) {}
  LDAP* connect() const { return connect_to(server_); }

 private:
  static std::string quick(int id) {
    return testpeer::entry(id, "cn=a") + testpeer::entry(id, "cn=b") + testpeer::done(id, 0);
  }
  int pair_ = 0;  // the server's thread alone reads and writes these
  int slow_ = 0;
  ScriptedServer server_;
};

// A wait for any result takes the operation that was answered, not one
// still outstanding: with a silent search sent first, the quick one's first
// response (one at a time) or its whole chain (all) comes back at once.
TEST(InFlight, AnyTakesTheAnsweredOperationNotTheFirstOutstanding) {
  for (auto [all, type] : {std::pair{0, LDAP_RES_SEARCH_ENTRY}, std::pair{1, LDAP_RES_SEARCH_RESULT}}) {
    SCOPED_TRACE(all);
    Peer peer;
    LDAP* ld = peer.connect();
    ASSERT_GT(search(ld, "o=silent"), 0);
    int quick = search(ld, "o=quick");
    LDAPMessage* res = nullptr;
    timeval tv{3, 0};
    EXPECT_EQ(ldap_result(ld, -1, all, &tv, &res), type);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(ldap_msgid(res), quick);
    EXPECT_EQ(ldap_count_entries(ld, res), all ? 2 : 1);
    ldap_msgfree(res);
    ldap_unbind(ld);
  }
}

// Two searches whose responses the server interleaves: one at a time for
// any message they come back in the server's order, each exactly once.
TEST(InFlight, InterleavedSearchesComeBackInTheServersOrder) {
  Peer peer;
  LDAP* ld = peer.connect();
  int a = search(ld, "o=pair");
  int b = search(ld, "o=pair");
  const std::vector<std::pair<int, int>> sent = {{a, LDAP_RES_SEARCH_ENTRY},
                                                 {b, LDAP_RES_SEARCH_ENTRY},
                                                 {a, LDAP_RES_SEARCH_ENTRY},
                                                 {b, LDAP_RES_SEARCH_RESULT},
                                                 {a, LDAP_RES_SEARCH_RESULT}};
  std::vector<std::pair<int, int>> got;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    LDAPMessage* res = nullptr;
    timeval tv{3, 0};
    int rc = ldap_result(ld, -1, 0, &tv, &res);
    if (rc <= 0) break;
    got.emplace_back(ldap_msgid(res), rc);
    ldap_msgfree(res);
  }
  EXPECT_EQ(got, sent);
  ldap_unbind(ld);
}

// A complete result already received comes back whole to a poll (a zero
// time-out), for its id or for any.
TEST(InFlight, APollCollectsAResultThatIsAllIn) {
  for (bool any : {false, true}) {
    SCOPED_TRACE(any);
    Peer peer;
    LDAP* ld = peer.connect();
    int quick = search(ld, "o=quick");
    LDAPMessage* res = nullptr;
    int rc = 0;
    for (int polls = 0; rc == 0 && polls < 200; ++polls) {
      timeval poll{0, 0};
      rc = ldap_result(ld, any ? -1 : quick, 1, &poll, &res);
      if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(rc, LDAP_RES_SEARCH_RESULT);
    EXPECT_EQ(ldap_msgid(res), quick);
    EXPECT_EQ(ldap_count_entries(ld, res), 2);
    ldap_msgfree(res);
    ldap_unbind(ld);
  }
}

// A response taken on its own and not yet freed is its caller's: the
// chain a later call collects for the rest of the operation leaves it out,
// so that freeing both frees each once.
TEST(InFlight, TheRestCollectedWholeLeavesOutWhatWasHandedOutAlone) {
  Peer peer;
  LDAP* ld = peer.connect();
  int quick = search(ld, "o=quick");
  LDAPMessage* first = nullptr;
  EXPECT_EQ(ldap_result(ld, quick, 0, nullptr, &first), LDAP_RES_SEARCH_ENTRY);
  LDAPMessage* rest = nullptr;
  EXPECT_EQ(ldap_result(ld, quick, 1, nullptr, &rest), LDAP_RES_SEARCH_RESULT);
  EXPECT_EQ(ldap_count_messages(ld, rest), 2);
  for (LDAPMessage* m = rest; m; m = ldap_next_message(ld, m)) EXPECT_NE(m, first);
  ldap_msgfree(rest);
  ldap_msgfree(first);
  ldap_unbind(ld);
}

// A synchronous search that timed out is nobody's to wait for: its late
// result is dropped, and the thread's next wait for any result gets the
// operation it sent afterwards.
TEST(InFlight, AnyIgnoresASynchronousSearchThatTimedOut) {
  Peer peer;
  LDAP* ld = peer.connect();
  timeval short_wait{0, 200000};
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=slow", 2, kFilter, nullptr, 0, &short_wait, &res), LDAP_TIMEOUT);
  EXPECT_EQ(res, nullptr);
  timeval tv{0, 300000};
  EXPECT_EQ(ldap_result(ld, -1, 1, &tv, &res), -1);  // nothing outstanding
  EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
  int late = search(ld, "o=late");
  tv = {3, 0};
  EXPECT_EQ(ldap_result(ld, -1, 1, &tv, &res), LDAP_RES_SEARCH_RESULT);
  EXPECT_EQ(ldap_msgid(res), late);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

}  // namespace

namespace {

// A thread that waits behind the one reading the connection keeps its own
// short time-out: it is not held to the next whole second.
TEST(InFlight, AWaiterBehindTheReaderKeepsAShortTimeout) {
  Peer peer;
  LDAP* ld = peer.connect();
  const int reading = search(ld, "o=silent");
  const int waiting = search(ld, "o=silent");
  ASSERT_GT(reading, 0);
  ASSERT_GT(waiting, 0);
  std::thread reader([&] {
    LDAPMessage* res = nullptr;
    timeval tv{2, 0};
    EXPECT_EQ(ldap_result(ld, reading, 1, &tv, &res), 0);
    EXPECT_EQ(res, nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader is in its read
  for (long usec : {100000L, 20000L}) {
    SCOPED_TRACE(usec);
    LDAPMessage* res = nullptr;
    timeval tv{0, usec};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ldap_result(ld, waiting, 1, &tv, &res), 0);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(res, nullptr);
    EXPECT_GE(took, std::chrono::microseconds(usec));
    EXPECT_LT(took, std::chrono::microseconds(usec) + std::chrono::milliseconds(300));
  }
  reader.join();
  ldap_unbind(ld);
}

}  // namespace
