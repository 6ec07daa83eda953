// The client workload with OpenLDAP's libldap, for bench_ldap_client.
// Usage: bench_ldap_client_libldap host:port. Prints "name,rate[,peak_rss_kb]".
#include <ldap.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ldap_client_workload.h"

namespace {

using namespace ldap_client_bench;
using Clock = std::chrono::steady_clock;

std::string g_uri;

LDAP* open_ld() {
  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, g_uri.c_str()) != LDAP_SUCCESS) return nullptr;
  int v3 = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
  return ld;
}

bool bind(LDAP* ld, const char* dn, const char* pw) {
  berval cred{std::char_traits<char>::length(pw), const_cast<char*>(pw)};
  return ldap_sasl_bind_s(ld, dn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr) == LDAP_SUCCESS;
}

bool bind_and_search(LDAP* ld) {
  if (!bind(ld, kBindDn, kPassword)) return false;
  LDAPMessage* res = nullptr;
  int rc = ldap_search_ext_s(ld, kBase, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0,
                             &res);
  ldap_msgfree(res);
  return rc == LDAP_SUCCESS;
}

// Runs f for about a second; its rate per second.
template <class F>
double rate(F f) {
  auto start = Clock::now();
  double items = 0;
  while (Clock::now() - start < std::chrono::seconds(1)) items += f();
  return items / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_uri = std::string("ldap://") + argv[1];
  LDAP* one = open_ld();
  std::printf("bind_search_one_connection,%.0f\n", rate([&] { return bind_and_search(one) ? 1.0 : 0.0; }));
  ldap_unbind_ext_s(one, nullptr, nullptr);
  std::printf("bind_search_new_connection,%.0f\n", rate([&] {
                LDAP* ld = open_ld();
                double ok = bind_and_search(ld) ? 1.0 : 0.0;
                ldap_unbind_ext_s(ld, nullptr, nullptr);
                return ok;
              }));
  LDAP* big = open_ld();
  bind(big, "cn=admin,o=test", "secret");
  double entries = rate([&] {
    LDAPMessage* res = nullptr;
    ldap_search_ext_s(big, kSubtree, LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0,
                      &res);
    double n = ldap_count_entries(big, res);
    ldap_msgfree(res);
    return n;
  });
  ldap_unbind_ext_s(big, nullptr, nullptr);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("subtree_search_entries,%.0f,%ld\n", entries, ru.ru_maxrss);
  std::fflush(stdout);
  return 0;
}
