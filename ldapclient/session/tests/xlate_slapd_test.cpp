// Strings in a non-UTF-8 local code page against a private slapd: a handle
// that translates sends its bind name and filter as UTF-8 and hands entries
// back in the local code page; a handle whose strings are UTF-8 already
// sends the bytes as they are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "codeset/ldap_xlate.h"
#include "runtime/ldap_debug.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_codes.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"
#include "session/ldap_values.h"
#include "slapd_fixture.h"

namespace {

// Names in UTF-8 as the directory stores them, and in ISO-8859-1.
const std::string kDnUtf8 = "cn=J\xC3\xBCrgen M\xC3\xBCller,ou=people,o=test";
const char* const kDnLatin1 = "cn=J\xFCrgen M\xFCller,ou=people,o=test";
const char* const kFilterLatin1 = "(sn=M\xFCller)";
// The entry's password: long enough that any piece of it in a trace is seen.
const char* const kPassword = "pwjZqVals9Xw";

// A name with a character that ISO-8859-1 cannot hold (U+4E2D).
const std::string kWideDnUtf8 = "cn=Li \xE4\xB8\xAD,ou=people,o=test";

std::string entry(int) {
  return "dn:: " + testslapd::b64(kDnUtf8) + "\nobjectClass: inetOrgPerson\ncn:: " +
         testslapd::b64("J\xC3\xBCrgen M\xC3\xBCller") + "\nsn:: " + testslapd::b64("M\xC3\xBCller") +
         "\nuserPassword: " + std::string(kPassword) + "\n\n" + "dn:: " + testslapd::b64(kWideDnUtf8) +
         "\nobjectClass: inetOrgPerson\ncn:: " + testslapd::b64("Li \xE4\xB8\xAD") + "\nsn: Li\n\n";
}

class Translation : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The converter tables of the build are the LDAP home; opening a handle
    // points the code-set library (OBYDIR) at NOQ_LDAP_HOME.
    setenv("VANTRELLDAP_ALTHOME", HMV_CODESET_HOME, 1);
    setenv("NOQ_LDAP_HOME", HMV_CODESET_HOME, 1);
    unsetenv("OBYDIR");
    for (const char* v : {"LC_ALL", "LC_CTYPE", "LDAP_CODEPAGE", "LDAP_USE_UNICODE", "OBY_CODESET"}) unsetenv(v);
    slapd_ = new testslapd::Slapd(5, entry);
  }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(slapd_->ok()) << "slapd did not start";
    ld = ldap_init(slapd_->host().c_str(), 0);
    ASSERT_NE(ld, nullptr);
    // Version 2 copies strings unchanged; version 3 translates them.
    int v3 = 3;
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3), 0);
    ASSERT_EQ(ldap_set_iconv_local_charset("ISO-8859-1"), 0);
  }
  void TearDown() override {
    if (ld) ldap_unbind(ld);
  }
  static testslapd::Slapd* slapd_;
  LDAP* ld = nullptr;
};
testslapd::Slapd* Translation::slapd_ = nullptr;

TEST_F(Translation, local_strings_reach_the_server_as_utf8_and_come_back_local) {
  // New handles take their strings as UTF-8; turning the flag off translates.
  EXPECT_EQ(ldap_translation_on(ld), 0);
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_UTF8_IO, nullptr), 0);
  EXPECT_EQ(ldap_translation_on(ld), 1);
  const std::size_t seen = slapd_->log().size();

  ASSERT_EQ(ldap_simple_bind_s(ld, kDnLatin1, kPassword), 0);
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_s(ld, "ou=people,o=test", 2, kFilterLatin1, nullptr, 0, &res), 0);
  ASSERT_EQ(ldap_count_entries(ld, res), 1);
  LDAPMessage* e = ldap_first_entry(ld, res);
  char* dn = ldap_get_dn(ld, e);
  EXPECT_STREQ(dn, kDnLatin1);
  std::free(dn);
  char** sn = ldap_get_values(ld, e, "sn");
  ASSERT_NE(sn, nullptr);
  EXPECT_STREQ(sn[0], "M\xFCller");
  ldap_value_free(sn);
  ldap_msgfree(res);

  // What the server received: the bind name and the filter value in UTF-8
  // (slapd logs the filter normalised, non-ASCII bytes escaped).
  std::string log = slapd_->log().substr(seen);
  EXPECT_NE(log.find("BIND dn=\"" + kDnUtf8 + "\""), std::string::npos) << log;
  EXPECT_TRUE(log.find("filter=\"(sn=m\\C3\\BCller)\"") != std::string::npos ||
              log.find("filter=\"(sn=m\xC3\xBCller)\"") != std::string::npos)
      << log;
}

// What the local code page cannot hold never comes back with a "?" in its
// place: the name and the value are refused with 84, the rest of the entry
// reads as usual.
TEST_F(Translation, names_and_values_the_code_page_cannot_hold_are_refused) {
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_UTF8_IO, nullptr), 0);
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_s(ld, "ou=people,o=test", 2, "(sn=Li)", nullptr, 0, &res), 0);
  ASSERT_EQ(ldap_count_entries(ld, res), 1);
  LDAPMessage* e = ldap_first_entry(ld, res);
  EXPECT_EQ(ldap_get_dn(ld, e), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_DECODING_ERROR);
  EXPECT_EQ(ldap_get_values(ld, e, "cn"), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_DECODING_ERROR);
  char** sn = ldap_get_values(ld, e, "sn");
  ASSERT_NE(sn, nullptr);
  EXPECT_STREQ(sn[0], "Li");
  ldap_value_free(sn);
  ldap_msgfree(res);
}

TEST_F(Translation, utf8_handle_sends_local_bytes_untouched) {
  // Without translation the ISO-8859-1 name is not the stored UTF-8 name.
  EXPECT_NE(ldap_simple_bind_s(ld, kDnLatin1, kPassword), 0);
  EXPECT_EQ(ldap_simple_bind_s(ld, kDnUtf8.c_str(), kPassword), 0);
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_s(ld, "ou=people,o=test", 2, "(sn=M\xC3\xBCller)", nullptr, 0, &res), 0);
  LDAPMessage* e = ldap_first_entry(ld, res);
  ASSERT_NE(e, nullptr);
  char* dn = ldap_get_dn(ld, e);
  EXPECT_EQ(dn, kDnUtf8);
  std::free(dn);
  ldap_msgfree(res);
}

// The translation trace dumps each text before and after translation, a
// whole filter among them: what a filter asserts of a password attribute
// shows masked there as in every other trace, in either form of the text.
TEST_F(Translation, the_translation_trace_masks_password_values_of_filters) {
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_UTF8_IO, nullptr), 0);
  const std::string path = ::testing::TempDir() + "xlate_trace_" + std::to_string(getpid()) + ".log";
  std::remove(path.c_str());
  ASSERT_EQ(ldap_debug_set_file(path.c_str()), 0);
  ldap_debug_set_mask(65535);
  const char* const secrets[] = {"ZqXlat9Xw", "Zq\xFC" "Umlt9Xw", "ZqSubs9Xw", "ZqAuth9Xw", kPassword};
  const std::string filters[] = {
      std::string("(&(sn=M\xFCller)(userPassword=") + secrets[0] + "))",
      std::string("(|(USERPASSWORD;binary=") + secrets[1] + ")(userPassword=*" + secrets[2] + "*))",
      std::string("(authPassword>=") + secrets[3] + ")",
  };
  for (const std::string& f : filters) {
    LDAPMessage* res = nullptr;
    ldap_search_s(ld, "ou=people,o=test", 2, f.c_str(), nullptr, 0, &res);
    if (res) ldap_msgfree(res);
  }
  // The entry's own password, read back as its owner and translated on
  // the way to the caller.
  ASSERT_EQ(ldap_simple_bind_s(ld, kDnLatin1, kPassword), 0);
  char* wanted[] = {const_cast<char*>("userPassword"), nullptr};
  LDAPMessage* own = nullptr;
  ASSERT_EQ(ldap_search_s(ld, kDnLatin1, 0, "(objectClass=*)", wanted, 0, &own), 0);
  char** values = ldap_get_values(ld, ldap_first_entry(ld, own), "USERPASSWORD");
  ASSERT_NE(values, nullptr);
  EXPECT_STREQ(values[0], kPassword);
  ldap_value_free(values);
  ldap_msgfree(own);
  ldap_debug_set_mask(0);
  ldap_debug_close();
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();
  std::remove(path.c_str());
  ASSERT_NE(all.find("xlate_local_to_utf8 input data (before):"), std::string::npos) << "nothing was dumped";
  ASSERT_NE(all.find("xlate_local_to_utf8 input data (after):"), std::string::npos) << "nothing was dumped";
  for (std::string secret : secrets) {
    // The dump's character column shows any byte beyond ASCII as ".".
    for (char& c : secret)
      if (static_cast<unsigned char>(c) >= 0x80) c = '.';
    for (std::size_t i = 0; i + 5 <= secret.size(); ++i)
      EXPECT_EQ(all.find(secret.substr(i, 5)), std::string::npos) << secret << " shows as " << secret.substr(i, 5);
  }
}

}  // namespace
