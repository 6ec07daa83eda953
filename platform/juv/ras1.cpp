#include "juv/ras1.h"

#include "juv/bss1.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "win/regular_file.h"

namespace {


constexpr unsigned kDefaultFlags = RAS1_ERROR;

// What a trace file may hold before it is rolled, unless VYD_TRACE_FILE_SIZE
// or RAS1_SetFileLimit says otherwise.
constexpr std::uint64_t kDefaultFileLimit = 16ull << 20;
// The smallest limit VYD_TRACE_FILE_SIZE takes: a few lines at least.
constexpr std::uint64_t kMinFileLimit = 4096;

struct TraceState {
  std::mutex mutex;                                   // guards all below
  bool configured = false;                            // VYD_TRACE read or Configure called
  unsigned defaultFlags = kDefaultFlags;              // for units not named
  std::unordered_map<std::string, unsigned> units;    // lower-case name -> flags
  FILE* file = nullptr;                               // null: standard error
  std::string path;                                   // file's name, absolute (for the roll)
  std::uint64_t fileLimit = kDefaultFileLimit;        // bytes before the file is rolled
  bool capturing = false;
  std::string captured;
};

TraceState& state() {
  // Built on first use so trace works from any static initialiser.
  static TraceState* s = new TraceState;
  return *s;
}

// The trace is a C interface: no C++ exception may leave it, and a trace
// call made on a thread that is already inside it must neither wait for the
// state lock that thread holds nor add to a line half built. Both happen when
// the trace runs out of memory: the program's allocation-failure handler runs
// inside the failed allocation, registers its exception and asks its trace
// flags, then gives up with bad_alloc.
thread_local int t_traceDepth = 0;

class TraceEntry {
 public:
  TraceEntry() { ++t_traceDepth; }
  ~TraceEntry() { --t_traceDepth; }
  TraceEntry(const TraceEntry&) = delete;
  TraceEntry& operator=(const TraceEntry&) = delete;
  bool Nested() const { return t_traceDepth > 1; }
};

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

// A size in bytes: a whole decimal number from kMinFileLimit on, nothing
// before or after it.
bool parseFileLimit(const char* text, std::uint64_t* bytes) {
  std::uint64_t v = 0;
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > (1ull << 50)) return false;
  }
  if (v < kMinFileLimit) return false;
  *bytes = v;
  return true;
}

// The name as it reaches the file from anywhere: a relative one joined to
// the current directory, which may change before the file is rolled.
std::string absolutePath(const char* path) {
  if (path[0] == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return path;
  std::string whole = std::string(cwd) + "/" + path;
  std::free(cwd);
  return whole;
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
  const char* size = std::getenv("VYD_TRACE_FILE_SIZE");
  if (size != nullptr && *size != '\0') {
    std::uint64_t bytes = 0;
    if (parseFileLimit(size, &bytes)) {
      s.fileLimit = bytes;
    } else {
      std::fprintf(stderr, "RAS1: VYD_TRACE_FILE_SIZE value not understood, using %llu\n",
                   static_cast<unsigned long long>(kDefaultFileLimit));
    }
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
    else
      s.path = absolutePath(path);
  }
}

unsigned threadId() { return static_cast<unsigned>(::syscall(SYS_gettid)); }

// Makes room for `bytes` more in the trace file: a file that would grow past
// its limit is renamed to "<name>.1" (replacing the one rolled before) and
// the trace goes on in a new file under its name. Other processes may append
// to the same file (the launcher and the agent it starts share the
// variables): the roll is made under a lock of the file, and a writer that
// finds its file rolled by another only opens the new one. A line never
// goes anywhere but whole into one file; one longer than the limit fills a
// new file alone. Caller holds the state mutex.
void rollIfFull(TraceState& s, std::size_t bytes) {
  const int fd = fileno(s.file);
  struct stat own {};
  if (fd < 0 || s.path.empty() || ::fstat(fd, &own) != 0) return;
  const std::uint64_t size = own.st_size > 0 ? static_cast<std::uint64_t>(own.st_size) : 0;
  // A file rolled away twice by another writer is gone: what went into it
  // would be lost.
  const bool removed = own.st_nlink == 0;
  if (!removed && (size == 0 || size + bytes <= s.fileLimit)) return;
  const win::FileLock held = win::LockWholeFile(fd, 2000);
  struct stat named {};
  const bool current = !removed && ::lstat(s.path.c_str(), &named) == 0 && named.st_dev == own.st_dev &&
                       named.st_ino == own.st_ino;
  const std::string backup = s.path + ".1";
  // Renamed by another writer since: only the new file is to be opened.
  const bool rolled = !current || std::rename(s.path.c_str(), backup.c_str()) == 0;
  FILE* next = rolled ? win::OpenOwnStream(s.path.c_str(), "a") : nullptr;
  if (next == nullptr) {
    // No roll to be had (the backup's name is taken by a directory, the new
    // file cannot be made): the file starts over, so it keeps to its bound.
    if (::ftruncate(fd, 0) != 0) {
      // Nothing more can be done; the next line tries again.
    }
  }
  if (held == win::FileLock::kLocked) win::UnlockWholeFile(fd);
  if (next != nullptr) {
    std::fclose(s.file);
    s.file = next;
  }
}

// Writes one finished line (ends with '\n') to the sink, in one write, so
// that another process writing the same file or standard error cannot put
// its bytes inside it.
void emit(const std::string& line) {
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  configureFromEnvironment(s);
  if (s.capturing) {
    s.captured += line;
    return;
  }
  if (s.file != nullptr) {
    rollIfFull(s, line.size());
    // Straight to the descriptor, past the stream's buffer: a line the full
    // disk cut short is taken back instead of running into the next one.
    win::WriteWhole(fileno(s.file), line.data(), line.size());
    return;
  }
  std::fflush(stderr);
  win::WriteWhole(STDERR_FILENO, line.data(), line.size());
}

// Appends text that came from outside the trace call's own format (an
// argument): each control character as an escape, "\n", "\r", "\t", else
// "\xHH", and so are the bytes of a C1 control, a line or paragraph
// separator and of anything that is no well-formed UTF-8 character. A queue
// name, a command text or message data can then neither end the line and
// forge one of its own nor hand a terminal a control sequence.
void appendEscaped(std::string& out, const char* text, std::size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < length;) {
    bool control = false;
    std::size_t n = RAS1_CharacterAt(text + i, length - i, &control);
    if (n != 0 && !control) {
      out.append(text + i, n);
      i += n;
      continue;
    }
    if (n == 0) n = 1;  // a byte that is no character, alone
    for (std::size_t k = 0; k < n; ++k, ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  }
}

// One conversion of a printf format, formatted alone into out.
template <typename T>
void appendOne(std::string& out, const std::string& spec, T value) {
  char small[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
#pragma GCC diagnostic pop
  out.append(big.data(), static_cast<std::size_t>(n));
}

template <typename T>
void appendOneEscaped(std::string& out, const std::string& spec, T value) {
  std::string text;
  appendOne(text, spec, value);
  appendEscaped(out, text.data(), text.size());
}

// Formats as vsnprintf does, but with what %s and %c put in escaped (see
// appendEscaped): the format is the caller's own text and is kept as it is,
// tabs and line breaks included, while an argument can carry anything.
std::string formatEscaped(const char* format, va_list* ap, int savedErrno) {
  std::string out;
  const char* p = format;
  while (*p != '\0') {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      out += p;
      break;
    }
    out.append(p, static_cast<std::size_t>(percent - p));
    p = percent + 1;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    // The conversion with each "*" replaced by the number it takes.
    std::string spec = "%";
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) spec += *p++;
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
        // A negative precision counts as none.
        if (precision >= 0) spec += std::to_string(precision);
        else spec.pop_back();
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') spec += *p++;
      }
    }
    std::string length;
    while (*p != '\0' && std::strchr("hlLqjzZt", *p) != nullptr) length += *p++;
    const char conversion = *p;
    if (conversion == '\0' || std::strchr("diouxXeEfFgGaAcspnm", conversion) == nullptr) {
      // Not a conversion printf knows: shown as written, and nothing after
      // it is taken from the arguments.
      appendEscaped(out, percent, std::strlen(percent));
      break;
    }
    ++p;
    spec += length;
    spec += conversion;
    switch (conversion) {
      case 'd':
      case 'i':
        if (length == "ll" || length == "q") appendOne(out, spec, va_arg(*ap, long long));
        else if (length == "l") appendOne(out, spec, va_arg(*ap, long));
        else if (length == "j") appendOne(out, spec, va_arg(*ap, std::intmax_t));
        else if (length == "z" || length == "Z") appendOne(out, spec, va_arg(*ap, ssize_t));
        else if (length == "t") appendOne(out, spec, va_arg(*ap, std::ptrdiff_t));
        else appendOne(out, spec, va_arg(*ap, int));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (length == "ll" || length == "q") appendOne(out, spec, va_arg(*ap, unsigned long long));
        else if (length == "l") appendOne(out, spec, va_arg(*ap, unsigned long));
        else if (length == "j") appendOne(out, spec, va_arg(*ap, std::uintmax_t));
        else if (length == "z" || length == "Z") appendOne(out, spec, va_arg(*ap, std::size_t));
        else if (length == "t") appendOne(out, spec, va_arg(*ap, std::ptrdiff_t));
        else appendOne(out, spec, va_arg(*ap, unsigned));
        break;
      case 'c':
        if (length == "l") appendOneEscaped(out, spec, va_arg(*ap, std::wint_t));
        else appendOneEscaped(out, spec, va_arg(*ap, int));
        break;
      case 's':
        if (length == "l") appendOneEscaped(out, spec, va_arg(*ap, const wchar_t*));
        else appendOneEscaped(out, spec, va_arg(*ap, const char*));
        break;
      case 'p':
        appendOne(out, spec, va_arg(*ap, void*));
        break;
      case 'n':
        // Writes nothing into the caller's memory from a trace line.
        va_arg(*ap, void*);
        break;
      case 'm': {
        const char* text = std::strerror(savedErrno);
        appendEscaped(out, text, std::strlen(text));
        break;
      }
      default:
        if (length == "L") appendOne(out, spec, va_arg(*ap, long double));
        else appendOne(out, spec, va_arg(*ap, double));
        break;
    }
  }
  return out;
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

namespace {

// Takes the unit's flags from the configuration. Caller is in the trace.
unsigned SyncUnit(RAS1_Unit& unit) {
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  configureFromEnvironment(s);
  const unsigned gen = g_generation.load(std::memory_order_acquire);
  unsigned flags = s.defaultFlags;
  std::string name = unit.name != nullptr ? unit.name : "";
  name = lower(name.data(), name.data() + name.size());
  auto named = s.units.find(name);
  if (named != s.units.end()) flags = named->second;
  unit.flags.store(flags, std::memory_order_relaxed);
  unit.generation.store(gen, std::memory_order_release);
  return flags;
}

std::string EventLine(RAS1_Unit& unit, int line, int kind, const char* func) {
  std::string text = prefix(unit, line);
  if (func != nullptr) {
    text += func;
    text += ' ';
  }
  text += kind == RAS1_EV_ENTRY ? "Entry\n" : "Exit\n";
  return text;
}

std::string DumpLines(RAS1_Unit& unit, int line, const void* data, std::size_t length, const char* title) {
  std::string text = prefix(unit, line);
  char buf[96];
  const char* shown = title != nullptr ? title : "Dump";
  appendEscaped(text, shown, std::strlen(shown));
  std::snprintf(buf, sizeof buf, ": %zu bytes at %p\n", length, data);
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
        // Printable ASCII only, whatever the locale: the bytes are outside data.
        chars += p[off + i] >= 0x20 && p[off + i] < 0x7F ? static_cast<char>(p[off + i]) : '.';
      } else {
        text += "  ";
      }
      if (i % 4 == 3) text += ' ';
    }
    text += " |" + chars + "|\n";
  }
  return text;
}

}  // namespace

unsigned RAS1_Sync(RAS1_Unit& unit) {
  unsigned gen = g_generation.load(std::memory_order_acquire);
  if (unit.generation.load(std::memory_order_acquire) == gen)
    return unit.flags.load(std::memory_order_relaxed);
  TraceEntry entry;
  // From inside the trace, or with no memory to read the configuration: the
  // flags last taken.
  if (entry.Nested()) return unit.flags.load(std::memory_order_relaxed);
  try {
    return SyncUnit(unit);
  } catch (...) {
    return unit.flags.load(std::memory_order_relaxed);
  }
}

// With no memory for a line, the line is lost; the caller goes on.
void RAS1_Event(RAS1_Unit& unit, int line, int kind, const char* func) {
  TraceEntry entry;
  if (entry.Nested()) return;
  try {
    emit(EventLine(unit, line, kind, func));
  } catch (...) {
  }
}

void RAS1_Printf(RAS1_Unit& unit, int line, const char* format, ...) {
  TraceEntry entry;
  if (entry.Nested()) return;
  const int savedErrno = errno;
  va_list ap;
  va_start(ap, format);
  try {
    std::string text = prefix(unit, line);
    if (format != nullptr) text += formatEscaped(format, &ap, savedErrno);
    if (text.empty() || text.back() != '\n') text += '\n';
    emit(text);
  } catch (...) {
  }
  va_end(ap);
  errno = savedErrno;
}

void RAS1_Dump(RAS1_Unit& unit, int line, const void* data, std::size_t length,
               const char* title) {
  TraceEntry entry;
  if (entry.Nested()) return;
  try {
    emit(DumpLines(unit, line, data, length, title));
  } catch (...) {
  }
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
  s.path = f != nullptr ? absolutePath(path) : "";
  return true;
}

void RAS1_SetFileLimit(std::uint64_t bytes) {
  TraceState& s = state();
  std::lock_guard<std::mutex> guard(s.mutex);
  configureFromEnvironment(s);
  s.fileLimit = bytes != 0 ? bytes : kDefaultFileLimit;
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

std::size_t RAS1_CharacterAt(const char* text, std::size_t length, bool* control) {
  *control = false;
  if (text == nullptr || length == 0) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(0);
  if (c < 0x80) {
    *control = c < 0x20 || c == 0x7F;
    return 1;
  }
  // The ranges of the second byte rule out overlong forms, UTF-16 halves
  // and code points beyond U+10FFFF.
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  }
  if (n == 0 || n > length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  // C1 controls (U+0080-U+009F) and the line and paragraph separators.
  *control = (c == 0xC2 && byte(1) <= 0x9F) || (c == 0xE2 && byte(1) == 0x80 && (byte(2) & 0xFE) == 0xA8);
  return n;
}
