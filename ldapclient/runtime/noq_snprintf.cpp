#include "runtime/noq_snprintf.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

enum ArgType : unsigned char {
  kNone = 0,
  kInt,        // int, short and char arguments (promoted)
  kLong,
  kLongLong,
  kWint,       // wide character (promoted wint_t)
  kPtr,        // string, wide string and pointer
  kDouble,
  kLongDouble,
};

enum ConvType : unsigned char {
  kChar,
  kWideChar,
  kString,
  kWideString,
  kSigned,
  kUnsigned,
  kPointer,
  kFloat,
  kPercent,
};

enum Flag : unsigned {
  kMinus = 1,
  kPlus = 2,
  kSpace = 4,
  kAlt = 8,
  kZero = 16,
  kGroup = 32,
};

enum Length : unsigned char { kLenNone, kLenH, kLenL, kLenLL };

// One "%" of the format.
struct Conversion {
  const char* start = nullptr;  // the "%"
  const char* end = nullptr;    // one past the conversion letter
  ConvType type = kPercent;
  char letter = 0;
  Length length = kLenNone;
  unsigned flags = 0;
  int arg_pos = 0;         // argument position (1-based), 0 for "%%"
  int width = -1;          // -1 none
  int width_arg = 0;       // position of the * width argument, 0 none
  int precision = -1;      // -1 none
  int precision_arg = 0;   // position of the * precision argument, 0 none
};

union ArgValue {
  long long ll;
  double d;
  long double ld;
  const void* p;
  wint_t wc;
};

struct Arg {
  ArgType type = kNone;
  ArgValue v{};
};

// Small vector with ten inline slots that grows on the heap in steps of
// ten; formats of up to ten conversions and arguments need no allocation.
template <class T>
class SmallTable {
 public:
  SmallTable() = default;
  SmallTable(const SmallTable&) = delete;
  SmallTable& operator=(const SmallTable&) = delete;
  ~SmallTable() {
    if (data_ != inline_) std::free(data_);
  }

  // Makes room for index i; false when memory is short.
  bool reserve(std::size_t n) {
    if (n <= cap_) return true;
    std::size_t cap = ((n + 9) / 10) * 10;
    T* p = static_cast<T*>(std::malloc(cap * sizeof(T)));
    if (!p) return false;
    for (std::size_t i = 0; i < cap; ++i) new (&p[i]) T();
    for (std::size_t i = 0; i < size_; ++i) p[i] = data_[i];
    if (data_ != inline_) std::free(data_);
    data_ = p;
    cap_ = cap;
    return true;
  }
  bool push(const T& v) {
    if (!reserve(size_ + 1)) return false;
    data_[size_++] = v;
    return true;
  }
  T& operator[](std::size_t i) { return data_[i]; }
  std::size_t size() const { return size_; }
  void resize(std::size_t n) { size_ = n; }  // after reserve(n)

 private:
  T inline_[10]{};
  T* data_ = inline_;
  std::size_t cap_ = 10;
  std::size_t size_ = 0;
};

// Output sink: copies while room for the NUL is left and counts everything.
// What no longer fits is only counted, in one step, so that a width or a
// text far beyond the buffer costs no time.
struct Sink {
  char* buf;
  std::size_t size;
  std::size_t count = 0;   // bytes the whole text needs so far
  std::size_t stored = 0;  // bytes in buf; the NUL goes behind them

  // Bytes that may still be stored (one is kept for the NUL).
  std::size_t room() const { return size > 0 && count < size - 1 ? size - 1 - count : 0; }
  void put(char c) {
    if (room()) buf[stored++] = c;
    ++count;
  }
  void put(const char* s, std::size_t n) {
    std::size_t k = n < room() ? n : room();
    if (k) std::memcpy(buf + stored, s, k);
    stored += k;
    count += n;
  }
  // One multi-byte character: stored whole or not at all, so that a text cut
  // at the bound never ends in the first bytes of a character. (Once one is
  // left out the count has passed the bound, so nothing is stored after it.)
  void put_whole(const char* s, std::size_t n) {
    if (n <= room()) put(s, n);
    else count += n;
  }
  void fill(char c, long long n) {
    if (n <= 0) return;
    auto un = static_cast<std::size_t>(n);
    std::size_t k = un < room() ? un : room();
    if (k) std::memset(buf + stored, c, k);
    stored += k;
    count += un;
  }
};

bool parse_number(const char*& p, int& out) {
  long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return false;
    ++p;
  }
  out = static_cast<int>(v);
  return true;
}

// Reads "digits$" when present; returns the position or 0.
int parse_position(const char*& p) {
  const char* q = p;
  if (*q < '1' || *q > '9') return 0;
  int n = 0;
  if (!parse_number(q, n) || *q != '$') return 0;
  p = q + 1;
  return n;
}

// Parses one conversion directive starting at the "%". `next_arg`
// counts unnumbered arguments; numbered tells whether this one used n$.
// Returns false for a malformed directive.
bool noq_parse_conversion(const char* p, Conversion& c, int& next_arg, int& numbered,
                          int& unnumbered) {
  c = Conversion{};
  c.start = p++;
  if (*p == '%') {
    c.type = kPercent;
    c.letter = '%';
    c.end = p + 1;
    return true;
  }
  int pos = parse_position(p);
  (pos ? numbered : unnumbered) = 1;
  for (;; ++p) {
    if (*p == '-') c.flags |= kMinus;
    else if (*p == '+') c.flags |= kPlus;
    else if (*p == ' ') c.flags |= kSpace;
    else if (*p == '#') c.flags |= kAlt;
    else if (*p == '0') c.flags |= kZero;
    else if (*p == '\'') c.flags |= kGroup;
    else break;
  }
  if (*p == '*') {
    ++p;
    int m = parse_position(p);
    if (m) {
      numbered = 1;
      c.width_arg = m;
    } else {
      unnumbered = 1;
      c.width_arg = ++next_arg;
    }
  } else if (*p >= '1' && *p <= '9') {
    if (!parse_number(p, c.width)) return false;
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      int m = parse_position(p);
      if (m) {
        numbered = 1;
        c.precision_arg = m;
      } else {
        unnumbered = 1;
        c.precision_arg = ++next_arg;
      }
    } else {
      c.precision = 0;
      if (!parse_number(p, c.precision)) return false;
    }
  }
  if (*p == 'h') {
    c.length = kLenH;
    ++p;
  } else if (*p == 'l') {
    ++p;
    c.length = kLenL;
    if (*p == 'l') {
      c.length = kLenLL;
      ++p;
    }
  } else if (*p == 'L' || *p == 'q') {
    c.length = kLenLL;
    ++p;
  }
  c.letter = *p;
  switch (*p) {
    case 'd': case 'i': c.type = kSigned; break;
    case 'o': case 'u': case 'x': case 'X': c.type = kUnsigned; break;
    case 'c': c.type = c.length == kLenL ? kWideChar : kChar; break;
    case 'C': c.type = kWideChar; break;
    case 's': c.type = c.length == kLenL ? kWideString : kString; break;
    case 'S': c.type = kWideString; break;
    case 'p': c.type = kPointer; break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      c.type = kFloat;
      break;
    default:
      return false;  // includes 'n', a missing letter and unknown letters
  }
  c.arg_pos = pos ? pos : ++next_arg;
  c.end = p + 1;
  return true;
}

ArgType arg_type_of(const Conversion& c) {
  switch (c.type) {
    case kChar: return kInt;
    case kWideChar: return kWint;
    case kString: case kWideString: case kPointer: return kPtr;
    case kSigned: case kUnsigned:
      return c.length == kLenL ? kLong : c.length == kLenLL ? kLongLong : kInt;
    case kFloat: return c.length == kLenLL ? kLongDouble : kDouble;
    case kPercent: break;
  }
  return kNone;
}

// Notes that argument `pos` has type t. False when memory is short, when
// the position lies beyond `max_pos` (every position up to the highest must
// be used, and each conversion uses at most three, so a higher one leaves a
// gap: rejected before a table that large is made) or when the position is
// used before with another type (read as the other, a number would be taken
// for a pointer).
bool note_arg(SmallTable<Arg>& args, int pos, ArgType t, std::size_t max_pos) {
  if (pos < 1 || static_cast<std::size_t>(pos) > max_pos) return false;
  std::size_t i = static_cast<std::size_t>(pos) - 1;
  if (i >= args.size()) {
    if (!args.reserve(i + 1)) return false;
    args.resize(i + 1);
  }
  if (args[i].type == kNone) args[i].type = t;
  return args[i].type == t;
}

// Parses every conversion of the format and fetches the arguments in
// position order. False for a malformed format or memory shortage.
bool noq_collect_args(const char* fmt, va_list ap, SmallTable<Conversion>& convs,
                      SmallTable<Arg>& args) {
  int next_arg = 0, numbered = 0, unnumbered = 0;
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      ++p;
      continue;
    }
    Conversion c;
    if (!noq_parse_conversion(p, c, next_arg, numbered, unnumbered)) return false;
    if (!convs.push(c)) return false;
    p = c.end;
  }
  if (numbered && unnumbered) return false;
  const std::size_t max_pos = 3 * convs.size();
  for (std::size_t i = 0; i < convs.size(); ++i) {
    const Conversion& c = convs[i];
    if (c.type == kPercent) continue;
    if (c.width_arg && !note_arg(args, c.width_arg, kInt, max_pos)) return false;
    if (c.precision_arg && !note_arg(args, c.precision_arg, kInt, max_pos)) return false;
    if (!note_arg(args, c.arg_pos, arg_type_of(c), max_pos)) return false;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    Arg& a = args[i];
    switch (a.type) {
      case kNone: return false;  // an unused position cannot be skipped
      case kInt: a.v.ll = va_arg(ap, int); break;
      case kLong: a.v.ll = va_arg(ap, long); break;
      case kLongLong: a.v.ll = va_arg(ap, long long); break;
      case kWint: a.v.wc = va_arg(ap, wint_t); break;
      case kPtr: a.v.p = va_arg(ap, const void*); break;
      case kDouble: a.v.d = va_arg(ap, double); break;
      case kLongDouble: a.v.ld = va_arg(ap, long double); break;
    }
  }
  return true;
}

void pad_field(Sink& out, const char* body, std::size_t len, int width, unsigned flags) {
  long long pad = width > 0 && static_cast<std::size_t>(width) > len ? width - static_cast<long long>(len) : 0;
  if (!(flags & kMinus)) out.fill(' ', pad);
  out.put(body, len);
  if (flags & kMinus) out.fill(' ', pad);
}

void render_integer(Sink& out, const Conversion& c, long long sval, int width, int prec) {
  bool is_signed = c.type == kSigned;
  unsigned long long u;
  bool negative = false;
  if (is_signed) {
    long long v = sval;
    if (c.length == kLenH) v = static_cast<short>(v);
    else if (c.length == kLenNone) v = static_cast<int>(v);
    negative = v < 0;
    u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  } else {
    u = static_cast<unsigned long long>(sval);
    if (c.length == kLenH) u = static_cast<unsigned short>(u);
    else if (c.length == kLenNone) u = static_cast<unsigned int>(u);
    else if (c.length == kLenL) u = static_cast<unsigned long>(u);
  }
  unsigned base = 10;
  const char* digits = "0123456789abcdef";
  if (c.letter == 'o') base = 8;
  if (c.letter == 'x') base = 16;
  if (c.letter == 'X') {
    base = 16;
    digits = "0123456789ABCDEF";
  }
  char tmp[32];
  int n = 0;
  for (unsigned long long v = u; v; v /= base) tmp[n++] = digits[v % base];
  bool prec_given = prec >= 0;
  if (!prec_given) prec = 1;
  // Counted wide: a precision or width near INT_MAX plus a sign or prefix
  // must not wrap.
  long long zeros = prec > n ? static_cast<long long>(prec) - n : 0;
  if (c.letter == 'o' && (c.flags & kAlt) && zeros == 0 && (n == 0 || tmp[n - 1] != '0')) zeros = 1;
  char prefix[3];
  int plen = 0;
  if (is_signed) {
    if (negative) prefix[plen++] = '-';
    else if (c.flags & kPlus) prefix[plen++] = '+';
    else if (c.flags & kSpace) prefix[plen++] = ' ';
  } else if (base == 16 && (c.flags & kAlt) && u != 0) {
    prefix[plen++] = '0';
    prefix[plen++] = c.letter;
  }
  long long body = plen + zeros + n;
  long long pad = width > body ? width - body : 0;
  bool zero_pad = (c.flags & kZero) && !(c.flags & kMinus) && !prec_given;
  if (!(c.flags & kMinus) && !zero_pad) out.fill(' ', pad);
  out.put(prefix, static_cast<std::size_t>(plen));
  if (zero_pad) out.fill('0', pad);
  out.fill('0', zeros);
  while (n > 0) out.put(tmp[--n]);
  if (c.flags & kMinus) out.fill(' ', pad);
}

// Pointers print as upper-case hexadecimal of the full pointer width
// (eight digits on 32-bit systems, sixteen on 64-bit ones).
void render_pointer(Sink& out, const Conversion& c, const void* p, int width) {
  char tmp[2 * sizeof(void*)];
  auto v = reinterpret_cast<std::uintptr_t>(p);
  for (int i = static_cast<int>(sizeof tmp) - 1; i >= 0; --i, v >>= 4)
    tmp[i] = "0123456789ABCDEF"[v & 0xF];
  pad_field(out, tmp, sizeof tmp, width, c.flags);
}

void render_string(Sink& out, const Conversion& c, const char* s, int width, int prec) {
  if (!s) s = "";
  std::size_t len = 0;
  if (prec >= 0) {
    while (len < static_cast<std::size_t>(prec) && s[len]) ++len;
  } else {
    len = std::strlen(s);
  }
  pad_field(out, s, len, width, c.flags);
}

// Converts wide characters into multi-byte characters of the current
// locale; a precision cuts at a whole character. Two passes over the text,
// the first for its length in bytes (the padding comes first), so nothing
// is buffered. False when a character cannot be converted.
bool render_wide(Sink& out, const Conversion& c, const wchar_t* ws, std::size_t wlen, int width,
                 int prec) {
  char mb[MB_LEN_MAX];
  // Pass 1 (emit false) measures; pass 2 writes the same characters.
  auto walk = [&](bool emit, std::size_t* bytes) {
    std::mbstate_t st{};
    std::size_t total = 0;
    for (std::size_t i = 0; i < wlen; ++i) {
      std::size_t k = std::wcrtomb(mb, ws[i], &st);
      if (k == static_cast<std::size_t>(-1)) return false;
      if (prec >= 0 && total + k > static_cast<std::size_t>(prec)) break;
      if (emit) out.put_whole(mb, k);
      total += k;
    }
    *bytes = total;
    return true;
  };
  std::size_t len = 0;
  if (!walk(false, &len)) return false;
  long long pad = width > 0 && static_cast<std::size_t>(width) > len ? width - static_cast<long long>(len) : 0;
  if (!(c.flags & kMinus)) out.fill(' ', pad);
  walk(true, &len);
  if (c.flags & kMinus) out.fill(' ', pad);
  return true;
}

// Floating-point values go through the runtime's formatter on a heap
// buffer. False when memory is short.
// The runtime formats the number alone (no width): a width of millions
// would otherwise be rendered into a heap buffer of that size only to be
// counted. The padding goes through the sink like an integer's: blanks in
// front or behind, or with "0" zeros between the sign (and a hexadecimal
// form's "0x") and the digits; infinity and NaN take blanks.
bool render_float(Sink& out, const Conversion& c, const Arg& a, int width, int prec) {
  char conv_fmt[32];
  int k = 0;
  conv_fmt[k++] = '%';
  if (c.flags & kPlus) conv_fmt[k++] = '+';
  if (c.flags & kSpace) conv_fmt[k++] = ' ';
  if (c.flags & kAlt) conv_fmt[k++] = '#';
  conv_fmt[k++] = '.';
  conv_fmt[k++] = '*';
  if (c.length == kLenLL) conv_fmt[k++] = 'L';
  conv_fmt[k++] = c.letter;
  conv_fmt[k] = 0;
  const bool wide = c.length == kLenLL;
  int n = wide ? std::snprintf(nullptr, 0, conv_fmt, prec, a.v.ld) : std::snprintf(nullptr, 0, conv_fmt, prec, a.v.d);
  if (n < 0) return false;
  char* tmp = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (!tmp) return false;
  if (wide) std::snprintf(tmp, static_cast<std::size_t>(n) + 1, conv_fmt, prec, a.v.ld);
  else std::snprintf(tmp, static_cast<std::size_t>(n) + 1, conv_fmt, prec, a.v.d);
  const auto len = static_cast<std::size_t>(n);
  const long long pad = width > 0 && static_cast<std::size_t>(width) > len ? width - static_cast<long long>(len) : 0;
  const bool finite = wide ? std::isfinite(a.v.ld) : std::isfinite(a.v.d);
  if (c.flags & kMinus) {
    out.put(tmp, len);
    out.fill(' ', pad);
  } else if ((c.flags & kZero) && finite) {
    std::size_t lead = len > 0 && std::strchr("+- ", tmp[0]) ? 1 : 0;
    if ((c.letter == 'a' || c.letter == 'A') && lead + 1 < len && tmp[lead] == '0' &&
        (tmp[lead + 1] == 'x' || tmp[lead + 1] == 'X'))
      lead += 2;
    out.put(tmp, lead);
    out.fill('0', pad);
    out.put(tmp + lead, len - lead);
  } else {
    out.fill(' ', pad);
    out.put(tmp, len);
  }
  std::free(tmp);
  return true;
}

// Renders the literal text and every conversion. False on failure.
bool noq_render(Sink& out, const char* fmt, SmallTable<Conversion>& convs, SmallTable<Arg>& args) {
  const char* p = fmt;
  for (std::size_t i = 0; i < convs.size(); ++i) {
    Conversion& c = convs[i];
    out.put(p, static_cast<std::size_t>(c.start - p));
    p = c.end;
    if (c.type == kPercent) {
      out.put('%');
      continue;
    }
    int width = c.width;
    if (c.width_arg) {
      long long w = args[c.width_arg - 1].v.ll;
      if (w < 0) {
        c.flags |= kMinus;
        w = -w;
      }
      width = w > INT_MAX ? INT_MAX : static_cast<int>(w);
    }
    int prec = c.precision;
    if (c.precision_arg) {
      long long pr = args[c.precision_arg - 1].v.ll;
      prec = pr < 0 ? -1 : static_cast<int>(pr);
    }
    const Arg& a = args[c.arg_pos - 1];
    switch (c.type) {
      case kChar: {
        char ch = static_cast<char>(static_cast<unsigned char>(a.v.ll));
        pad_field(out, &ch, 1, width, c.flags);
        break;
      }
      case kWideChar: {
        wchar_t wc = static_cast<wchar_t>(a.v.wc);
        if (!render_wide(out, c, &wc, 1, width, -1)) return false;
        break;
      }
      case kString:
        render_string(out, c, static_cast<const char*>(a.v.p), width, prec);
        break;
      case kWideString: {
        auto ws = static_cast<const wchar_t*>(a.v.p);
        if (!ws) ws = L"";
        if (!render_wide(out, c, ws, std::wcslen(ws), width, prec)) return false;
        break;
      }
      case kSigned:
      case kUnsigned:
        render_integer(out, c, a.v.ll, width, prec);
        break;
      case kPointer:
        render_pointer(out, c, a.v.p, width);
        break;
      case kFloat:
        // A negative precision means "none": 6 for e, f and g, exact for a.
        if (!render_float(out, c, a, width, prec)) return false;
        break;
      case kPercent:
        break;
    }
  }
  out.put(p, std::strlen(p));
  return true;
}

}  // namespace

int noq_vsnprintf(char* buf, std::size_t size, const char* fmt, va_list ap) {
  if (!fmt) return -1;
  SmallTable<Conversion> convs;
  SmallTable<Arg> args;
  va_list copy;
  va_copy(copy, ap);
  bool ok = noq_collect_args(fmt, copy, convs, args);
  va_end(copy);
  if (!ok) return -1;
  Sink out{buf, size};
  if (!noq_render(out, fmt, convs, args)) return -1;
  if (size > 0) buf[out.stored] = '\0';
  return out.count > INT_MAX ? -1 : static_cast<int>(out.count);
}

int noq_snprintf(char* buf, std::size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = noq_vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  return n;
}
