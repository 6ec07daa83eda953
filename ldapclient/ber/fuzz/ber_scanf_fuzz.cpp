// Arbitrary bytes through both decoders with a fixed set of formats, the
// classic element walk, and the classic PDU reader fed over a socket: no
// read outside the record, no leak, no crash, no endless loop.
#include <sys/socket.h>
#include <unistd.h>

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

// The walk callers write over a SET: each step consumes one element, so it
// ends on any input.
void walk_elements(const berval& bv) {
  BerElement* ber = ber_init_classic(&bv);
  if (!ber) return;
  unsigned long len = 0;
  char* last = nullptr;
  for (long tag = ber_first_element(ber, &len, &last); tag != -1; tag = ber_next_element(ber, &len, last))
    if (ber_skip_element(ber) == -1) break;
  ber_free(ber, 1);
}

// The bytes as a peer's stream: PDUs are taken until the reader refuses one
// or the stream ends. Each completed PDU consumes at least its header.
void read_pdus(const uint8_t* data, size_t size) {
  if (size > 32768) return;  // fits the socket buffer: the write never blocks
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  if (size && write(fds[1], data, size) != static_cast<ssize_t>(size)) size = 0;
  shutdown(fds[1], SHUT_WR);
  Sockbuf sb{};
  sb.sb_sd = fds[0];
  BerElement* ber = ber_alloc_t(0);
  unsigned long len = 0;
  for (size_t n = 0; ber && n <= size && ber_get_next(&sb, &len, ber) != -1; ++n) {
    char* s = nullptr;
    ber_scanf(ber, "a", &s);
    std::free(s);
  }
  ber_free(ber, 1);
  ber_sockbuf_release(&sb);
  close(fds[0]);
  close(fds[1]);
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
  walk_elements(bv);
  read_pdus(data, size);
  return 0;
}
