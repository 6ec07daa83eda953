#include "juv/ras1.h"

#include "juv/bss1.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "win/regular_file.h"

namespace {


constexpr unsigned kDefaultFlags = RAS1_ERROR;

struct TraceState {
  std::mutex mutex;                                   // guards all below
  bool configured = false;                            // VYD_TRACE read or Configure called
  unsigned defaultFlags = kDefaultFlags;              // for units not named
  std::unordered_map<std::string, unsigned> units;    // lower-case name -> flags
  FILE* file = nullptr;                               // null: standard error
  bool capturing = false;
  std::string captured;
};

TraceState& state() {
  // Built on first use so trace works from any static initialiser.
  static TraceState* s = new TraceState;
  return *s;
}

// 0 means "not synced yet" for a unit, so the first real generation is 1.
std::atomic<unsigned> g_generation{1};

std::string lower(const char* begin, const char* end) {
  std::string out;
  for (const char* p = begin; p < end; ++p)
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  return out;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool parseFlags(const std::string& text, unsigned& flags) {
  std::string t = trim(text);
  if (t.empty()) return false;
  if (std::isdigit(static_cast<unsigned char>(t[0]))) {
    // Decimal, or hex after 0x; a leading zero does not make it octal, and
    // nothing but digits may follow.
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const unsigned base = hex ? 16 : 10;
    unsigned long long v = 0;
    for (size_t i = hex ? 2 : 0; i < t.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(t[i]);
      unsigned digit;
      if (std::isdigit(c)) digit = c - '0';
      else if (hex && std::isxdigit(c)) digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
      else return false;
      v = v * base + digit;
      if (v > 0xFFFFFFFFull) return false;
    }
    flags = static_cast<unsigned>(v);
    return true;
  }
  unsigned out = 0;
  size_t pos = 0;
  while (pos <= t.size()) {
    size_t next = t.find_first_of("|+", pos);
    if (next == std::string::npos) next = t.size();
    std::string word = trim(lower(t.data() + pos, t.data() + next));
    if (word == "detail") out |= RAS1_DETAIL;
    else if (word == "state") out |= RAS1_STATE;
    else if (word == "flow") out |= RAS1_FLOW;
    else if (word == "error") out |= RAS1_ERROR;
    else if (word == "all") out |= 0xFFFFFFFFu;
    else if (word == "none") out |= 0;
    else return false;
    pos = next + 1;
  }
  flags = out;
  return true;
}

// Parses "unit:flags,..." into a default and the flags by unit; a later item
// of the same unit wins. A map, so a list of many units costs no more than
// reading it.
bool parseSpec(const char* spec, unsigned& dflt,
               std::unordered_map<std::string, unsigned>& units) {
  dflt = kDefaultFlags;
  units.clear();
  if (spec == nullptr) return true;
  std::string all(spec);
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t next = all.find(',', pos);
    if (next == std::string::npos) next = all.size();
    std::string item = trim(all.substr(pos, next - pos));
    pos = next + 1;
    if (item.empty()) continue;
    size_t colon = item.rfind(':');
    if (colon == std::string::npos) return false;
    std::string name = trim(item.substr(0, colon));
    unsigned flags = 0;
    if (name.empty() || !parseFlags(item.substr(colon + 1), flags)) return false;
    if (name == "*") {
      dflt = flags;
      continue;
    }
    units[lower(name.data(), name.data() + name.size())] = flags;
  }
  return true;
}

// Caller holds the state mutex.
void configureFromEnvironment(TraceState& s) {
  if (s.configured) return;
  s.configured = true;
  if (!parseSpec(std::getenv("VYD_TRACE"), s.defaultFlags, s.units)) {
    std::fprintf(stderr, "RAS1: VYD_TRACE value not understood, using *:0x80\n");
    s.defaultFlags = kDefaultFlags;
    s.units.clear();
  }
  const char* path = std::getenv("VYD_TRACE_FILE");
  if (path != nullptr && *path != '\0') {
    // Named by the environment, perhaps in a directory others can write: a
    // FIFO or a device there must not hold the process, and a link or a file
    // another user placed there must not receive the trace.
    s.file = win::OpenOwnStream(path, "a");
    if (s.file == nullptr)
      std::fprintf(stderr, "RAS1: cannot open trace file %s: %s\n", path,
                   std::strerror(errno));
  }
}

unsigned threadId() { return static_cast<unsigned>(::syscall(SYS_gettid)); }

// Writes one finished line (ends with '\n') to the sink.
void emit(const std::string& line) {
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  configureFromEnvironment(s);
  if (s.capturing) {
    s.captured += line;
    return;
  }
  if (s.file != nullptr) {
    // Straight to the descriptor, past the stream's buffer: a line the full
    // disk cut short is taken back instead of running into the next one.
    win::WriteWhole(fileno(s.file), line.data(), line.size());
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string prefix(const RAS1_Unit& unit, int line) {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  struct tm tmv;
  time_t secs = tv.tv_sec;
  if (hmvreltm(&secs, &tmv) == nullptr) tmv = tm{};
  char buf[160];
  std::snprintf(buf, sizeof buf, "(%04d-%02d-%02d %02d:%02d:%02d.%03d-%X:%s,%d) ",
                tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour,
                tmv.tm_min, tmv.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                threadId(), unit.name != nullptr ? unit.name : "?", line);
  return buf;
}

}  // namespace

unsigned RAS1_Sync(RAS1_Unit& unit) {
  unsigned gen = g_generation.load(std::memory_order_acquire);
  if (unit.generation.load(std::memory_order_acquire) == gen)
    return unit.flags.load(std::memory_order_relaxed);
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  configureFromEnvironment(s);
  gen = g_generation.load(std::memory_order_acquire);
  unsigned flags = s.defaultFlags;
  std::string name = unit.name != nullptr ? unit.name : "";
  name = lower(name.data(), name.data() + name.size());
  auto named = s.units.find(name);
  if (named != s.units.end()) flags = named->second;
  unit.flags.store(flags, std::memory_order_relaxed);
  unit.generation.store(gen, std::memory_order_release);
  return flags;
}

void RAS1_Event(RAS1_Unit& unit, int line, int kind, const char* func) {
  std::string text = prefix(unit, line);
  if (func != nullptr) {
    text += func;
    text += ' ';
  }
  text += kind == RAS1_EV_ENTRY ? "Entry\n" : "Exit\n";
  emit(text);
}

void RAS1_Printf(RAS1_Unit& unit, int line, const char* format, ...) {
  std::string text = prefix(unit, line);
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n > 0) {
    std::string body(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(body.data(), body.size(), format, ap2);
    body.resize(static_cast<size_t>(n));
    text += body;
  }
  va_end(ap2);
  if (text.empty() || text.back() != '\n') text += '\n';
  emit(text);
}

void RAS1_Dump(RAS1_Unit& unit, int line, const void* data, std::size_t length,
               const char* title) {
  std::string text = prefix(unit, line);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s: %zu bytes at %p\n", title != nullptr ? title : "Dump",
                length, data);
  text += buf;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t off = 0; p != nullptr && off < length; off += 16) {
    std::snprintf(buf, sizeof buf, "  %08zX ", off);
    text += buf;
    std::string chars;
    for (std::size_t i = 0; i < 16; ++i) {
      if (off + i < length) {
        std::snprintf(buf, sizeof buf, "%02X", p[off + i]);
        text += buf;
        chars += std::isprint(p[off + i]) ? static_cast<char>(p[off + i]) : '.';
      } else {
        text += "  ";
      }
      if (i % 4 == 3) text += ' ';
    }
    text += " |" + chars + "|\n";
  }
  emit(text);
}

bool RAS1_Configure(const char* spec) {
  unsigned dflt = 0;
  std::unordered_map<std::string, unsigned> units;
  if (!parseSpec(spec, dflt, units)) return false;
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  configureFromEnvironment(s);  // keeps VYD_TRACE_FILE; the given flags replace VYD_TRACE's
  s.defaultFlags = dflt;
  s.units = std::move(units);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool RAS1_SetOutput(const char* path) {
  FILE* f = nullptr;
  if (path != nullptr && *path != '\0') {
    f = win::OpenOwnStream(path, "a");
    if (f == nullptr) return false;
  }
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  configureFromEnvironment(s);
  if (s.file != nullptr) std::fclose(s.file);
  s.file = f;
  return true;
}

void RAS1_CaptureStart() {
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.capturing = true;
}

void RAS1_CaptureStop() {
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.capturing = false;
}

void RAS1_CaptureReset() {
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.captured.clear();
}

std::string RAS1_CaptureText() {
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.captured;
}
