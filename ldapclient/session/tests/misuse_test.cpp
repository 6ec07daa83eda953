// Callers that use the library wrongly, against one private slapd: null,
// empty and out-of-range arguments to every exported call, records that are
// no session handle, results and message ids used after they were taken,
// release calls given null, and several threads working on one handle
// while another unbinds it. Each must be answered with an error, never a
// crash, a leak or a success.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ber/ber_classic.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "session/ldap_ssl.h"
#include "session/ldap_values.h"
#include "slapd_session.h"

namespace {

testslapd::Slapd*& g_slapd = testslapd::SharedSlapd();
const bool g_shared = testslapd::ShareSlapd([] { return new testslapd::Slapd(20); });

constexpr const char* kBase = "ou=people,o=test";
// Result codes of the server that the library names nowhere.
constexpr int kInvalidDnSyntax = 34;
constexpr int kAnyMessage = -1;

class Misuse : public testslapd::SlapdSessionTest {};

// Records that are not session handles: zeroed, and one that carries the
// text of a handle's eye-catcher only in part.
struct NotHandles {
  NotHandles() {
    std::memset(zeroed, 0, sizeof(zeroed));
    std::memset(scribbled, 0x5a, sizeof(scribbled));
    std::memcpy(scribbled, "LDAP HD", 7);
  }
  LDAP* all[2] = {reinterpret_cast<LDAP*>(zeroed), reinterpret_cast<LDAP*>(scribbled)};
  alignas(LDAP) unsigned char zeroed[sizeof(LDAP)];
  alignas(LDAP) unsigned char scribbled[sizeof(LDAP)];
};

}  // namespace

// ldap_init refuses what can name no server: an empty or blank host list,
// and a default port outside 0..65535 (one that would otherwise be cut to
// some other 16-bit port and connect there).
TEST(MisuseInit, host_and_port_out_of_range_give_no_handle) {
  ASSERT_TRUE(g_slapd && g_slapd->ok());
  const std::string inside = "127.0.0.1";
  struct Case {
    const char* host;
    int port;
  };
  const Case bad[] = {
      {"", 0}, {"   ", 0}, {inside.c_str(), -1}, {inside.c_str(), INT_MIN},
      {inside.c_str(), 65536 + g_slapd->port()}, {inside.c_str(), INT_MAX},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(std::string(c.host) + " port " + std::to_string(c.port));
    LDAP* ld = ldap_init(c.host, c.port);
    EXPECT_EQ(ld, nullptr);
    if (ld) ldap_unbind(ld);
    ld = ldap_open(c.host, c.port);
    EXPECT_EQ(ld, nullptr);
    if (ld) ldap_unbind(ld);
  }
  // The edges that are ports.
  for (int port : {0, 1, 65535}) {
    LDAP* ld = ldap_init(inside.c_str(), port);
    EXPECT_NE(ld, nullptr) << port;
    if (ld) {
      EXPECT_EQ(ldap_unbind(ld), 0);
    }
  }
  // A host entry far longer than any name: a handle, but every operation
  // on it fails cleanly.
  std::string huge(5000, 'h');
  LDAP* ld = ldap_init(huge.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  EXPECT_NE(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  EXPECT_EQ(ldap_unbind(ld), 0);
}

// Every exported call that takes a handle, given null or a record that is
// no handle: an error answer, and the record untouched.
TEST_F(Misuse, calls_on_what_is_no_handle_are_refused) {
  NotHandles not_handles;
  std::vector<LDAP*> bad = {nullptr, not_handles.all[0], not_handles.all[1]};
  unsigned char before[2][sizeof(LDAP)];
  std::memcpy(before[0], not_handles.zeroed, sizeof(LDAP));
  std::memcpy(before[1], not_handles.scribbled, sizeof(LDAP));
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_s(ld, kBase, LDAP_SCOPE_ONELEVEL, "(uid=user1)", nullptr, 0, &res), 0);
  LDAPMessage* entry = ldap_first_entry(ld, res);
  ASSERT_NE(entry, nullptr);
  int ten = 10;
  for (LDAP* h : bad) {
    SCOPED_TRACE(h ? "record" : "null");
    EXPECT_EQ(ldap_simple_bind_s(h, nullptr, nullptr), LDAP_PARAM_ERROR);
    LDAPMessage* out = reinterpret_cast<LDAPMessage*>(&ten);
    EXPECT_EQ(ldap_search_s(h, kBase, 2, "(uid=*)", nullptr, 0, &out), LDAP_PARAM_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ldap_first_entry(h, res), nullptr);
    EXPECT_EQ(ldap_count_entries(h, res), -1);
    EXPECT_EQ(ldap_get_dn(h, entry), nullptr);
    if (h) {
      EXPECT_EQ(ldap_set_option(h, LDAP_OPT_SIZELIMIT, &ten), LDAP_PARAM_ERROR);
    }
    EXPECT_EQ(ldap_unbind(h), LDAP_PARAM_ERROR);
  }
  EXPECT_EQ(std::memcmp(before[0], not_handles.zeroed, sizeof(LDAP)), 0);
  EXPECT_EQ(std::memcmp(before[1], not_handles.scribbled, sizeof(LDAP)), 0);
  // The real handle and its result are as they were.
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
}

// Null, empty and out-of-range arguments on a good handle.
TEST_F(Misuse, bad_arguments_on_a_good_handle_are_answered) {
  struct Search {
    const char* base;
    int scope;
    const char* filter;
    int want;
  };
  const Search searches[] = {
      {kBase, -1, "(uid=*)", LDAP_PARAM_ERROR},
      {kBase, 3, "(uid=*)", LDAP_PARAM_ERROR},
      {kBase, INT_MIN, "(uid=*)", LDAP_PARAM_ERROR},
      {kBase, 2, nullptr, LDAP_PARAM_ERROR},
      {kBase, 2, "", LDAP_FILTER_ERROR},
      {kBase, 2, "   ", LDAP_FILTER_ERROR},
      {kBase, 2, "(uid=user1)(uid=user2)", LDAP_FILTER_ERROR},
      {kBase, 2, "uid=user1 (uid=user2)", 0},
      {kBase, 2, "(((", LDAP_FILTER_ERROR},
      {kBase, 2, "(uid=user1", LDAP_FILTER_ERROR},
      {nullptr, 0, "(objectClass=*)", 0},
      {"ou=nowhere,o=test", 0, "(objectClass=*)", LDAP_NO_SUCH_OBJECT},
      {"", 0, "(objectClass=*)", 0},
      {"not a dn", 0, "(objectClass=*)", kInvalidDnSyntax},
  };
  for (const Search& s : searches) {
    SCOPED_TRACE(std::string(s.base ? s.base : "(null)") + " " + std::to_string(s.scope) + " " +
                 (s.filter ? s.filter : "(null)"));
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_search_s(ld, s.base, s.scope, s.filter, nullptr, 0, &res), s.want);
    ldap_msgfree(res);
  }
  // No place for the result.
  EXPECT_EQ(ldap_search_s(ld, kBase, 2, "(uid=*)", nullptr, 0, nullptr), LDAP_PARAM_ERROR);
  // Empty attribute lists and an attrsonly that is neither 0 nor 1.
  char* no_attrs[] = {nullptr};
  char* empty_attr[] = {const_cast<char*>(""), nullptr};
  for (char** attrs : {no_attrs, empty_attr}) {
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_search_s(ld, kBase, 1, "(uid=user2)", attrs, INT_MIN, &res), 0);
    EXPECT_EQ(ldap_count_entries(ld, res), 1);
    ldap_msgfree(res);
  }

  // Binds with missing or empty parts.
  struct Bind {
    const char* dn;
    const char* pw;
    int want;
  };
  const Bind binds[] = {
      {nullptr, nullptr, 0},
      {"", "", 0},
      // A name without a password would be an unauthenticated bind: refused
      // before it is sent, whatever the server would answer.
      {"uid=user0,ou=people,o=test", nullptr, LDAP_PARAM_ERROR},
      {"uid=user0,ou=people,o=test", "", LDAP_PARAM_ERROR},
      {"not a dn", "x", kInvalidDnSyntax},
      {nullptr, "pw0", LDAP_INVALID_CREDENTIALS},
  };
  for (const Bind& b : binds) {
    SCOPED_TRACE(std::string(b.dn ? b.dn : "(null)") + " / " + (b.pw ? b.pw : "(null)"));
    EXPECT_EQ(ldap_simple_bind_s(ld, b.dn, b.pw), b.want);
  }

  // Walks given nothing.
  EXPECT_EQ(ldap_first_entry(ld, nullptr), nullptr);
  EXPECT_EQ(ldap_count_entries(ld, nullptr), 0);
  EXPECT_EQ(ldap_get_dn(ld, nullptr), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_msgfree(nullptr), 0);

  // A DN or values asked of a message that is no entry: the search
  // result's own sequence holds no DN of an entry, and is refused.
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_s(ld, kBase, 1, "(uid=nobody)", nullptr, 0, &res), 0);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(ldap_first_entry(ld, res), nullptr);
  char* dn = ldap_get_dn(ld, res);
  EXPECT_EQ(dn, nullptr) << dn;
  std::free(dn);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_values(ld, res, "cn"), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_values_len(ld, res, "cn"), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
  ldap_msgfree(res);

  // Texts of any code, also of codes no one defined.
  for (int code : {INT_MIN, -1, 0, 1000, 65536, INT_MAX}) {
    const char* text = ldap_err2string(code);
    ASSERT_NE(text, nullptr) << code;
    EXPECT_GT(std::strlen(text), 0u) << code;
  }
  EXPECT_EQ(ldap_version(nullptr), 620);
}

// Option numbers and values outside their ranges, missing addresses, and
// control lists that cannot be copied, on a handle and on the defaults.
TEST_F(Misuse, options_out_of_range_are_refused_and_change_nothing) {
  int neg = -1, big = INT_MAX, four = 4, deref5 = 5, mask = 65536, t86401 = 86401;
  LDAPControl no_oid{nullptr, {0, nullptr}, 0};
  LDAPControl len_without_data{const_cast<char*>("1.2.3"), {5, nullptr}, 0};
  LDAPControl* list_no_oid[] = {&no_oid, nullptr};
  LDAPControl* list_len_without_data[] = {&len_without_data, nullptr};
  struct Case {
    int option;
    const void* value;
    int want;
  };
  const Case cases[] = {
      {-1, &four, LDAP_PARAM_ERROR},
      {INT_MIN, &four, LDAP_PARAM_ERROR},
      {INT_MAX, &four, LDAP_PARAM_ERROR},
      {10, &four, LDAP_PARAM_ERROR},
      {20, &four, LDAP_PARAM_ERROR},
      {LDAP_OPT_SIZELIMIT, nullptr, LDAP_PARAM_ERROR},
      {LDAP_OPT_SIZELIMIT, &neg, LDAP_PARAM_ERROR},
      {LDAP_OPT_TIMELIMIT, &neg, LDAP_PARAM_ERROR},
      {LDAP_OPT_REFERRALS, reinterpret_cast<void*>(5), LDAP_PARAM_ERROR},
      {LDAP_OPT_DEREF, &deref5, LDAP_PARAM_ERROR},
      {LDAP_OPT_DEREF, &neg, LDAP_PARAM_ERROR},
      {LDAP_OPT_RESTART, &big, LDAP_PARAM_ERROR},
      {LDAP_OPT_REFHOPLIMIT, &neg, LDAP_PARAM_ERROR},
      {LDAP_OPT_DEBUG, &neg, LDAP_PARAM_ERROR},
      {LDAP_OPT_DEBUG, &mask, LDAP_PARAM_ERROR},
      {LDAP_OPT_SSL_TIMEOUT, &t86401, LDAP_PARAM_ERROR},
      {LDAP_OPT_SSL_TIMEOUT, &neg, LDAP_PARAM_ERROR},
      {LDAP_OPT_PROTOCOL_VERSION, nullptr, LDAP_PARAM_ERROR},
      {LDAP_OPT_PROTOCOL_VERSION, &four, LDAP_PARAM_ERROR},
      {LDAP_OPT_PROTOCOL_VERSION, &neg, LDAP_PARAM_ERROR},
      {LDAP_OPT_SERVER_CONTROLS, list_no_oid, LDAP_PARAM_ERROR},
      {LDAP_OPT_SERVER_CONTROLS, list_len_without_data, LDAP_PARAM_ERROR},
      {LDAP_OPT_CLIENT_CONTROLS, list_len_without_data, LDAP_PARAM_ERROR},
      {LDAP_OPT_REFERRAL_HOP_LIMIT, nullptr, LDAP_PARAM_ERROR},
      {LDAP_OPT_UTF8_IO, reinterpret_cast<void*>(2), LDAP_PARAM_ERROR},
      {54, &four, LDAP_PARAM_ERROR},
  };
  for (LDAP* h : {ld, static_cast<LDAP*>(nullptr)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(h ? "handle" : "defaults") + " option " + std::to_string(c.option));
      EXPECT_EQ(ldap_set_option(h, c.option, c.value), c.want);
    }
  }
  // Nothing of that took: the handle searches with its old settings, and
  // clearing the controls with null is allowed.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SERVER_CONTROLS, nullptr), 0);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_CLIENT_CONTROLS, nullptr), 0);
  int version = 0, size = -2;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version), 0);
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SIZELIMIT, &size), 0);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SIZELIMIT, nullptr), LDAP_PARAM_ERROR);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_s(ld, kBase, 1, "(uid=*)", nullptr, 0, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 21);  // 20 people and "limited"
  ldap_msgfree(res);
}

// The TLS calls with nothing to work on: no key database, no toolkit set
// up, hosts and ports that name nothing.
TEST(MisuseTls, tls_calls_without_settings_are_refused) {
  EXPECT_EQ(ldap_ssl_init("127.0.0.1", 0, nullptr), nullptr);  // before a successful client init
  int reason = -7;
  int rc = ldap_ssl_client_init(nullptr, nullptr, 0, &reason);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, 112);
  for (int timeout : {-1, INT_MIN}) EXPECT_NE(ldap_ssl_client_init("/no/such/keyring", nullptr, timeout, nullptr), 0);
  EXPECT_EQ(ldap_ssl_client_init("", "", 0, nullptr) == 0, false);
  EXPECT_EQ(ldap_ssl_init(nullptr, -1, nullptr), nullptr);
  EXPECT_EQ(ldap_ssl_set_fips_mode_np(0), 0);
}

// Settings at the far ends of their ranges, and texts far longer than any
// real one: answers, not hangs or crashes.
TEST_F(Misuse, extreme_settings_and_long_texts_are_answered) {
  int big = INT_MAX;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &big), 0);
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &big), 0);
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_REFHOPLIMIT, &big), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_s(ld, kBase, 1, "(uid=user4)", nullptr, 0, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);

  const std::string huge(300000, 'x');
  const std::string huge_filter = "(cn=" + huge + ")";
  std::vector<char*> many_attrs(20000, const_cast<char*>("cn"));
  many_attrs.push_back(nullptr);
  res = nullptr;
  int rc = ldap_search_s(ld, kBase, 1, huge_filter.c_str(), nullptr, 0, &res);
  EXPECT_TRUE(rc == 0 || rc == LDAP_SERVER_DOWN || rc == LDAP_OTHER) << rc;
  ldap_msgfree(res);
  LDAP* other = ldap_init(g_slapd->host().c_str(), 0);
  ASSERT_NE(other, nullptr);
  res = nullptr;
  EXPECT_EQ(ldap_search_s(other, kBase, 1, "(uid=user4)", many_attrs.data(), 0, &res), 0);
  ldap_msgfree(res);
  EXPECT_NE(ldap_simple_bind_s(other, huge.c_str(), huge.c_str()), 0);
  ldap_unbind(other);

  // Cipher lists are kept as given and judged by the toolkit when a TLS
  // connection is made; a long one is copied whole.
  for (const char* ciphers : {"", "not-a-cipher", huge.c_str()}) {
    EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CIPHER, ciphers), 0) << std::strlen(ciphers);
    char* back = nullptr;
    ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CIPHER, &back), 0);
    EXPECT_STREQ(back, ciphers);
    std::free(back);
  }
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CIPHER, nullptr), 0);  // keeps the stored list

  // Under protocol version 2 the numeric options are the values themselves.
  int two = 2;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &two), 0);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, reinterpret_cast<void*>(-1L)), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_DEREF, reinterpret_cast<void*>(4L)), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, reinterpret_cast<void*>(5L)), 0);
}

// Texts that are not valid in the code set they are declared in: with the
// local code page, bytes that do not convert; with UTF-8, broken sequences.
// Answers, not crashes; the session works afterwards.
TEST_F(Misuse, texts_that_do_not_convert_are_answered) {
  for (void* utf8 : {LDAP_OPT_OFF, LDAP_OPT_ON}) {
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_UTF8_IO, utf8), 0);
    for (const char* text : {"\xff\xfe\xfd", "\xc3", "\xed\xa0\x80", "a\xe2\x80"}) {
      std::string filter = std::string("(cn=") + text + ")";
      std::string base = std::string("ou=") + text + ",o=test";
      LDAPMessage* res = nullptr;
      ldap_search_s(ld, base.c_str(), 1, filter.c_str(), nullptr, 0, &res);
      ldap_msgfree(res);
      res = nullptr;
      char* attrs[] = {const_cast<char*>(text), nullptr};
      ldap_search_s(ld, kBase, 1, "(uid=user1)", attrs, 0, &res);
      ldap_msgfree(res);
      ldap_simple_bind_s(ld, base.c_str(), text);
    }
  }
  ASSERT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_s(ld, kBase, 1, "(uid=user1)", nullptr, 0, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
}

// The process-wide defaults changed from many threads at once while others
// make and free handles.
TEST(MisuseThreads, defaults_changed_while_handles_come_and_go) {
  ASSERT_TRUE(g_slapd && g_slapd->ok());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        int v = i % 50;
        if (t % 2) {
          if (ldap_set_option(nullptr, LDAP_OPT_SIZELIMIT, &v) != 0) ++wrong;
          if (ldap_set_option(nullptr, LDAP_OPT_SSL_CIPHER, "AES128") != 0) ++wrong;
        } else {
          LDAP* ld = ldap_init(g_slapd->host().c_str(), 0);
          int size = -1;
          if (!ld || ldap_get_option(ld, LDAP_OPT_SIZELIMIT, &size) != 0 || size != 0) ++wrong;
          if (ld) ldap_unbind(ld);
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

// URLs given to ldap_init that name no usable server.
TEST(MisuseInit, urls_that_name_no_server_give_no_handle) {
  for (const char* url : {"ldap://127.0.0.1:99999", "ldap://127.0.0.1:-1", "ldap://[::1", "ldap://127.0.0.1:port",
                          "ldaps://127.0.0.1:65536/o=test"}) {
    LDAP* ld = ldap_init(url, 0);
    EXPECT_EQ(ld, nullptr) << url;
    if (ld) ldap_unbind(ld);
  }
}

// Results and message ids used the wrong way: an id never issued, an id
// whose results were already taken, negative ids, no place for the result.
// Each is answered -1 with the thread's error, and at once.
TEST_F(Misuse, message_ids_never_issued_or_already_taken_are_refused) {
  int id = ldap_search(ld, kBase, 1, "(uid=user3)", nullptr, 0);
  ASSERT_GT(id, 0);
  LDAPMessage* res = nullptr;
  timeval wait{5, 0};
  ASSERT_EQ(ldap_result(ld, id, 1, &wait, &res), LDAP_RES_SEARCH_RESULT);
  ldap_msgfree(res);

  struct Case {
    int msgid;
    int all;
  };
  const Case cases[] = {{id, 1}, {id, 0}, {id + 1, 1}, {4242, 0}, {255, 1}, {256, 1}, {INT_MAX, 1}, {-2, 1},
                        {INT_MIN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("msgid " + std::to_string(c.msgid));
    auto start = std::chrono::steady_clock::now();
    LDAPMessage* out = reinterpret_cast<LDAPMessage*>(&wait);
    timeval longer{20, 0};
    EXPECT_EQ(ldap_result(ld, c.msgid, c.all, &longer, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_EQ(ldap_result(ld, kAnyMessage, 1, &wait, nullptr), -1);
  // A refused handle clears the caller's result too.
  LDAPMessage* stale = reinterpret_cast<LDAPMessage*>(&wait);
  EXPECT_EQ(ldap_result(nullptr, kAnyMessage, 1, &wait, &stale), -1);
  EXPECT_EQ(stale, nullptr);

  // Release functions given null.
  ldap_value_free(nullptr);
  ldap_value_free_len(nullptr);
  ldap_memfree(nullptr);
  ldap_mods_free(nullptr, 1);
  ber_free(nullptr, 1);
  EXPECT_EQ(ldap_count_values(nullptr), 0);
  EXPECT_EQ(ldap_count_values_len(nullptr), 0);
  // Values asked of nothing.
  EXPECT_EQ(ldap_get_values(ld, nullptr, "cn"), nullptr);
  ASSERT_EQ(ldap_search_s(ld, kBase, 1, "(uid=user3)", nullptr, 0, &res), 0);
  EXPECT_EQ(ldap_get_values(ld, ldap_first_entry(ld, res), nullptr), nullptr);
  EXPECT_EQ(ldap_get_values_len(ld, ldap_first_entry(ld, res), ""), nullptr);
  ldap_msgfree(res);
}

// Threads searching on one handle while another asks for ids that were
// never issued or cannot be, and for unsolicited messages: every search
// gets its own answer, the stray waits are refused or time out, nothing
// leaks. (An id another thread was given is that thread's: a stranger
// that takes it first makes the owner's wait fail with 82, as it should.)
TEST(MisuseThreads, stray_waits_beside_searches_on_one_handle) {
  ASSERT_TRUE(g_slapd && g_slapd->ok());
  LDAP* ld = ldap_init(g_slapd->host().c_str(), 0);
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::string filter = "(uid=user" + std::to_string(t * 5 + i % 5) + ")";
        LDAPMessage* res = nullptr;
        int rc = ldap_search_s(ld, kBase, 1, filter.c_str(), nullptr, 0, &res);
        char* dn = rc == 0 ? ldap_get_dn(ld, ldap_first_entry(ld, res)) : nullptr;
        if (rc != 0 || ldap_count_entries(ld, res) != 1 || !dn ||
            std::string(dn).find(filter.substr(1, filter.size() - 2)) != 0)
          ++wrong;
        std::free(dn);
        ldap_msgfree(res);
      }
    });
  threads.emplace_back([&] {
    const int stray[] = {0, 256, 70000, INT_MAX, -2};
    for (int i = 0; i < 40; ++i) {
      LDAPMessage* res = nullptr;
      timeval tv{0, 1000};
      int id = stray[i % 5];
      int rc = ldap_result(ld, id, id == 0 ? 0 : 1, &tv, &res);
      if (rc > 0) {
        ++wrong;
        ldap_msgfree(res);
      }
    }
  });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ldap_unbind(ld), 0);
}

// The same mistakes made through the shared library as another program
// loads it: only its exports, found by name.
TEST(MisuseExported, the_shared_library_answers_errors) {
  ASSERT_TRUE(g_slapd && g_slapd->ok());
  void* lib = dlopen(HMV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto sym = [&](const char* name) {
    void* p = dlsym(lib, name);
    EXPECT_NE(p, nullptr) << name;
    return p;
  };
  auto init = reinterpret_cast<LDAP* (*)(const char*, int)>(sym("ldap_init"));
  auto open = reinterpret_cast<LDAP* (*)(const char*, int)>(sym("ldap_open"));
  auto unbind = reinterpret_cast<int (*)(LDAP*)>(sym("ldap_unbind"));
  auto bind = reinterpret_cast<int (*)(LDAP*, const char*, const char*)>(sym("ldap_simple_bind_s"));
  auto search = reinterpret_cast<int (*)(LDAP*, const char*, int, const char*, char**, int, LDAPMessage**)>(
      sym("ldap_search_s"));
  auto first = reinterpret_cast<LDAPMessage* (*)(LDAP*, LDAPMessage*)>(sym("ldap_first_entry"));
  auto count = reinterpret_cast<int (*)(LDAP*, LDAPMessage*)>(sym("ldap_count_entries"));
  auto get_dn = reinterpret_cast<char* (*)(LDAP*, LDAPMessage*)>(sym("ldap_get_dn"));
  auto msgfree = reinterpret_cast<int (*)(LDAPMessage*)>(sym("ldap_msgfree"));
  auto version = reinterpret_cast<int (*)(void*)>(sym("ldap_version"));
  auto err2string = reinterpret_cast<const char* (*)(int)>(sym("ldap_err2string"));
  auto set_option = reinterpret_cast<int (*)(LDAP*, int, const void*)>(sym("ldap_set_option"));
  auto ssl_init = reinterpret_cast<LDAP* (*)(const char*, int, const char*)>(sym("ldap_ssl_init"));
  auto ssl_client_init = reinterpret_cast<int (*)(const char*, const char*, int, int*)>(sym("ldap_ssl_client_init"));
  auto fips = reinterpret_cast<int (*)(int)>(sym("ldap_ssl_set_fips_mode_np"));
  ASSERT_FALSE(testing::Test::HasFailure());

  const std::string host = g_slapd->host();
  EXPECT_EQ(init("", 0), nullptr);
  EXPECT_EQ(init("127.0.0.1", -1), nullptr);
  EXPECT_EQ(open("127.0.0.1", 65536 + g_slapd->port()), nullptr);
  EXPECT_EQ(ssl_init(host.c_str(), 0, nullptr), nullptr);
  EXPECT_NE(ssl_client_init(nullptr, nullptr, -1, nullptr), 0);
  EXPECT_EQ(fips(0), 0);
  EXPECT_EQ(version(nullptr), 620);
  EXPECT_NE(err2string(INT_MIN), nullptr);
  EXPECT_EQ(msgfree(nullptr), 0);

  NotHandles not_handles;
  for (LDAP* h : {static_cast<LDAP*>(nullptr), not_handles.all[0], not_handles.all[1]}) {
    EXPECT_EQ(bind(h, nullptr, nullptr), LDAP_PARAM_ERROR);
    LDAPMessage* res = nullptr;
    EXPECT_EQ(search(h, kBase, 1, "(uid=*)", nullptr, 0, &res), LDAP_PARAM_ERROR);
    EXPECT_EQ(res, nullptr);
    EXPECT_EQ(first(h, nullptr), nullptr);
    EXPECT_EQ(count(h, nullptr), -1);
    EXPECT_EQ(get_dn(h, nullptr), nullptr);
    EXPECT_EQ(unbind(h), LDAP_PARAM_ERROR);
  }

  LDAP* ld = init(host.c_str(), 0);
  ASSERT_NE(ld, nullptr);
  int neg = -1;
  EXPECT_EQ(set_option(ld, LDAP_OPT_SIZELIMIT, &neg), LDAP_PARAM_ERROR);
  EXPECT_EQ(set_option(ld, 12345, &neg), LDAP_PARAM_ERROR);
  LDAPMessage* res = nullptr;
  const char* bad_filters[] = {"", "(uid=user1)(uid=user2)", "   ", nullptr};
  for (const char* filter : bad_filters) {
    EXPECT_NE(search(ld, kBase, 1, filter, nullptr, 0, &res), 0);
    msgfree(res);
    res = nullptr;
  }
  EXPECT_EQ(search(ld, kBase, 7, "(uid=user1)", nullptr, 0, &res), LDAP_PARAM_ERROR);
  EXPECT_EQ(search(ld, kBase, 1, "(uid=user1)", nullptr, 0, nullptr), LDAP_PARAM_ERROR);
  // After all of that the session still works.
  ASSERT_EQ(search(ld, kBase, 1, "(uid=user1)", nullptr, 0, &res), 0);
  EXPECT_EQ(count(ld, res), 1);
  char* dn = get_dn(ld, first(ld, res));
  EXPECT_STREQ(dn, "uid=user1,ou=people,o=test");
  std::free(dn);
  msgfree(res);
  EXPECT_EQ(unbind(ld), 0);
  dlclose(lib);
}
