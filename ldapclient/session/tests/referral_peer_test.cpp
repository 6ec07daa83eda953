// Referrals and URLs a server names, chased through the exported calls
// against scripted servers on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ber/fber_encode.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/ldap_bind.h"
#include "session/ldap_connect.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"

namespace {

using testpeer::Request;
using testpeer::ScriptedServer;

// Operation tags a scripted server received.
struct Ops {
  std::mutex m;
  std::vector<int> ops;
  void add(int op) {
    std::lock_guard<std::mutex> g(m);
    ops.push_back(op);
  }
  std::vector<int> get() {
    std::lock_guard<std::mutex> g(m);
    return ops;
  }
};

// Answers binds with success and searches with one entry and success.
ScriptedServer::Script answering(Ops* ops) {
  return [ops](const Request& r, ScriptedServer& s) {
    ops->add(r.op);
    if (r.op == 0x60) s.send(testpeer::done(r.id, 0, "", "", 0x61));
    if (r.op == 0x63) s.send(testpeer::entry(r.id, "cn=b,o=y") + testpeer::done(r.id, 0));
  };
}

std::string referral_result(int id, const std::string& url) {
  BerElement* ber = fber_alloc();
  fber_printf_raw(ber, "{it{esst{s}}}", static_cast<long>(id), 0x65ul, 10L, "", "", 0xa3ul, url.c_str());
  return testpeer::take(ber);
}

// How a server names the URL.
enum class Form { kReferralResult, kSearchReference, kVersion2Text };

ScriptedServer::Script referring(Form form, const std::string& url) {
  return [form, url](const Request& r, ScriptedServer& s) {
    if (r.op == 0x60) s.send(testpeer::done(r.id, 0, "", "", 0x61));
    if (r.op != 0x63) return;
    switch (form) {
      case Form::kReferralResult: s.send(referral_result(r.id, url)); break;
      case Form::kSearchReference: s.send(testpeer::reference(r.id, url) + testpeer::done(r.id, 0)); break;
      case Form::kVersion2Text: s.send(testpeer::done(r.id, 9, "", "Referral:\n" + url + "\n")); break;
    }
  };
}

int rebind(LDAP*, char** dn, char** pw, int* method, int freeit) {
  if (freeit) {
    std::free(*dn);
    std::free(*pw);
    return 0;
  }
  *dn = strdup("cn=rebind,o=y");
  *pw = strdup("rebind-secret");
  *method = LDAP_AUTH_SIMPLE;
  return 0;
}

struct Outcome {
  int code = -1;
  int entries = -1;
  std::string text;
};

Outcome search(LDAP* ld) {
  Outcome o;
  LDAPMessage* res = nullptr;
  timeval tv{20, 0};
  o.code = ldap_search_st(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &tv, &res);
  if (res) {
    o.entries = ldap_count_entries(ld, res);
    char* text = nullptr;
    int code = -1;
    if (ldap_parse_result(ld, res, &code, nullptr, &text, nullptr, nullptr, 0) == 0) o.code = code;
    if (text) o.text = text;
    std::free(text);
    ldap_msgfree(res);
  }
  return o;
}

// URLs a server names that cannot be followed as written are not followed
// at all, and are reported as not followed:
// - one that asks for TLS, over a handle without it: the request, and what
//   the rebind function hands over for that server, would go out in clear
//   to whoever answers there;
// - one with an extension marked critical, which the client does not carry
//   out (its text would otherwise be sent as the filter);
// - one whose host escapes a port (or a list of hosts) of its own, or
//   brackets one.
TEST(ReferralUrls, WhatCannotBeFollowedAsWrittenIsNotFollowed) {
  struct Case {
    const char* before_port;  // the URL is these, the port of the server and the rest
    const char* rest;
  };
  const Case urls[] = {{"ldaps://127.0.0.1:", "/o=y"},
                       {"ldap://127.0.0.1:", "/o=y??" "??" "!e-bindname=cn=admin"},
                       {"ldap://127.0.0.1%3A", "/o=y"},
                       {"ldap://[127.0.0.1:", "]/o=y"}};
  for (const Case& c : urls) {
    for (Form form : {Form::kReferralResult, Form::kSearchReference, Form::kVersion2Text}) {
      Ops ops;
      ScriptedServer b(answering(&ops));
      const std::string url = c.before_port + std::to_string(b.port()) + c.rest;
      SCOPED_TRACE(url + " form " + std::to_string(static_cast<int>(form)));
      ScriptedServer a(referring(form, url));
      LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
      ASSERT_NE(ld, nullptr);
      int version = form == Form::kVersion2Text ? LDAP_VERSION2 : LDAP_VERSION3;
      ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
      ldap_set_option(ld, LDAP_OPT_REBIND_FN, reinterpret_cast<void*>(&rebind));
      Outcome o = search(ld);
      EXPECT_TRUE(ops.get().empty());
      EXPECT_EQ(o.entries, 0);
      EXPECT_NE(o.text.find(url), std::string::npos) << o.text;
      // Only a search reference leaves the server's own success standing.
      if (form != Form::kSearchReference) {
        EXPECT_NE(o.code, 0);
      }
      ldap_unbind(ld);
    }
  }
}

// A list of URLs whose last one is cut short is damaged as a whole: the
// URLs before the break are not taken for all the server named, and none of
// them is followed.
TEST(ReferralUrls, ADamagedListOfUrlsIsNotFollowed) {
  auto tlv = [](int tag, const std::string& body) {
    return std::string(1, static_cast<char>(tag)) + static_cast<char>(body.size()) + body;
  };
  for (Form form : {Form::kReferralResult, Form::kSearchReference}) {
    SCOPED_TRACE(static_cast<int>(form));
    Ops ops;
    ScriptedServer b(answering(&ops));
    // The good URL, then an element that claims more bytes than its list holds.
    const std::string urls = tlv(0x04, "ldap://127.0.0.1:" + std::to_string(b.port()) + "/o=y") + "\x04\x7F";
    ScriptedServer a([&](const Request& r, ScriptedServer& s) {
      if (r.op != 0x63) return;
      const std::string id = tlv(0x02, std::string(1, static_cast<char>(r.id)));
      if (form == Form::kSearchReference)
        s.send(tlv(0x30, id + tlv(0x73, urls)) + testpeer::done(r.id, 0));
      else
        s.send(tlv(0x30, id + tlv(0x65, tlv(0x0A, "\x0A") + tlv(0x04, "") + tlv(0x04, "") + tlv(0xA3, urls))));
    });
    LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    Outcome o = search(ld);
    EXPECT_TRUE(ops.get().empty());
    EXPECT_EQ(o.entries, 0);
    ldap_unbind(ld);
  }
}

// A synchronous search that gives up while the server it was referred to
// is still silent leaves nothing of itself taken on the handle: its own
// server has answered, and nobody will collect the rest. Otherwise every
// such search would keep a message id until the handle goes, and a
// long-lived handle would at last wait for ever for an id to send with.
TEST(ReferralUrls, ASearchThatGivesUpDuringAChaseLeavesNoRowTaken) {
  Ops ops;
  ScriptedServer b([&](const Request& r, ScriptedServer&) { ops.add(r.op); });  // never answers
  ScriptedServer a(referring(Form::kReferralResult, "ldap://127.0.0.1:" + std::to_string(b.port()) + "/o=y"));
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  LDAPMsgTable* t = get_default_connection(ld)->lconn_table;
  for (int i = 0; i < 3; ++i) {
    LDAPMessage* res = nullptr;
    timeval tv{0, 300000};
    EXPECT_EQ(ldap_search_st(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &tv, &res), LDAP_TIMEOUT);
    if (res) ldap_msgfree(res);
    EXPECT_EQ(t->free_rows, static_cast<int>(t->capacity));
  }
  EXPECT_EQ(ops.get(), (std::vector<int>{0x63, 0x63, 0x63}));
  ldap_unbind(ld);
}

// A server naming thousands of URLs that cannot be followed gets each of
// them listed in the final result, in time that grows with their number:
// the list is not copied whole for every URL added to it. (Copied so, these
// take minutes of processor time.)
TEST(ReferralUrls, ThousandsOfUrlsThatCannotBeFollowedAreListedInLinearTime) {
  constexpr int kReferences = 3000;
  const std::string pad(1000, 'y');
  ScriptedServer a([&pad](const Request& r, ScriptedServer& s) {
    if (r.op != 0x63) return;
    std::string all;
    for (int i = 0; i < kReferences; ++i) all += testpeer::reference(r.id, "x" + pad + std::to_string(i));
    s.send(all + testpeer::done(r.id, 0));
  });
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  const std::clock_t c0 = std::clock();
  Outcome o = search(ld);
  const long long cpu_ms = static_cast<long long>(std::clock() - c0) * 1000 / CLOCKS_PER_SEC;
  EXPECT_EQ(o.code, 0);
  std::size_t expected = std::string("Referral:\n").size();
  for (int i = 0; i < kReferences; ++i) expected += 1 + pad.size() + std::to_string(i).size() + 1;
  EXPECT_EQ(o.text.size(), expected);
  EXPECT_LT(cpu_ms, 20000);
  ldap_unbind(ld);
}

// A URL without a host names the server the handle is already talking to:
// the request goes again over the handle's own connection, which carries
// the application's own bind. Binding there for the referral (with what the
// rebind function hands over, or anonymously under version 2) would change
// who the application is for every later request on the handle, at the
// word of the server.
TEST(ReferralUrls, AUrlWithoutHostIsFollowedWithoutRebindingTheHandlesOwnConnection) {
  for (Form form : {Form::kReferralResult, Form::kSearchReference, Form::kVersion2Text}) {
    SCOPED_TRACE(static_cast<int>(form));
    Ops ops;
    ScriptedServer a([&ops, form](const Request& r, ScriptedServer& s) {
      ops.add(r.op);
      if (r.op == 0x60) s.send(testpeer::done(r.id, 0, "", "", 0x61));
      if (r.op != 0x63) return;
      if (r.body.find("o=y") != std::string::npos) {
        s.send(testpeer::entry(r.id, "cn=b,o=y") + testpeer::done(r.id, 0));
        return;
      }
      referring(form, "ldap:///o=y")(r, s);
    });
    LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    int version = form == Form::kVersion2Text ? LDAP_VERSION2 : LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ASSERT_EQ(ldap_simple_bind_s(ld, "cn=app,o=x", "app-secret"), 0);
    if (form != Form::kVersion2Text) ldap_set_option(ld, LDAP_OPT_REBIND_FN, reinterpret_cast<void*>(&rebind));
    Outcome o = search(ld);
    EXPECT_EQ(o.entries, 1);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(ops.get(), (std::vector<int>{0x60, 0x63, 0x63}));
    ldap_unbind(ld);
  }
}

// A server whose every answer names several more servers makes a tree of
// referrals that grows with each level: within the hop limit, five
// references a level are ten million searches. A search under a size limit
// is bounded as a whole, references of referral servers with the rest: the
// chase ends and the caller hears that the limit ran out.
TEST(ReferralUrls, AGrowingTreeOfReferralsEndsAtTheSizeLimit) {
  constexpr int kFanOut = 5;
  constexpr int kSizeLimit = 10;
  for (bool with_entries : {true, false}) {
    SCOPED_TRACE(with_entries);
    std::atomic<int> searches{0};
    ScriptedServer a([&searches, with_entries](const Request& r, ScriptedServer& s) {
      if (r.op != 0x63) return;
      ++searches;
      std::string all = with_entries ? testpeer::entry(r.id, "cn=a,o=x") : "";
      for (int i = 0; i < kFanOut; ++i) all += testpeer::reference(r.id, "ldap:///o=x");
      s.send(all + testpeer::done(r.id, 0));
    });
    LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    LDAPMessage* res = nullptr;
    timeval tv{60, 0};
    const int rc = ldap_search_ext_s(ld, "o=x", LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0, nullptr, nullptr,
                                     &tv, kSizeLimit, &res);
    int code = -1;
    if (res) ldap_parse_result(ld, res, &code, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(rc, LDAP_SIZELIMIT_EXCEEDED);
    EXPECT_EQ(code, LDAP_SIZELIMIT_EXCEEDED);
    if (with_entries) {
      EXPECT_EQ(res ? ldap_count_entries(ld, res) : -1, kSizeLimit);
      // Searches of the chain already on its way when the last entry
      // reaches the caller (one a level, within the hop limit of 10) are
      // the most that come on top.
      EXPECT_LE(searches.load(), kSizeLimit + 10);
    } else {
      // References alone: as many as a search of its own may receive.
      EXPECT_LE(searches.load(), 1000 + 10);
    }
    if (res) ldap_msgfree(res);
    ldap_unbind(ld);
  }
}

// A server that streams references the client gives up at once (no URL it
// can follow) keeps the connection busy without anything reaching the
// caller: the caller's time-out still ends the wait, however many of them
// are taken up on the way.
TEST(ReferralUrls, ReferencesTakenUpByTheChaseDoNotStretchTheCallersTimeout) {
  std::atomic<bool> stop{false};
  ScriptedServer a([&stop](const Request& r, ScriptedServer& s) {
    if (r.op != 0x63) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!stop && std::chrono::steady_clock::now() < until) {
      s.send(testpeer::reference(r.id, "no url"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    s.send(testpeer::done(r.id, 0));
  });
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  LDAPMessage* res = nullptr;
  timeval tv{1, 0};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ldap_search_st(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &tv, &res), LDAP_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  stop = true;
  if (res) ldap_msgfree(res);
  ldap_unbind(ld);
}

// A referral server whose address drops what it is sent holds up only the
// thread chasing it, and that one only for the handle's time-out: another
// thread of the handle chasing a referral meanwhile is not kept waiting for
// the connect to end (a connect that, left to the system, takes minutes).
TEST(ReferralUrls, AServerThatNeverAnswersHoldsUpOnlyItsOwnChaseForTheTimeOut) {
  using Clock = std::chrono::steady_clock;
  testpeer::SilentPort silent;
  Ops ops;
  ScriptedServer b(answering(&ops));
  const std::string to_silent = "ldap://127.0.0.1:" + std::to_string(silent.port()) + "/o=y";
  const std::string to_b = "ldap://127.0.0.1:" + std::to_string(b.port()) + "/o=y";
  ScriptedServer a([&](const Request& r, ScriptedServer& s) {
    if (r.op == 0x63) s.send(referral_result(r.id, r.body.find("o=slow") != std::string::npos ? to_silent : to_b));
  });
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(a.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  int limit_s = 3;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_TIMEOUT, &limit_s), 0);
  auto run = [ld](const char* base, int* entries) {
    LDAPMessage* res = nullptr;
    timeval tv{60, 0};
    const int rc = ldap_search_st(ld, base, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &tv, &res);
    *entries = res ? ldap_count_entries(ld, res) : -1;
    if (res) ldap_msgfree(res);
    return rc;
  };
  Clock::duration slow_took{};
  int slow_rc = -1, slow_entries = -1;
  const Clock::time_point t0 = Clock::now();
  std::thread slow([&] {
    slow_rc = run("o=slow", &slow_entries);
    slow_took = Clock::now() - t0;
  });
  // The slow search is answered, and its chase is on its way to the connect.
  while (a.requests() < 1 && Clock::now() - t0 < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Clock::time_point t1 = Clock::now();
  int fast_entries = -1;
  EXPECT_EQ(run("o=fast", &fast_entries), 0);
  EXPECT_EQ(fast_entries, 1);
  EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(2000));
  slow.join();
  EXPECT_NE(slow_rc, 0);
  EXPECT_LE(slow_entries, 0);
  EXPECT_GE(slow_took, std::chrono::milliseconds(2500));
  EXPECT_LT(slow_took, std::chrono::seconds(20));
  ldap_unbind(ld);
}

}  // namespace
