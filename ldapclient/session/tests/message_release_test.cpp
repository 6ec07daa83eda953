// Messages of a big search handed out one at a time and freed one by one:
// each free costs the same however many messages the search brought, in
// the order they came and in the reverse one.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"

namespace {

constexpr int kEntries = 80000;

// Processor time of the process in milliseconds: unmoved by other load.
long long cpu_ms_now() { return static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC; }

TEST(MessageRelease, messages_taken_one_at_a_time_are_freed_in_linear_time) {
  testpeer::ScriptedServer server([](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    if (r.op != 0x63) return;
    std::string all;
    for (int i = 0; i < kEntries; ++i) all += testpeer::entry(r.id, "cn=e" + std::to_string(i) + ",o=x");
    s.send(all + testpeer::done(r.id, 0));
  });
  LDAP* ld = ldap_init("127.0.0.1", server.port());
  ASSERT_NE(ld, nullptr);
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "freed last first" : "freed first first");
    const int id = ldap_search(ld, "o=x", LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0);
    ASSERT_GT(id, 0);
    std::vector<LDAPMessage*> kept;
    for (int type = 0; type != LDAP_RES_SEARCH_RESULT;) {
      LDAPMessage* m = nullptr;
      type = ldap_result(ld, id, 0, nullptr, &m);
      ASSERT_GT(type, 0);
      kept.push_back(m);
    }
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(kEntries) + 1);
    if (reversed) std::reverse(kept.begin(), kept.end());
    const long long c0 = cpu_ms_now();
    for (LDAPMessage* m : kept) ldap_msgfree(m);
    // A walk over the remaining messages at each free takes tens of seconds.
    EXPECT_LT(cpu_ms_now() - c0, 4000);
  }
  ldap_unbind(ld);
}

}  // namespace
