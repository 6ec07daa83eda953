/*
 * Entry points of the FBER decoder: they check for null arguments, pick a Mode and hand the work
 * to the shared berdec engine, which moves the cursor in the record. fber_scanf and the readers of
 * letters a, s and O take their translation rule from the record; the others never translate.
 * In-place strings are handled here: a string ends where the next element's tag begins, so its NUL
 * stays pending in the record until a later in-place read has consumed that header, or until
 * fber_end_inplace.
 */
#include "ber/fber_decode.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "ber/ber_decode_int.h"
#include "ber/ber_grow.h"
#include "ber/fber_dump.h"
#include "runtime/ldap_debug.h"

namespace {

berdec::Mode plain() { return berdec::Mode{false, false}; }
berdec::Mode by_record(const BerElement* ber) { return berdec::Mode{false, berdec::record_translates(ber)}; }

// Writes the NUL owed to the previous in-place string. Only positions inside
// the contents (or the spare byte at their end) are ever written.
void settle_pending_nul(BerElement* ber) {
  char* p = ber->ber_pending_nul;
  if (p && p >= ber->ber_buf && p <= ber->ber_end) *p = '\0';
  ber->ber_pending_nul = nullptr;
}

}  // namespace

long fber_scanf(BerElement* ber, const char* fmt, ...) {
  if (!ber || !fmt) return -1;
  if (ldap_debug_get_mask() && ldap_debug_category_on(TRC_BER)) {
    // The bytes are dumped only while the cursor is at the start; a call that continues a record
    // traces just its offset.
    if (ber->ber_ptr == ber->ber_buf) {
      ldap_debug_printf(TRC_BER, "fber_scanf fmt (%s) ber:\n", fmt);
      fber_dump(ber, 1);
    } else {
      ldap_debug_printf(TRC_BER, "fber_scanf fmt (%s) offset=%ld length=%ld\n", fmt,
                        static_cast<long>(ber->ber_ptr - ber->ber_buf),
                        static_cast<long>(ber->ber_end - ber->ber_buf));
    }
  }
  va_list ap;
  va_start(ap, fmt);
  long rc = berdec::vscanf(ber, by_record(ber), fmt, ap);
  va_end(ap);
  return rc;
}

long fber_skip_tag(BerElement* ber, unsigned long* len) {
  return ber ? berdec::skip_tag(ber, plain(), len) : -1;
}

long fber_peek_tag(BerElement* ber, unsigned long* len) {
  return ber ? berdec::peek_tag(ber, plain(), len) : -1;
}

long fber_first_element(BerElement* ber, unsigned long* len, char** last) {
  if (!ber) return -1;
  unsigned long clen;
  if (berdec::skip_tag(ber, plain(), &clen) == -1 || clen == 0) return -1;
  // Taken while the cursor is on the first content byte; the peek below does not move it. *last is
  // set even when that peek fails.
  if (last) *last = ber->ber_ptr + clen;
  return berdec::peek_tag(ber, plain(), len);
}

int fber_skip_element(BerElement* ber) { return ber ? berdec::skip_element(ber, plain()) : -1; }

long fber_get_tagged_int(BerElement* ber, std::int32_t* value) {
  return ber && value ? berdec::get_int(ber, plain(), value) : -1;
}

long fber_get_int(BerElement* ber, long* value) {
  if (!value) return -1;
  std::int32_t v;
  long tag = fber_get_tagged_int(ber, &v);
  // On failure *value keeps what the caller had in it.
  if (tag != -1) *value = v;
  return tag;
}

long fber_read(BerElement* ber, char* buf, unsigned long n) {
  if (!ber || !buf || ber->ber_ptr >= ber->ber_end) return 0;
  unsigned long left = static_cast<unsigned long>(ber->ber_end - ber->ber_ptr);
  // With 4 bytes left, a request for 10 copies 4; at the end the result is 0.
  if (n > left) n = left;
  std::memcpy(buf, ber->ber_ptr, n);
  ber->ber_ptr += n;
  return static_cast<long>(n);
}

long fber_get_string_inplace(BerElement* ber, char** out, unsigned long* len) {
  if (!ber || !out) return -1;
  unsigned long clen;
  long tag = berdec::skip_tag(ber, plain(), &clen);
  if (tag == -1) return -1;
  // The byte behind the previous value was this element's tag: only now,
  // with the header read, may it become that value's NUL.
  settle_pending_nul(ber);
  *out = ber->ber_ptr;
  if (len) *len = clen;
  ber->ber_ptr += clen;
  // For 04 02 61 62 04 01 63 the first call leaves offset 4 pending, which is the second 04. The
  // next call reads that header first and then overwrites the 04, ending "ab".
  ber->ber_pending_nul = ber->ber_ptr;
  return tag;
}

// Call this once the elements behind the last in-place string have been read: the pending byte is
// the next element's tag.
void fber_end_inplace(BerElement* ber) {
  if (ber) settle_pending_nul(ber);
}

int fber_get_strings_inplace(BerElement* ber, char*** out) {
  if (!out) return -1;
  *out = nullptr;
  if (!ber) return 0;
  unsigned long len;
  if (berdec::skip_tag(ber, plain(), &len) == -1 || len == 0) return 0;
  // Each string is read inside the construct, as the copying lists are.
  char* const end = ber->ber_ptr + len;
  char* const outer_end = ber->ber_end;
  // With ber_end narrowed, a string whose length runs past the construct fails instead of reading
  // into what follows. Each way out below restores it.
  ber->ber_end = end;
  char** array = nullptr;
  std::size_t used = 0, cap = 0;
  while (ber->ber_ptr < end) {
    // Room for this slot and the terminator behind it.
    if (!ber_grow_array(&array, &cap, used + 2, 16) || fber_get_string_inplace(ber, &array[used], nullptr) == -1) {
      // Only the array is freed, as the strings lie in the record's buffer.
      std::free(array);
      ber->ber_end = outer_end;
      return -1;
    }
    ++used;
  }
  ber->ber_end = outer_end;
  // A non-zero len means the loop ran at least once, so array is not null here.
  array[used] = nullptr;
  *out = array;
  return 0;
}

long fber_get_stringa(BerElement* ber, char** out) {
  return ber && out ? berdec::get_stringa(ber, by_record(ber), out) : -1;
}

long fber_get_stringb(BerElement* ber, char* buf, unsigned long* len) {
  return ber ? berdec::get_stringb(ber, by_record(ber), buf, len) : -1;
}

long fber_get_stringal(BerElement* ber, berval** out) {
  return ber && out ? berdec::get_stringal(ber, by_record(ber), out) : -1;
}

long fber_get_ostring_copy(BerElement* ber, berval* out) {
  return ber ? berdec::get_ostring_copy(ber, plain(), out) : -1;
}

long fber_get_bitstringa(BerElement* ber, char** out, long* bits) {
  return ber && out && bits ? berdec::get_bitstringa(ber, plain(), out, bits) : -1;
}

long fber_get_null(BerElement* ber) { return ber ? berdec::get_null(ber, plain()) : -1; }
