// hmvyxu1 against a private slapd; afterwards bench_ldap_client_libldap
// runs the same workload on the same slapd and both rates print side by
// side with the ratio (and each side's peak RSS after the subtree search).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "ldap_client_workload.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/ldap_bind.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"
#include "slapd_fixture.h"

namespace {

using namespace ldap_client_bench;

std::string g_host;
std::map<std::string, double> g_rss;

bool bind_and_search(LDAP* ld) {
  if (ldap_simple_bind_s(ld, kBindDn, kPassword) != 0) return false;
  LDAPMessage* res = nullptr;
  int rc = ldap_search_s(ld, kBase, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res);
  ldap_msgfree(res);
  return rc == 0;
}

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
  ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &none);
  ldap_simple_bind_s(ld, "cn=admin,o=test", "secret");  // no server size limit for the root
  long entries = 0;
  for (auto _ : state) {
    LDAPMessage* res = nullptr;
    ldap_search_s(ld, kSubtree, LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0, &res);
    entries += ldap_count_entries(ld, res);
    ldap_msgfree(res);
  }
  ldap_unbind(ld);
  state.SetItemsProcessed(entries);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_kb"] = static_cast<double>(ru.ru_maxrss);
}

BENCHMARK(bind_search_one_connection)->UseRealTime();
BENCHMARK(bind_search_new_connection)->UseRealTime();
BENCHMARK(subtree_search_entries)->UseRealTime()->Unit(benchmark::kMillisecond);

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.real_accumulated_time > 0) {
        auto it = run.counters.find("items_per_second");
        std::string name = run.benchmark_name();
        if (std::size_t cut = name.find('/'); cut != std::string::npos) name.erase(cut);
        rates[name] = it != run.counters.end() ? double(it->second)
                                                                : run.iterations / run.real_accumulated_time;
        auto rss = run.counters.find("peak_rss_kb");
        if (rss != run.counters.end()) g_rss["hmvyxu1"] = rss->second;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

// The libldap binary prints "name,rate,peak_rss_kb" lines.
std::map<std::string, double> libldap_rates() {
  std::map<std::string, double> rates;
  if (std::strlen(LIBLDAP_BENCH_PATH) == 0) return rates;
  std::string cmd = std::string(LIBLDAP_BENCH_PATH) + " " + g_host + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return rates;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::stringstream ss(line);
    std::string name, rate, rss;
    if (!std::getline(ss, name, ',') || !std::getline(ss, rate, ',')) continue;
    rates[name] = std::atof(rate.c_str());
    if (std::getline(ss, rss, ',') && std::atof(rss.c_str()) > 0) g_rss["libldap"] = std::atof(rss.c_str());
  }
  pclose(p);
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  testslapd::Slapd slapd(kEntries);
  if (!slapd.ok()) {
    std::fprintf(stderr, "slapd did not start\n");
    return 1;
  }
  g_host = slapd.host();
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::map<std::string, double> theirs = libldap_rates();
  std::printf("\n%-32s %16s %16s %8s\n", "operation (per second)", "hmvyxu1", "libldap", "ratio");
  for (const auto& [name, ours] : reporter.rates) {
    auto it = theirs.find(name);
    if (it == theirs.end() || it->second <= 0)
      std::printf("%-32s %16.0f %16s %8s\n", name.c_str(), ours, "-", "-");
    else
      std::printf("%-32s %16.0f %16.0f %8.2f\n", name.c_str(), ours, it->second, ours / it->second);
  }
  std::printf("%-32s %16.0f %16.0f\n", "peak RSS (kB)", g_rss["hmvyxu1"], g_rss["libldap"]);
  return 0;
}
