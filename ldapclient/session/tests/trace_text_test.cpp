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

#include "loopback_listener.h"
#include "runtime/ldap_debug.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/LDAPURLDesc.h"
#include "session/ldap_bind.h"
#include "session/ldap_codes.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"
#include "slapd_session.h"

namespace {

bool g_shared = testslapd::ShareSlapd([] { return new testslapd::Slapd(10); });

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// No piece of five characters of any secret shows in the text.
void expect_hidden(const std::string& all, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets)
    for (std::size_t i = 0; i + 5 <= secret.size(); ++i)
      EXPECT_EQ(all.find(secret.substr(i, 5)), std::string::npos) << secret << " shows as " << secret.substr(i, 5);
}

// A port on the loopback address where nobody listens.
int closed_port() {
  int port = 0;
  int fd = testpeer::listen_on_loopback(1, &port);
  if (fd >= 0) close(fd);
  return port;
}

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


// The filter of an LDAP URL, from the caller or in a server's referral of
// either protocol version, may assert a password value; every trace of the
// URL masks it, also where "%hh" escapes write the value or the
// attribute's name.
TEST(TraceTextUrls, password_values_in_urls_never_show) {
  const std::string path = ::testing::TempDir() + "trace_urls_" + std::to_string(getpid()) + ".log";
  std::remove(path.c_str());
  ASSERT_EQ(ldap_debug_set_file(path.c_str()), 0);
  const int kAll = 65535;
  const std::string gone = "ldap://127.0.0.1:" + std::to_string(closed_port()) + "/o=x??sub?";
  const std::string v3_url = gone + "(userPassword=ZqRefr9Xw)";
  const std::string v2_url = gone + "(|(cn=a)(authPassword=ZqVtwo9Xw))";
  for (int version : {3, 2}) {
    testpeer::ScriptedServer server([&](const testpeer::Request& r, testpeer::ScriptedServer& s) {
      if (r.op != 0x63) return;
      s.send(testpeer::reference(r.id, v3_url));
      s.send(testpeer::done(r.id, LDAP_NO_SUCH_OBJECT, "", "Referral:\n" + v2_url + "\n"));
    });
    LDAP* ld = ldap_init("127.0.0.1", server.port());
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_DEBUG, &kAll), 0);
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version), 0);
    LDAPMessage* res = nullptr;
    ldap_search_s(ld, "o=x", LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0, &res);
    if (res) ldap_msgfree(res);
    ldap_unbind(ld);
  }
  ldap_debug_set_mask(kAll);
  for (const char* url : {"ldap://h/o=x??sub?(userPassword=Zq%20Escp9Xw)", "ldap://h/o=x??sub?(%75serPassword=ZqName9Xw)",
                          "ldap://h/o=x??sub?(UNICODEPWD%3dZqEqua9Xw)"}) {
    LDAPURLDesc* d = nullptr;
    ASSERT_EQ(ldap_url_parse(url, &d), 0) << url;
    ldap_free_urldesc(d);
  }
  ldap_debug_set_mask(0);
  ldap_debug_close();
  const std::string all = read_file(path);
  std::remove(path.c_str());
  for (const char* traced : {"get_referral_connection: parsing", "append_referral: append_this", "Chase_v2_referrals",
                             "V2 referral has been detected", "ldap_url_parse("})
    EXPECT_NE(all.find(traced), std::string::npos) << traced << " was not traced";
  expect_hidden(all, {"ZqRefr9Xw", "ZqVtwo9Xw", "Escp9Xw", "ZqName9Xw", "ZqEqua9Xw"});
  EXPECT_NE(all.find("(userPassword=xxxxxxxxxxxx)"), std::string::npos) << "an escape is masked whole";
}

// The matched DN and the text of a server's error reach the terminal
// through ldap_perror with their controls escaped: they can neither forge
// lines nor send the terminal an escape sequence.
TEST(TraceTextPerror, a_servers_texts_reach_standard_error_escaped) {
  testpeer::ScriptedServer server([](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    if (r.op == 0x63)
      s.send(testpeer::done(r.id, LDAP_NO_SUCH_OBJECT, "o=x\x1b[2J", "gone\r\nsrch: forged line\x07 \xC3\xBC"));
  });
  LDAP* ld = ldap_init("127.0.0.1", server.port());
  ASSERT_NE(ld, nullptr);
  int v3 = 3;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), LDAP_NO_SUCH_OBJECT);
  if (res) ldap_msgfree(res);
  testing::internal::CaptureStderr();
  ldap_perror(ld, "srch");
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "srch: No such object\n"
            "srch: matched: o=x\\x1B[2J\n"
            "srch: additional info: gone\\r\\nsrch: forged line\\x07 \xC3\xBC\n");
  ldap_unbind(ld);
}

}  // namespace
