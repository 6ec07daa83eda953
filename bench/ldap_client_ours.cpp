// hmvyxu1 against a private slapd; bench_ldap_client_libldap runs the same
// workload on the same slapd in turns with it. Besides the ratios of the
// medians it prints the heap bytes one entry of a search result takes on
// each side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ldap_client_workload.h"
#include "ratio_reporter.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/ldap_bind.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"
#include "slapd_fixture.h"

namespace {

using namespace ldap_client_bench;

// Filled in by main once slapd is up and before the benchmarks run.
std::string g_host;

// A failed bind returns before the search, so there is no result to free on that path. After a
// search the result is released whatever the return code.
bool bind_and_search(LDAP* ld) {
  if (ldap_simple_bind_s(ld, kBindDn, kPassword) != 0) return false;
  LDAPMessage* res = nullptr;
  int rc = ldap_search_s(ld, kBase, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res);
  ldap_msgfree(res);
  return rc == 0;
}

// The handle is opened and closed outside the timed loop, so an iteration is a bind and a search
// on a connection that is reused.
void bind_search_one_connection(benchmark::State& state) {
  LDAP* ld = ldap_init(g_host.c_str(), 0);
  for (auto _ : state)
    if (!bind_and_search(ld)) state.SkipWithError("bind or search failed");
  ldap_unbind(ld);
  state.SetItemsProcessed(state.iterations());
}

void bind_search_new_connection(benchmark::State& state) {
  for (auto _ : state) {
    LDAP* ld = ldap_init(g_host.c_str(), 0);
    if (!bind_and_search(ld)) state.SkipWithError("bind or search failed");
    ldap_unbind(ld);
  }
  state.SetItemsProcessed(state.iterations());
}

void subtree_search_entries(benchmark::State& state) {
  LDAP* ld = ldap_init(g_host.c_str(), 0);
  int none = 0;
  // Zero stands for no limit in an LDAP search, so the client does not ask the server to cut the
  // result short.
  ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &none);
  ldap_simple_bind_s(ld, "cn=admin,o=test", "secret");  // no server size limit for the root
  long entries = 0;
  double held = 0;
  for (auto _ : state) {
    double before = heap_in_use();
    LDAPMessage* res = nullptr;
    ldap_search_s(ld, kSubtree, LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0, &res);
    // Read while res is still held. After ldap_msgfree the difference would no longer show what
    // the result takes.
    held += heap_in_use() - before;
    entries += ldap_count_entries(ld, res);
    ldap_msgfree(res);
  }
  ldap_unbind(ld);
  state.SetItemsProcessed(entries);
  // The counter name has to match the one in the libldap benchmark, as main compares the two by
  // name.
  if (entries > 0) state.counters["bytes_per_entry"] = held / static_cast<double>(entries);
}

BENCHMARK(bind_search_one_connection)->UseRealTime();
BENCHMARK(bind_search_new_connection)->UseRealTime();
BENCHMARK(subtree_search_entries)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A local of main, so it outlives the benchmark run below. It is given the number of entries the
  // subtree search is meant to cover.
  testslapd::Slapd slapd(kEntries);
  if (!slapd.ok()) {
    std::fprintf(stderr, "slapd did not start\n");
    return 1;
  }
  g_host = slapd.host();
  // The same host goes to the reference binary as its argument, which puts both clients on one
  // server with the same data.
  return benchratio::Main(
      argc, argv,
      [](const benchratio::RatioReporter& r) {
        for (const char* name : {"bind_search_one_connection", "bind_search_new_connection", "subtree_search_entries"})
          r.PrintRatio(name, std::string("libldap:") + name);
        r.PrintCounterRatio("subtree_search_entries", "libldap:subtree_search_entries", "bytes_per_entry");
      },
      {{"libldap", LIBLDAP_BENCH_PATH, g_host}});
}
