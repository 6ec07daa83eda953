// OpenLDAP's liblber on the workload of ldap_ber_ours.cpp, in its own binary
// (liblber's exported names clash with hmvyxu1's BER layer).
#include <benchmark/benchmark.h>
#include <lber.h>

#include <string>
#include <vector>

#include "ldap_ber_workload.h"

namespace {

using namespace ldap_ber_bench;

// The null entry ends the list for the 'v' format, which is given no count.
const char* kAttrs[] = {"cn", "mail", "telephoneNumber", nullptr};

// The three ber_printf calls build one message: the first leaves two sequences open, and the third
// writes the attribute list and then closes those two. Allocation and release are inside the timed
// loop.
void encode_search_request(benchmark::State& state) {
  for (auto _ : state) {
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    // 't' replaces the tag of the '{' after it, so 0x63 marks the search request in place of a
    // plain sequence tag.
    int rc = ber_printf(ber, "{it{seeiib", 42, 0x63UL, "ou=people,dc=example,dc=com", 2, 0, 500, 30, 0);
    rc |= ber_printf(ber, "t{ss}", 0xA3UL, "uid", "jdoe");
    rc |= ber_printf(ber, "{v}}}", kAttrs);
    benchmark::DoNotOptimize(rc);
    ber_free(ber, 1);
  }
  state.SetItemsProcessed(state.iterations());
}

std::string entry_bytes() {
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  ber_printf(ber, "{it{s{", 7, 0x64UL, "uid=jdoe,ou=people,dc=example,dc=com");
  for (int a = 0; a < kAttributes; ++a) {
    std::vector<std::string> vals = values_of(a);
    const char* v[] = {vals[0].c_str(), vals[1].c_str(), nullptr};
    ber_printf(ber, "{s[v]}", kAttrNames[a], v);
  }
  ber_printf(ber, "}}}");
  berval* bv = nullptr;
  // ber_flatten makes its own copy and fails while a sequence is still open, so it has to follow
  // the closing braces.
  ber_flatten(ber, &bv);
  std::string out(bv->bv_val, bv->bv_len);
  ber_bvfree(bv);
  ber_free(ber, 1);
  return out;
}

void decode_entry_20_attributes(benchmark::State& state) {
  std::string bytes = entry_bytes();
  berval bv{bytes.size(), bytes.data()};
  for (auto _ : state) {
    // ber_init copies the bytes, so each pass decodes the same input.
    BerElement* ber = ber_init(&bv);
    ber_int_t id;
    ber_tag_t tag;
    char* dn = nullptr;
    // 't' only looks at the next tag, so the '{' after it still enters that element. 'a' allocates
    // dn.
    ber_scanf(ber, "{it{a{", &id, &tag, &dn);
    ber_memfree(dn);
    for (int a = 0; a < kAttributes; ++a) {
      char* type = nullptr;
      berval** vals = nullptr;
      ber_tag_t rc = ber_scanf(ber, "{a[V]}", &type, &vals);
      benchmark::DoNotOptimize(rc);
      ber_memfree(type);
      ber_bvecfree(vals);
    }
    ber_free(ber, 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void encode_large_entry(benchmark::State& state) {
  const std::string value(kLargeValueSize, 'v');
  for (auto _ : state) {
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    int rc = ber_printf(ber, "{it{s{", 7, 0x64UL, "uid=jdoe,ou=people,dc=example,dc=com");
    for (int a = 0; a < kLargeAttributes; ++a) {
      // The 22 attributes share 20 names: index 20 wraps to "cn" and 21 to "sn". The sequence and
      // set opened here stay open until the "]}" below.
      rc |= ber_printf(ber, "{s[", kAttrNames[a % kAttributes]);
      for (int v = 0; v < kLargeValues; ++v) rc |= ber_printf(ber, "o", value.data(), value.size());
      rc |= ber_printf(ber, "]}");
    }
    rc |= ber_printf(ber, "}}}");
    benchmark::DoNotOptimize(rc);
    ber_free(ber, 1);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(encode_search_request);
BENCHMARK(decode_entry_20_attributes);
BENCHMARK(encode_large_entry);

}  // namespace

BENCHMARK_MAIN();
