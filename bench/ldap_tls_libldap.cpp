// LDAPS with OpenLDAP's libldap, for bench_ldap_tls. Usage:
// bench_ldap_tls_libldap port ca-file. Prints the rate of new connection +
// bind + base search per second.
#include <ldap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ldap_client_workload.h"

int main(int argc, char** argv) {
  using namespace ldap_client_bench;
  if (argc != 3) return 2;
  setenv("LDAPTLS_CACERT", argv[2], 1);
  std::string uri = std::string("ldaps://localhost:") + argv[1];
  auto start = std::chrono::steady_clock::now();
  double done = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    LDAP* ld = nullptr;
    if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS) return 1;
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    berval cred{std::char_traits<char>::length(kPassword), const_cast<char*>(kPassword)};
    LDAPMessage* res = nullptr;
    int rc = ldap_sasl_bind_s(ld, kBindDn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    if (rc == LDAP_SUCCESS)
      rc = ldap_search_ext_s(ld, kBase, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0,
                             &res);
    if (rc != LDAP_SUCCESS) {
      std::fprintf(stderr, "libldap: %s\n", ldap_err2string(rc));
      ldap_unbind_ext_s(ld, nullptr, nullptr);
      return 1;
    }
    done += 1;
    ldap_msgfree(res);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
  }
  std::printf("%.0f\n", done / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
