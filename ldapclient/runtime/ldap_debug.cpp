#include "runtime/ldap_debug.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "runtime/ldap_file.h"
#include "runtime/ldap_lock.h"
#include "win/regular_file.h"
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

// Appends the printf-style text of `fmt` and `ap` to `*text`.
void append_vformat(std::string* text, const char* fmt, va_list ap) {
  char small[512];
  va_list again;
  va_copy(again, ap);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    text->append(small, static_cast<std::size_t>(n));
  } else if (n > 0) {
    const std::size_t at = text->size();
    text->resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text->data() + at, static_cast<std::size_t>(n) + 1, fmt, again);
    text->resize(at + static_cast<std::size_t>(n));
  }
#pragma GCC diagnostic pop
  va_end(again);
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

void ldap_debug_open() {
  (void)trace_mutex();
  if (const char* file = std::getenv("LDAP_DEBUG_FILE"); file && *file) {
    FILE* f = nullptr;
    // Trace lines hold DNs and filters: the file is its owner's alone.
    (void)ldap_file_open_write(file, true, 0600, &f);
    char* name = strdup(file);
    TraceLock lock;
    swap_file(f, f ? name : nullptr);
    if (!f) std::free(name);
  }
  const char* env = std::getenv("LDAP_DEBUG");
  if (env && ldap_debug_is_number(env)) {
    g_mask.store(std::atoi(env), std::memory_order_relaxed);
    g_from_env.store(1, std::memory_order_relaxed);
  } else {
    g_mask.store(0, std::memory_order_relaxed);
  }
}

void ldap_debug_init() {
  std::call_once(g_open_once, ldap_debug_open);
  const char* t = std::getenv("LDAP_DEBUG_TIME");
  if (t && std::strcmp(t, "FALSE") == 0) g_timestamps.store(false, std::memory_order_relaxed);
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
  std::string text;
  if (std::strlen(fmt) > 5) {
    if (stamps) text.append(stamp).append(" ");
    text.append("T").append(std::to_string(static_cast<int>(GetCurrentThreadId()))).append(" ");
  }
  if (ap) {
    va_list copy;
    va_copy(copy, *ap);
    append_vformat(&text, fmt, copy);
    va_end(copy);
  } else {
    text.append(fmt);
  }
  Output guard;
  put(guard.file(), text);
}

void ldap_debug_printf(unsigned category, const char* fmt, ...) {
  if (!ldap_debug_category_on(category)) return;
  va_list ap;
  va_start(ap, fmt);
  ldap_debug_vprintf(category, fmt, &ap);
  va_end(ap);
}

void ldap_debug_write_unlocked(const char* fmt, ...) {
  std::string text;
  va_list ap;
  va_start(ap, fmt);
  append_vformat(&text, fmt, ap);
  va_end(ap);
  Output guard;
  put(guard.file(), text);
}

namespace {

constexpr int kDumpWidth = 59;
constexpr int kInner = 57;

void dump_line(FILE* out, const char* line) {
  put(out, "T" + std::to_string(static_cast<int>(GetCurrentThreadId())) + ":\t" + line + "\n");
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
  ldap_debug_set_mask(std::atoi(text));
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
  copy = g_file_name;
  return copy.c_str();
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
