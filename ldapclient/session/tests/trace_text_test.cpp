// What the trace shows of the text callers and servers hand the library:
// names and filters stay within their lines, and password values never show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/ldap_debug.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/ldap_bind.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"
#include "slapd_session.h"

namespace {

bool g_shared = testslapd::ShareSlapd([] { return new testslapd::Slapd(10); });

// A case with its own session whose trace, every category on, goes to a
// file of its own.
class TraceText : public testslapd::SlapdSessionTest {
 protected:
  void SetUp() override {
    testslapd::SlapdSessionTest::SetUp();
    path_ = ::testing::TempDir() + "trace_text_" + std::to_string(getpid()) + ".log";
    std::remove(path_.c_str());
    ASSERT_EQ(ldap_debug_set_file(path_.c_str()), 0);
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_DEBUG, &kAll), 0);
  }
  void TearDown() override {
    ldap_debug_set_mask(0);
    ldap_debug_close();
    std::remove(path_.c_str());
    testslapd::SlapdSessionTest::TearDown();
  }
  void search(const char* base, const char* filter) {
    LDAPMessage* res = nullptr;
    ldap_search_s(ld, base, 2, filter, nullptr, 0, &res);
    if (res) ldap_msgfree(res);
  }
  std::string text() {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static constexpr int kAll = 65535;
  std::string path_;
};

// A DN, a base and a filter carrying line breaks and terminal controls are
// traced with those escaped: every line of the trace is one the library
// began (a stamped line, a dump line or an empty continuation), and no
// control but the dump's tab reaches the file.
TEST_F(TraceText, names_and_filters_cannot_forge_lines_or_send_controls) {
  ldap_simple_bind_s(ld, "uid=user5\n123:45:67:89 T1 forged bind,ou=people,o=test", "pw5");
  search("ou=people,o=test\x1b[2J", "(cn=x\r\n123:45:67:89 T1 forged filter\x1b[31m)");
  const std::string all = text();
  ASSERT_NE(all.find("forged filter"), std::string::npos) << "the search was not traced";
  EXPECT_NE(all.find("(cn=x\\r\\n123:45:67:89 T1 forged filter\\x1B[31m)"), std::string::npos);
  EXPECT_NE(all.find("uid=user5\\n123:45:67:89 T1 forged bind"), std::string::npos);
  const std::regex own_line("^(\\d{3}:\\d{2}:\\d{2}:\\d{2} T\\d+ [^\\t]*|T\\d+:\\t[^\\t]*|)$");
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, own_line)) << line;
    for (char c : line)
      EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) << line;
  }
}

// A bind password and the values a filter asserts of a password attribute,
// whatever the kind of filter, show neither in the trace lines nor in the
// dumps of the requests: not whole, and not in pieces that a dump line
// could cut them into.
TEST_F(TraceText, password_values_never_show_in_any_filter_form) {
  const char* const secrets[] = {"ZqBind9Xw", "ZqEqua9Xw", "ZqSubs9Xw", "ZqFina9Xw",
                                 "ZqExte9Xw", "ZqOrde9Xw", "ZqAppr9Xw", "Zq Blank9Xw"};
  ldap_simple_bind_s(ld, "uid=user5,ou=people,o=test", secrets[0]);
  search("ou=people,o=test", "(userPassword=ZqEqua9Xw)");
  search("ou=people,o=test", "(&(cn=*)(userPassword=*ZqSubs9Xw*ZqFina9Xw))");
  search("ou=people,o=test", "(userPassword:octetStringMatch:=ZqExte9Xw)");
  search("ou=people,o=test", "(|(authPassword>=ZqOrde9Xw)(unicodePwd~=ZqAppr9Xw))");
  search("ou=people,o=test", "(userPassword=Zq Blank9Xw)");
  const std::string all = text();
  ASSERT_NE(all.find("userPassword"), std::string::npos) << "the searches were not traced";
  for (const char* s : secrets) {
    const std::string secret = s;
    for (std::size_t i = 0; i + 5 <= secret.size(); ++i)
      EXPECT_EQ(all.find(secret.substr(i, 5)), std::string::npos) << secret << " shows as " << secret.substr(i, 5);
  }
}

}  // namespace
