// Referrals and URLs a server names, chased through the exported calls
// against scripted servers on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ber/fber_encode.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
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
// - one whose host escapes a port (or a list of hosts) of its own.
TEST(ReferralUrls, WhatCannotBeFollowedAsWrittenIsNotFollowed) {
  struct Case {
    const char* before_port;  // the URL is these, the port of the server and the rest
    const char* rest;
  };
  const Case urls[] = {{"ldaps://127.0.0.1:", "/o=y"},
                       {"ldap://127.0.0.1:", "/o=y??" "??" "!e-bindname=cn=admin"},
                       {"ldap://127.0.0.1%3A", "/o=y"}};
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

}  // namespace
