// The type-level conversions of the code-set library: how each converter
// type reads its code set into character codes and writes codes back, and
// the UTF-8 and UCS-2 forms around them.
//
// Every table access is checked against the size of the loaded image, so a
// damaged converter file gives substitutions, never a read outside it. Every
// loop either converts a character, uses at least one input unit for a
// substitute, or returns: invalid input always makes progress.
#include <cstring>

#include "codeset/oby.h"
#include "codeset/oby_ebcdic.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;  // a shift code: no character
constexpr uint32_t kQuestion = 0x3F;

struct Table {
  const unsigned char* t;
  std::size_t size;
  uint32_t m;        // mapping area
  int subbyte;       // the table's substitution byte (-1: none)
  uint16_t subchar;  // the character that legitimately maps to it

  explicit Table(const OBYConverter* cv)
      : t(cv->table), size(cv->table ? cv->size : 0), m(0), subbyte(-1), subchar(OBY_NO_MAPPING) {
    if (t && size >= 4) m = u32(OBY_OFF_MAPPING);
    subbyte = u8(OBY_OFF_SUBBYTE);
    subchar = u16(OBY_OFF_SUBCHAR);
  }
  uint16_t u16(std::size_t off) const {
    if (!t || off + 2 > size || off + 2 < off) return OBY_NO_MAPPING;
    return static_cast<uint16_t>(t[off] | (t[off + 1] << 8));
  }
  uint32_t u32(std::size_t off) const {
    if (!t || off + 4 > size || off + 4 < off) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(t[off]) | (static_cast<uint32_t>(t[off + 1]) << 8) |
           (static_cast<uint32_t>(t[off + 2]) << 16) | (static_cast<uint32_t>(t[off + 3]) << 24);
  }
  // -1 when outside the image.
  int u8(std::size_t off) const { return (t && off < size) ? t[off] : -1; }
  uint16_t forward(unsigned b) const { return u16(OBY_OFF_FORWARD + 2 * b); }
  int byte_class(unsigned b) const { return u8(OBY_OFF_CLASS + b); }
  uint16_t block(uint32_t u) const { return u16(OBY_OFF_REVERSE + 2 * ((u >> 8) & 0xFF)); }
  uint16_t row_entry(uint32_t row, unsigned idx) const {
    if (row == OBY_NO_MAPPING) return OBY_NO_MAPPING;
    return u16(std::size_t{m} + 4u * row + 2u * idx);
  }
};

bool ascii_based(uint16_t type) { return type != OBY_TYPE_EBCDIC_DBCS && type != OBY_TYPE_EBCDIC; }

bool table_type(uint16_t type) {
  return type == OBY_TYPE_SBCS || type == OBY_TYPE_DBCS || type == OBY_TYPE_MBCS ||
         type == OBY_TYPE_EBCDIC_DBCS || type == OBY_TYPE_EBCDIC || type == OBY_TYPE_GB18030;
}

uint16_t effective_type(const OBYConverter* cv) {
  uint16_t type = cv->type;
  // A table type whose image is missing or too small to hold the header
  // cannot be read: it converts as the plain type does.
  if (table_type(type) && (!cv->table || cv->size < OBY_MIN_TABLE_SIZE)) return OBY_TYPE_PLAIN;
  if (type == OBY_TYPE_UTF8 || table_type(type)) return type;
  return OBY_TYPE_PLAIN;
}

// The count stops at its top instead of wrapping: a reader that checks it
// after a long text must not see 65,536 substitutions as none.
void count_substitution(OBYConverter* cv) {
  if (cv->subst_count != UINT16_MAX) ++cv->subst_count;
}

uint32_t substitute(OBYConverter* cv, uint32_t value) {
  count_substitution(cv);
  return value;
}

// ---- UTF-8 decoding and encoding ----

enum class Utf8 { Ok, Invalid, Truncated };

// Decodes one sequence at p (left >= 1). Overlong forms, bad continuation
// bytes, UTF-16 halves and values above U+10FFFF are invalid: a hostile text
// must not smuggle an ASCII byte (a NUL, a quote) past a check as a longer
// form, nor a character as the two halves of a pair.
Utf8 decode_utf8(const unsigned char* p, std::size_t left, uint32_t* code, std::size_t* used) {
  unsigned b = p[0];
  if (b < 0x80) {
    *code = b;
    *used = 1;
    return Utf8::Ok;
  }
  std::size_t n;
  uint32_t v;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    v = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // U+D800-U+DFFF: halves of UTF-16 pairs
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    v = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return Utf8::Invalid;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= left) return Utf8::Truncated;
    unsigned c = p[i];
    if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return Utf8::Invalid;
    v = (v << 6) | (c & 0x3F);
  }
  *code = v;
  *used = n;
  return Utf8::Ok;
}

std::size_t utf8_length(uint32_t x) { return x < 0x80 ? 1 : x < 0x800 ? 2 : x < 0x10000 ? 3 : 4; }

void encode_utf8(uint32_t x, unsigned char* out) {
  switch (utf8_length(x)) {
    case 1:
      out[0] = static_cast<unsigned char>(x);
      break;
    case 2:
      out[0] = static_cast<unsigned char>(0xC0 | (x >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (x & 0x3F));
      break;
    case 3:
      out[0] = static_cast<unsigned char>(0xE0 | (x >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((x >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (x & 0x3F));
      break;
    default:
      out[0] = static_cast<unsigned char>(0xF0 | (x >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((x >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((x >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (x & 0x3F));
  }
}

// ---- GB18030 ----

struct Gb {
  const Table& tb;
  std::size_t w;  // byte offset of the word array
  uint32_t rr, rb, rv, fr, fb, fv;
  explicit Gb(const Table& t) : tb(t) {
    std::size_t g = t.u16(OBY_OFF_GB);
    w = g + 32;
    rr = t.u32(g + 0);
    rb = t.u32(g + 4);
    rv = t.u32(g + 8);
    fr = t.u32(g + 16);
    fb = t.u32(g + 20);
    fv = t.u32(g + 24);
  }
  uint16_t word(uint64_t i) const {
    if (i > 0x7FFFFFFFull) return OBY_NO_MAPPING;
    return tb.u16(w + 2 * static_cast<std::size_t>(i));
  }
  // Walks the ranges from the bucket of x; returns false when none holds x.
  bool find(uint32_t first_range, uint32_t bucket, uint32_t x, uint16_t* start, uint16_t* kind,
            uint16_t* value) const {
    uint32_t r = word(uint64_t{bucket} + (x >> 9));
    if (r == OBY_NO_MAPPING) return false;
    for (;; ++r) {
      uint64_t at = uint64_t{first_range} + 4ull * r;
      if (w + 2 * (at + 4) > tb.size) return false;  // ran off the table
      uint16_t s = word(at), e = word(at + 1);
      if (s > x) return false;
      if (x <= e) {
        *start = s;
        *kind = word(at + 2);
        *value = word(at + 3);
        return true;
      }
    }
  }
};

// ---- reading the code set ----

// Reads one character at p (left >= 1) into *code (kNone for a shift
// code). Returns OBY_OK or OBY_TRUNCATED (nothing used).
int read_char(OBYConverter* cv, uint16_t type, const Table& tb, const unsigned char* p, std::size_t left,
              uint32_t* code, std::size_t* used) {
  unsigned b = p[0];
  *used = 1;
  uint32_t c = OBY_NO_MAPPING;
  if (b < 0x80 && ascii_based(type)) {
    *code = b;
    return OBY_OK;
  }
  switch (type) {
    case OBY_TYPE_SBCS:
      c = tb.forward(b);
      break;
    case OBY_TYPE_DBCS: {
      int cls = tb.byte_class(b);
      if (cls == 1) {
        c = tb.row_entry(tb.forward(0), b);
      } else if (cls == 2) {
        if (left < 2) return OBY_TRUNCATED;
        c = tb.row_entry(tb.forward(b), p[1]);
        // An ASCII byte after a lead byte is never part of a character
        // unless the table says so: leave it to be read on its own.
        if (c != OBY_NO_MAPPING || p[1] >= 0x80) *used = 2;
      }
      break;
    }
    case OBY_TYPE_MBCS: {
      int n = tb.byte_class(b);
      // 255 marks an invalid byte; a byte of 128 or more without class is
      // treated the same way.
      if (n == 255 || n <= 0) {
        c = OBY_NO_MAPPING;
      } else if (n == 1) {
        c = tb.forward(b);
      } else {
        if (left < static_cast<std::size_t>(n)) return OBY_TRUNCATED;
        bool ascii_inside = false;
        for (int i = 1; i < n; ++i) ascii_inside |= p[i] < 0x80;
        if (ascii_inside) break;  // one byte used, the ASCII byte kept
        uint32_t v = tb.forward(b);
        for (int i = 1; i < n && v != OBY_NO_MAPPING; ++i) {
          std::size_t node = std::size_t{tb.m} + 4u * v;
          uint16_t count = tb.u16(node), first = tb.u16(node + 2);
          unsigned x = p[i];
          if (count == OBY_NO_MAPPING || x < first || x - first >= count)
            v = OBY_NO_MAPPING;
          else
            v = tb.u16(node + 4 + 2 * (x - first));
        }
        c = v;
        *used = static_cast<std::size_t>(n);
      }
      break;
    }
    case OBY_TYPE_EBCDIC_DBCS:
      // SO and SI are only ever shift codes here: one that shifts to the
      // mode already in force changes nothing and stands for no character.
      if (cv->read_state == 0) {
        if (b == OBY_SO || b == OBY_SI) {
          cv->read_state = b == OBY_SO ? 1 : 0;
          *code = kNone;
          return OBY_OK;
        }
        c = oby_ebcdic_invariant_byte(static_cast<uint8_t>(b)) ? oby_ebcdic_byte_to_code(static_cast<uint8_t>(b))
                                                                : tb.row_entry(tb.forward(0), b);
      } else if (b > 63 && b != 255) {
        if (left < 2) return OBY_TRUNCATED;
        // A shift or control byte after a lead byte ends the pair early: the
        // lead byte alone is substituted and the control byte still counts.
        if (p[1] <= 63 || p[1] == 255) break;
        c = tb.row_entry(tb.forward(b), p[1]);
        *used = 2;
      } else if (b == OBY_SI || b == OBY_SO) {
        cv->read_state = b == OBY_SO ? 1 : 0;
        *code = kNone;
        return OBY_OK;
      } else {
        c = oby_ebcdic_byte_to_code(static_cast<uint8_t>(b));
      }
      break;
    case OBY_TYPE_EBCDIC:
      c = oby_ebcdic_invariant_byte(static_cast<uint8_t>(b)) ? oby_ebcdic_byte_to_code(static_cast<uint8_t>(b))
                                                              : tb.forward(b);
      break;
    case OBY_TYPE_GB18030: {
      if (b == 0x80 || b == 0xFF) break;
      if (left < 2) return OBY_TRUNCATED;
      unsigned b2 = p[1];
      uint32_t l;
      if (b2 >= 0x30 && b2 <= 0x3F) {
        if (left < 4) return OBY_TRUNCATED;
        unsigned b3 = p[2], b4 = p[3];
        // Only well-formed four-byte sequences are used whole.
        if (b2 > 0x39 || b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39) break;
        l = 24067 + (b - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30);
        *used = 4;
      } else {
        if (b2 < 0x40 || b2 == 0x7F || b2 == 0xFF) break;  // not a trail byte: keep it
        l = (b - 0x81) * 191 + (b2 - 0x40) + 1;
        *used = 2;
      }
      if (l >= 1 && l <= 65534) {
        Gb gb(tb);
        uint16_t start, kind, value;
        if (gb.find(gb.fr, gb.fb, l, &start, &kind, &value)) {
          if (kind == 1)
            c = gb.word(uint64_t{value} + gb.fv + (l - start));
          else if (kind == 2)
            c = (value + (l - start)) & 0xFFFF;
        }
      } else if (l >= 213067 && l <= 1261642) {
        c = l - 147531;
      }
      break;
    }
    default:  // plain
      c = b;
  }
  if (c == OBY_NO_MAPPING) c = substitute(cv, kQuestion);
  *code = c;
  return OBY_OK;
}

// ---- writing the code set ----

// Writes code u (any value) at out with room for `room` bytes. OBY_OK and
// *n bytes written, or OBY_FULL (nothing written, state unchanged).
int write_char(OBYConverter* cv, uint16_t type, const Table& tb, uint32_t u, unsigned char* out, std::size_t room,
               std::size_t* n) {
  unsigned char buf[18];
  std::size_t len = 1;
  uint8_t next_state = cv->write_state;
  bool counted = false;
  if (u < 0x80 && ascii_based(type) && type != OBY_TYPE_UTF8) {
    buf[0] = static_cast<unsigned char>(u);
  } else {
    // Table types have no mapping for characters outside the BMP.
    bool bmp = u <= 0xFFFF;
    switch (type) {
      case OBY_TYPE_SBCS:
      case OBY_TYPE_EBCDIC: {
        if (type == OBY_TYPE_EBCDIC && oby_ebcdic_invariant_code(u)) {
          buf[0] = oby_ebcdic_code_to_byte(u);
          break;
        }
        unsigned char sub = type == OBY_TYPE_EBCDIC ? 111 : 63;
        int byte = -1;
        if (bmp) {
          uint16_t k = tb.block(u);
          if (k != OBY_NO_MAPPING) byte = tb.u8(std::size_t{tb.m} + 4u * k + (u & 0xFF));
        }
        if (byte < 0 || (byte == tb.subbyte && !(u == tb.subchar && tb.subchar != 0xFFFF))) {
          buf[0] = sub;
          counted = true;
        } else {
          buf[0] = static_cast<unsigned char>(byte);
        }
        break;
      }
      case OBY_TYPE_DBCS: {
        uint16_t v = bmp ? tb.row_entry(tb.block(u), u & 0xFF) : OBY_NO_MAPPING;
        if (v == OBY_NO_MAPPING) {
          buf[0] = 63;
          counted = true;
        } else if (v >= 256) {
          buf[0] = static_cast<unsigned char>(v >> 8);
          buf[1] = static_cast<unsigned char>(v);
          len = 2;
        } else {
          buf[0] = static_cast<unsigned char>(v);
        }
        break;
      }
      case OBY_TYPE_MBCS: {
        uint16_t p = OBY_NO_MAPPING, v = OBY_NO_MAPPING;
        uint16_t k = bmp ? tb.block(u) : OBY_NO_MAPPING;
        if (k != OBY_NO_MAPPING) {
          std::size_t at = std::size_t{tb.m} + 4u * k + 4u * (u & 0xFF);
          p = tb.u16(at);
          v = tb.u16(at + 2);
        }
        if (v < 256) {
          buf[0] = static_cast<unsigned char>(v);
        } else if (p == OBY_NO_MAPPING) {
          buf[0] = 63;
          counted = true;
        } else {
          std::size_t rec = std::size_t{tb.m} + 16u * p;
          uint16_t plen = tb.u16(rec + 14);
          if (plen > 14) {
            buf[0] = 63;
            counted = true;
            break;
          }
          for (std::size_t i = 0; i < plen; ++i) {
            int pb = tb.u8(rec + i);
            buf[i] = static_cast<unsigned char>(pb < 0 ? 63 : pb);
          }
          buf[plen] = static_cast<unsigned char>(v >> 8);
          buf[plen + 1] = static_cast<unsigned char>(v);
          len = plen + 2u;
        }
        break;
      }
      case OBY_TYPE_EBCDIC_DBCS: {
        bool dbl = cv->write_state != 0;
        // U+000E and U+000F would be written as the bytes SO and SI, which
        // every reader takes as shifts: the character would vanish and turn
        // the meaning of what follows. This code set cannot carry them.
        const bool shift_code = u == OBY_SO || u == OBY_SI;
        if (!shift_code && oby_ebcdic_invariant_code(u)) {
          unsigned char byte = oby_ebcdic_code_to_byte(u);
          if (dbl) {
            buf[0] = OBY_SI;
            buf[1] = byte;
            len = 2;
          } else {
            buf[0] = byte;
          }
          next_state = 0;
          break;
        }
        uint16_t v = bmp && !shift_code ? tb.row_entry(tb.block(u), u & 0xFF) : OBY_NO_MAPPING;
        if (v == OBY_NO_MAPPING) {
          v = 111;
          counted = true;
        }
        if (v >= 256) {
          std::size_t i = 0;
          if (!dbl) buf[i++] = OBY_SO;
          buf[i++] = static_cast<unsigned char>(v >> 8);
          buf[i++] = static_cast<unsigned char>(v);
          len = i;
          next_state = 1;
        } else {
          std::size_t i = 0;
          if (dbl) buf[i++] = OBY_SI;
          buf[i++] = static_cast<unsigned char>(v);
          len = i;
          next_state = 0;
        }
        break;
      }
      case OBY_TYPE_GB18030: {
        uint32_t t;
        if (u >= 0x10000 && u <= 0x10FFFF) {
          t = u + 123464;
        } else if (u <= 0xFFFF) {
          Gb gb(tb);
          uint16_t start, kind, value;
          if (!gb.find(gb.rr, gb.rb, u, &start, &kind, &value)) {
            buf[0] = 63;
            counted = true;
            break;
          }
          uint32_t num = kind == 1 ? gb.word(uint64_t{value} + gb.rv + (u - start))
                         : kind == 2 ? value + (u - start)
                                     : 0;
          if (num == 0) {
            buf[0] = static_cast<unsigned char>(value + (u - start));
            break;
          }
          if (num <= 24066) {
            buf[0] = static_cast<unsigned char>(0x81 + (num - 1) / 191);
            buf[1] = static_cast<unsigned char>(0x40 + (num - 1) % 191);
            len = 2;
            break;
          }
          t = num - 24067;
        } else {
          buf[0] = 63;
          counted = true;
          break;
        }
        buf[0] = static_cast<unsigned char>(0x81 + t / 12600);
        buf[1] = static_cast<unsigned char>(0x30 + (t / 1260) % 10);
        buf[2] = static_cast<unsigned char>(0x81 + (t / 10) % 126);
        buf[3] = static_cast<unsigned char>(0x30 + t % 10);
        len = 4;
        break;
      }
      case OBY_TYPE_UTF8:
        len = utf8_length(u);
        encode_utf8(u, buf);
        break;
      default:  // plain
        if (u < 256) {
          buf[0] = static_cast<unsigned char>(u);
        } else {
          buf[0] = 63;
          counted = true;
        }
    }
  }
  if (len > room) return OBY_FULL;
  std::memcpy(out, buf, len);
  *n = len;
  cv->write_state = next_state;
  if (counted) count_substitution(cv);
  return OBY_OK;
}

// Whether the next input byte is a shift code, which is read without
// writing anything: a text whose last character fills the output exactly
// and that then closes with SI (or holds a redundant shift) fits.
bool shift_code_next(uint16_t type, const unsigned char* p) {
  return type == OBY_TYPE_EBCDIC_DBCS && (p[0] == OBY_SO || p[0] == OBY_SI);
}

OBYConverter* resolve(OBYConverter* cv) { return cv ? cv : (oby_initialize(), oby_get_default()); }

// Reads one UCS-2 character; types 6 and 10 combine surrogate pairs.
int read_ucs2(uint16_t type, const uint16_t* p, std::size_t left, uint32_t* code,
              std::size_t* used) {
  uint32_t u = p[0];
  *used = 1;
  *code = u;
  if (type != OBY_TYPE_UTF8 && type != OBY_TYPE_GB18030) return OBY_OK;
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (left < 2) return OBY_TRUNCATED;
    uint32_t lo = p[1];
    *used = 2;
    if (lo >= 0xDC00 && lo <= 0xDFFF)
      *code = 0x10000 + (((u & 0x3FF) << 10) | (lo & 0x3FF));
    else
      *code = kNone;  // a lone high surrogate: one substitute for both
  } else if (u >= 0xDC00 && u <= 0xDFFF) {
    *code = kNone;
  }
  return OBY_OK;
}

int flush_write(OBYConverter* cv, unsigned char** out, std::size_t* outleft) {
  if (cv->type == OBY_TYPE_EBCDIC_DBCS && cv->write_state != 0) {
    if (*outleft == 0) return OBY_FULL;
    *(*out)++ = OBY_SI;
    --*outleft;
  }
  cv->write_state = 0;
  return OBY_OK;
}

}  // namespace

int oby_convert_to_ucs2(OBYConverter* cv, const unsigned char** in, std::size_t* inleft, uint16_t** out,
                        std::size_t* outleft) {
  cv = resolve(cv);
  if (!in || !*in) {
    cv->read_state = 0;
    return OBY_OK;
  }
  uint16_t type = effective_type(cv);
  Table tb(cv);
  while (*inleft) {
    if (*outleft == 0 && !shift_code_next(type, *in)) return OBY_FULL;
    uint32_t code;
    std::size_t used;
    if (type == OBY_TYPE_UTF8) {
      Utf8 r = decode_utf8(*in, *inleft, &code, &used);
      if (r == Utf8::Truncated) return OBY_TRUNCATED;
      if (r == Utf8::Invalid) return OBY_OK;  // stop at the sequence; the caller sees input left
    } else if (read_char(cv, type, tb, *in, *inleft, &code, &used) == OBY_TRUNCATED) {
      return OBY_TRUNCATED;
    }
    if (code != kNone) {
      if (code > 0xFFFF) {
        if (*outleft < 2) return OBY_FULL;
        (*out)[0] = static_cast<uint16_t>(0xD800 | ((code - 0x10000) >> 10));
        (*out)[1] = static_cast<uint16_t>(0xDC00 | (code & 0x3FF));
        *out += 2;
        *outleft -= 2;
      } else {
        *(*out)++ = static_cast<uint16_t>(code);
        --*outleft;
      }
    }
    *in += used;
    *inleft -= used;
  }
  return OBY_OK;
}

int oby_convert_to_utf8(OBYConverter* cv, const unsigned char** in, std::size_t* inleft, unsigned char** out,
                        std::size_t* outleft) {
  cv = resolve(cv);
  if (!in || !*in) {
    cv->read_state = 0;
    return OBY_OK;
  }
  uint16_t type = effective_type(cv);
  if (type == OBY_TYPE_PLAIN) {
    std::size_t n = *inleft < *outleft ? *inleft : *outleft;
    std::memcpy(*out, *in, n);
    *in += n;
    *out += n;
    *inleft -= n;
    *outleft -= n;
    return *inleft ? OBY_FULL : OBY_OK;
  }
  Table tb(cv);
  while (*inleft) {
    if (*outleft == 0 && !shift_code_next(type, *in)) return OBY_FULL;
    const unsigned char* p = *in;
    if (p[0] < 0x80 && ascii_based(type)) {  // the ASCII range is copied as it is
      *(*out)++ = p[0];
      ++*in;
      --*inleft;
      --*outleft;
      continue;
    }
    uint32_t code;
    std::size_t used;
    if (type == OBY_TYPE_UTF8) {
      Utf8 r = decode_utf8(p, *inleft, &code, &used);
      if (r == Utf8::Truncated) return OBY_TRUNCATED;
      if (r == Utf8::Invalid) {
        code = substitute(cv, kQuestion);
        used = 1;
      }
    } else if (read_char(cv, type, tb, p, *inleft, &code, &used) == OBY_TRUNCATED) {
      return OBY_TRUNCATED;
    }
    if (code != kNone) {
      std::size_t len = utf8_length(code);
      if (len > *outleft) return OBY_FULL;
      encode_utf8(code, *out);
      *out += len;
      *outleft -= len;
    }
    *in += used;
    *inleft -= used;
  }
  return OBY_OK;
}

int oby_convert_from_ucs2(OBYConverter* cv, const uint16_t** in, std::size_t* inleft, unsigned char** out,
                          std::size_t* outleft) {
  cv = resolve(cv);
  if (!in || !*in) return flush_write(cv, out, outleft);
  uint16_t type = effective_type(cv);
  Table tb(cv);
  while (*inleft) {
    if (*outleft == 0) return OBY_FULL;
    uint32_t code;
    std::size_t used, n;
    if (read_ucs2(type, *in, *inleft, &code, &used) == OBY_TRUNCATED) return OBY_TRUNCATED;
    if (code == kNone) {  // unpaired surrogate
      **out = 63;
      n = 1;
      count_substitution(cv);
    } else if (write_char(cv, type, tb, code, *out, *outleft, &n) == OBY_FULL) {
      return OBY_FULL;
    }
    *out += n;
    *outleft -= n;
    *in += used;
    *inleft -= used;
  }
  return OBY_OK;
}

int oby_convert_from_utf8(OBYConverter* cv, const unsigned char** in, std::size_t* inleft, unsigned char** out,
                          std::size_t* outleft) {
  cv = resolve(cv);
  uint16_t type = effective_type(cv);
  if (!in || !*in) return type == OBY_TYPE_UTF8 ? OBY_OK : flush_write(cv, out, outleft);
  if (type == OBY_TYPE_PLAIN) {
    std::size_t n = *inleft < *outleft ? *inleft : *outleft;
    std::memcpy(*out, *in, n);
    *in += n;
    *out += n;
    *inleft -= n;
    *outleft -= n;
    return *inleft ? OBY_FULL : OBY_OK;
  }
  Table tb(cv);
  bool ascii = ascii_based(type);
  while (*inleft) {
    if (*outleft == 0) return OBY_FULL;
    if (ascii && **in < 0x80) {  // the ASCII range is copied as it is
      *(*out)++ = *(*in)++;
      --*inleft;
      --*outleft;
      continue;
    }
    uint32_t code;
    std::size_t used, n;
    Utf8 r = decode_utf8(*in, *inleft, &code, &used);
    if (r == Utf8::Truncated) return OBY_TRUNCATED;
    if (r == Utf8::Invalid) {
      code = substitute(cv, kQuestion);
      used = 1;
    }
    if (write_char(cv, type, tb, code, *out, *outleft, &n) == OBY_FULL) return OBY_FULL;
    *out += n;
    *outleft -= n;
    *in += used;
    *inleft -= used;
  }
  return OBY_OK;
}
