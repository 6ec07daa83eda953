// hmvyxu1's FBER codec: encode a SearchRequest, decode a 20-attribute entry.
// After its own runs it starts bench_ldap_ber_lber (liblber, same workload)
// and prints both rates and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "ldap_ber_workload.h"

namespace {

using namespace ldap_ber_bench;

const char* kAttrs[] = {"cn", "mail", "telephoneNumber", nullptr};

void encode_search_request(benchmark::State& state) {
  for (auto _ : state) {
    BerElement* ber = fber_alloc();
    int rc = fber_printf(ber, "{it{seeiib", 42L, 0x63UL, "ou=people,dc=example,dc=com", 2L, 0L, 500L, 30L, 0);
    rc |= fber_printf(ber, "t{ss}", 0xA3UL, "uid", "jdoe");
    rc |= fber_printf(ber, "{v}}}", kAttrs);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(ber->ber_ptr);
    fber_free(ber);
  }
  state.SetItemsProcessed(state.iterations());
}

std::string entry_bytes() {
  BerElement* ber = fber_alloc();
  fber_printf(ber, "{it{s{", 7L, 0x64UL, "uid=jdoe,ou=people,dc=example,dc=com");
  for (int a = 0; a < kAttributes; ++a) {
    std::vector<std::string> vals = values_of(a);
    const char* v[] = {vals[0].c_str(), vals[1].c_str(), nullptr};
    fber_printf(ber, "{s[v]}", kAttrNames[a], v);
  }
  fber_printf(ber, "}}}");
  std::string out(ber->ber_buf, ber->ber_ptr);
  fber_free(ber);
  return out;
}

void decode_entry_20_attributes(benchmark::State& state) {
  std::string bytes = entry_bytes();
  berval bv{bytes.size(), bytes.data()};
  for (auto _ : state) {
    BerElement* ber = fber_init2(&bv);
    long id;
    unsigned long tag;
    char* dn = nullptr;
    fber_scanf(ber, "{it{a{", &id, &tag, &dn);
    std::free(dn);
    for (int a = 0; a < kAttributes; ++a) {
      char* type = nullptr;
      berval** vals = nullptr;
      long rc = fber_scanf(ber, "{a[V]}", &type, &vals);
      benchmark::DoNotOptimize(rc);
      std::free(type);
      ber_bvecfree(vals);
    }
    fber_free(ber);
  }
  state.SetItemsProcessed(state.iterations());
}

void encode_large_entry(benchmark::State& state) {
  const std::string value(kLargeValueSize, 'v');
  for (auto _ : state) {
    BerElement* ber = fber_alloc();
    int rc = fber_printf(ber, "{it{s{", 7L, 0x64UL, "uid=jdoe,ou=people,dc=example,dc=com");
    for (int a = 0; a < kLargeAttributes; ++a) {
      rc |= fber_printf(ber, "{s[", kAttrNames[a % kAttributes]);
      for (int v = 0; v < kLargeValues; ++v) rc |= fber_printf(ber, "o", value.data(), value.size());
      rc |= fber_printf(ber, "]}");
    }
    rc |= fber_printf(ber, "}}}");
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(ber->ber_ptr);
    fber_free(ber);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(encode_search_request);
BENCHMARK(decode_entry_20_attributes);
BENCHMARK(encode_large_entry);

// Keeps each benchmark's operations per second while printing as usual.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.real_accumulated_time > 0)
        rates[run.benchmark_name()] = static_cast<double>(run.iterations) / run.real_accumulated_time;
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

// Rates of liblber's binary from its CSV output (real time per iteration).
std::map<std::string, double> lber_rates() {
  std::map<std::string, double> rates;
  if (std::strlen(LBER_BENCH_PATH) == 0) return rates;
  std::string cmd = std::string(LBER_BENCH_PATH) + " --benchmark_format=csv 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return rates;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::stringstream ss(line);
    std::string name, iters, real, cpu, unit;
    if (!std::getline(ss, name, ',') || !std::getline(ss, iters, ',') || !std::getline(ss, real, ',') ||
        !std::getline(ss, cpu, ',') || !std::getline(ss, unit, ','))
      continue;
    if (name == "name") continue;
    if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    double t = std::atof(real.c_str());
    double scale = unit == "ns" ? 1e9 : unit == "us" ? 1e6 : unit == "ms" ? 1e3 : 1.0;
    if (t > 0) rates[name] = scale / t;
  }
  pclose(p);
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::map<std::string, double> theirs = lber_rates();
  std::printf("\n%-30s %16s %16s %8s\n", "operation", "hmvyxu1 ops/s", "liblber ops/s", "ratio");
  for (const auto& [name, ours] : reporter.rates) {
    auto it = theirs.find(name);
    if (it == theirs.end()) {
      std::printf("%-30s %16.0f %16s %8s\n", name.c_str(), ours, "-", "-");
    } else {
      std::printf("%-30s %16.0f %16.0f %8.2f\n", name.c_str(), ours, it->second, ours / it->second);
    }
  }
  return 0;
}
