// hmvyxu1's FBER codec: encode a SearchRequest, decode a 20-attribute entry,
// encode a large entry. bench_ldap_ber_lber (liblber, same workload) runs
// in turns with these; the ratios are speeds next to liblber's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "ldap_ber_workload.h"
#include "ratio_reporter.h"

namespace {

using namespace ldap_ber_bench;

const char* kAttrs[] = {"cn", "mail", "telephoneNumber", nullptr};

void encode_search_request(benchmark::State& state) {
  for (auto _ : state) {
    BerElement* ber = fber_alloc();
    // Integers go in as long and the boolean as int. A variadic call does not convert them to the
    // type the format reads, so the L suffixes matter.
    int rc = fber_printf(ber, "{it{seeiib", 42L, 0x63UL, "ou=people,dc=example,dc=com", 2L, 0L, 500L, 30L, 0);
    rc |= fber_printf(ber, "t{ss}", 0xA3UL, "uid", "jdoe");
    rc |= fber_printf(ber, "{v}}}", kAttrs);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(ber->ber_ptr);
    fber_free(ber);
  }
  state.SetItemsProcessed(state.iterations());
}

// Called before the timed loop, so building the input does not count towards the decode time.
std::string entry_bytes() {
  BerElement* ber = fber_alloc();
  fber_printf(ber, "{it{s{", 7L, 0x64UL, "uid=jdoe,ou=people,dc=example,dc=com");
  for (int a = 0; a < kAttributes; ++a) {
    std::vector<std::string> vals = values_of(a);
    // These pointers borrow from vals, which lives to the end of the loop body and so past the
    // fber_printf call.
    const char* v[] = {vals[0].c_str(), vals[1].c_str(), nullptr};
    fber_printf(ber, "{s[v]}", kAttrNames[a], v);
  }
  fber_printf(ber, "}}}");
  // The encoded bytes run from ber_buf up to, but not including, ber_ptr. They are copied out
  // before the element is freed.
  std::string out(ber->ber_buf, ber->ber_ptr);
  fber_free(ber);
  return out;
}

void decode_entry_20_attributes(benchmark::State& state) {
  std::string bytes = entry_bytes();
  // bv borrows the storage of bytes, which must therefore stay alive and unchanged for the whole
  // loop.
  berval bv{bytes.size(), bytes.data()};
  for (auto _ : state) {
    BerElement* ber = fber_init2(&bv);
    long id;
    unsigned long tag;
    char* dn = nullptr;
    fber_scanf(ber, "{it{a{", &id, &tag, &dn);
    std::free(dn);
    for (int a = 0; a < kAttributes; ++a) {
      // Reset for each attribute: if a scan stores nothing, free gets a null pointer, which it
      // ignores, and not the pointer freed in the round before.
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
      // 'o' takes a pointer and a length. 22 attributes of 100 values of 1000 bytes make 2,200,000
      // bytes of values per iteration.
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

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(
      argc, argv,
      [](const benchratio::RatioReporter& r) {
        // A name stands for the same benchmark in both binaries, the other side's carrying the
        // prefix "liblber:". Renaming a benchmark function means changing it in both files and
        // here.
        for (const char* name : {"encode_search_request", "decode_entry_20_attributes", "encode_large_entry"})
          r.PrintRatio(name, std::string("liblber:") + name, true);
      },
      {{"liblber", LBER_BENCH_PATH, ""}});
}
