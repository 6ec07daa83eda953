// Memory running out inside the library's C++ containers and texts must end
// as the call's "no memory" result (or a trace line lost), never as an
// exception thrown into a caller written in C. This program replaces the
// global allocation functions so that a test can make them fail.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netdb.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "ber/ber_classic.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_env.h"
#include "runtime/ldap_lock.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPURLDesc.h"
#include "session/ldap_connect.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_dn.h"
#include "session/ldap_plugin.h"
#include "session/ldap_search.h"
#include "session/ldap_ssl.h"
#include "session/ldap_values.h"
#include "session/ldap_vendor_controls.h"

#include "win/tests/failing_allocator.h"

using failing_allocator::t_fail_from;
using failing_allocator::t_fail_at;

namespace {

TEST(NoMemory, HostLookupsWithoutRoomForTheirBufferReportNoMemory) {
  hostent* out = reinterpret_cast<hostent*>(1);
  int size = 7;
  {
    NoMemory none(4096);  // the lookup buffer starts at 8 KB
    EXPECT_EQ(noq_gethostbyname("localhost", &out, &size), LDAP_NO_MEMORY);
  }
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0);
  in_addr loop{};
  inet_pton(AF_INET, "127.0.0.1", &loop);
  {
    NoMemory none(4096);
    EXPECT_EQ(noq_gethostbyaddr(reinterpret_cast<const char*>(&loop), sizeof(loop), AF_INET, &out, &size),
              LDAP_NO_MEMORY);
  }
  EXPECT_EQ(out, nullptr);
  // With memory both work again.
  ASSERT_EQ(noq_gethostbyname("localhost", &out, &size), 0);
  EXPECT_NE(out, nullptr);
  std::free(out);
}

TEST(NoMemory, TracedCallsDoNotThrow) {
  ldap_debug_set_mask(0xFFFF);
  // The trace's own lock is made on first use, by the platform: made here.
  ldap_debug_printf(TRC_API, "no memory test\n");
  LDAPURLDesc* lud = nullptr;
  int rc = -1;
  {
    // The trace lines and the masked URL in them need memory, the parse
    // does not. (Waits on the trace lock take a few bytes of the platform's.)
    NoMemory none(32);
    rc = ldap_url_parse("ldap://host:389/o=x??sub?(userPassword=secret)", &lud);
  }
  ldap_debug_set_mask(0);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(lud, nullptr);
  ldap_free_urldesc(lud);
}

// Runs `call` with its first, second, ... allocation failing until it
// makes no more allocations than that: no run may end in an exception.
template <class Call>
void every_allocation_may_fail(const Call& call) {
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    t_fail_at = n;
    try {
      call();
    } catch (const std::exception& e) {
      t_fail_at = 0;
      ADD_FAILURE() << "exception out of the call: " << e.what();
      return;
    }
    const bool all_made = t_fail_at != 0;  // the failing one never came
    t_fail_at = 0;
    if (all_made) return;
  }
}

TEST(NoMemory, ASearchFilterTooLongForTheMemoryLeftIsRefused) {
  LDAP* ld = ldap_init("127.0.0.1", 1);
  ASSERT_NE(ld, nullptr);
  const std::string filter = "(cn=" + std::string(200000, 'a') + ")";
  LDAPMessage* res = nullptr;
  int rc = 0;
  {
    NoMemory none(64 * 1024);  // no room for a copy of the filter's text
    rc = ldap_search_s(ld, "o=test", 2, filter.c_str(), nullptr, 0, &res);
  }
  EXPECT_EQ(rc, LDAP_FILTER_ERROR);
  EXPECT_EQ(res, nullptr);
  EXPECT_EQ(ldap_unbind(ld), 0);
}

TEST(NoMemory, EveryAllocationOfANewHandleMayFail) {
  // What the platform makes once per process (the trace's lock) made first.
  LDAP* ld = ldap_init("localhost", 389);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ldap_unbind(ld), 0);
  every_allocation_may_fail([] {
    if (LDAP* made = ldap_init("localhost", 389)) {
      EXPECT_EQ(ldap_unbind(made), 0);
    }
  });
}

TEST(NoMemory, DnCallsAnswerNullWithoutMemory) {
  const char* dn = "cn=Ann Lee+sn=Lee,ou=people\\,east,o=test";
  every_allocation_may_fail([dn] {
    if (char** v = ldap_explode_dn(dn, 0)) ldap_value_free(v);
    if (char** v = ldap_explode_rdn(dn, 1)) ldap_value_free(v);
    std::free(ldap_dn2ufn(dn));
    std::free(ldap_dn_escape_value("a,b+c"));
    int err = 0;
    ldap_free_parsed_dn(ldap_parse_dn(dn, 0, &err));
  });
  // With memory they answer.
  char** v = ldap_explode_dn(dn, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v[0], "cn=Ann Lee+sn=Lee");
  ldap_value_free(v);
}

TEST(NoMemory, ControlBuildersOverLongTextsAnswerWithoutThrowing) {
  // The page control's cookie comes from the server, the other texts from
  // the caller: all may be long. Only the page control builds its value in
  // C++ strings; the others copy straight into the C memory they hand out.
  const std::string big(200000, 'a');
  const std::string key_text = "-" + big + ":1.2.3";
  std::string cookie_bytes(200000, 'c');
  berval cookie{static_cast<unsigned long>(cookie_bytes.size()), cookie_bytes.data()};
  LDAPControl* page = nullptr;
  LDAPsortkey** keys = nullptr;
  char* proxy = nullptr;
  berval* end = nullptr;
  berval* prepare = nullptr;
  struct Case {
    const char* what;
    std::function<int()> call;
    int expected;
  };
  const Case cases[] = {
      {"page control", [&] { return ldap_create_page_control(nullptr, 10, &cookie, 'F', &page); }, LDAP_NO_MEMORY},
      {"sort key list", [&] { return ldap_create_sort_keylist(&keys, key_text.c_str()); }, 0},
      {"proxy identity", [&] { return ldap_proxy_dn_prefix(&proxy, big.c_str()); }, 0},
      {"end of transaction", [&] { return ldap_create_end_transaction_request(big.c_str(), 1, &end); }, 0},
      {"prepare transaction", [&] { return ldap_create_prepare_transaction_request(big.c_str(), &prepare); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int rc = -1;
    try {
      NoMemory none(64 * 1024);
      rc = c.call();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception out of the call: " << e.what();
      continue;
    }
    EXPECT_EQ(rc, c.expected);
  }
  EXPECT_EQ(page, nullptr);
  ASSERT_NE(keys, nullptr);
  ASSERT_NE(keys[0], nullptr);
  EXPECT_EQ(keys[1], nullptr);
  EXPECT_EQ(keys[0]->sk_attrtype, big);
  EXPECT_STREQ(keys[0]->sk_matchruleoid, "1.2.3");
  EXPECT_EQ(keys[0]->sk_reverseorder, 1);
  ldap_free_sort_keylist(keys);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(std::string(proxy), "dn:" + big);
  std::free(proxy);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::string(end->bv_val, end->bv_len), '\x01' + big);
  ber_bvfree(end);
  ASSERT_NE(prepare, nullptr);
  EXPECT_EQ(std::string(prepare->bv_val, prepare->bv_len), big);
  ber_bvfree(prepare);
  // With memory the page control holds the whole cookie.
  ASSERT_EQ(ldap_create_page_control(nullptr, 10, &cookie, 'F', &page), 0);
  ASSERT_NE(page, nullptr);
  const std::string value(page->ldctl_value.bv_val, page->ldctl_value.bv_len);
  EXPECT_EQ(value.substr(value.size() - cookie_bytes.size()), cookie_bytes);
  ldap_control_free(page);
}

// The matched DN and text ldap_perror shows came from a server and may be
// long: without memory for their escaped copies the lines show nothing.
TEST(NoMemory, PerrorOfLongServerTextsDoesNotThrow) {
  LDAP* ld = ldap_init("localhost", 389);
  ASSERT_NE(ld, nullptr);
  const std::string big(200000, 'm');
  ASSERT_EQ(ldap_set_lderrno(ld, LDAP_NO_SUCH_OBJECT, big.c_str(), big.c_str()), 0);
  testing::internal::CaptureStderr();
  try {
    NoMemory none(64 * 1024);
    ldap_perror(ld, "lookup");
  } catch (const std::exception& e) {
    ADD_FAILURE() << "exception out of the call: " << e.what();
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("lookup: "), std::string::npos) << out.substr(0, 200);
  EXPECT_EQ(ldap_unbind(ld), 0);
}

// A long environment variable is read while the C++ heap has nothing to
// give: the platform's read needs no memory, and the copy is the caller's.
TEST(NoMemory, LongEnvironmentVariablesAreReadWithoutTheHeap) {
  const std::string big(256 * 1024, 'e');
  ASSERT_EQ(setenv("HMV_NO_MEMORY_BIG", big.c_str(), 1), 0);
  char* copy = nullptr;
  try {
    NoMemory none(1);
    copy = ldap_getenv("HMV_NO_MEMORY_BIG");
  } catch (const std::exception& e) {
    ADD_FAILURE() << "exception out of the call: " << e.what();
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy), big);
  std::free(copy);
  unsetenv("HMV_NO_MEMORY_BIG");
}

// Variables the plug-in loader and the TLS set-up read under the library's
// locks, long and met with no memory: the calls answer, and the locks are
// let go (a lock left held answers 129 to its next use on this thread and
// holds every other thread for good).
TEST(NoMemory, CallsUnderTheLibraryLocksAnswerAndLetGo) {
  const std::string big(256 * 1024, 'x');
  ASSERT_EQ(setenv("VANTRELLDAP_CONF", big.c_str(), 1), 0);
  ASSERT_EQ(setenv("DYVKIT_SHIPPED_QOJ", big.c_str(), 1), 0);
  const LDAPPluginDesc d{"sasl", "NOMEMORY", "/nonexistent/plugin.so", nullptr, nullptr};
  int registered = -1, tls = -1;
  try {
    NoMemory none(64 * 1024);
    registered = ldap_register_plugin(&d);
    tls = ldap_ssl_client_init(nullptr, nullptr, 0, nullptr);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "exception out of the call: " << e.what();
  }
  unsetenv("VANTRELLDAP_CONF");
  unsetenv("DYVKIT_SHIPPED_QOJ");
  EXPECT_NE(registered, 0);
  EXPECT_NE(tls, 0);
  EXPECT_EQ(ldap_lock_plugins(), 0);
  ldap_unlock_plugins();
  EXPECT_EQ(ldap_lock_ssl(), 0);
  ldap_unlock_ssl();
  EXPECT_EQ(ldap_find_plugin("sasl", "NOMEMORY"), nullptr);
}

}  // namespace
