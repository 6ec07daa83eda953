// Result reception against a scripted peer: one and all, time-outs, message
// walks and parsers, and several threads each collecting their own results.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "scripted_server.h"
#include "sent_request.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_connect.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"

using testpeer::Request;
using testpeer::ScriptedServer;

namespace {

using testpeer::send_request;

// Reception is tested with referral chasing off: references and referral
// results reach the caller as the server sent them.
LDAP* connect_to(const ScriptedServer& s) {
  std::string host = "127.0.0.1:" + std::to_string(s.port());
  LDAP* ld = ldap_init(host.c_str(), 0);
  if (ld) ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  return ld;
}

// Three entries, one reference and a done with code 32 for every request.
void three_entries(const Request& r, ScriptedServer& s) {
  std::string all;
  for (int i = 0; i < 3; ++i) all += testpeer::entry(r.id, "cn=e" + std::to_string(i) + ",o=x");
  all += testpeer::reference(r.id, "ldap://other/o=x");
  all += testpeer::done(r.id, 32, "o=x", "no such");
  s.send(all);
}

TEST(ResultReception, AllGivesTheWholeChainAndWalksWork) {
  ScriptedServer server(three_entries);
  LDAP* ld = connect_to(server);
  int id = send_request(ld);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(ldap_count_entries(ld, res), 3);
  EXPECT_EQ(ldap_count_references(ld, res), 1);
  EXPECT_EQ(ldap_count_messages(ld, res), 5);
  LDAPMessage* e = ldap_first_entry(ld, res);
  std::vector<std::string> dns;
  for (; e; e = ldap_next_entry(ld, e)) {
    char* dn = ldap_get_dn(ld, e);
    dns.emplace_back(dn);
    std::free(dn);
  }
  EXPECT_EQ(dns, (std::vector<std::string>{"cn=e0,o=x", "cn=e1,o=x", "cn=e2,o=x"}));
  LDAPMessage* ref = ldap_first_reference(ld, res);
  EXPECT_EQ(ldap_next_reference(ld, ref), nullptr);
  char** urls = nullptr;
  EXPECT_EQ(ldap_parse_reference(ld, ref, &urls, nullptr, 0), 0);
  ASSERT_NE(urls, nullptr);
  EXPECT_STREQ(urls[0], "ldap://other/o=x");
  std::free(urls[0]);
  std::free(urls);
  int code = -1;
  char *matched = nullptr, *text = nullptr;
  EXPECT_EQ(ldap_parse_result(ld, res, &code, &matched, &text, nullptr, nullptr, 0), 0);
  EXPECT_EQ(code, 32);
  EXPECT_STREQ(matched, "o=x");
  EXPECT_STREQ(text, "no such");
  std::free(matched);
  std::free(text);
  EXPECT_EQ(ldap_result2error(ld, res, 0), 32);
  char* m2 = nullptr;
  EXPECT_EQ(ldap_get_lderrno(ld, &m2, nullptr), 32);
  EXPECT_STREQ(m2, "o=x");
  std::free(m2);
  EXPECT_EQ(ldap_get_dn(ld, nullptr), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), 89);
  LDAPMsgTable* t = ld->ld_defconn->lconn_table;
  int free_before = t->free_rows;
  EXPECT_EQ(ldap_msgfree(res), LDAP_RES_SEARCH_RESULT);
  EXPECT_EQ(t->free_rows, free_before + 1);  // the row is released with its last message
  ldap_unbind(ld);
}

TEST(ResultReception, OneAtATimeEachStandsAlone) {
  ScriptedServer server(three_entries);
  LDAP* ld = connect_to(server);
  int id = send_request(ld);
  std::vector<int> types;
  for (;;) {
    LDAPMessage* m = nullptr;
    int rc = ldap_result(ld, id, 0, nullptr, &m);
    ASSERT_GT(rc, 0);
    types.push_back(rc);
    EXPECT_TRUE(m->lm_flags & LDAP_MSG_FLAG_SINGLE);
    EXPECT_EQ(ldap_count_messages(ld, m), 1);
    bool last = is_last_msg(m);
    ldap_msgfree(m);
    if (last) break;
  }
  EXPECT_EQ(types, (std::vector<int>{100, 100, 100, 115, 101}));
  EXPECT_EQ(ldap_result(ld, -2, 1, nullptr, nullptr), -1);
  ldap_unbind(ld);
}

TEST(ResultReception, TimeoutKeepsWhatArrivedForTheNextCall) {
  // Two entries at once, the result after 600 ms.
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    s.send(testpeer::entry(r.id, "cn=a") + testpeer::entry(r.id, "cn=b"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    s.send(testpeer::done(r.id, 0));
  });
  LDAP* ld = connect_to(server);
  int id = send_request(ld);
  timeval tv{0, 200000};
  LDAPMessage* res = reinterpret_cast<LDAPMessage*>(1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ldap_result(ld, id, 1, &tv, &res), 0);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(res, nullptr);
  EXPECT_EQ(ldap_get_errno(ld), 85);
  EXPECT_LT(waited, std::chrono::milliseconds(550));
  EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);
  EXPECT_EQ(ldap_count_entries(ld, res), 2);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST(ResultReception, SilentServerTimesOutInTime) {
  ScriptedServer server([](const Request&, ScriptedServer&) {});
  LDAP* ld = connect_to(server);
  int id = send_request(ld);
  timeval tv{0, 300000};
  LDAPMessage* res = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ldap_result(ld, id, 0, &tv, &res), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 290);
  EXPECT_LT(ms, 1500);
  ldap_unbind(ld);
}

TEST(ResultReception, BrokenConnectionFailsWith81) {
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    std::string d = testpeer::done(r.id, 0);
    s.send(d.substr(0, 4));  // half a PDU, then the peer goes
    s.hang_up();
  });
  LDAP* ld = connect_to(server);
  int id = send_request(ld);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), -1);
  EXPECT_EQ(ldap_get_errno(ld), 81);
  EXPECT_EQ(res, nullptr);
  EXPECT_EQ(ld->ld_defconn->lconn_broken, 1);
  EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), -1);
  EXPECT_EQ(ldap_get_errno(ld), 81);
  ldap_unbind(ld);
}

// Every id of the connection is taken by a request the server never
// answers, and a search waits for one to be freed. When the server goes,
// none will be: the waiting search fails as the connection has, and unbind
// does not wait on it for ever.
TEST(ResultReception, ASearchWaitingForAnIdEndsWhenTheConnectionIsLost) {
  ScriptedServer server([](const Request&, ScriptedServer&) {});
  LDAP* ld = connect_to(server);
  ASSERT_NE(ld, nullptr);
  const int first = ldap_search(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0);
  ASSERT_GT(first, 0);
  // The rest of the ids as sending that many would take them, only faster.
  LDAPMsgTable* t = ld->ld_defconn->lconn_table;
  while (t->capacity < MSG_TABLE_MAX || t->free_rows > 1) ASSERT_GT(ldap_msg_table_get_next_msgid(t), 0);
  std::atomic<int> waiting{-5};
  std::atomic<int> code{-5};
  std::thread searcher([&] {
    waiting = ldap_search(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0);
    code = ldap_get_errno(ld);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(waiting.load(), -5);
  server.hang_up();
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, first, 1, nullptr, &res), -1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waiting.load() == -5 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(waiting.load(), -1);
  if (waiting.load() == -5) ldap_msg_table_release_msgid(t, first);  // lets the search end
  searcher.join();
  EXPECT_EQ(code.load(), LDAP_SERVER_DOWN);
  EXPECT_EQ(ldap_unbind(ld), 0);
}

TEST(ResultReception, ThreadsCollectExactlyTheirOwnResults) {
  // Answers come back in bursts, so one thread often reads PDUs meant for another.
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    std::string all;
    for (int i = 0; i < r.id % 5 + 1; ++i) all += testpeer::entry(r.id, "cn=" + std::to_string(r.id));
    all += testpeer::done(r.id, 0);
    s.send(all);
  });
  LDAP* ld = connect_to(server);
  constexpr int kThreads = 6, kRounds = 15;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        int id = send_request(ld);
        LDAPMessage* res = nullptr;
        if (ldap_result(ld, id, 1, nullptr, &res) != LDAP_RES_SEARCH_RESULT) {
          ++wrong;
          continue;
        }
        for (LDAPMessage* m = res; m; m = m->lm_chain)
          if (m->lm_msgid != id) ++wrong;
        if (ldap_count_entries(ld, res) != id % 5 + 1) ++wrong;
        ldap_msgfree(res);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server.requests(), kThreads * kRounds);
  ldap_unbind(ld);
}

TEST(ResultReception, ThreadsWaitingWhileAnotherReadsTimeOutCleanly) {
  // Eight threads on one handle with short waits against a slow server:
  // most calls find another thread reading and wait for it, many of them
  // time out (85), and every thread still gets exactly its own result.
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + (r.id % 4) * 20));
    s.send(testpeer::entry(r.id, "cn=" + std::to_string(r.id)) + testpeer::done(r.id, 0));
  });
  LDAP* ld = connect_to(server);
  constexpr int kThreads = 8, kRounds = 4;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0}, timeouts{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        int id = send_request(ld);
        LDAPMessage* res = nullptr;
        int rc = 0;
        for (int tries = 0; tries < 400 && rc == 0; ++tries) {
          timeval tv{0, 10000};
          rc = ldap_result(ld, id, 1, &tv, &res);
          if (rc == 0) {
            ++timeouts;
            if (ldap_get_errno(ld) != LDAP_TIMEOUT) ++wrong;
          }
        }
        if (rc != LDAP_RES_SEARCH_RESULT || !res || res->lm_msgid != id || ldap_count_entries(ld, res) != 1) ++wrong;
        if (res) ldap_msgfree(res);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(timeouts.load(), 0);
  ldap_unbind(ld);
}

TEST(ResultReception, OnlyTheLatestUnreadUnsolicitedNoticeIsKept) {
  // A server that sends notices with message id 0 by the thousand cannot
  // grow the connection's memory: nobody read them, only the last stays.
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    std::string all;
    for (int i = 0; i < 2000; ++i) {
      BerElement* b = fber_alloc();
      fber_printf_raw(b, "{it{ess}}", 0L, 0x78ul, 0L, "", ("notice " + std::to_string(i)).c_str());
      all += testpeer::take(b);
    }
    all += testpeer::done(r.id, 0);
    s.send(all);
  });
  LDAP* ld = connect_to(server);
  int id = send_request(ld);
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);
  ldap_msgfree(res);
  LDAPMsgTable* t = ld->ld_defconn->lconn_table;
  int kept = 0;
  for (LDAPMessage* m = t->rows[0].first; m; m = m->lm_chain) ++kept;
  EXPECT_EQ(kept, 1);
  timeval tv{1, 0};
  ASSERT_EQ(ldap_result(ld, 0, 0, &tv, &res), LDAP_RES_EXTENDED);
  char* text = nullptr;
  int code = -1;
  EXPECT_EQ(ldap_parse_result(ld, res, &code, nullptr, &text, nullptr, nullptr, 0), 0);
  EXPECT_STREQ(text, "notice 1999");
  std::free(text);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST(ResultParsers, SaslBindExtendedAndPasswordPolicy) {
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    BerElement* b = fber_alloc();
    if (r.op == 0x60) {  // bind: code 14 with server credentials [7]
      fber_printf_raw(b, "{it{ess", static_cast<long>(r.id), 0x61ul, 14L, "", "");
      fber_put_ostring(b, "srv", 3, 0x87, 0);
      fber_printf_raw(b, "}}");
    } else if (r.op == 0x76) {  // extended: a good OID, then a value that runs past its sequence
      fber_printf_raw(b, "{it{ess", static_cast<long>(r.id), 0x78ul, 0L, "", "");
      fber_put_ostring(b, "1.2.3", 5, 0x8A, 0);
      fber_write(b, "\x8B\x05va", 4);
      fber_printf_raw(b, "}}");
    } else {
      fber_printf_raw(b, "{it{ess", static_cast<long>(r.id), 0x78ul, 0L, "", "");
      fber_put_ostring(b, "1.2.3", 5, 0x8A, 0);
      fber_put_ostring(b, "val", 3, 0x8B, 0);
      fber_printf_raw(b, "}}");
    }
    s.send(testpeer::take(b));
  });
  LDAP* ld = connect_to(server);
  int id = send_request(ld, 0x60);
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_BIND);
  berval* cred = nullptr;
  EXPECT_EQ(ldap_parse_sasl_bind_result(ld, res, &cred, 1), 14);
  ASSERT_NE(cred, nullptr);
  EXPECT_EQ(std::string(cred->bv_val, cred->bv_len), "srv");
  ber_bvfree(cred);

  id = send_request(ld, 0x77);
  ASSERT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_EXTENDED);
  char* oid = nullptr;
  berval* data = nullptr;
  EXPECT_EQ(ldap_parse_extended_result(ld, res, &oid, &data, 1), 0);
  EXPECT_STREQ(oid, "1.2.3");
  EXPECT_EQ(std::string(data->bv_val, data->bv_len), "val");
  std::free(oid);
  ber_bvfree(data);

  // A later step that fails leaves the caller owning nothing (the leak
  // checker sees an OID kept behind).
  id = send_request(ld, 0x76);
  ASSERT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_EXTENDED);
  oid = nullptr;
  data = nullptr;
  EXPECT_NE(ldap_parse_extended_result(ld, res, &oid, &data, 1), 0);
  EXPECT_EQ(oid, nullptr);
  EXPECT_EQ(data, nullptr);
  ldap_unbind(ld);

  // Password policy: warning [0] { graceAuthNsRemaining [1] 2 } then error [1] 2.
  const unsigned char v[] = {0x30, 0x08, 0xA0, 0x03, 0x81, 0x01, 0x02, 0x81, 0x01, 0x02};
  LDAPControl* c = nullptr;
  ldap_create_control(&c, LDAP_CONTROL_PWDPOLICY, sizeof(v), reinterpret_cast<const char*>(v), 0);
  LDAPControl* list[] = {c, nullptr};
  int error = 0, warning = 0;
  long value = 0;
  EXPECT_EQ(ldap_parse_pwdpolicy_response(list, &error, &warning, &value), 0);
  EXPECT_EQ(warning, 2);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(error, 5);
  c->ldctl_value.bv_len = 5;  // truncated
  EXPECT_EQ(ldap_parse_pwdpolicy_response(list, &error, &warning, &value), -1);
  EXPECT_EQ(error + warning + value, 0);
  ldap_control_free(c);

  // An element behind the sequence makes the value damaged: neither taken
  // nor dropped unseen.
  const unsigned char outside[] = {0x30, 0x00, 0x81, 0x01, 0x02};
  ldap_create_control(&c, LDAP_CONTROL_PWDPOLICY, sizeof(outside), reinterpret_cast<const char*>(outside), 0);
  list[0] = c;
  EXPECT_EQ(ldap_parse_pwdpolicy_response(list, &error, &warning, &value), -1);
  EXPECT_EQ(error, 0);
  ldap_control_free(c);
  const unsigned char behind[] = {0x30, 0x03, 0x81, 0x01, 0x02, 0x04, 0x01, 0x5A};
  ldap_create_control(&c, LDAP_CONTROL_PWDPOLICY, sizeof(behind), reinterpret_cast<const char*>(behind), 0);
  list[0] = c;
  EXPECT_EQ(ldap_parse_pwdpolicy_response(list, &error, &warning, &value), -1);
  EXPECT_EQ(error, 0);
  ldap_control_free(c);
}

}  // namespace

namespace {

TEST(ResultReception, PduInPiecesCompletesOnALaterCall) {
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    std::string d = testpeer::done(r.id, 0);
    s.send(d.substr(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s.send(d.substr(5));
  });
  LDAP* ld = connect_to(server);
  int id = send_request(ld);
  timeval tv{0, 150000};
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, id, 1, &tv, &res), 0);
  EXPECT_EQ(ldap_get_errno(ld), 85);
  EXPECT_NE(ld->ld_defconn->lconn_table->partial, nullptr);  // kept, not read again from its start
  EXPECT_EQ(ld->ld_defconn->lconn_broken, 0);
  EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);
  EXPECT_EQ(ldap_result2error(ld, res, 1), 0);
  ldap_unbind(ld);
}

}  // namespace

#include <sys/resource.h>

namespace {

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

TEST(ResultReception, IdleWaitsOfTwoThreadsCostNoCpu) {
  ScriptedServer server([](const Request&, ScriptedServer&) {});
  LDAP* ld = connect_to(server);
  int a = send_request(ld);
  double cpu0 = cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  std::thread other([&] {
    int b = send_request(ld);
    timeval tv{0, 300000};
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_result(ld, b, 1, &tv, &res), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 1600);  // a thread that waits behind the reader may wake up to a second late
  });
  timeval tv{1, 500000};
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, a, 1, &tv, &res), 0);
  other.join();
  EXPECT_LT(cpu_seconds() - cpu0, 0.3);  // both waited in the kernel, neither spun
  ldap_unbind(ld);
}

}  // namespace

namespace {

TEST(ResultReception, AnyMessageTakesARequestOfTheCallingThread) {
  ScriptedServer server(three_entries);
  LDAP* ld = connect_to(server);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, -1, 1, nullptr, &res), -1);  // nothing outstanding: all needs a request
  EXPECT_EQ(ldap_get_errno(ld), 89);
  int id = send_request(ld);
  EXPECT_EQ(ldap_result(ld, -1, 0, nullptr, &res), LDAP_RES_SEARCH_ENTRY);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->lm_msgid, id);
  ldap_msgfree(res);
  EXPECT_EQ(ldap_result(ld, -1, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);  // the same row, owned now
  EXPECT_EQ(ldap_count_entries(ld, res), 2);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

}  // namespace

namespace {

TEST(ResultReception, AnUnknownResponseTagIsADecodingError) {
  // A server that answers a search with a protocol operation no response
  // has: the answer cannot be decoded, whatever follows it.
  struct Case {
    const char* name;
    bool done_after;
  } cases[] = {{"alone", false}, {"before_the_result", true}};
  for (const Case& c : cases) {
    ScriptedServer server([&c](const Request& r, ScriptedServer& s) {
      std::string pdus = testpeer::done(r.id, 0, "", "", 0x7E);
      if (c.done_after) pdus += testpeer::done(r.id, 0);
      s.send(pdus);
    });
    LDAP* ld = connect_to(server);
    ASSERT_NE(ld, nullptr);
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_search_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), LDAP_DECODING_ERROR)
        << c.name;
    ldap_msgfree(res);
    ldap_unbind(ld);
  }
}

}  // namespace

namespace {

// Time-outs a careless caller may pass: far beyond any clock, negative, or
// with microseconds out of range. Too long is as good as no limit, and
// nothing left to wait is a time-out; neither may wrap into the other.
TEST(ResultReception, TimeoutsOutOfRangeNeitherWrapNorBlock) {
  struct Case {
    const char* name;
    timeval tv;
    bool answered;  // the server answers after a while; else it stays silent
  } cases[] = {
      {"longest", {std::numeric_limits<time_t>::max(), 999999}, true},
      {"int_max", {INT_MAX, 0}, true},
      {"past_2038", {400000000, 0}, true},
      {"negative_seconds", {-1, 0}, false},
      {"negative_microseconds", {0, -1}, false},
      {"most_negative", {std::numeric_limits<time_t>::min(), 0}, false},
      {"microseconds_longest", {0, std::numeric_limits<suseconds_t>::max()}, true},
      {"microseconds_past_seconds", {std::numeric_limits<time_t>::max(), 100000000000000000}, true},
      {"microseconds_most_negative", {5, std::numeric_limits<suseconds_t>::min()}, false},
  };
  for (int all = 0; all <= 1; ++all)
    for (const Case& c : cases) {
      ScriptedServer server([&c](const Request& r, ScriptedServer& s) {
        if (!c.answered) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.send(testpeer::done(r.id, 0));
      });
      LDAP* ld = connect_to(server);
      int id = send_request(ld);
      LDAPMessage* res = nullptr;
      timeval tv = c.tv;
      auto t0 = std::chrono::steady_clock::now();
      int rc = ldap_result(ld, id, all, &tv, &res);
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
      if (c.answered) {
        EXPECT_EQ(rc, LDAP_RES_SEARCH_RESULT) << c.name << " all=" << all;
        EXPECT_GE(ms, 250) << c.name << " all=" << all;
      } else {
        EXPECT_EQ(rc, 0) << c.name << " all=" << all;
        EXPECT_EQ(ldap_get_errno(ld), LDAP_TIMEOUT) << c.name << " all=" << all;
        EXPECT_LT(ms, 1000) << c.name << " all=" << all;
      }
      if (res) ldap_msgfree(res);
      ldap_unbind(ld);
    }
}

TEST(ResultReception, AWaiterBehindTheReaderWithAVeryLongTimeoutSleeps) {
  // The first request is answered only when the second has waited a while.
  ScriptedServer server([](const Request& r, ScriptedServer& s) {
    if (r.id < 2) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    s.send(testpeer::done(r.id - 1, 0) + testpeer::done(r.id, 0));
  });
  LDAP* ld = connect_to(server);
  int a = send_request(ld);
  double cpu0 = cpu_seconds();
  std::thread reader([&] {
    timeval tv{INT_MAX, 0};
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_result(ld, a, 1, &tv, &res), LDAP_RES_SEARCH_RESULT);
    if (res) ldap_msgfree(res);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int b = send_request(ld);
  timeval tv{INT_MAX, 0};
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, b, 1, &tv, &res), LDAP_RES_SEARCH_RESULT);
  if (res) ldap_msgfree(res);
  reader.join();
  EXPECT_LT(cpu_seconds() - cpu0, 0.3);  // the waiter slept on the reader, it did not spin
  ldap_unbind(ld);
}

}  // namespace

namespace {

// The time limit a search sends is its time-out's whole seconds, which the
// protocol counts from 0 to INT_MAX.
TEST(SearchTimeLimit, AVeryLongOrNegativeTimeoutIsCappedNotWrapped) {
  struct Case {
    const char* name;
    timeval tv;
    long sent;
  } cases[] = {
      {"seconds", {7, 500000}, 7},
      {"below_a_second", {0, 1}, 1},
      {"microseconds_past_a_second", {0, 3000000}, 3},
      {"past_int", {static_cast<time_t>(INT_MAX) + 1, 0}, INT_MAX},
      {"past_32_bits", {static_cast<time_t>(0x100000001LL), 0}, INT_MAX},
      {"longest", {std::numeric_limits<time_t>::max(), 0}, INT_MAX},
      {"negative", {-5, 0}, 0},
  };
  std::mutex m;
  std::vector<std::string> bodies;
  ScriptedServer server([&](const Request& r, ScriptedServer& s) {
    {
      std::lock_guard<std::mutex> g(m);
      bodies.push_back(r.body);
    }
    s.send(testpeer::done(r.id, 0));
  });
  LDAP* ld = connect_to(server);
  for (const Case& c : cases) {
    int id = -1;
    timeval tv = c.tv;
    ASSERT_EQ(ldap_search_ext(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr, nullptr, &tv, 0, &id),
              0)
        << c.name;
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT) << c.name;
    ldap_msgfree(res);
    std::string body;
    {
      std::lock_guard<std::mutex> g(m);
      ASSERT_FALSE(bodies.empty());
      body = bodies.back();
    }
    // Message id, then the search request: base, scope, deref, size and time limits.
    std::string pdu = std::string("\x30") + static_cast<char>(body.size()) + body;
    ASSERT_LT(body.size(), 128u);
    berval bv{pdu.size(), pdu.data()};
    BerElement* ber = fber_init2(&bv);
    ASSERT_NE(ber, nullptr);
    long msgid = 0, scope = 0, deref = 0, size = 0, time = -1;
    char* base = nullptr;
    EXPECT_NE(fber_scanf(ber, "{i{aeeii", &msgid, &base, &scope, &deref, &size, &time), -1) << c.name;
    EXPECT_EQ(time, c.sent) << c.name;
    std::free(base);
    fber_free(ber);
  }
  ldap_unbind(ld);
}

}  // namespace
