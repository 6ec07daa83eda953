// LDAPS with OpenLDAP's libldap, the reference of bench_ldap_tls, which runs
// it in turns with its own repetitions. Usage: bench_ldap_tls_libldap port
// ca-file [benchmark flags]: a new connection, bind and base search per
// iteration.
#include <benchmark/benchmark.h>
#include <ldap.h>

#include <cstdlib>
#include <string>

#include "ldap_client_workload.h"

namespace {

using namespace ldap_client_bench;

std::string g_uri;

void ldaps_new_connection_bind_search(benchmark::State& state) {
  for (auto _ : state) {
    LDAP* ld = nullptr;
    if (ldap_initialize(&ld, g_uri.c_str()) != LDAP_SUCCESS) {
      state.SkipWithError("ldap_initialize failed");
      break;
    }
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    berval cred{std::char_traits<char>::length(kPassword), const_cast<char*>(kPassword)};
    LDAPMessage* res = nullptr;
    int rc = ldap_sasl_bind_s(ld, kBindDn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    if (rc == LDAP_SUCCESS)
      rc = ldap_search_ext_s(ld, kBase, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0,
                             &res);
    if (rc != LDAP_SUCCESS) state.SkipWithError("bind or search failed");
    ldap_msgfree(res);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ldaps_new_connection_bind_search)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 3) return 2;
  setenv("LDAPTLS_CACERT", argv[2], 1);
  g_uri = std::string("ldaps://localhost:") + argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
