// The client workload with OpenLDAP's libldap, the reference of
// bench_ldap_client, which runs it in turns with its own repetitions.
// Usage: bench_ldap_client_libldap host:port [benchmark flags].
#include <benchmark/benchmark.h>
#include <ldap.h>

#include <string>

#include "ldap_client_workload.h"

namespace {

using namespace ldap_client_bench;

// Set by main before the benchmarks run, since open_ld reads it.
std::string g_uri;

// ldap_initialize only prepares the handle. The connection is made by the first operation, so its
// cost falls into the first bind.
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
  // Freed before rc is looked at, because a failed search can leave a result behind too.
  ldap_msgfree(res);
  return rc == LDAP_SUCCESS;
}

void bind_search_one_connection(benchmark::State& state) {
  LDAP* ld = open_ld();
  for (auto _ : state)
    if (!bind_and_search(ld)) state.SkipWithError("bind or search failed");
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  state.SetItemsProcessed(state.iterations());
}

// Times the whole life of a connection: handle, connect, bind, search and unbind.
void bind_search_new_connection(benchmark::State& state) {
  for (auto _ : state) {
    LDAP* ld = open_ld();
    if (!bind_and_search(ld)) state.SkipWithError("bind or search failed");
    ldap_unbind_ext_s(ld, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}

void subtree_search_entries(benchmark::State& state) {
  LDAP* ld = open_ld();
  bind(ld, "cn=admin,o=test", "secret");
  long entries = 0;
  double held = 0;
  for (auto _ : state) {
    double before = heap_in_use();
    LDAPMessage* res = nullptr;
    ldap_search_ext_s(ld, kSubtree, LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0,
                      &res);
    // Must come before ldap_msgfree: the difference is the heap the result occupies while it is
    // held.
    held += heap_in_use() - before;
    entries += ldap_count_entries(ld, res);
    ldap_msgfree(res);
  }
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  // Items are entries here, not iterations, so the reported rate is entries per second.
  state.SetItemsProcessed(entries);
  // Both sums run over the same iterations, so their number cancels out: 2 searches holding
  // 5,000,000 bytes each for 10,000 entries each give 500. The test avoids dividing by zero.
  if (entries > 0) state.counters["bytes_per_entry"] = held / static_cast<double>(entries);
}

// Wall-clock time, because the client spends part of each operation waiting for the server, which
// its CPU time would leave out.
BENCHMARK(bind_search_one_connection)->UseRealTime();
BENCHMARK(bind_search_new_connection)->UseRealTime();
BENCHMARK(subtree_search_entries)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the benchmark flags it knows from argv, so just the program
  // name and host:port should be left.
  if (argc != 2) return 2;
  g_uri = std::string("ldap://") + argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
