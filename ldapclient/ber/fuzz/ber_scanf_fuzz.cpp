// Arbitrary bytes through both decoders with a fixed set of formats: no
// read outside the record, no leak, no crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"

namespace {

void free_strings(char** v) {
  if (!v) return;
  for (char** p = v; *p; ++p) std::free(*p);
  std::free(v);
}

template <class Scan>
void run_formats(const berval& bv, BerElement* (*make)(const berval*), void (*release)(BerElement*), Scan scan) {
  // Each format starts on a fresh record; values stored before a failure
  // belong to the caller and are freed here.
  {
    BerElement* ber = make(&bv);
    long i = 0;
    char *a = nullptr, *b = nullptr;
    scan(ber, "{iaa}", &i, &a, &b);
    std::free(a);
    std::free(b);
    release(ber);
  }
  {
    BerElement* ber = make(&bv);
    char* dn = nullptr;
    char** vals = nullptr;
    scan(ber, "{a[v]}", &dn, &vals);
    std::free(dn);
    free_strings(vals);
    release(ber);
  }
  {
    BerElement* ber = make(&bv);
    berval** bvals = nullptr;
    scan(ber, "[V]", &bvals);
    ber_bvecfree(bvals);
    release(ber);
  }
  {
    BerElement* ber = make(&bv);
    long id = 0, e1 = 0, i1 = 0, i2 = 0, i3 = 0;
    unsigned long tag = 0, len = 0;
    int flag = 0;
    char buf[16];
    unsigned long blen = sizeof buf;
    scan(ber, "{it{eiiib}ls}", &id, &tag, &e1, &i1, &i2, &i3, &flag, &len, buf, &blen);
    release(ber);
  }
  {
    BerElement* ber = make(&bv);
    berval o{0, nullptr};
    berval* O = nullptr;
    char* bits = nullptr;
    long nbits = 0;
    unsigned long tag = 0;
    scan(ber, "{oOBnTx}", &o, &O, &bits, &nbits, &tag);
    std::free(o.bv_val);
    ber_bvfree(O);
    std::free(bits);
    release(ber);
  }
}

void fber_release(BerElement* ber) { fber_free(ber); }
void classic_release(BerElement* ber) { ber_free(ber, 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  berval bv{size, reinterpret_cast<char*>(const_cast<uint8_t*>(data))};
  if (!data) bv.bv_len = 0;
  run_formats(bv, fber_init2, fber_release, [](BerElement* ber, const char* fmt, auto... args) {
    if (ber) fber_scanf(ber, fmt, args...);
  });
  run_formats(bv, ber_init_classic, classic_release, [](BerElement* ber, const char* fmt, auto... args) {
    if (ber) ber_scanf(ber, fmt, args...);
  });
  // In-place strings walk the same bytes and write their NULs inside the record.
  if (BerElement* ber = fber_init2(&bv)) {
    char** list = nullptr;
    if (fber_skip_tag(ber, nullptr) != -1 && fber_get_strings_inplace(ber, &list) == 0) fber_end_inplace(ber);
    std::free(list);
    fber_free(ber);
  }
  return 0;
}
