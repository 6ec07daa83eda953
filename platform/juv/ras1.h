// RAS1: the framework's program trace.
//
// Every source file that traces declares its unit once:
//
//     RAS1_UNIT("PZLock");
//
// and then tests a flag cheaply before building a trace line:
//
//     if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("depth %d", depth);
//     RAS1_ENTRY("PZLock::get");      // entry now, exit when the scope ends
//
// Flags per unit: RAS1_DETAIL 0x01, RAS1_STATE 0x10, RAS1_FLOW 0x40 (entry
// and exit), RAS1_ERROR 0x80. They come from the environment variable
// VYD_TRACE (read at the first trace call) or from RAS1_Configure:
//
//     VYD_TRACE="*:0x80,PZLock:0xd1,Log:flow"
//
// A comma-separated list of unit:flags items; "*" sets the default for every
// unit not named; later items win. Unit names compare without case. Flags
// are a number (decimal or 0x hex) or names joined by "|" or "+": detail,
// state, flow, error, all, none. The default when nothing is set is 0x80
// (errors only).
//
// Output goes to standard error, or to the file named by VYD_TRACE_FILE
// (appended). A trace file keeps to VYD_TRACE_FILE_SIZE bytes (a whole
// decimal number, 4096 at least; default 16 MiB): the line that would pass
// it first moves the file to "<name>.1", replacing the one moved before,
// and the trace goes on in a new file. RAS1_CaptureStart diverts every line
// into memory for tests.
//
// All calls are thread-safe; a line is written whole, in one write, so that
// lines of other threads and processes never land inside it. What the
// arguments of RAS1_Printf put into a line through %s and %c (queue names,
// command texts, message data) has its control characters written as
// escapes ("\n", "\r", "\t", "\xHH"), as have the C1 controls, the line
// and paragraph separators and bytes that are no UTF-8 character: a traced
// text stays within its line. The format's own text is kept as written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr unsigned RAS1_DETAIL = 0x01;
inline constexpr unsigned RAS1_STATE = 0x10;
inline constexpr unsigned RAS1_FLOW = 0x40;
inline constexpr unsigned RAS1_ERROR = 0x80;

// Event kinds for RAS1_Event.
inline constexpr int RAS1_EV_ENTRY = 0;
inline constexpr int RAS1_EV_EXIT = 1;

// One trace unit. Declared static in its source file (RAS1_UNIT), so it is
// constant-initialised and usable from any static initialiser.
struct RAS1_Unit {
  const char* name;                     // unit name, as matched by VYD_TRACE
  std::atomic<unsigned> flags{0};       // cached flags of this unit
  std::atomic<unsigned> generation{0};  // configuration generation of the cache
};

// Returns the unit's current flags, refreshing the cache when the
// configuration changed since the last call. Costs one atomic load when
// nothing changed.
unsigned RAS1_Sync(RAS1_Unit& unit);

// Writes an entry or exit line ("Entry" / "Exit") for function `func` at
// `line`. Callers test RAS1_FLOW first (RAS1_ENTRY does).
void RAS1_Event(RAS1_Unit& unit, int line, int kind, const char* func);

// Writes one trace line whatever the unit's flags; a trailing newline in the
// format is optional. Text from %s and %c arguments is escaped (see above).
void RAS1_Printf(RAS1_Unit& unit, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes `length` bytes at `data` as hex and printable characters, 16 bytes
// a line, after a header line with `title`.
void RAS1_Dump(RAS1_Unit& unit, int line, const void* data, std::size_t length,
               const char* title);

// Replaces the whole unit:flags configuration (syntax as VYD_TRACE). A null
// or empty text sets the default (0x80 for every unit). Returns false, and
// changes nothing, when the text does not parse.
bool RAS1_Configure(const char* spec);

// Sends trace lines to `path` (appending), or back to standard error when
// `path` is null or empty. Returns false when the file cannot be opened.
bool RAS1_SetOutput(const char* path);

// Sets the size at which the trace file is rolled (0: the default, or what
// VYD_TRACE_FILE_SIZE says is replaced by the default).
void RAS1_SetFileLimit(std::uint64_t bytes);

// The bytes of the UTF-8 character at `text` (at most `length` of them):
// 1 to 4, or 0 when they are no well-formed character (a stray or cut
// sequence, an overlong form, a UTF-16 half, a byte beyond U+10FFFF's).
// *control tells whether it is a character a terminal or a line reader acts
// on: a control (0x00-0x1F, 0x7F), a C1 control (U+0080-U+009F) or a line
// or paragraph separator (U+2028, U+2029). The trace escapes these, and the
// framework shows text through the same test.
std::size_t RAS1_CharacterAt(const char* text, std::size_t length, bool* control);

// Capture sink for tests: while started every line goes to memory, not to
// the output. RAS1_CaptureText returns everything captured so far.
void RAS1_CaptureStart();
void RAS1_CaptureStop();
void RAS1_CaptureReset();
std::string RAS1_CaptureText();

// Writes entry on construction and exit on destruction when RAS1_FLOW is on.
class RAS1_Scope {
 public:
  RAS1_Scope(RAS1_Unit& unit, int line, const char* func)
      : unit_(unit), func_(func), on_((RAS1_Sync(unit) & RAS1_FLOW) != 0) {
    if (on_) RAS1_Event(unit_, line, RAS1_EV_ENTRY, func_);
  }
  ~RAS1_Scope() {
    if (on_) RAS1_Event(unit_, 0, RAS1_EV_EXIT, func_);
  }
  RAS1_Scope(const RAS1_Scope&) = delete;
  RAS1_Scope& operator=(const RAS1_Scope&) = delete;

 private:
  RAS1_Unit& unit_;
  const char* func_;  // static text, outlives the scope
  bool on_;           // flow was on at entry, so exit is written too
};

#define RAS1_UNIT(unitName) [[maybe_unused]] static RAS1_Unit RAS1__unit{unitName}
#define RAS1_FLAGS() RAS1_Sync(RAS1__unit)
#define RAS1_PRINTF(...) RAS1_Printf(RAS1__unit, __LINE__, __VA_ARGS__)
#define RAS1_DUMP(data, length, title) \
  RAS1_Dump(RAS1__unit, __LINE__, (data), (length), (title))
#define RAS1__CAT2(a, b) a##b
#define RAS1__CAT(a, b) RAS1__CAT2(a, b)
#define RAS1_ENTRY(func) \
  RAS1_Scope RAS1__CAT(RAS1__scope_, __LINE__)(RAS1__unit, __LINE__, func)
