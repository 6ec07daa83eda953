// LDAP URLs and the per-thread error records with their texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "session/LDAP.h"
#include "session/LDAPThreadError.h"
#include "session/LDAPURLDesc.h"

namespace {

// One row pairs a URL with the result code and parsed fields it must give. When rc is not 0 the
// loop looks at no later field, so those rows just fill them with nulls and zeros.
struct UrlCase {
  const char* url;
  int rc;
  const char* host;
  int port;
  const char* dn;
  int scope;
  const char* filter;
  const char* attrs;  // comma-joined, or null
};

// Flattens a null-terminated list so that one string comparison covers it: {"cn", "sn"} becomes
// "cn,sn". A null list and an empty one both give "", so a caller cannot tell them apart from the
// result.
std::string join(char** list) {
  if (!list) return "";
  std::string s;
  for (char** a = list; *a; ++a) {
    if (!s.empty()) s.push_back(',');
    s.append(*a);
  }
  return s;
}

TEST(LdapUrl, ParseCases) {
  const UrlCase cases[] = {
      {"ldap:///o=Example", 0, nullptr, 389, "o=Example", 0, "(objectClass=*)", nullptr},
      {"ldaps://host", 0, "host", 636, nullptr, 0, "(objectClass=*)", nullptr},
      {"LDAP://host:1389/o=a%20b?cn,sn?sub?(cn=x)", 0, "host", 1389, "o=a b", 2, "(cn=x)", "cn,sn"},
      {"ldap://[fe80::1]:1636/o=x??one", 0, "fe80::1", 1636, "o=x", 1, "(objectClass=*)", nullptr},
      {"<URL:ldap://h/o=x>", 0, "h", 389, "o=x", 0, "(objectClass=*)", nullptr},
      // Extensions follow a fourth "?": not part of the filter; one marked
      // critical cannot be carried out, so the URL is refused.
      {"ldap://h/o=x??" "?(a=b)?more", 0, "h", 389, "o=x", 0, "(a=b)", nullptr},
      {"ldap://h/o=x??" "??e-x=1", 0, "h", 389, "o=x", 0, "(objectClass=*)", nullptr},
      {"ldap://h/o=x??" "??" "!bindname=cn=admin", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://h/o=x??sub?(a=b)?e-x,%21e-y", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      // Nothing around a bracketed address is dropped unseen.
      {"ldap://[::1]x:1389/o=x", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://a[b]c:5/", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://h:389]/", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://[::1:389/", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://[h/", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      // A host is one host: escapes give it no list or port of its own.
      {"ldap://a%20b%20c/o=x", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://h%3A99/o=x", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://h%0A/o=x", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://h%2Dx/o=x", 0, "h-x", 389, "o=x", 0, "(objectClass=*)", nullptr},
      // Nor do brackets: they hold one IPv6 address.
      {"ldap://[a b]/o=x", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://[h:99]/o=x", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://[::1%0A]/o=x", 0, "::1%0A", 389, "o=x", 0, "(objectClass=*)", nullptr},
      {"ldap://h/o=x??base", 0, "h", 389, "o=x", 0, "(objectClass=*)", nullptr},
      {"ldap://h/o=x??subtree", 98, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap://h:12a/", 21, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"http://h/", 96, nullptr, 0, nullptr, 0, nullptr, nullptr},
      {"ldap:/h", 96, nullptr, 0, nullptr, 0, nullptr, nullptr},
  };
  for (const UrlCase& c : cases) {
    LDAPURLDesc* d = nullptr;
    // A wrong code ends the test here, because the checks below dereference d.
    ASSERT_EQ(ldap_url_parse(c.url, &d), c.rc) << c.url;
    if (c.rc != 0) {
      // A refused URL must leave the pointer null, so there is nothing to free before the next
      // row.
      EXPECT_EQ(d, nullptr);
      continue;
    }
    EXPECT_STREQ(d->lud_host, c.host) << c.url;
    EXPECT_EQ(d->lud_port, c.port) << c.url;
    EXPECT_STREQ(d->lud_dn, c.dn) << c.url;
    EXPECT_EQ(d->lud_scope, c.scope) << c.url;
    EXPECT_STREQ(d->lud_filter, c.filter) << c.url;
    EXPECT_EQ(join(d->lud_attrs), c.attrs ? c.attrs : "") << c.url;
    EXPECT_EQ(d->lud_string, nullptr);
    ldap_free_urldesc(d);
  }
}

TEST(LdapUrl, InternalFormKeepsMissingValuesMissing) {
  LDAPURLDesc* d = nullptr;
  // The internal parser fills in no defaults. This ldaps URL without a port yields -2 and scope
  // -1, where the public parser gives 636 and 0 for the same omissions, so a caller can still see
  // what was left out.
  ASSERT_EQ(ldap_url_parse_internal("ldaps://h/o=x", &d), 0);
  EXPECT_EQ(d->lud_port, -2);
  EXPECT_EQ(d->lud_scope, -1);
  EXPECT_EQ(d->lud_filter, nullptr);
  EXPECT_STREQ(d->lud_scheme, "ldaps");
  ldap_free_urldesc(d);
  // Freeing null must be harmless.
  ldap_free_urldesc(nullptr);
}

TEST(LdapUrl, IsLdapUrl) {
  EXPECT_EQ(ldap_is_ldap_url("ldap://x"), 1);
  // Both the "<URL:" wrapper and an upper-case scheme are accepted.
  EXPECT_EQ(ldap_is_ldap_url("<URL:LDAPS://x>"), 1);
  EXPECT_EQ(ldap_is_ldap_url("ldapx://x"), 0);
  EXPECT_EQ(ldap_is_ldap_url(nullptr), 0);
}

TEST(ErrorTexts, EveryCodeAndUnknown) {
  EXPECT_STREQ(ldap_err2string(0), "Success");
  EXPECT_STREQ(ldap_err2string(16), "No such attribute");
  EXPECT_STREQ(ldap_err2string(49), "Invalid credentials");
  EXPECT_STREQ(ldap_err2string(81), "Can't contact LDAP server");
  EXPECT_STREQ(ldap_err2string(129), "Could not obtain lock");
  EXPECT_STREQ(ldap_err2string(133), "No LDAP servers found");
  EXPECT_STREQ(ldap_err2string(208), "gss_init_sec_context failed");
  EXPECT_STREQ(ldap_err2string(72), "Unknown error");
  EXPECT_STREQ(ldap_err2string(-1), "Unknown error");
  int known = 0;
  // Counts the codes from 0 to 299 that have a text of their own, so a row added to or dropped
  // from the table in that range changes the total below.
  for (int code = 0; code < 300; ++code)
    if (std::strcmp(ldap_err2string(code), "Unknown error") != 0) ++known;
  EXPECT_EQ(known, 94);  // every row of the table but 80, whose text is "Unknown error"
  // Password policy codes have their own numbering and texts, apart from the LDAP result codes
  // above.
  EXPECT_STREQ(ldap_pwdpolicy_err2string(4), "Error, Account is locked");
  EXPECT_STREQ(ldap_pwdpolicy_err2string(12), "Unknown error");
}

TEST(ThreadErrors, EachThreadReadsItsOwnRecord) {
  LDAP* ld = ldap_init("h", 0);
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ldap_set_lderrno(ld, 32, "o=matched", "gone"), 0);
  // The lambda holds ld by reference, so the thread must be joined before the handle is unbound.
  std::thread other([&] {
    EXPECT_EQ(ldap_get_errno(ld), 0);  // no record yet
    ldap_set_lderrno(ld, 49, nullptr, "bad password");
    ldap_set_exterror_direct(ld, 7);
    char* m = nullptr;
    char* t = nullptr;
    EXPECT_EQ(ldap_get_lderrno(ld, &m, &t), 49);
    EXPECT_EQ(m, nullptr);
    EXPECT_STREQ(t, "bad password");
    // The returned texts belong to the caller, who releases them with free.
    std::free(t);
  });
  // Joining first means the other thread's 49 is already stored when this thread reads, so getting
  // 32 back shows that the records are separate.
  other.join();
  char* m = nullptr;
  char* t = nullptr;
  EXPECT_EQ(ldap_get_lderrno(ld, &m, &t), 32);
  EXPECT_STREQ(m, "o=matched");
  EXPECT_STREQ(t, "gone");
  std::free(m);
  std::free(t);
  // The 7 set by the other thread must not show here either.
  EXPECT_EQ(ldap_get_exterror(ld), 0);
  // result2error without a result: 89 when the thread has no error.
  ldap_set_lderrno(ld, 0, nullptr, nullptr);
  EXPECT_EQ(ldap_result2error(ld, nullptr, 0), LDAP_PARAM_ERROR);
  ldap_unbind(ld);
}

TEST(ThreadErrors, PerrorPrintsOnlyWhatIsThere) {
  LDAP* ld = ldap_init("h", 0);
  ASSERT_NE(ld, nullptr);
  testing::internal::CaptureStderr();
  // Empty texts count as absent: only the "bind:" line is printed, with no "matched" or
  // "additional info" line.
  ldap_set_lderrno(ld, 49, "", "");
  ldap_perror(ld, "bind");
  ldap_set_lderrno(ld, 32, "o=x", "no entry");
  ldap_perror(ld, "srch");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "bind: Invalid credentials\n"
            "srch: No such object\nsrch: matched: o=x\nsrch: additional info: no entry\n");
  ldap_unbind(ld);
}

}  // namespace
