// Decoding engine of both codecs: headers, element readers and the format
// letters of fber_scanf / ber_scanf.
#include "ber/ber_decode_int.h"

#include <cstdlib>
#include <cstring>

#include "ber/ber_grow.h"
#include "codeset/ldap_xlate.h"
#include "runtime/ldap_debug.h"

namespace berdec {

namespace {

const unsigned char* u(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

unsigned long remaining(const BerElement* ber) {
  return ber->ber_ptr < ber->ber_end ? static_cast<unsigned long>(ber->ber_end - ber->ber_ptr) : 0;
}

// Converts a NUL-terminated UTF-8 copy of len bytes to the local code page.
// The NUL travels with the text so the converter terminates its output.
bool translate_in(char** buf, unsigned long* len) {
  if (*len == 0) return true;
  unsigned long n = *len + 1;
  if (xlate_utf8_to_local(buf, &n, 1) != 0) return false;
  if (n > 0 && (*buf)[n - 1] == '\0') --n;
  *len = n;
  return true;
}

// New NUL-terminated copy of the contents of the next element.
long read_copy(BerElement* ber, const Mode& m, char** out, unsigned long* outlen) {
  unsigned long len = 0;
  long tag = skip_tag(ber, m, &len);
  if (tag == -1) return -1;
  char* buf = static_cast<char*>(std::malloc(len + 1));
  if (!buf) return -1;
  std::memcpy(buf, ber->ber_ptr, len);
  buf[len] = '\0';
  ber->ber_ptr += len;
  *out = buf;
  *outlen = len;
  return tag;
}

// Number of whole elements from p up to end, stopping at the first header
// that does not read.
std::size_t count_elements(const char* p, const char* end, const Mode& m) {
  std::size_t n = 0;
  long tag;
  unsigned long len;
  while (p < end && (p = read_header(p, end, m.multi_octet_tags, &tag, &len)) != nullptr) {
    p += len;
    ++n;
  }
  return n;
}

// Reads a SEQUENCE/SET OF strings with `one` into a new null-terminated
// array. Returns the construct tag, 0 when it was missing or empty, -1.
template <class T, class ReadOne>
long read_list(BerElement* ber, const Mode& m, T** out, ReadOne one) {
  *out = nullptr;
  unsigned long len = 0;
  long tag = skip_tag(ber, m, &len);
  if (tag == -1 || len == 0) return 0;
  char* const end = ber->ber_ptr + len;
  // Every element is read inside the construct, and every byte of it
  // belongs to an element: a value whose length runs past the construct, or
  // bytes at its end that make no element, are a damaged list. Stopping
  // there would hand out the values before them as the whole list, and
  // taking the bytes behind the construct would hand out another part's as
  // a value.
  char* const outer_end = ber->ber_end;
  ber->ber_end = end;
  // Sized by a walk over the element headers first, so that the array is
  // allocated once; it still grows should a read find more.
  std::size_t first = 1 + count_elements(ber->ber_ptr, end, m);
  std::size_t used = 0, cap = 0;
  T* array = nullptr;
  long rc = tag;
  while (ber->ber_ptr < end) {
    unsigned long elen;
    if (peek_tag(ber, m, &elen) == -1) {
      rc = -1;
      break;
    }
    // Room for this slot and the terminator behind it.
    if (!ber_grow_array(&array, &cap, used + 2, first)) {
      // The array cannot grow: hand back nothing.
      for (std::size_t i = 0; i < used; ++i) one.release(array[i]);
      std::free(array);
      *out = nullptr;
      ber->ber_end = outer_end;
      return -1;
    }
    array[used] = nullptr;
    *out = array;
    if (one.read(&array[used]) == -1) {
      rc = -1;
      break;
    }
    ++used;
  }
  ber->ber_end = outer_end;
  if (array) array[used] = nullptr;
  *out = array;
  return rc;
}

}  // namespace

const char* read_header(const char* p, const char* end, bool multi, long* tag, unsigned long* len) {
  if (!p || !end || end - p < 2) return nullptr;
  unsigned long t = *u(p++);
  if ((t & 0x1F) == 0x1F) {
    if (!multi) return nullptr;
    // Up to three more tag octets, each but the last with bit 0x80 set.
    int extra = 0;
    for (;;) {
      if (p >= end || extra == 3) return nullptr;
      unsigned char b = *u(p++);
      t = (t << 8) | b;
      ++extra;
      if (!(b & 0x80)) break;
    }
  }
  if (p >= end) return nullptr;
  unsigned long l = *u(p++);
  if (l & 0x80) {
    unsigned k = l & 0x7F;
    // LDAP encodes every length in definite form. Read as 0, the indefinite
    // form (0x80) would empty the element and turn its contents into the
    // elements after it: a DN "04 80 .." read as the root's, a value set
    // "31 80 .." as an attribute without values.
    if (k == 0 || k > 4 || static_cast<unsigned long>(end - p) < k) return nullptr;
    l = 0;
    for (unsigned i = 0; i < k; ++i) l = (l << 8) | *u(p++);
  }
  // Outside input: a length that runs past the data is never trusted.
  if (l > static_cast<unsigned long>(end - p)) return nullptr;
  *tag = static_cast<long>(t);
  *len = l;
  return p;
}

bool record_translates(const BerElement* ber) {
  if (ber->ber_notrans && *ber->ber_notrans != 0) return false;
  return ber->ber_version && *ber->ber_version > 2;
}

long skip_tag(BerElement* ber, const Mode& m, unsigned long* len) {
  long tag;
  unsigned long l;
  const char* p = read_header(ber->ber_ptr, ber->ber_end, m.multi_octet_tags, &tag, &l);
  if (!p) return -1;
  ber->ber_ptr = const_cast<char*>(p);
  if (len) *len = l;
  return tag;
}

long peek_tag(BerElement* ber, const Mode& m, unsigned long* len) {
  long tag;
  unsigned long l;
  if (!read_header(ber->ber_ptr, ber->ber_end, m.multi_octet_tags, &tag, &l)) return -1;
  if (len) *len = l;
  return tag;
}

int skip_element(BerElement* ber, const Mode& m) {
  unsigned long len;
  if (skip_tag(ber, m, &len) == -1) return -1;
  ber->ber_ptr += len < remaining(ber) ? len : remaining(ber);
  return 0;
}

long get_int(BerElement* ber, const Mode& m, std::int32_t* value) {
  unsigned long len;
  long tag = skip_tag(ber, m, &len);
  if (tag == -1 || len > 4) return -1;
  std::uint32_t v = 0;
  if (len > 0 && (*u(ber->ber_ptr) & 0x80)) v = 0xFFFFFFFFu;  // sign-extend from the first octet
  for (unsigned long i = 0; i < len; ++i) v = (v << 8) | *u(ber->ber_ptr + i);
  ber->ber_ptr += len;
  *value = static_cast<std::int32_t>(v);
  return tag;
}

long get_stringa(BerElement* ber, const Mode& m, char** out) {
  *out = nullptr;
  char* buf;
  unsigned long len;
  long tag = read_copy(ber, m, &buf, &len);
  if (tag == -1) return -1;
  if (m.translate && !translate_in(&buf, &len)) {
    std::free(buf);
    return -1;
  }
  // The caller gets a NUL-terminated text and no length: a zero byte inside
  // would cut it ("cn=admin\0,ou=x" read as "cn=admin"), so such contents
  // are not a text.
  if (std::memchr(buf, 0, len)) {
    std::free(buf);
    return -1;
  }
  *out = buf;
  return tag;
}

long get_stringal(BerElement* ber, const Mode& m, berval** out) {
  *out = nullptr;
  // malloc, not calloc: both fields are set below, and malloc takes the
  // allocator's per-thread cache.
  auto* bv = static_cast<berval*>(std::malloc(sizeof(berval)));
  if (!bv) return -1;
  bv->bv_val = nullptr;
  bv->bv_len = 0;
  unsigned long len;
  long tag = read_copy(ber, m, &bv->bv_val, &len);
  if (tag != -1 && m.translate && !translate_in(&bv->bv_val, &len)) {
    std::free(bv->bv_val);
    tag = -1;
  }
  if (tag == -1) {
    std::free(bv);
    return -1;
  }
  bv->bv_len = len;
  *out = bv;
  return tag;
}

long get_stringb(BerElement* ber, const Mode& m, char* buf, unsigned long* len) {
  if (!buf || !len) return -1;
  unsigned long size = *len, clen;
  long tag;
  const char* p = read_header(ber->ber_ptr, ber->ber_end, m.multi_octet_tags, &tag, &clen);
  if (!p || clen + 1 > size) return -1;
  unsigned long outlen = clen;
  if (m.translate && clen) {
    char* tmp = static_cast<char*>(std::malloc(clen + 1));
    if (!tmp) return -1;
    std::memcpy(tmp, p, clen);
    tmp[clen] = '\0';
    if (!translate_in(&tmp, &outlen) || outlen + 1 > size) {
      std::free(tmp);
      return -1;
    }
    std::memcpy(buf, tmp, outlen);
    std::free(tmp);
  } else {
    std::memcpy(buf, p, clen);
  }
  buf[outlen] = '\0';
  ber->ber_ptr = const_cast<char*>(p) + clen;
  *len = outlen;
  return tag;
}

long get_ostring_copy(BerElement* ber, const Mode& m, berval* out) {
  if (!out) return -1;
  out->bv_val = nullptr;
  out->bv_len = 0;
  return read_copy(ber, m, &out->bv_val, &out->bv_len);
}

long get_bitstringa(BerElement* ber, const Mode& m, char** out, long* bits) {
  *out = nullptr;
  unsigned long len;
  long tag = skip_tag(ber, m, &len);
  if (tag == -1) return -1;
  // The unused-bits octet must be there and say 0..7 (0 for an empty string).
  if (len == 0) return -1;
  unsigned unused = *u(ber->ber_ptr);
  if (unused > 7 || (len == 1 && unused != 0)) return -1;
  char* buf = static_cast<char*>(std::malloc(len));  // len - 1 bytes, at least one
  if (!buf) return -1;
  std::memcpy(buf, ber->ber_ptr + 1, len - 1);
  ber->ber_ptr += len;
  *out = buf;
  *bits = static_cast<long>(8 * (len - 1) - unused);
  return tag;
}

long get_null(BerElement* ber, const Mode& m) {
  unsigned long len;
  long tag = skip_tag(ber, m, &len);
  if (tag == -1 || len != 0) return -1;
  return tag;
}

namespace {

struct StringReader {
  BerElement* ber;
  const Mode& m;
  long read(char** slot) const { return get_stringa(ber, m, slot); }
  static void release(char* s) { std::free(s); }
};

struct BervalReader {
  BerElement* ber;
  const Mode& m;
  long read(berval** slot) const { return get_stringal(ber, m, slot); }
  static void release(berval* bv) {
    if (bv) std::free(bv->bv_val);
    std::free(bv);
  }
};

}  // namespace

long vscanf(BerElement* ber, const Mode& m, const char* fmt, va_list ap) {
  long result = 0;
  for (const char* p = fmt; *p; ++p) {
    long rc = 0;
    bool produced = true;
    switch (*p) {
      case 'a':
        rc = get_stringa(ber, m, va_arg(ap, char**));
        break;
      case 's': {
        char* buf = va_arg(ap, char*);
        unsigned long* len = va_arg(ap, unsigned long*);
        rc = get_stringb(ber, m, buf, len);
        break;
      }
      case 'o':
        rc = get_ostring_copy(ber, m, va_arg(ap, berval*));
        break;
      case 'O':
        rc = get_stringal(ber, m, va_arg(ap, berval**));
        break;
      case 'b': {
        int* out = va_arg(ap, int*);
        std::int32_t v;
        rc = get_int(ber, m, &v);
        if (rc != -1) *out = v;
        break;
      }
      case 'i':
      case 'e': {
        long* out = va_arg(ap, long*);
        std::int32_t v;
        rc = get_int(ber, m, &v);
        if (rc != -1) *out = v;
        break;
      }
      case 'n':
        rc = get_null(ber, m);
        break;
      case 'B': {
        char** out = va_arg(ap, char**);
        long* bits = va_arg(ap, long*);
        rc = get_bitstringa(ber, m, out, bits);
        break;
      }
      case 't':
      case 'T':
      case 'l': {
        unsigned long* out = va_arg(ap, unsigned long*);
        unsigned long len;
        rc = *p == 'T' ? skip_tag(ber, m, &len) : peek_tag(ber, m, &len);
        if (rc != -1) *out = *p == 'l' ? len : static_cast<unsigned long>(rc);
        break;
      }
      case 'x':
        rc = skip_element(ber, m);
        produced = false;
        break;
      case '{':
      case '[':
        // v and V read the construct header themselves.
        if (p[1] == 'v' || p[1] == 'V') {
          produced = false;
        } else {
          unsigned long len;
          rc = skip_tag(ber, m, &len);
        }
        break;
      case '}':
      case ']':
        produced = false;
        break;
      case 'v':
        rc = read_list(ber, m, va_arg(ap, char***), StringReader{ber, m});
        produced = rc != 0;
        break;
      case 'V':
        rc = read_list(ber, m, va_arg(ap, berval***), BervalReader{ber, m});
        produced = rc != 0;
        break;
      default:
        if (ldap_debug_get_mask()) ldap_debug_printf(TRC_BER, "unknown fmt %c\n", *p);
        return -1;
    }
    if (rc == -1) return -1;
    if (produced) result = rc;
  }
  return result;
}

}  // namespace berdec
