// Distinguished names: explode, user-friendly names, DNS-style names and the
// scanners' error codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "session/ldap_dn.h"
#include "session/ldap_values.h"

namespace {

// "|"-joined list, "<null>" for no list.
std::string joined(char** list) {
  if (!list) return "<null>";
  std::string s;
  for (char** a = list; *a; ++a) {
    if (a != list) s.push_back('|');
    s += *a;
  }
  ldap_value_free(list);
  return s;
}

struct ExplodeCase {
  const char* dn;
  int notypes;
  const char* want;
};

TEST(DnParsing, ExplodeDnCases) {
  const ExplodeCase cases[] = {
      {"cn=Lab Printer,o=Example", 1, "Lab Printer|Example"},
      {"cn=Lab Printer,o=Example", 0, "cn=Lab Printer|o=Example"},
      {"  cn = Lab Printer ; o=Example ", 0, "cn=Lab Printer|o=Example"},
      {"cn=\"Smith, John\",o=Example", 0, "cn=Smith\\, John|o=Example"},
      {"cn=Smith\\, John,o=Example", 1, "Smith\\, John|Example"},
      {"cn=a\\2Bb,o=x", 0, "cn=a\\+b|o=x"},
      {"cn=#0403414243,o=x", 1, "ABC|x"},
      {"cn=#0481034142 43,o=x", 1, "<null>"},  // blank inside the hex form
      {"cn=#0481024142,o=x", 1, "AB|x"},       // long-form length
      // A length that differs from the bytes after it, or the indefinite
      // form, is a damaged value, not the one its pairs spell.
      {"cn=#0405414243,o=x", 1, "<null>"},
      {"cn=#0402414243,o=x", 1, "<null>"},
      {"cn=#0481034142,o=x", 1, "<null>"},
      {"cn=#04820000414243,o=x", 1, "<null>"},
      {"cn=#0480414243,o=x", 1, "<null>"},
      {"cn=#0203414243,o=x", 1, "<null>"},     // not an OCTET STRING
      {"OID.2.5.4.3=x,o=y", 0, "OID.2.5.4.3=x|o=y"},
      {"2.5.4.3=x", 0, "2.5.4.3=x"},
      {"2.5..4=x", 0, "<null>"},
      {"cn=a+sn=b,o=c", 0, "cn=a+sn=b|o=c"},
      {"cn=a+sn=b,o=c", 1, "a+b|c"},
      {"VANTREL-KerberosName=u,o=c", 0, "vantrel-kn=u|o=c"},
      {"cn=\\ lead,o=x", 1, "\\ lead|x"},
      {"cn=trail\\ ", 1, "trail\\ "},
      {"cn=\\#x", 0, "cn=\\#x"},
      {"host.example.com", 0, "host|example|com"},
      {"cn=a=b", 0, "<null>"},
      {"cn=", 0, "<null>"},
      {"=x", 0, "<null>"},
      {"cn=a\\", 0, "<null>"},
      {"cn=a\\zz", 0, "<null>"},
      {"cn=a\\4", 0, "<null>"},
      {"cn=\"open", 0, "<null>"},
      {"cn=\"q\" x", 0, "<null>"},
      {"cn=a,,o=b", 0, "<null>"},
      {"", 0, ""},
  };
  for (const ExplodeCase& c : cases) {
    EXPECT_EQ(joined(ldap_explode_dn(c.dn, c.notypes)), c.want) << c.dn << " notypes=" << c.notypes;
  }
  EXPECT_EQ(ldap_explode_dn(nullptr, 0), nullptr);
}

// An RDN text handed out names the value that was read: read again, it
// gives itself. A value the texts cannot carry is refused, not cut.
TEST(DnParsing, ExplodedRdnsReadBackAsThemselves) {
  const ExplodeCase cases[] = {
      {"cn=\\09lead,o=x", 0, "cn=\\09lead|o=x"},
      {"cn=trail\\0a,o=x", 0, "cn=trail\\0A|o=x"},
      {"cn=\\09\\ ,o=x", 0, "cn=\\09\\ |o=x"},
      {"cn=\"\",o=x", 0, "cn=\"\"|o=x"},
      {"cn=a\\00b,o=x", 0, "<null>"},
      {"cn=#0403410042,o=x", 0, "<null>"},
  };
  for (const ExplodeCase& c : cases) {
    char** rdns = ldap_explode_dn(c.dn, c.notypes);
    if (rdns) {
      for (char** r = rdns; *r; ++r) EXPECT_EQ(joined(ldap_explode_dn(*r, 0)), *r) << c.dn;
    }
    EXPECT_EQ(joined(rdns), c.want) << c.dn;
  }
}

TEST(DnParsing, ScannerErrorCodes) {
  struct {
    const char* dn;
    int err;
  } cases[] = {
      {"2.5..4=x", 7}, {"cn x=y", 1}, {"cn", 1}, {"cn=", -1}, {"cn=,o=b", 6}, {"cn=a<b", 6},
      {"cn=a\\q", 2},  {"cn=a\\4g", 3}, {"cn=#04zz", 4}, {"cn=#,o=x", 4}, {"cn=\"a\"b", 9},
  };
  for (const auto& c : cases) {
    int err = 0;
    EXPECT_EQ(ldap_parse_dn(c.dn, DN_ORDER_AS_WRITTEN, &err), nullptr) << c.dn;
    EXPECT_EQ(err, c.err) << c.dn;
  }
}

TEST(DnParsing, CanonicalTextAndSortedRdns) {
  int err = -5;
  LDAPParsedDn* dn = ldap_parse_dn(" sn = b + CN=\"a;b\" , o = x ", DN_ORDER_SORTED, &err);
  ASSERT_NE(dn, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(dn->count, 2);
  EXPECT_STREQ(dn->text, "CN=a\\;b+sn=b,o=x");
  EXPECT_STREQ(dn->upper, "CN=A\\;B+SN=B,O=X");
  ldap_free_parsed_dn(dn);

  dn = ldap_parse_dn(nullptr, DN_ORDER_AS_WRITTEN, &err);
  ASSERT_NE(dn, nullptr);
  EXPECT_EQ(dn->count, 0);
  EXPECT_STREQ(dn->text, "");
  ldap_free_parsed_dn(dn);
}

TEST(DnParsing, ExplodeRdnGivesDecodedValues) {
  EXPECT_EQ(joined(ldap_explode_rdn("cn=Smith\\, J+uid=7,o=x", 0)), "cn=Smith, J|uid=7");
  EXPECT_EQ(joined(ldap_explode_rdn("cn=Smith\\, J+uid=7", 1)), "Smith, J|7");
  EXPECT_EQ(joined(ldap_explode_rdn("cn==", 1)), "<null>");
}

TEST(DnParsing, UserFriendlyNames) {
  auto ufn = [](const char* dn) {
    char* s = ldap_dn2ufn(dn);
    std::string r = s ? s : "<null>";
    std::free(s);
    return r;
  };
  EXPECT_EQ(ufn("cn=Lab Printer+uid=3, o=Example"), "Lab Printer+3,Example");
  EXPECT_EQ(ufn("plain name"), "plain name");
  EXPECT_EQ(ufn(""), "<null>");
  EXPECT_EQ(ufn(nullptr), "<null>");
  EXPECT_EQ(ufn("cn=a,bad"), "<null>");
}

TEST(DnParsing, DnsNamesGrowPastEightParts) {
  EXPECT_EQ(joined(ldap_explode_dns("user@a.b..c.")), "user|a|b|c");
  EXPECT_EQ(joined(ldap_explode_dns("a.b.c.d.e.f.g.h.i.j.k")), "a|b|c|d|e|f|g|h|i|j|k");
  EXPECT_EQ(joined(ldap_explode_dns("")), "");
}

// An RDN of many AVAs, from a caller or a server's entry, costs its length:
// each AVA is added at the end of its list, not after a walk along it. Sorted
// RDNs keep AVAs that compare equal in the order written.
TEST(DnParsing, ManyAvasCostTheirLength) {
  int err = -5;
  LDAPParsedDn* small = ldap_parse_dn("b=2+a=1+B=1+a=0+A=0,o=x", DN_ORDER_SORTED, &err);
  ASSERT_NE(small, nullptr);
  EXPECT_STREQ(small->text, "a=0+A=0+a=1+B=1+b=2,o=x");
  ldap_free_parsed_dn(small);

  const int n = 200000;
  std::string rdn = "a=b";
  for (int i = 1; i < n; ++i) rdn += i % 2 ? "+c=d" : "+a=b";
  const std::string dn = rdn + ",o=x";
  // Processor time, not the wall clock, which other load stretches.
  const std::clock_t t0 = std::clock();
  char** avas = ldap_explode_rdn(rdn.c_str(), 1);
  ASSERT_NE(avas, nullptr);
  EXPECT_EQ(ldap_count_values(avas), n);
  EXPECT_STREQ(avas[n - 1], "d");
  ldap_value_free(avas);
  char** rdns = ldap_explode_dn(dn.c_str(), 0);
  ASSERT_NE(rdns, nullptr);
  EXPECT_EQ(ldap_count_values(rdns), 2);
  EXPECT_EQ(std::string(rdns[0]), rdn);
  ldap_value_free(rdns);
  char* ufn = ldap_dn2ufn(dn.c_str());
  ASSERT_NE(ufn, nullptr);
  std::free(ufn);
  LDAPParsedDn* sorted = ldap_parse_dn(dn.c_str(), DN_ORDER_SORTED, &err);
  ASSERT_NE(sorted, nullptr);
  EXPECT_EQ(sorted->rdns->count, n);
  EXPECT_EQ(std::string(sorted->text, 8), "a=b+a=b+");
  ldap_free_parsed_dn(sorted);
  EXPECT_LT(std::clock() - t0, 10 * CLOCKS_PER_SEC);
}

}  // namespace
