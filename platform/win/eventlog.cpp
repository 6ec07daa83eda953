#include "win/eventlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "win/error.h"
#include "win/kobject.h"
#include "win/message.h"
#include "win/regular_file.h"
#include "win/sysinfo.h"

namespace win::detail {
namespace {

// An open event source; never waitable.
class KEventSource : public KObject {
 public:
  explicit KEventSource(std::string name) : KObject(Kind::other), source(std::move(name)) {}
  bool signalled(uint32_t) const override { return false; }
  const std::string source;
};

// The longest insertion string the platform takes, in characters (bytes
// here), and the most that the strings and the data of one entry carry.
constexpr std::size_t kMaxStringChars = 31839;
constexpr std::size_t kMaxEntryBytes = 256 << 10;

std::shared_ptr<KEventSource> lookup_source(HANDLE h) {
  KObjectPtr o = lookup_handle(h);
  auto s = std::dynamic_pointer_cast<KEventSource>(o);
  if (!s) SetLastError(ERROR_INVALID_HANDLE);
  return s;
}

// Every control character is written as an escape, so that an entry is one
// line and shows nothing a terminal would act on; a reader gets the text
// back byte for byte.
void append_escaped(std::string* out, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          *out += "\\x";
          *out += kHex[c >> 4];
          *out += kHex[c & 0xF];
        } else {
          *out += *p;
        }
    }
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'x' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
      continue;
    }
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::string type_name(WORD type) {
  switch (type) {
    case EVENTLOG_SUCCESS: return "SUCCESS";
    case EVENTLOG_ERROR_TYPE: return "ERROR";
    case EVENTLOG_WARNING_TYPE: return "WARNING";
    case EVENTLOG_INFORMATION_TYPE: return "INFORMATION";
    case EVENTLOG_AUDIT_SUCCESS: return "AUDIT_SUCCESS";
    case EVENTLOG_AUDIT_FAILURE: return "AUDIT_FAILURE";
    default: return std::to_string(type);
  }
}

std::string timestamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  gmtime_r(&tv.tv_sec, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

// How long a report waits for another process's entry.
constexpr int kLockWaitMs = 5000;

// The log is kept to the size the application log has by default; when an
// entry would carry it past that, the oldest entries go, as with "overwrite
// events as needed", down to half the size so that this happens seldom.
constexpr off_t kMaxLogBytes = 20 << 20;
constexpr off_t kKeptBytes = kMaxLogBytes / 2;

// Reads the newest entries of the log (`size` bytes) that fit into
// kKeptBytes, writes them and `line` to a new file and puts it in the log's
// place in one rename, so a reader sees the old log or the new one whole.
bool replace_with_newest(int fd, off_t size, const std::string& path, const std::string& line) {
  const off_t from = size > kKeptBytes ? size - kKeptBytes : 0;
  std::string kept(static_cast<std::size_t>(size - from), '\0');
  std::size_t got = 0;
  while (got < kept.size()) {
    const ssize_t n = pread(fd, kept.data() + got, kept.size() - got, from + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  // The cut falls inside an entry: it goes whole.
  if (from > 0) {
    const std::size_t end = kept.find('\n');
    kept.erase(0, end == std::string::npos ? kept.size() : end + 1);
  }
  if (!kept.empty() && kept.back() != '\n') kept += '\n';
  kept += line;
  return win::ReplaceWhole(path, kept.data(), kept.size(), 0600);
}

enum class Appended { kDone, kFailed, kMoved };

// Appends one entry (ending in a line feed) to the log at `path`, open as
// `fd`. Writers of every process take the file's lock, so an entry is whole
// or absent: a write cut short (a full disk) is cut back off, and a line left
// unended by a writer that died is ended first, so it never swallows this
// entry. kMoved: another writer put a new file in the log's place while this
// one waited, and the entry belongs there.
Appended append_entry(int fd, bool readable, const std::string& path, std::string line) {
  // Another writer that keeps the lock (stopped, hanging) costs this entry,
  // not the reporting thread; a file system without locks is written as by
  // the only writer.
  const win::FileLock lock = win::LockWholeFile(fd, kLockWaitMs);
  if (lock == win::FileLock::kBusy) return Appended::kFailed;
  Appended result = Appended::kDone;
  struct stat st {};
  struct stat named {};
  bool ok = fstat(fd, &st) == 0;
  if (ok && (stat(path.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev)) {
    result = Appended::kMoved;
  } else if (ok && readable && st.st_size + static_cast<off_t>(line.size()) > kMaxLogBytes &&
             replace_with_newest(fd, st.st_size, path, line)) {
    // The entry went into the shortened log. Where none can be made (no room
    // for it beside), the entry is appended all the same: it is not lost.
  } else if (ok) {
    const off_t start = st.st_size;
    char last = '\n';
    // A log the reporter may write but not read is appended to as it stands.
    if (readable && start > 0 && pread(fd, &last, 1, start - 1) != 1) ok = false;
    if (last != '\n') line.insert(line.begin(), '\n');
    // A piece that cannot be cut off is ended by the next writer.
    ok = ok && win::WriteWhole(fd, line.data(), line.size());
  }
  if (lock == win::FileLock::kLocked) win::UnlockWholeFile(fd);
  return ok ? result : Appended::kFailed;
}

}  // namespace
}  // namespace win::detail

using namespace win::detail;

std::string win::EventLogPath() {
  if (std::string f; win::CopyEnvironmentVariable("VYD_EVENTLOG_FILE", &f) && !f.empty()) return f;
  std::string dir;
  if (!PrivateRuntimeDirectory(&dir)) return std::string();
  return dir + "/eventlog.log";
}

HANDLE RegisterEventSource(LPCSTR server, LPCSTR source) {
  if (server != nullptr && *server != '\0') {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (source == nullptr || *source == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return insert_handle(std::make_shared<KEventSource>(source));
}
HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source) { return RegisterEventSource(server, source); }

BOOL DeregisterEventSource(HANDLE event_log) {
  if (!lookup_source(event_log)) return FALSE;
  remove_handle(event_log);
  return TRUE;
}

BOOL ReportEvent(HANDLE event_log, WORD type, WORD category, DWORD event_id, PSID, WORD num_strings,
                 DWORD data_size, LPCSTR* strings, LPVOID raw_data) {
  auto source = lookup_source(event_log);
  if (!source) return FALSE;
  if ((num_strings > 0 && strings == nullptr) || (data_size > 0 && raw_data == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One entry stays a small share of the log: a string longer than the
  // platform takes, or strings and data that together would fill much of
  // the log, are refused before anything is built.
  std::size_t carried = data_size;
  for (WORD i = 0; i < num_strings; ++i) {
    const std::size_t n = strings[i] ? strnlen(strings[i], kMaxStringChars + 1) : 0;
    if (n > kMaxStringChars) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    carried += n;
  }
  if (data_size > kMaxEntryBytes || carried > kMaxEntryBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = win::EventLogPath();
  if (path.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::string line = timestamp();
  line += '\t' + std::to_string(getpid()) + '\t';
  append_escaped(&line, source->source.c_str());
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", event_id);
  line += '\t' + type_name(type) + '\t' + std::to_string(category) + '\t' + id + '\t';
  if (data_size == 0) {
    line += '-';
  } else {
    static const char kHex[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(raw_data);
    for (DWORD i = 0; i < data_size; ++i) {
      line += kHex[bytes[i] >> 4];
      line += kHex[bytes[i] & 0xF];
    }
  }
  for (WORD i = 0; i < num_strings; ++i) {
    line += '\t';
    if (strings[i]) append_escaped(&line, strings[i]);
  }
  line += '\n';

  // Named by the environment: a FIFO or a device there must not hold the
  // process that reports, and entries (which carry what the agent reports)
  // go into no file another user placed or linked there. A log another
  // writer has just put in place is opened again.
  Appended appended = Appended::kMoved;
  for (int attempt = 0; attempt < 3 && appended == Appended::kMoved; ++attempt) {
    bool readable = true;  // to see whether the last entry was ended
    int fd = win::OpenOwnFile(path.c_str(), O_RDWR | O_APPEND | O_CREAT, 0600);
    if (fd < 0 && errno == EACCES) {
      readable = false;
      fd = win::OpenOwnFile(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    }
    if (fd < 0) {
      SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE);
      return FALSE;
    }
    appended = append_entry(fd, readable, path, line);
    close(fd);
  }
  if (appended != Appended::kDone) {
    SetLastError(ERROR_CANTWRITE);
    return FALSE;
  }
  return TRUE;
}
BOOL ReportEventA(HANDLE event_log, WORD type, WORD category, DWORD event_id, PSID user, WORD num_strings,
                  DWORD data_size, LPCSTR* strings, LPVOID raw_data) {
  return ReportEvent(event_log, type, category, event_id, user, num_strings, data_size, strings, raw_data);
}

bool win::ParseEventLogLine(const std::string& line, EventLogEntry* entry) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (fields.size() < 7) return false;
  EventLogEntry e;
  e.time = fields[0];
  char* end = nullptr;
  e.pid = static_cast<DWORD>(std::strtoul(fields[1].c_str(), &end, 10));
  if (fields[1].empty() || *end) return false;
  e.source = unescape(fields[2]);
  e.type = fields[3];
  e.category = static_cast<WORD>(std::strtoul(fields[4].c_str(), &end, 10));
  if (fields[4].empty() || *end) return false;
  if (fields[5].size() != 10 || fields[5].compare(0, 2, "0x") != 0) return false;
  e.event_id = static_cast<DWORD>(std::strtoul(fields[5].c_str() + 2, &end, 16));
  if (*end) return false;
  e.data_hex = fields[6];
  for (size_t i = 7; i < fields.size(); ++i) e.strings.push_back(unescape(fields[i]));
  *entry = std::move(e);
  return true;
}

std::vector<win::EventLogEntry> win::ReadEventLog(const std::string& path) {
  std::vector<EventLogEntry> out;
  // The path may come from the environment: a FIFO or a device must not hold
  // the reader, and a file larger than this is read only this far.
  constexpr std::size_t kMaxLogBytes = 256u << 20;
  std::string text;
  int rc = ReadRegularFile(path.c_str(), kMaxLogBytes, &text);
  if (rc != 0 && rc != EFBIG) return out;
  EventLogEntry e;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // an entry still being written, or cut off at the limit
    if (ParseEventLogLine(text.substr(start, end - start), &e)) out.push_back(e);
    start = end + 1;
  }
  return out;
}
