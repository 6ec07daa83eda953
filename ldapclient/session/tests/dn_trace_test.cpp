// The DN parser's trace with the DN category on: what it writes grows with
// the length of the DN, not with its square.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/ldap_debug.h"
#include "session/ldap_dn.h"
#include "session/ldap_values.h"

namespace {

// Bytes the trace gets while a DN of n RDNs is exploded.
long long traced_bytes(const std::string& file, int n) {
  std::string dn;
  for (int i = 0; i < n; ++i) dn += (i ? ",cn=value" : "cn=value") + std::to_string(i);
  struct stat before {};
  if (stat(file.c_str(), &before) != 0) before.st_size = 0;
  char** rdns = ldap_explode_dn(dn.c_str(), 0);
  EXPECT_EQ(ldap_count_values(rdns), n);
  ldap_value_free(rdns);
  struct stat after {};
  EXPECT_EQ(stat(file.c_str(), &after), 0);
  return static_cast<long long>(after.st_size - before.st_size);
}

TEST(DnTrace, trace_of_a_long_dn_grows_with_its_length) {
  char dir[] = "/tmp/dntraceXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/trace";
  ASSERT_EQ(ldap_debug_set_file(file.c_str()), 0);
  ldap_debug_set_mask(-1);
  const long long small = traced_bytes(file, 500);
  const long long large = traced_bytes(file, 4000);
  ldap_debug_set_mask(0);
  ldap_debug_close();
  unlink(file.c_str());
  rmdir(dir);
  ASSERT_GT(small, 0);
  // Eight times the RDNs: about eight times the trace (each line shows at
  // most a bounded part of the rest of the DN).
  EXPECT_LT(large, 10 * small) << small << " then " << large;
}

}  // namespace
