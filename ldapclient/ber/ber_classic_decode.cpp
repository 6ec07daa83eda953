// Classic decoder: the FBER decoding engine with multi-octet tags.
#include <cstdarg>
#include <cstdint>

#include "ber/ber_classic.h"
#include "ber/ber_decode_int.h"

namespace {

// Null-checks its arguments and hands the work to the berdec engine with a Mode that allows
// multi-octet tags. This raw mode leaves strings untranslated, while by_record lets the record's
// version and no-translation flag decide. Calls share ber_ptr as the read cursor: readers move it
// past what they consume, peeks leave it.
berdec::Mode raw() { return berdec::Mode{true, false}; }
berdec::Mode by_record(const BerElement* ber) { return berdec::Mode{true, berdec::record_translates(ber)}; }

}  // namespace

// Consumes the tag alone, leaving ber_ptr at the length octets. Octets are packed high first, so
// 7F 81 01 gives 0x7F8101. The cursor stays put on failure.
long ber_get_tag(BerElement* ber) {
  if (!ber || ber->ber_ptr >= ber->ber_end) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(ber->ber_ptr);
  const auto* end = reinterpret_cast<const unsigned char*>(ber->ber_end);
  unsigned long tag = *p++;
  if ((tag & 0x1F) == 0x1F) {
    for (int extra = 0;; ++extra) {
      if (p >= end || extra == 3) return -1;
      unsigned char b = *p++;
      tag = (tag << 8) | b;
      if (!(b & 0x80)) break;
    }
  }
  ber->ber_ptr = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
  return static_cast<long>(tag);
}

long ber_skip_tag(BerElement* ber, unsigned long* len) { return ber ? berdec::skip_tag(ber, raw(), len) : -1; }
long ber_peek_tag(BerElement* ber, unsigned long* len) { return ber ? berdec::peek_tag(ber, raw(), len) : -1; }

// Reads bare contents, so the caller must already have consumed the tag and length. Zero len
// stores 0.
long ber_getnint(BerElement* ber, long* num, unsigned long len) {
  if (!ber || !num || len > 4) return -1;
  if (ber->ber_ptr > ber->ber_end || static_cast<unsigned long>(ber->ber_end - ber->ber_ptr) < len) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(ber->ber_ptr);
  // Seeding with ones sign-extends short values: FE becomes -2, while 00 80 stays 128.
  std::uint32_t v = len && (p[0] & 0x80) ? 0xFFFFFFFFu : 0;
  for (unsigned long i = 0; i < len; ++i) v = (v << 8) | p[i];
  ber->ber_ptr += len;
  *num = static_cast<std::int32_t>(v);
  return static_cast<long>(len);
}

long ber_get_int(BerElement* ber, long* num) {
  if (!ber || !num) return -1;
  std::int32_t v;
  long tag = berdec::get_int(ber, raw(), &v);
  if (tag != -1) *num = v;
  return tag;
}

// On entry *len is the buffer size including the NUL, on success the text length.
long ber_get_stringb(BerElement* ber, char* buf, unsigned long* len) {
  return ber ? berdec::get_stringb(ber, by_record(ber), buf, len) : -1;
}

long ber_get_stringa(BerElement* ber, char** out) {
  return ber && out ? berdec::get_stringa(ber, by_record(ber), out) : -1;
}

long ber_get_stringal(BerElement* ber, berval** out) {
  return ber && out ? berdec::get_stringal(ber, by_record(ber), out) : -1;
}

// Contents 03 A8 give 5 bits: 8 * (2 - 1) - 3.
long ber_get_bitstringa(BerElement* ber, char** out, long* bits) {
  return ber && out && bits ? berdec::get_bitstringa(ber, raw(), out, bits) : -1;
}

long ber_get_null(BerElement* ber) { return ber ? berdec::get_null(ber, raw()) : -1; }

// The octet is read as a signed integer, so FF yields -1, not 1.
long ber_get_boolean(BerElement* ber, int* value) {
  if (!ber || !value) return -1;
  std::int32_t v;
  long tag = berdec::get_int(ber, raw(), &v);
  if (tag != -1) *value = v;
  return tag;
}

long ber_first_element(BerElement* ber, unsigned long* len, char** last) {
  if (!ber) return -1;
  unsigned long clen;
  if (berdec::skip_tag(ber, raw(), &clen) == -1 || clen == 0) return -1;
  // The end of the contents, which ber_next_element takes as its stop mark.
  if (last) *last = ber->ber_ptr + clen;
  return berdec::peek_tag(ber, raw(), len);
}

// Only peeks, so the caller must consume each element before asking for the next.
long ber_next_element(BerElement* ber, unsigned long* len, const char* last) {
  if (!ber || !last || ber->ber_ptr >= last) return -1;
  return berdec::peek_tag(ber, raw(), len);
}

int ber_skip_element(BerElement* ber) { return ber ? berdec::skip_element(ber, raw()) : -1; }

// Strings stored before a failing letter stay allocated and belong to the caller.
long ber_scanf(BerElement* ber, const char* fmt, ...) {
  if (!ber || !fmt) return -1;
  va_list ap;
  va_start(ap, fmt);
  long rc = berdec::vscanf(ber, by_record(ber), fmt, ap);
  va_end(ap);
  return rc;
}

long ber_scanf_w(BerElement* ber, const char* fmt, ...) {
  if (!ber || !fmt) return -1;
  va_list ap;
  va_start(ap, fmt);
  // Raw mode keeps strings untranslated whatever the record says.
  long rc = berdec::vscanf(ber, raw(), fmt, ap);
  va_end(ap);
  return rc;
}
