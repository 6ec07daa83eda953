// Format walk shared by the FBER and the classic printf-style encoder. The
// letters and the arguments each one takes are the same for both; they
// differ in the primitives that write the values and in what a primitive
// answers on success.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "ber/BerElement.h"
#include "runtime/ldap_debug.h"

namespace berenc {

// INTEGER and ENUMERATED values go out in at most four octets, which is all
// the decoders read back: a value beyond 32 bits is refused by both
// encoders, never cut to its low half.
inline bool int_fits(long v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Encodes the arguments in `ap` as `fmt` says through `enc`, which offers
//   boolean(ber, int, tag), integer(ber, long, tag), enumerated(ber, long, tag),
//   null(ber, tag), ostring(ber, bytes, len, tag), bitstring(ber, bytes, bits, tag),
//   start_seq(ber, tag), start_set(ber, tag), close(ber)
// and ok(rc), true for the answer of a primitive that succeeded. The tag is
// -1 (the primitive's default) unless a 't' set it for this letter. Gives 0
// with ber_len set to the bytes written so far, or -1 at the first failure
// or unknown letter.
template <class Encoder>
int encode_format(BerElement* ber, const char* fmt, va_list ap, const Encoder& enc) {
  for (const char* p = fmt; *p; ++p) {
    long tag = ber->ber_tag;
    long rc = 0;
    switch (*p) {
      case 'b': rc = enc.boolean(ber, va_arg(ap, int), tag); break;
      case 'i': rc = enc.integer(ber, va_arg(ap, long), tag); break;
      case 'e': rc = enc.enumerated(ber, va_arg(ap, long), tag); break;
      case 'n': rc = enc.null(ber, tag); break;
      case 'o': {
        const char* bytes = va_arg(ap, const char*);
        unsigned long len = va_arg(ap, unsigned long);
        rc = enc.ostring(ber, bytes, len, tag);
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        rc = s ? enc.ostring(ber, s, std::strlen(s), tag) : -1;
        break;
      }
      case 'B': {
        const char* bytes = va_arg(ap, const char*);
        unsigned long bits = va_arg(ap, unsigned long);
        rc = enc.bitstring(ber, bytes, bits, tag);
        break;
      }
      case 'v': {
        char** list = va_arg(ap, char**);
        for (; list && *list && enc.ok(rc); ++list) rc = enc.ostring(ber, *list, std::strlen(*list), tag);
        break;
      }
      case 'V': {
        berval** list = va_arg(ap, berval**);
        for (; list && *list && enc.ok(rc); ++list) rc = enc.ostring(ber, (*list)->bv_val, (*list)->bv_len, tag);
        break;
      }
      case 't': {
        unsigned long t = va_arg(ap, unsigned long);
        // No tag of four octets or more is that large; cut, it would turn
        // into another tag, or into "the default" (-1).
        if (t >= 0xFFFFFFFFul) {
          rc = -1;
          break;
        }
        ber->ber_tag = static_cast<std::int32_t>(static_cast<std::uint32_t>(t));
        ber->ber_usertag = 1;
        continue;  // the tag waits for the next letter
      }
      case '{': rc = enc.start_seq(ber, tag); break;
      case '[': rc = enc.start_set(ber, tag); break;
      case '}':
      case ']': rc = enc.close(ber); break;
      default:
        if (ldap_debug_get_mask()) ldap_debug_printf(TRC_BER, "unknown fmt %c\n", *p);
        rc = -1;
        break;
    }
    ber->ber_tag = -1;
    ber->ber_usertag = 0;
    if (!enc.ok(rc)) return -1;
  }
  ber->ber_len = static_cast<std::uint32_t>(ber->ber_ptr - ber->ber_buf);
  return 0;
}

}  // namespace berenc
