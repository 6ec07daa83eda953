#include "runtime/ldap_debug.h"

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <string>

#include "runtime/ldap_env.h"
#include "runtime/ldap_file.h"
#include "runtime/ldap_lock.h"
#include "runtime/ldap_nothrow.h"
#include "win/regular_file.h"
#include "win/sysinfo.h"
#include "win/sync.h"
#include "win/thread.h"

namespace {

// Mask bits of the category rows 0x01..0x13.
constexpr int kCategoryBits[19] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0009, 0x0010, 0x0020,
                                   0x0040, 0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x1000,
                                   0x2000, 0x4000, 0x8000, 0x9000, 0xFFFF};

// The mask and switches are read without the trace mutex: a line may print
// under the old or the new setting while they change.
std::atomic<int> g_mask{0};
std::atomic<int> g_from_env{0};
std::atomic<bool> g_timestamps{true};
// The trace file and its name are read and replaced only under the file
// guard, an inner lock that also serves the writer that cannot take the
// trace mutex: a file is never closed while a line goes into it, and a name
// is never freed while it is copied.
std::mutex g_file_guard;
FILE* g_file = nullptr;
char* g_file_name = nullptr;
std::once_flag g_open_once;

// The trace mutex, made before the first line can print.
HANDLE trace_mutex() {
  static HANDLE h = CreateMutex(nullptr, FALSE, nullptr);
  return h;
}

// The output for the lifetime of the object: the trace file, or standard
// error when there is none.
class Output {
 public:
  Output() : lock_(g_file_guard) {}
  FILE* file() const { return g_file ? g_file : stderr; }

 private:
  std::lock_guard<std::mutex> lock_;
};

// Writes one message of `text` whole. Into the trace file it goes past the
// stream's buffer, so that a message a full disk cut short is taken back
// instead of running into the next one.
void put(FILE* out, const std::string& text) {
  if (out != stderr) {
    win::WriteWhole(fileno(out), text.data(), text.size());
    return;
  }
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

// The bytes of the UTF-8 character at `s` (at most `left` of them): 1 to 4,
// or 0 when they are no well-formed character (a stray or cut sequence, an
// overlong form, a UTF-16 half, beyond U+10FFFF). *control tells whether a
// terminal or a line reader acts on it: a C0 control, DEL, a C1 control
// (U+0080-U+009F) or a line or paragraph separator (U+2028, U+2029).
std::size_t character_at(const unsigned char* s, std::size_t left, bool* control) {
  const unsigned c = s[0];
  *control = false;
  if (c < 0x80) {
    *control = c < 0x20 || c == 0x7F;
    return 1;
  }
  // Lead byte: the sequence's length, its bits of the code point and the
  // least code point that needs that length (anything less is overlong).
  std::size_t n = 0;
  unsigned cp = 0, min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *control = cp <= 0x9F || cp == 0x2028 || cp == 0x2029;
  return n;
}

// Appends one conversion `spec` of a printf format applied to `value`.
template <typename T>
void append_one(std::string* out, const std::string& spec, T value) {
  char small[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out->append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
#pragma GCC diagnostic pop
  out->append(big.data(), static_cast<std::size_t>(n));
}

template <typename T>
void append_one_escaped(std::string* out, const std::string& spec, T value) {
  std::string text;
  append_one(&text, spec, value);
  ldap_append_escaped(out, text.data(), text.size());
}

// Appends `fmt` formatted with `ap` as vsnprintf would, except that what %s
// and %c put in is escaped (ldap_append_escaped): the format is the library's own
// text and is kept as written, line breaks included, while an argument may
// carry anything. A conversion this does not know (a numbered one among
// them) is shown as written, escaped, and ends the line's arguments; %n
// writes nothing.
void append_vformat(std::string* text, const char* fmt, va_list* ap) {
  const char* p = fmt;
  while (*p) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      text->append(p);
      break;
    }
    text->append(p, static_cast<std::size_t>(percent - p));
    p = percent + 1;
    if (*p == '%') {
      text->push_back('%');
      ++p;
      continue;
    }
    // The conversion with each "*" replaced by the number it takes.
    std::string spec = "%";
    while (*p && std::strchr("-+ #0'", *p)) spec += *p++;
    if (*p == '*') {
      spec += std::to_string(va_arg(*ap, int));
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') spec += *p++;
    }
    if (*p == '.') {
      spec += *p++;
      if (*p == '*') {
        const int precision = va_arg(*ap, int);
        if (precision >= 0) spec += std::to_string(precision);
        else spec.pop_back();  // a negative precision counts as none
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') spec += *p++;
      }
    }
    std::string length;
    while (*p && std::strchr("hlLqjzt", *p)) length += *p++;
    const char conversion = *p;
    if (!conversion || !std::strchr("diouxXeEfFgGaAcspn", conversion)) {
      ldap_append_escaped(text, percent, std::strlen(percent));
      break;
    }
    ++p;
    spec += length;
    spec += conversion;
    switch (conversion) {
      case 'd':
      case 'i':
        if (length == "ll" || length == "q") append_one(text, spec, va_arg(*ap, long long));
        else if (length == "l") append_one(text, spec, va_arg(*ap, long));
        else if (length == "j") append_one(text, spec, va_arg(*ap, std::intmax_t));
        else if (length == "z") append_one(text, spec, va_arg(*ap, ssize_t));
        else if (length == "t") append_one(text, spec, va_arg(*ap, std::ptrdiff_t));
        else append_one(text, spec, va_arg(*ap, int));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (length == "ll" || length == "q") append_one(text, spec, va_arg(*ap, unsigned long long));
        else if (length == "l") append_one(text, spec, va_arg(*ap, unsigned long));
        else if (length == "j") append_one(text, spec, va_arg(*ap, std::uintmax_t));
        else if (length == "z") append_one(text, spec, va_arg(*ap, std::size_t));
        else if (length == "t") append_one(text, spec, va_arg(*ap, std::ptrdiff_t));
        else append_one(text, spec, va_arg(*ap, unsigned));
        break;
      case 'c':
        if (length == "l") append_one_escaped(text, spec, va_arg(*ap, std::wint_t));
        else append_one_escaped(text, spec, va_arg(*ap, int));
        break;
      case 's':
        if (length == "l") append_one_escaped(text, spec, va_arg(*ap, const wchar_t*));
        else append_one_escaped(text, spec, va_arg(*ap, const char*));
        break;
      case 'p':
        append_one(text, spec, va_arg(*ap, void*));
        break;
      case 'n':
        (void)va_arg(*ap, void*);  // a trace line writes nothing into the caller's memory
        break;
      default:
        if (length == "L" || length == "q" || length == "ll") append_one(text, spec, va_arg(*ap, long double));
        else append_one(text, spec, va_arg(*ap, double));
        break;
    }
  }
}

// Holds the trace mutex for a scope; failures are reported by
// ldap_mutex_lock itself and do not stop the output.
class TraceLock {
 public:
  TraceLock() : locked_(ldap_mutex_lock(trace_mutex()) == 0) {}
  ~TraceLock() {
    if (locked_) ldap_mutex_unlock(trace_mutex());
  }
  TraceLock(const TraceLock&) = delete;
  TraceLock& operator=(const TraceLock&) = delete;

 private:
  bool locked_;
};

// Replaces the trace file under the trace mutex; takes ownership of name.
void swap_file(FILE* f, char* name) {
  std::lock_guard<std::mutex> lock(g_file_guard);
  if (g_file) std::fclose(g_file);
  g_file = f;
  std::free(g_file_name);
  g_file_name = name;
}

}  // namespace

void ldap_append_escaped(std::string* out, const char* text, std::size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  auto* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < length;) {
    bool control = false;
    std::size_t n = character_at(s + i, length - i, &control);
    if (n != 0 && !control) {
      out->append(text + i, n);
      i += n;
      continue;
    }
    if (n == 0) n = 1;  // a byte that is no character, alone
    for (std::size_t k = 0; k < n; ++k, ++i) {
      const unsigned c = s[i];
      if (c == '\n') out->append("\\n");
      else if (c == '\r') out->append("\\r");
      else if (c == '\t') out->append("\\t");
      else out->append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
    }
  }
}

void ldap_debug_open() {
  (void)trace_mutex();
  // Without memory to read a variable the trace goes on as if it were not
  // set: ldap_init and the TLS set-up, which open the trace, are called from
  // C and must not end in an exception.
  auto read_var = [](const char* name, std::string* value) {
    return ldap_no_throw(false, [&] { return win::CopyEnvironmentVariable(name, value); });
  };
  if (std::string file; read_var("LDAP_DEBUG_FILE", &file) && !file.empty()) {
    FILE* f = nullptr;
    // Trace lines hold DNs and filters: the file is its owner's alone.
    (void)ldap_file_open_write(file.c_str(), true, 0600, &f);
    char* name = strdup(file.c_str());
    TraceLock lock;
    swap_file(f, f ? name : nullptr);
    if (!f) std::free(name);
  }
  std::string env;
  if (read_var("LDAP_DEBUG", &env) && ldap_debug_is_number(env.c_str())) {
    g_mask.store(ldap_text_to_int(env.c_str()), std::memory_order_relaxed);
    g_from_env.store(1, std::memory_order_relaxed);
  } else {
    g_mask.store(0, std::memory_order_relaxed);
  }
}

void ldap_debug_init() {
  std::call_once(g_open_once, ldap_debug_open);
  ldap_no_throw(0, [] {
    std::string t;
    if (win::CopyEnvironmentVariable("LDAP_DEBUG_TIME", &t) && t == "FALSE")
      g_timestamps.store(false, std::memory_order_relaxed);
    return 0;
  });
}

bool ldap_debug_category_on(unsigned category) {
  unsigned row = (category >> 16) & 0xFF;
  if (row < 1 || row > 19) return false;
  return (g_mask.load(std::memory_order_relaxed) & kCategoryBits[row - 1]) != 0;
}

void ldap_debug_vprintf(unsigned category, const char* fmt, va_list* ap) {
  if (!fmt || !ldap_debug_category_on(category)) return;
  TraceLock lock;
  char stamp[16] = "";
  bool stamps = g_timestamps.load(std::memory_order_relaxed);
  if (stamps) ldap_debug_timestamp(stamp);
  // Without memory for the line it is lost; the traced call goes on.
  ldap_no_throw(0, [&] {
    std::string text;
    if (std::strlen(fmt) > 5) {
      if (stamps) text.append(stamp).append(" ");
      text.append("T").append(std::to_string(static_cast<int>(GetCurrentThreadId()))).append(" ");
    }
    if (ap) {
      va_list copy;
      va_copy(copy, *ap);
      append_vformat(&text, fmt, &copy);
      va_end(copy);
    } else {
      text.append(fmt);
    }
    Output guard;
    put(guard.file(), text);
    return 0;
  });
}

void ldap_debug_printf(unsigned category, const char* fmt, ...) {
  if (!ldap_debug_category_on(category)) return;
  va_list ap;
  va_start(ap, fmt);
  ldap_debug_vprintf(category, fmt, &ap);
  va_end(ap);
}

void ldap_debug_write_unlocked(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  ldap_no_throw(0, [&] {
    std::string text;
    append_vformat(&text, fmt, &ap);
    Output guard;
    put(guard.file(), text);
    return 0;
  });
  va_end(ap);
}

namespace {

constexpr int kDumpWidth = 59;
constexpr int kInner = 57;

void dump_line(FILE* out, const char* line) {
  ldap_no_throw(0, [&] {
    put(out, "T" + std::to_string(static_cast<int>(GetCurrentThreadId())) + ":\t" + line + "\n");
    return 0;
  });
}

void border(char* line) {
  line[0] = '+';
  std::memset(line + 1, '-', kInner);
  line[kDumpWidth - 1] = '+';
  line[kDumpWidth] = 0;
}

void put_text(char* line, int col, const char* text) { std::memcpy(line + col, text, std::strlen(text)); }

void put_hex(char* line, int col, unsigned long v, int digits) {
  for (int i = digits - 1; i >= 0; --i, v >>= 4) line[col + i] = "0123456789ABCDEF"[v & 0xF];
}

}  // namespace

void ldap_debug_dump(const void* addr, long len, const char* title) {
  TraceLock lock;
  Output guard;
  FILE* out = guard.file();
  char line[kDumpWidth + 1];
  if (title && *title) {
    border(line);
    dump_line(out, line);
    std::memset(line, ' ', kDumpWidth);
    line[0] = line[kDumpWidth - 1] = '|';
    int tlen = static_cast<int>(std::strlen(title));
    if (tlen > kInner) tlen = kInner;
    std::memcpy(line + 1 + (kInner - tlen) / 2, title, static_cast<std::size_t>(tlen));
    dump_line(out, line);
  }
  border(line);
  dump_line(out, line);
  std::memset(line, ' ', kDumpWidth);
  line[0] = line[5] = line[41] = line[kDumpWidth - 1] = '|';
  put_text(line, 1, "OSet");
  put_text(line, 7, "Address = ");
  // The heading box has room for 32 bits of the address.
  put_hex(line, 17, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(addr) & 0xFFFFFFFFu), 8);
  put_text(line, 27, "Length = ");
  put_hex(line, 36, static_cast<unsigned long>(len) & 0xFFFFu, 4);
  put_text(line, 47, "ASCII");
  dump_line(out, line);
  border(line);
  dump_line(out, line);
  if (!addr || len < 1 || len > 32767) return;
  auto bytes = static_cast<const unsigned char*>(addr);
  for (long off = 0; off < len; off += 16) {
    std::memset(line, ' ', kDumpWidth);
    line[0] = line[5] = line[41] = line[kDumpWidth - 1] = '|';
    put_hex(line, 1, static_cast<unsigned long>(off), 4);
    for (long i = 0; i < 16 && off + i < len; ++i) {
      unsigned char b = bytes[off + i];
      int col = 6 + static_cast<int>(i) * 2 + static_cast<int>(i / 4);
      put_hex(line, col, b, 2);
      line[42 + i] = (b >= 0x20 && b <= 0x7E && b != '^') ? static_cast<char>(b) : '.';
    }
    dump_line(out, line);
  }
  border(line);
  dump_line(out, line);
}

int ldap_debug_get_mask() { return g_mask.load(std::memory_order_relaxed); }

void ldap_debug_set_mask(int mask) { g_mask.store(mask, std::memory_order_relaxed); }

void ldap_debug_set_mask_ptr(const int* mask) {
  if (mask) ldap_debug_set_mask(*mask);
}

int ldap_debug_set_mask_str(const char* text) {
  if (!ldap_debug_is_number(text)) return -1;
  ldap_debug_set_mask(ldap_text_to_int(text));
  return 0;
}

int ldap_debug_from_env() { return g_from_env.load(std::memory_order_relaxed); }

int ldap_debug_is_number(const char* text) {
  if (!text || !*text) return 0;
  const char* p = text;
  if (*p == '-') ++p;
  else if (p[0] == '0' && p[1] == 'x') p += 2;
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return 0;
  return 1;
}

int ldap_debug_set_file(const char* name) {
  TraceLock lock;
  swap_file(nullptr, nullptr);
  if (!name) return 22;
  if (std::strcmp(name, "stderr") == 0) return 0;
  FILE* f = nullptr;
  if (int rc = ldap_file_open_write(name, true, 0600, &f)) return rc;
  char* copy = strdup(name);
  if (!copy) {
    std::fclose(f);
    return 12;
  }
  swap_file(f, copy);
  return 0;
}

const char* ldap_debug_get_file() {
  // A copy per thread: another thread may replace the name at any time.
  thread_local std::string copy;
  std::lock_guard<std::mutex> lock(g_file_guard);
  if (!g_file_name) return nullptr;
  return ldap_no_throw<const char*>(nullptr, [] {
    copy = g_file_name;
    return copy.c_str();
  });
}

void ldap_debug_close() {
  TraceLock lock;
  swap_file(nullptr, nullptr);
}

void ldap_debug_timestamp(char buf[16]) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::snprintf(buf, 16, "%.3d:%.2d:%.2d:%.2d", tm.tm_yday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}
