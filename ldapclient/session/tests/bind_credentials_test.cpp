// What a bind does with the credentials it is given: a name with an empty
// password is never sent as an unauthenticated bind a server may answer
// with success, and the password and SASL credentials do not stay readable
// in memory the library gives back (every block freed while a session binds
// and ends is searched for them, through the allocator's free hook of the
// address sanitizer; without it there is no hook, and that case is skipped).
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "ber/ber_classic.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_result.h"
#include "scripted_server.h"
#include "slapd_session.h"

namespace {

testslapd::Slapd*& g_slapd = testslapd::SharedSlapd();
const bool g_shared = testslapd::ShareSlapd([] { return new testslapd::Slapd(); });

constexpr char kSecret[] = "Qv7-unmistakable-Pw-91x";
std::atomic<bool> g_watching{false};
std::atomic<int> g_blocks_with_secret{0};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);

// Called by the sanitizer's allocator before each block goes back.
extern "C" void __sanitizer_free_hook(const volatile void* p) {
  if (!g_watching || !p) return;
  const std::size_t n = __sanitizer_get_allocated_size(p);
  const void* block = const_cast<const void*>(p);
  if (memmem(block, n, kSecret, sizeof(kSecret) - 1)) ++g_blocks_with_secret;
}
#endif

namespace {

int BindWithBigControl(LDAP* session, const char* dn) {
  static std::string value(20000, 'c');
  static LDAPControl control{const_cast<char*>("1.2.3.4.5"), {value.size(), value.data()}, 0};
  static LDAPControl* controls[] = {&control, nullptr};
  berval cred{sizeof(kSecret) - 1, const_cast<char*>(kSecret)};
  return ldap_sasl_bind_s(session, dn, nullptr, &cred, controls, nullptr, nullptr);
}

TEST(BindCredentials, PasswordsAndCredentialsAreClearedBeforeTheirMemoryIsFreed) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs the address sanitizer's free hook";
#endif
  ASSERT_TRUE(g_slapd && g_slapd->ok()) << "slapd did not start";
  const char* dn = "uid=user0,ou=people,o=test";
  struct Case {
    const char* what;
    int (*bind)(LDAP*, const char*);
  } cases[] = {
      {"simple, waiting", [](LDAP* l, const char* d) { return ldap_simple_bind_s(l, d, kSecret); }},
      // Too long for the request's first buffer: the bytes written before it
      // grew are given back too.
      {"simple, long password",
       [](LDAP* l, const char* d) {
         static const std::string long_secret = kSecret + std::string(40000, 'x');
         return ldap_simple_bind_s(l, d, long_secret.c_str());
       }},
      {"simple, answer taken later",
       [](LDAP* l, const char* d) {
         const int id = ldap_simple_bind(l, d, kSecret);
         LDAPMessage* res = nullptr;
         if (id < 0 || ldap_result(l, id, 1, nullptr, &res) != LDAP_RES_BIND) return -1;
         return ldap_result2error(l, res, 1);
       }},
      // Controls after a short password make the request outgrow its first
      // buffer, and then a heap block, once the password is in.
      {"simple, big control after the password",
       [](LDAP* l, const char* d) { return BindWithBigControl(l, d); }},
      {"simple, long name and a big control after the password",
       [](LDAP* l, const char*) {
         static const std::string long_name = "cn=" + std::string(9000, 'n') + ",o=test";
         return BindWithBigControl(l, long_name.c_str());
       }},
      // The handle keeps a SASL bind's credentials for rebinding until it ends.
      {"SASL PLAIN",
       [](LDAP* l, const char* d) {
         berval cred{sizeof(kSecret) - 1, const_cast<char*>(kSecret)};
         return ldap_sasl_bind_s(l, d, "PLAIN", &cred, nullptr, nullptr, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LDAP* session = ldap_init(g_slapd->host().c_str(), 0);
    ASSERT_NE(session, nullptr);
    g_blocks_with_secret = 0;
    g_watching = true;
    EXPECT_NE(c.bind(session, dn), 0);  // a wrong password: still sent, and answered
    EXPECT_EQ(ldap_unbind(session), 0);
    g_watching = false;
    EXPECT_EQ(g_blocks_with_secret.load(), 0);
  }
}

// A server that takes unauthenticated binds answers them with success, yet
// the session is bound as nobody: a caller checking a user's password
// would take an empty one for right. Such a bind is refused before anything
// is sent, by every call that makes a simple bind; an anonymous bind still
// goes out.
TEST(BindCredentials, ANameWithAnEmptyPasswordIsRefusedAndAnAnonymousBindIsSent) {
  const char* dn = "uid=user0,ou=people,o=test";
  struct Case {
    const char* what;
    int (*bind)(LDAP*, const char*);
    const char* name;
    int want;
    bool sent;
  } cases[] = {
      {"waiting, empty password", [](LDAP* l, const char* d) { return ldap_simple_bind_s(l, d, ""); }, dn,
       LDAP_PARAM_ERROR, false},
      {"waiting, no password", [](LDAP* l, const char* d) { return ldap_simple_bind_s(l, d, nullptr); }, dn,
       LDAP_PARAM_ERROR, false},
      {"method given", [](LDAP* l, const char* d) { return ldap_bind_s(l, d, "", LDAP_AUTH_SIMPLE); }, dn,
       LDAP_PARAM_ERROR, false},
      {"answer taken later",
       [](LDAP* l, const char* d) { return ldap_simple_bind(l, d, "") < 0 ? ldap_get_errno(l) : 0; }, dn,
       LDAP_PARAM_ERROR, false},
      {"SASL call without mechanism",
       [](LDAP* l, const char* d) {
         berval empty{0, const_cast<char*>("")};
         return ldap_sasl_bind_s(l, d, nullptr, &empty, nullptr, nullptr, nullptr);
       },
       dn, LDAP_PARAM_ERROR, false},
      {"anonymous", [](LDAP* l, const char* d) { return ldap_simple_bind_s(l, d, nullptr); }, nullptr, 0, true},
      {"anonymous, empty texts", [](LDAP* l, const char* d) { return ldap_simple_bind_s(l, d, ""); }, "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes every bind, as a server that allows unauthenticated binds does.
    testpeer::ScriptedServer server([](const testpeer::Request& r, testpeer::ScriptedServer& s) {
      if (r.op == 0x60) s.send(testpeer::done(r.id, 0, "", "", 0x61));
    });
    LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(server.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    EXPECT_EQ(c.bind(ld, c.name), c.want);
    if (!c.sent) {
      EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
    }
    // Another bind on the same connection shows whether the first went out.
    EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
    EXPECT_EQ(server.requests(), c.sent ? 2 : 1);
    ldap_unbind(ld);
  }
}

}  // namespace
