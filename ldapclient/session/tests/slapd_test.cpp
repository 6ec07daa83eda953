// The client against a private OpenLDAP slapd: binds, searches, filters as
// the server received them, attribute values, controls, the exported
// interface through dlopen and the export list of the shared library.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ber/ber_classic.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "session/ldap_values.h"
#include "slapd_session.h"

namespace {

// Registers one private server for the whole program and drives the client at it in two ways.
// Directory cases get a new handle `ld` each, so binds and options made in one case do not reach
// the next. SharedLibrary cases have no handle: they start separate programs through run() and
// compare the text these print. `g_slapd` is a reference to the shared pointer, not a copy, so it
// shows the server once the environment has made it, although it is bound at static initialisation
// while the pointer is still null.
testslapd::Slapd*& g_slapd = testslapd::SharedSlapd();
// The constant exists to carry the call: initialising it registers the environment before main
// runs the cases. The lambda delays the construction of the server until the environment's SetUp,
// so loading the program starts nothing.
const bool g_shared = testslapd::ShareSlapd([] { return new testslapd::Slapd(); });

// Gives the command's standard output followed by a line with its exit status. Standard error is
// included only if the command redirects it, and a failed popen gives an empty string without the
// exit line.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  // A line longer than the buffer arrives in several reads that are appended without a break, so
  // 512 does not limit the line length.
  char buf[512];
  while (std::fgets(buf, sizeof(buf), p)) out += buf;
  int rc = pclose(p);
  // With the status as a last line of the text, one string comparison checks both the output and
  // the exit code.
  out += "exit " + std::to_string(WEXITSTATUS(rc)) + "\n";
  return out;
}

class Directory : public testslapd::SlapdSessionTest {
 protected:
  // Folds two outcomes into one number: zero or more is a count of entries, a negative value is
  // the negated result code. A missing base, code 32, thus gives -32 and cannot be mistaken for a
  // search that found nothing.
  int count(const char* base, int scope, const char* filter) {
    LDAPMessage* res = nullptr;
    int rc = ldap_search_s(ld, base, scope, filter, nullptr, 0, &res);
    int n = rc == 0 ? ldap_count_entries(ld, res) : -rc;
    // Freed whatever the code was, since a search that ends in an error can still hand over
    // entries, as one cut off by a size limit does.
    ldap_msgfree(res);
    return n;
  }
};

TEST_F(Directory, Binds) {
  // Neither name nor password: an anonymous bind, which this server accepts.
  EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  EXPECT_EQ(ldap_simple_bind_s(ld, "uid=user0,ou=people,o=test", "pw0"), 0);
  int rc = ldap_simple_bind_s(ld, "uid=user0,ou=people,o=test", "wrong");
  EXPECT_EQ(rc, 49);
  EXPECT_STREQ(ldap_err2string(rc), "Invalid credentials");
  // The last argument is the authentication method; one that the call does not support gives 86
  // even though name and password are right.
  EXPECT_EQ(ldap_bind_s(ld, "uid=user0,ou=people,o=test", "pw0", 0xA3), 86);
  // The length counts the three characters without the terminating zero. The cast is needed
  // because berval holds a non-const pointer.
  berval cred{3, const_cast<char*>("abc")};
  EXPECT_EQ(ldap_sasl_bind_s(ld, "cn=x", "EXTERNAL", nullptr, nullptr, nullptr, nullptr), 89);
  // No plug-in offers the mechanism: the request goes to the server itself.
  rc = ldap_sasl_bind_s(ld, nullptr, "X-UNKNOWN-MECH", &cred, nullptr, nullptr, nullptr);
  // Only failure is asked for, since the exact code is the server's choice.
  EXPECT_NE(rc, 0);
  EXPECT_EQ(ld->ld_sctrls, nullptr);  // a SASL bind without controls empties the defaults
  // Asynchronous simple bind.
  int id = ldap_simple_bind(ld, "uid=user1,ou=people,o=test", "pw1");
  ASSERT_GT(id, 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_BIND);
  // The final 1 makes the call free the result, so no ldap_msgfree follows.
  EXPECT_EQ(ldap_result2error(ld, res, 1), 0);
}

// A SASL call without mechanism is a simple bind whose credentials are the
// password: all of their bytes, so a zero byte inside cannot turn a wrong
// password into the right one. Credentials with a length and no data are
// refused before anything is sent.
TEST_F(Directory, SimpleBindThroughSaslCallsSendsEveryByteOfThePassword) {
  using namespace std::string_literals;
  struct Case {
    const char* mechanism;
    // A std::string keeps zero bytes, but only when built from a literal with the s suffix:
    // "pw0\0junk"s holds 8 bytes, while the plain literal would stop at the zero and become the
    // correct password "pw0".
    std::string password;
    int code;
    bool data = true;  // false: the length of the password, no data
  } cases[] = {
      {nullptr, "pw0", 0},
      {"", "pw0", 0},
      {nullptr, "pw0\0junk"s, LDAP_INVALID_CREDENTIALS},
      {"", "pw0\0"s, LDAP_INVALID_CREDENTIALS},
      {nullptr, "pw0", LDAP_PARAM_ERROR, false},
      {"PLAIN", "pw0", LDAP_PARAM_ERROR, false},
  };
  // Each row goes through the waiting call and then the asynchronous one, which must agree on the
  // code.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.password.size()) + (c.mechanism ? c.mechanism : "(null)"));
    berval cred{static_cast<unsigned long>(c.password.size()), c.data ? const_cast<char*>(c.password.data()) : nullptr};
    EXPECT_EQ(ldap_sasl_bind_s(ld, "uid=user0,ou=people,o=test", c.mechanism, &cred, nullptr, nullptr, nullptr),
              c.code);
    // Starts at -1, so that a refused call can be seen to have handed out no message id.
    int id = -1;
    const int sent = ldap_sasl_bind(ld, "uid=user0,ou=people,o=test", c.mechanism, &cred, nullptr, nullptr, &id);
    // A refused row ends here: no request went out, so waiting for its answer would be pointless.
    if (c.code == LDAP_PARAM_ERROR) {
      EXPECT_EQ(sent, LDAP_PARAM_ERROR);
      EXPECT_EQ(id, -1);
      continue;
    }
    // Zero says only that the request was sent. A wrong password also gets 0 here, and its code 49
    // comes with the server's answer below.
    ASSERT_EQ(sent, 0);
    LDAPMessage* res = nullptr;
    ASSERT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_BIND);
    EXPECT_EQ(ldap_result2error(ld, res, 1), c.code);
  }
}

// The library's own ways into a bind (the plug-in fallback, the simple
// bind behind a SASL call) refuse such credentials as the exported calls
// do, rather than read bytes from nowhere or bind with an empty password.
TEST_F(Directory, InnerBindPathsRefuseCredentialsWithoutData) {
  berval cred{3, nullptr};
  const char* dn = "uid=user0,ou=people,o=test";
  struct Case {
    const char* what;
    // One signature for three different calls, so that lambdas without captures can stand in the
    // table. The waiting call has no id to return and ignores that parameter.
    int (*call)(LDAP*, const char*, const berval*, int*);
  } cases[] = {
      {"direct, no mechanism",
       [](LDAP* l, const char* d, const berval* c, int* id) { return ldap_sasl_bind_direct(l, d, nullptr, c, nullptr, id, nullptr); }},
      {"direct, EXTERNAL",
       [](LDAP* l, const char* d, const berval* c, int* id) { return ldap_sasl_bind_direct(l, d, "EXTERNAL", c, nullptr, id, nullptr); }},
      {"waiting, PLAIN",
       [](LDAP* l, const char* d, const berval* c, int*) { return ldap_sasl_bind_s_direct(l, d, "PLAIN", c, nullptr, nullptr, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int id = -1;
    EXPECT_EQ(c.call(ld, dn, &cred, &id), LDAP_PARAM_ERROR);
    EXPECT_EQ(id, -1);
    // The code must also be left on the handle, where a caller that asks for the last error finds
    // it.
    EXPECT_EQ(ldap_get_errno_direct(ld), LDAP_PARAM_ERROR);
  }
}

TEST_F(Directory, ProtocolVersionTwoAndThree) {
  // Cleared first, so that a value from the environment the tests run in cannot choose the
  // version.
  unsetenv("LDAP_VERSION");
  // These handles are opened here because the fixture's `ld` already exists, and the variable has
  // to be set before the open it is meant to affect.
  LDAP* v2 = ldap_open(g_slapd->host().c_str(), 0);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->ld_version, 2);
  EXPECT_EQ(ldap_simple_bind_s(v2, "uid=user0,ou=people,o=test", "pw0"), LDAP_PROTOCOL_ERROR);  // slapd refuses v2
  ldap_unbind(v2);
  setenv("LDAP_VERSION", "3", 1);
  LDAP* v3 = ldap_open(g_slapd->host().c_str(), 0);
  // Cleared before the assertion, which may leave the case early and would let the variable leak
  // into later ones. The bind below must still succeed, so the version has to be fixed when the
  // handle is opened.
  unsetenv("LDAP_VERSION");
  ASSERT_NE(v3, nullptr);
  EXPECT_EQ(ldap_simple_bind_s(v3, "uid=user0,ou=people,o=test", "pw0"), 0);
  ldap_unbind(v3);
}

TEST_F(Directory, ScopesLimitsAndManyMessageIds) {
  EXPECT_EQ(count("o=test", LDAP_SCOPE_BASE, "(objectClass=*)"), 1);
  EXPECT_EQ(count("o=test", LDAP_SCOPE_ONELEVEL, "(objectClass=*)"), 2);
  // One more than kPeople: the people branch holds an inetOrgPerson besides those with a
  // uidNumber, which the virtual list view below counts as kPeople.
  EXPECT_EQ(count("ou=people,o=test", LDAP_SCOPE_SUBTREE, "(objectClass=inetOrgPerson)"), testslapd::kPeople + 1);
  EXPECT_EQ(count("o=nowhere", LDAP_SCOPE_BASE, "(objectClass=*)"), -32);
  LDAPMessage* res = nullptr;
  // 7 is none of the three scopes; the call must fail with a parameter error and leave `res` null.
  EXPECT_EQ(ldap_search_s(ld, "o=test", 7, "(objectClass=*)", nullptr, 0, &res), 89);
  EXPECT_EQ(res, nullptr);

  int five = 5;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &five), 0);
  int id = ldap_search(ld, "ou=people,o=test", LDAP_SCOPE_SUBTREE, "(uid=*)", nullptr, 0);
  ASSERT_GT(id, 0);
  EXPECT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);
  // Counted before the code is read, because the next call frees the chain.
  EXPECT_EQ(ldap_count_entries(ld, res), 5);
  EXPECT_EQ(ldap_result2error(ld, res, 1), LDAP_SIZELIMIT_EXCEEDED);
  // The synchronous search through the exports sends it too.
  EXPECT_EQ(ldap_search_s(ld, "ou=people,o=test", LDAP_SCOPE_SUBTREE, "(uid=*)", nullptr, 0, &res),
            LDAP_SIZELIMIT_EXCEEDED);
  EXPECT_EQ(ldap_count_entries(ld, res), 5);
  ldap_msgfree(res);
  // Zero lifts the handle's own limit, so that the cut in the next search can only be the
  // server's.
  int zero = 0;
  ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &zero);

  // A size limit of the server for this user.
  ASSERT_EQ(ldap_simple_bind_s(ld, "uid=limited,ou=people,o=test", "limitedpw"), 0);
  // The two fours are unrelated: here it is the size-limit result code, in the next line the
  // number of entries this user may get.
  EXPECT_EQ(ldap_search_s(ld, "ou=people,o=test", LDAP_SCOPE_SUBTREE, "(uid=*)", nullptr, 0, &res), 4);
  EXPECT_EQ(ldap_count_entries(ld, res), 4);
  ldap_msgfree(res);

  // Message ids past 127 need more than one integer octet both ways.
  for (int i = 0; i < 140; ++i) ASSERT_EQ(count("o=test", LDAP_SCOPE_BASE, "(o=test)"), 1) << i;
  // Shows that the loop really crossed the boundary: 127 is the largest value in one signed octet,
  // and 128 is already written as 00 80.
  EXPECT_GT(ld->ld_defconn->lconn_table->last_id, 127u);
  timeval tv{5, 0};
  EXPECT_EQ(ldap_search_st(ld, "o=test", LDAP_SCOPE_BASE, "(o=test)", nullptr, 0, &tv, &res), 0);
  ldap_msgfree(res);
}

TEST_F(Directory, FiltersAsTheServerReceivedThem) {
  // slapd logs values as its matching rules normalise them.
  struct Case {
    // As the caller writes it, with C escaping on top: "User\\201" is the filter text User\201,
    // where \20 is a space, so the value is "User 1".
    const char* filter;
    // As slapd prints it. "(cn=a\\2ab)" carries the value a*b and is logged as a\2Ab, which shows
    // that the star arrived as a character and not as a wildcard. Values under caseExactMatch keep
    // their capitals, those under the default cn rule do not.
    const char* logged;
  } cases[] = {
      {"(cn=User 1)", "(cn=user 1)"},
      {"cn=User 1", "(cn=user 1)"},
      {"(cn=  User 1  )", "(cn=user 1)"},
      {"\t(cn=User 2)\r\n", "(cn=user 2)"},
      {"(&\n\t(objectClass=inetOrgPerson)\n\t(cn=User 3)\n)\n", "(&(objectClass=inetOrgPerson)(cn=user 3))"},
      {"(&(objectClass=inetOrgPerson)(|(sn=Surname1)(cn=User 1*)))",
       "(&(objectClass=inetOrgPerson)(|(sn=surname1)(cn=user 1*)))"},
      {"(cn=*)", "(cn=*)"},
      {"(cn=*s*r*)", "(cn=*s*r*)"},
      {"(cn=Us*)", "(cn=us*)"},
      {"(cn=*1)", "(cn=*1)"},
      {"(cn=a\\2ab)", "(cn=a\\2Ab)"},
      {"(!(uid=user1))", "(!(uid=user1))"},
      {"(uidNumber>=1200)", "(uidNumber>=1200)"},
      {"(uidNumber<=1010)", "(uidNumber<=1010)"},
      {"(sn~=Surname)", "(sn~=surname)"},
      {"(cn:caseExactMatch:=User 1)", "(cn:caseExactMatch:=User 1)"},
      {"(:dn:2.5.13.5:=people)", "(:dn:2.5.13.5:=people)"},
      {"(cn:caseExactMatch:=User\\201)", "(cn:caseExactMatch:=User 1)"},
      {"(cn:dn:caseExactMatch:=a\\29)", "(cn:dn:caseExactMatch:=a\\29)"},
      {"(cn:dn:=User 1)", "(cn:dn:=user 1)"},
  };
  for (const Case& c : cases) {
    LDAPMessage* res = nullptr;
    int rc = ldap_search_s(ld, "ou=people,o=test", LDAP_SCOPE_SUBTREE, c.filter, nullptr, 0, &res);
    EXPECT_EQ(rc, 0) << c.filter;
    ldap_msgfree(res);
    std::string want = std::string("filter=\"") + c.logged + "\"";
    bool seen = false;
    // The log is written by another process and may lag behind the search's answer, so it is read
    // up to 50 times, 20 ms apart, about a second in all.
    for (int i = 0; i < 50 && !seen; ++i) {
      seen = g_slapd->log().find(want) != std::string::npos;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string log = g_slapd->log();
    // Used only for the failure message: it shows the last filter the server logged beside the
    // expected one.
    std::size_t last = log.rfind("filter=");
    EXPECT_TRUE(seen) << c.filter << " -> " << want << " last: " << (last == std::string::npos ? "" : log.substr(last, 80));
  }
  // A pattern of stars alone has no piece to match: sent, it is an empty
  // list of substrings, which slapd answers with no entries and success.
  for (const char* bad : {"(cn=a\\2xb)", "(cn:=alpha)", "(:dn::=alpha)", "(cn=x", "(cn=x and (cn=x)", "(&)", "(cn)",
                          "(cn=**)", "(cn=***)"}) {
    // Null again for each filter, so a pointer freed in the previous round is never passed on.
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_search_s(ld, "o=test", LDAP_SCOPE_BASE, bad, nullptr, 0, &res), LDAP_FILTER_ERROR) << bad;
    ldap_msgfree(res);
  }
}

TEST_F(Directory, AttributeValues) {
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_s(ld, "uid=user1,ou=people,o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), 0);
  // The entry is part of `res` and must not be used once that is freed; the value arrays fetched
  // from it are separate and have their own free calls.
  LDAPMessage* e = ldap_first_entry(ld, res);
  ASSERT_NE(e, nullptr);
  // The entry's type is cn; asking for "CN" checks that types are matched without regard to case.
  char** cn = ldap_get_values(ld, e, "CN");
  ASSERT_NE(cn, nullptr);
  EXPECT_EQ(ldap_count_values(cn), 1);
  EXPECT_STREQ(cn[0], "User 1");
  ldap_value_free(cn);
  berval** photo = ldap_get_values_len(ld, e, "jpegPhoto");
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(ldap_count_values_len(photo), 1);
  // Compared by pointer and length, as binary data may hold zero bytes that would end a C string
  // early.
  EXPECT_EQ(std::string(photo[0]->bv_val, photo[0]->bv_len), testslapd::binary_value());
  ldap_value_free_len(photo);
  EXPECT_EQ(ldap_get_values(ld, e, "telephoneNumber"), nullptr);
  // An attribute the entry lacks and a null entry both return null; only the code on the handle,
  // 84 or 89, tells them apart.
  EXPECT_EQ(ldap_get_errno(ld), 84);
  EXPECT_EQ(ldap_get_values(ld, nullptr, "cn"), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), 89);
  char** oc = ldap_get_values(ld, e, "objectclass");
  EXPECT_EQ(ldap_count_values(oc), 2);
  ldap_value_free(oc);
  ldap_msgfree(res);

  ASSERT_EQ(ldap_search_s(ld, "uid=user3,ou=people,o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), 0);
  e = ldap_first_entry(ld, res);
  for (const char* attr : {"title", "gecos", "loginShell", "preferredLanguage", "employeeType", "uidNumber"}) {
    char** v = ldap_get_values(ld, e, attr);
    EXPECT_EQ(ldap_count_values(v), 1) << attr;
    ldap_value_free(v);
  }
  ldap_msgfree(res);

  // Only the asked attributes, and types only.
  const char* attrs[] = {"sn", nullptr};
  ASSERT_EQ(ldap_search_s(ld, "uid=user3,ou=people,o=test", LDAP_SCOPE_BASE, "(objectClass=*)",
                          const_cast<char**>(attrs), 1, &res), 0);
  e = ldap_first_entry(ld, res);
  // Not asked for, so not in the entry, although the loop above found a title on the same person.
  EXPECT_EQ(ldap_get_values(ld, e, "title"), nullptr);
  char** sn = ldap_get_values(ld, e, "sn");
  EXPECT_EQ(ldap_count_values(sn), 0);  // types only: the set is empty
  ldap_value_free(sn);
  ldap_msgfree(res);
}

// Gives the uidNumber, not the uid, of each entry in the order received, so that tests can check
// sorting. An entry without one adds an empty string, which keeps one element per entry.
std::vector<std::string> uids_of(LDAP* ld, LDAPMessage* res) {
  std::vector<std::string> out;
  for (LDAPMessage* e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
    char** v = ldap_get_values(ld, e, "uidNumber");
    out.emplace_back(v && v[0] ? v[0] : "");
    ldap_value_free(v);
  }
  return out;
}

TEST_F(Directory, PagedResults) {
  berval* cookie = nullptr;
  int total = 0, pages = 0;
  // One round fetches one page and takes the cookie that asks for the next. The bound of 20 pages
  // in the condition ends the loop if the server never sends an empty cookie.
  do {
    LDAPControl* page = nullptr;
    // The first request has no cookie from the server yet and sends an empty one, which starts the
    // paging.
    berval empty{0, nullptr};
    ASSERT_EQ(ldap_create_page_control(ld, 50, cookie ? cookie : &empty, 'T', &page), 0);
    // Released only after the new control has been built from it, and nulled because the parse
    // below stores the next cookie there.
    ber_bvfree(cookie);
    cookie = nullptr;
    LDAPControl* sctrls[] = {page, nullptr};
    LDAPMessage* res = nullptr;
    ASSERT_EQ(ldap_search_ext_s(ld, "ou=people,o=test", LDAP_SCOPE_ONELEVEL, "(uid=*)", nullptr, 0, sctrls, nullptr,
                                nullptr, 0, &res), 0);
    ldap_control_free(page);
    // Must come before ldap_parse_result, whose last argument 1 frees `res`.
    total += ldap_count_entries(ld, res);
    ++pages;
    LDAPControl** rctrls = nullptr;
    int code = -1;
    ASSERT_EQ(ldap_parse_result(ld, res, &code, nullptr, nullptr, nullptr, &rctrls, 1), 0);
    unsigned long size = 0;
    ASSERT_EQ(ldap_parse_page_control(ld, rctrls, &size, &cookie), 0);
    ldap_controls_free(rctrls);
    // An empty cookie marks the last page. Turning it into null ends the loop, where a kept one
    // would start the paging from the beginning.
    if (cookie && cookie->bv_len == 0) {
      ber_bvfree(cookie);
      cookie = nullptr;
    }
  } while (cookie && pages < 20);
  EXPECT_EQ(total, testslapd::kPeople + 1);
  // Division rounded up: 101 entries would need (101 + 49) / 50 = 3 pages, and 100 only 149 / 50 =
  // 2.
  EXPECT_EQ(pages, (testslapd::kPeople + 1 + 49) / 50);
}

TEST_F(Directory, SortAndVirtualListView) {
  LDAPsortkey** keys = nullptr;
  // The leading minus asks for descending order.
  ASSERT_EQ(ldap_create_sort_keylist(&keys, "-uidNumber"), 0);
  LDAPControl* sort = nullptr;
  ASSERT_EQ(ldap_create_sort_control(ld, keys, 'T', &sort), 0);
  ldap_free_sort_keylist(keys);
  // The second slot is left for the list view control added later; the third ends the array.
  LDAPControl* sctrls[] = {sort, nullptr, nullptr};
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_ext_s(ld, "ou=people,o=test", LDAP_SCOPE_ONELEVEL, "(uidNumber>=1290)", nullptr, 0, sctrls,
                              nullptr, nullptr, 0, &res), 0);
  std::vector<std::string> got = uids_of(ld, res);
  EXPECT_EQ(got, (std::vector<std::string>{"1299", "1298", "1297", "1296", "1295", "1294", "1293", "1292", "1291",
                                           "1290"}));
  LDAPControl** rctrls = nullptr;
  ASSERT_EQ(ldap_parse_result(ld, res, nullptr, nullptr, nullptr, nullptr, &rctrls, 1), 0);
  // Starts at a value other than success, so that the 0 checked below must come from the response.
  unsigned long sort_rc = 99;
  EXPECT_EQ(ldap_parse_sort_control(ld, rctrls, &sort_rc, nullptr), 0);
  EXPECT_EQ(sort_rc, 0u);
  ldap_controls_free(rctrls);

  // Window of 2 before and 2 after the 10th entry of the sorted list.
  LDAPVirtualList vl{2, 2, nullptr, 10, 0, nullptr};
  LDAPControl* vlv = nullptr;
  ASSERT_EQ(ldap_create_vlv_control(ld, &vl, &vlv), 0);
  // The sort control stays in the first slot, since a list view is a window on a sorted result and
  // needs the order to be requested with it.
  sctrls[1] = vlv;
  ASSERT_EQ(ldap_search_ext_s(ld, "ou=people,o=test", LDAP_SCOPE_ONELEVEL, "(uidNumber=*)", nullptr, 0, sctrls,
                              nullptr, nullptr, 0, &res), 0);
  got = uids_of(ld, res);
  // Counting down from 1299, the tenth entry is 1290; two before it are 1292 and 1291, two after
  // it 1289 and 1288.
  EXPECT_EQ(got, (std::vector<std::string>{"1292", "1291", "1290", "1289", "1288"}));  // 1-based target
  ASSERT_EQ(ldap_parse_result(ld, res, nullptr, nullptr, nullptr, nullptr, &rctrls, 1), 0);
  unsigned long target = 0, content = 0;
  int vrc = -1;
  EXPECT_EQ(ldap_parse_vlv_control(ld, rctrls, &target, &content, nullptr, &vrc), 0);
  EXPECT_EQ(target, 10u);
  // The size of the whole sorted list, not of the window of five.
  EXPECT_EQ(content, static_cast<unsigned long>(testslapd::kPeople));
  EXPECT_EQ(vrc, 0);
  ldap_controls_free(rctrls);
  ldap_control_free(vlv);
  ldap_control_free(sort);
}

TEST_F(Directory, PasswordPolicyOnBind) {
  LDAPControl* request = nullptr;
  // The request control has no value and is not critical: its presence alone asks the server for a
  // policy response.
  ASSERT_EQ(ldap_create_control(&request, LDAP_CONTROL_PWDPOLICY, 0, nullptr, 0), 0);
  LDAPControl* sctrls[] = {request, nullptr};
  berval pw{3, const_cast<char*>("pw2")};
  // The bind itself succeeds. That the password must be changed is told only by the response
  // control, so a caller that looks at the code alone would miss it.
  EXPECT_EQ(ldap_sasl_bind_s(ld, "uid=user2,ou=people,o=test", nullptr, &pw, sctrls, nullptr, nullptr), 0);
  LDAPControl** got = nullptr;
  // The response controls are kept on the handle by the bind and fetched afterwards; the list
  // obtained here is freed by the caller.
  ASSERT_EQ(ldap_get_bind_controls(ld, &got), 0);
  int error = 0, warning = 0;
  long value = 0;
  EXPECT_EQ(ldap_parse_pwdpolicy_response(got, &error, &warning, &value), 0);
  EXPECT_EQ(error, 5);
  EXPECT_STREQ(ldap_pwdpolicy_err2string(error), "Error, Password must be changed after reset");
  ldap_controls_free(got);
  ldap_control_free(request);
}

TEST_F(Directory, AssertionProxyAndUnknownCriticalControls) {
  LDAPControl* assertion = nullptr;
  // The search is carried out only if the base entry matches this filter: user0 does, while user1
  // below gets 122, assertion failed, instead of its entry.
  ASSERT_EQ(ldap_create_assertion_control(ld, "(cn=User 0)", 'T', &assertion), 0);
  LDAPControl* sctrls[] = {assertion, nullptr};
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_ext_s(ld, "uid=user0,ou=people,o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, sctrls,
                              nullptr, nullptr, 0, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
  EXPECT_EQ(ldap_search_ext_s(ld, "uid=user1,ou=people,o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, sctrls,
                              nullptr, nullptr, 0, &res), 122);
  ldap_msgfree(res);
  ldap_control_free(assertion);

  // The handle's default server controls go with every search that names none.
  LDAPControl* unknown = nullptr;
  ASSERT_EQ(ldap_create_control(&unknown, "1.3.6.1.4.1.61904.99", 0, nullptr, 1), 0);
  LDAPControl* defaults[] = {unknown, nullptr};
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SERVER_CONTROLS, defaults), 0);
  EXPECT_EQ(ldap_search_s(ld, "o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res),
            LDAP_UNAVAILABLE_CRITICAL_EXTENSION);
  ldap_msgfree(res);
  // A list with only its terminator removes the defaults. Left in place, the unknown control would
  // go with the last search of this case, and its code 12 could then come from the server instead
  // of the client.
  LDAPControl* none[] = {nullptr};
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SERVER_CONTROLS, none), 0);
  ldap_control_free(unknown);

  // Proxied authorisation: allowed for user4 (authzTo), refused for user5.
  LDAPControl** proxy = nullptr;
  ASSERT_EQ(ldap_add_proxyauth_control_to_list(&proxy, "uid=user6,ou=people,o=test"), 0);
  // Critical, so that the server must either apply the other identity or refuse; it may not ignore
  // the control and search as the bound user.
  proxy[0]->ldctl_iscritical = 1;
  ASSERT_EQ(ldap_simple_bind_s(ld, "uid=user4,ou=people,o=test", "pw4"), 0);
  EXPECT_EQ(ldap_search_ext_s(ld, "o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, proxy, nullptr, nullptr, 0,
                              &res), 0);
  ldap_msgfree(res);
  // The same control and search under another bound user: only the right to act for user6 differs,
  // so 123, authorization denied, is about that right.
  ASSERT_EQ(ldap_simple_bind_s(ld, "uid=user5,ou=people,o=test", "pw5"), 0);
  EXPECT_EQ(ldap_search_ext_s(ld, "o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, proxy, nullptr, nullptr, 0,
                              &res), 123);
  ldap_msgfree(res);
  ldap_controls_free(proxy);

  LDAPControl* critical_client = nullptr;
  ASSERT_EQ(ldap_create_control(&critical_client, "1.2.3", 0, nullptr, 1), 0);
  LDAPControl* cctrls[] = {critical_client, nullptr};
  // The control is passed in the client list, with no server controls: the library has to reject a
  // critical one it does not know.
  EXPECT_EQ(ldap_search_ext_s(ld, "o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr, cctrls, nullptr, 0,
                              &res), 12);
  ldap_control_free(critical_client);
}

// Compares the set of dynamic symbols with a fixed list, so both a missing export and an
// additional one fail.
TEST(SharedLibrary, ExportsExactlyTheFifteenCalls) {
  std::string out = run(std::string("nm -D --defined-only ") + HMV_LIBRARY_PATH);
  std::set<std::string> names;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t nl = out.find('\n', pos);
    std::string line = out.substr(pos, nl - pos);
    // Steps over the newline, or to the end of the text when the last line has none, which ends
    // the loop.
    pos = nl == std::string::npos ? out.size() : nl + 1;
    std::size_t sp = line.rfind(' ');
    // A line of nm is 16 hex digits, a space, the type letter at index 17, a space and the name.
    // The length test drops shorter lines, such as the "exit 0" that run() adds.
    if (sp != std::string::npos && line.size() > 17 && line[17] != ' ') names.insert(line.substr(sp + 1));
  }
  std::set<std::string> want = {"ldap_init", "ldap_open", "ldap_unbind", "ldap_simple_bind_s", "ldap_search_s",
                                "ldap_first_entry", "ldap_count_entries", "ldap_get_dn", "ldap_msgfree",
                                "ldap_version", "ldap_err2string", "ldap_set_option", "ldap_ssl_init",
                                "ldap_ssl_client_init", "ldap_ssl_set_fips_mode_np"};
  EXPECT_EQ(names, want) << out;
}

TEST(SharedLibrary, CProgramThroughDlopen) {
  // These cases do not use the Directory fixture, whose SetUp makes this check, so they must make
  // it before using the server.
  ASSERT_TRUE(g_slapd && g_slapd->ok());
  // The filter is quoted because parentheses have a meaning in the shell. Standard error joins the
  // output, so a loader message makes the comparison fail and appears in its report.
  std::string cmd = std::string(HMV_DLOPEN_CLIENT) + " " + HMV_LIBRARY_PATH + " " + g_slapd->host() +
                    " uid=user7,ou=people,o=test pw7 ou=people,o=test '(uid=user7)' 2>&1";
  std::string out = run(cmd);
  EXPECT_EQ(out, "version 620\nentries 1\ndn uid=user7,ou=people,o=test\nexit 0\n");
}

TEST(SharedLibrary, CProgramThroughTheHeader) {
  // The size limit set through the header's option number reaches the
  // server: at most that many entries and the size-limit code.
  ASSERT_TRUE(g_slapd && g_slapd->ok());
  struct Case {
    // Has its own shell quotes, as it is pasted into the command line unchanged.
    const char* filter;
    // Passed as text to the client program; "0" sets no limit.
    const char* limit;
    // The whole output with the exit line of run(). With limit 10 the search reports code 4 and
    // still delivers 10 entries, and the program ends with status 0.
    const char* expected;
  } cases[] = {
      {"'(uid=*)'", "10", "version 620 620\nsearch 4 size limit\nentries 10\nfirst has a dn\nexit 0\n"},
      {"'(uid=user7)'", "0", "version 620 620\nsearch 0\nentries 1\nfirst has a dn\nexit 0\n"},
  };
  for (const Case& c : cases) {
    std::string cmd = std::string(HMV_HEADER_CLIENT) + " " + g_slapd->host() + " uid=user7,ou=people,o=test pw7 " +
                      "ou=people,o=test " + c.filter + " " + c.limit + " 2>&1";
    EXPECT_EQ(run(cmd), c.expected) << c.filter;
  }
}

}  // namespace
