/*
 * Appends BER elements at the record's cursor. The printf-style calls go through fber_vprintf to
 * the shared format walk, which calls back through FberEncoder into the element writers; these can
 * also be called directly. A writer checks its arguments and reserves room with ensure before it
 * puts bytes. Opening a construct pushes the offset of its length octets on a stack kept with the
 * record, and closing pops it and fills them in, so opens and closes must pair up, innermost
 * first.
 */
#include "ber/fber_encode.h"

#include <cstdlib>
#include <cstring>

#include "ber/ber_encode_int.h"
#include "codeset/ldap_xlate.h"
#include "runtime/ldap_debug.h"

namespace {

// Makes room for n more bytes with one spare byte behind them. Only FBER
// records: a classic record writes into its innermost open construct, not at
// the cursor, and keeps pointers into its buffer that a move here would
// leave dangling.
bool ensure(BerElement* ber, unsigned long n) {
  if (!fber_is_fber(ber)) return false;
  // Strictly greater, so that the spare byte remains: for n = 6, 7 free bytes are enough and 6 are
  // not. After a reallocation, pointers taken earlier into the buffer may be stale.
  if (static_cast<unsigned long>(ber->ber_end - ber->ber_ptr) > n) return true;
  return fber_realloc(ber, n) == 0;
}

// Does no bounds check; the caller must have reserved the byte with ensure.
void put_byte(BerElement* ber, unsigned char b) { *ber->ber_ptr++ = static_cast<char>(b); }

void put_be32(BerElement* ber, std::uint32_t v) {
  put_byte(ber, static_cast<unsigned char>(v >> 24));
  put_byte(ber, static_cast<unsigned char>(v >> 16));
  put_byte(ber, static_cast<unsigned char>(v >> 8));
  put_byte(ber, static_cast<unsigned char>(v));
}

// Tags are written as one octet: a tag that needs more is refused rather
// than cut to its low octet.
bool tag_fits(long tag) { return tag == -1 || (tag >= 0 && tag <= 0xFF); }

// Expects a tag that tag_fits has accepted; anything else would be cut by the cast.
unsigned char tag_octet(long tag, long default_tag) {
  return static_cast<unsigned char>(tag == -1 ? default_tag : tag);
}

// Short form below 128, else 0x84 and four octets.
void put_length(BerElement* ber, unsigned long len) {
  // 127 goes out as 7F, 128 as 84 00 00 00 80.
  if (len < 128) {
    put_byte(ber, static_cast<unsigned char>(len));
  } else {
    put_byte(ber, 0x84);
    put_be32(ber, static_cast<std::uint32_t>(len));
  }
}

bool translating(int mode, const BerElement* ber) {
  // A negative mode leaves the choice to the record, where a missing cell counts as "translate".
  if (mode >= 0) return mode != 0;
  return !(ber->ber_notrans && *ber->ber_notrans != 0);
}

// The FBER primitives: each answers 0, or -1.
struct FberEncoder {
  int translate;  // octet strings go through the translation hook
  int boolean(BerElement* ber, int v, long tag) const { return fber_put_boolean(ber, v, tag); }
  int integer(BerElement* ber, long v, long tag) const { return fber_put_int(ber, v, tag, 0x02); }
  int enumerated(BerElement* ber, long v, long tag) const { return fber_put_int(ber, v, tag, 0x0A); }
  int null(BerElement* ber, long tag) const { return fber_put_null(ber, tag); }
  int ostring(BerElement* ber, const char* bytes, unsigned long len, long tag) const {
    return fber_put_ostring(ber, bytes, len, tag, translate);
  }
  int bitstring(BerElement* ber, const char* bytes, unsigned long bits, long tag) const {
    return fber_put_bitstring(ber, bytes, bits, tag);
  }
  int start_seq(BerElement* ber, long tag) const { return fber_start_seqorset(ber, tag, 0x30); }
  int start_set(BerElement* ber, long tag) const { return fber_start_seqorset(ber, tag, 0x31); }
  int close(BerElement* ber) const { return fber_put_seqorset(ber); }
  static bool ok(long rc) { return rc == 0; }
};

}  // namespace

int fber_put_int(BerElement* ber, long value, long tag, long default_tag) {
  // Six bytes cover the longest form: tag, length octet and four content octets.
  if (!ber || !tag_fits(tag) || !berenc::int_fits(value) || !ensure(ber, 6)) return -1;
  put_byte(ber, tag_octet(tag, default_tag));
  // 5 becomes 02 01 05. 200 becomes 02 04 00 00 00 C8, where the leading zeros keep it from being
  // read back as negative; -1 becomes 02 04 FF FF FF FF.
  if (value >= 0 && value <= 127) {
    put_byte(ber, 1);
    put_byte(ber, static_cast<unsigned char>(value));
  } else {
    put_byte(ber, 4);
    put_be32(ber, static_cast<std::uint32_t>(value));
  }
  return 0;
}

int fber_put_ostring(BerElement* ber, const char* bytes, unsigned long len, long tag, int translate) {
  if (!ber || (!bytes && len) || !tag_fits(tag)) return -1;
  // The limit on len also keeps the sum passed to ensure from wrapping where unsigned long has 32
  // bits.
  if (len > 0x7FFFFFF0ul || !ensure(ber, 1 + 5 + len)) return -1;
  put_byte(ber, tag_octet(tag, 0x04));
  char* converted = nullptr;
  // Empty strings skip the conversion and go out as the tag and a zero length.
  if (translate && len) {
    converted = const_cast<char*>(bytes);
    unsigned long clen = len;
    int rc = (ber->ber_version && *ber->ber_version > 2) ? xlate_local_to_utf8(&converted, &clen, 0)
                                                          : xlate_local_copy(&converted, &clen, 0);
    // The tag octet is already written here, so after this failure the record holds half an
    // element.
    if (rc != 0) return -1;
    bytes = converted;
    len = clen;
    // Conversion can change the length, so room is checked again; the tag is already out, which
    // leaves 5 for the length octets.
    if (len > 0x7FFFFFF0ul || !ensure(ber, 5 + len)) {
      std::free(converted);
      return -1;
    }
  }
  put_length(ber, len);
  if (len) std::memcpy(ber->ber_ptr, bytes, len);
  ber->ber_ptr += len;
  // Still null when nothing was converted, and free does nothing then.
  std::free(converted);
  return 0;
}

int fber_put_bitstring(BerElement* ber, const char* bytes, unsigned long bits, long tag) {
  if (!ber || !tag_fits(tag)) return -1;
  // Rounds up without computing bits + 7, which could wrap. For 10 bits n is 2, the length octet
  // is 3 and the unused-bits octet is 16 - 10 = 6.
  unsigned long n = bits / 8 + (bits % 8 ? 1 : 0);
  if ((!bytes && n) || n > 0x7FFFFFF0ul || !ensure(ber, 1 + 5 + 1 + n)) return -1;
  put_byte(ber, tag_octet(tag, 0x03));
  // The length also counts the unused-bits octet: n = 127 gives 128, the first value that needs
  // the long form.
  if (n > 126) {
    put_byte(ber, 0x84);
    put_be32(ber, static_cast<std::uint32_t>(n + 1));
  } else {
    put_byte(ber, static_cast<unsigned char>(n + 1));
  }
  put_byte(ber, static_cast<unsigned char>(8 * n - bits));
  if (n) std::memcpy(ber->ber_ptr, bytes, n);
  ber->ber_ptr += n;
  return 0;
}

int fber_put_null(BerElement* ber, long tag) {
  if (!ber || !tag_fits(tag) || !ensure(ber, 2)) return -1;
  put_byte(ber, tag_octet(tag, 0x05));
  put_byte(ber, 0);
  return 0;
}

int fber_put_boolean(BerElement* ber, int value, long tag) {
  if (!ber || !tag_fits(tag) || !ensure(ber, 3)) return -1;
  put_byte(ber, tag_octet(tag, 0x01));
  put_byte(ber, 1);
  put_byte(ber, value ? 0xFF : 0x00);
  return 0;
}

int fber_start_seqorset(BerElement* ber, long tag, long default_tag) {
  if (!fber_is_fber(ber) || !tag_fits(tag)) return -1;
  // Both the stack slot and the six bytes are secured before anything is written, so a failure
  // here leaves no half-opened construct.
  if (fber_stack(ber)->count >= fber_stack(ber)->capacity && fber_stack_reserve(ber) != 0) return -1;
  if (!ensure(ber, 6)) return -1;
  // Fetched only after both reservations, so no stack address from before them is used.
  FberConstructStack* stack = fber_stack(ber);
  put_byte(ber, tag_octet(tag, default_tag));
  put_byte(ber, 0x84);
  // Offsets, not pointers: the buffer may move before the construct closes.
  fber_stack_slots(stack)[stack->count++] = static_cast<std::uint32_t>(ber->ber_ptr - ber->ber_buf);
  // Skips the length octets; they hold no valid length until fber_put_seqorset fills them.
  ber->ber_ptr += 4;
  return 0;
}

int fber_put_seqorset(BerElement* ber) {
  if (!fber_is_fber(ber)) return -1;
  FberConstructStack* stack = fber_stack(ber);
  // A close without an open construct is an error.
  if (stack->count == 0) return -1;
  std::uint32_t off = fber_stack_slots(stack)[stack->count - 1];
  char* lenpos = ber->ber_buf + off;
  // Four length octets hold no more: a longer construct is refused, never
  // written with its length cut.
  if (static_cast<std::uint64_t>(ber->ber_ptr - lenpos - 4) > 0xFFFFFFFFull) return -1;
  // Popped only after the size check, so a refused construct stays on the stack.
  --stack->count;
  // For "{i" with 5, the length octets start at offset 2 and the cursor is at 9: 9 - 2 - 4 = 3,
  // giving 30 84 00 00 00 03 02 01 05.
  std::uint32_t len = static_cast<std::uint32_t>(ber->ber_ptr - lenpos - 4);
  lenpos[0] = static_cast<char>(len >> 24);
  lenpos[1] = static_cast<char>(len >> 16);
  lenpos[2] = static_cast<char>(len >> 8);
  lenpos[3] = static_cast<char>(len);
  return 0;
}

int fber_vprintf(int mode, BerElement* ber, const char* fmt, va_list ap) {
  if (!ber || !fmt) return -1;
  bool xlate = translating(mode, ber);
  if (!fber_is_fber(ber)) {
    if (ldap_debug_get_mask()) ldap_debug_printf(TRC_BER, "BerElement %p is not an FBER!!!\n", static_cast<void*>(ber));
    // The arguments are not consumed; ber_len is merely brought up to the cursor, and the 0
    // returned does not tell this case from success.
    ber->ber_len = static_cast<std::uint32_t>(ber->ber_ptr - ber->ber_buf);
    return 0;
  }
  return berenc::encode_format(ber, fmt, ap, FberEncoder{xlate});
}

int fber_printf(BerElement* ber, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = fber_vprintf(-1, ber, fmt, ap);
  va_end(ap);
  return rc;
}

int fber_printf_raw(BerElement* ber, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = fber_vprintf(0, ber, fmt, ap);
  va_end(ap);
  return rc;
}
