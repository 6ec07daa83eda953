#include "zbm/errlog.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <unicode/ucnv.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>

#include "win/regular_file.h"
#include "zbm/internal.h"

namespace zbm {
namespace {

constexpr int64_t kDefaultLimit = 2 * 1024 * 1024;
constexpr std::size_t kWrap = 75;
constexpr int32_t kResourceProblem = 2102;  // the file or directory cannot be written

struct ErrorLogs {
  std::mutex mu;  // a leaf lock: taken under a queue manager's, never the other way
  std::map<std::string, std::string> directories;  // queue manager -> errors directory
  std::map<std::string, std::chrono::system_clock::time_point> fullLogged;  // "qmgr\nqueue" -> when
  int64_t limit = -1;  // -1: not read from the environment yet
  std::string locale;
};

ErrorLogs& Logs() {
  static ErrorLogs logs;
  return logs;
}

int64_t LimitLocked(ErrorLogs& l) {
  if (l.limit < 0) {
    l.limit = kDefaultLimit;
    if (const char* v = std::getenv("VYD_ZBM_ERRLOG_SIZE"); v != nullptr && *v != '\0') {
      char* end = nullptr;
      long long n = std::strtoll(v, &end, 10);
      if (end != v && *end == '\0' && n > 0) l.limit = n;
    }
  }
  return l.limit;
}

bool PlainLocale(const std::string& locale) {
  return locale.empty() || locale == "en_US_POSIX" || locale == "c" || locale == "C" || locale.rfind("c_", 0) == 0 ||
         locale.rfind("C_", 0) == 0 || locale == "POSIX";
}

// The date and time at the start of an entry's first line.
std::string DateText(const std::string& configured) {
  std::time_t now = std::time(nullptr);
  std::string locale = configured.empty() ? uloc_getDefault() : configured;
  if (!PlainLocale(locale)) {
    UErrorCode err = U_ZERO_ERROR;
    UDateFormat* f = udat_open(UDAT_MEDIUM, UDAT_SHORT, locale.c_str(), nullptr, -1, nullptr, -1, &err);
    UChar u[128] = {};
    int32_t n = U_SUCCESS(err) ? udat_format(f, static_cast<UDate>(now) * 1000.0, u, 127, nullptr, &err) : 0;
    if (f != nullptr) udat_close(f);
    UConverter* cnv = U_SUCCESS(err) ? ucnv_open(nullptr, &err) : nullptr;
    char bytes[512] = {};
    int32_t m = U_SUCCESS(err) ? ucnv_fromUChars(cnv, bytes, sizeof(bytes) - 1, u, n, &err) : 0;
    if (cnv != nullptr) ucnv_close(cnv);
    if (U_SUCCESS(err) && m > 0) return std::string(bytes, static_cast<std::size_t>(m));
  }
  struct tm t {};
  localtime_r(&now, &t);
  char buffer[64];
  int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  std::snprintf(buffer, sizeof(buffer), "%02d/%02d/%04d %02d:%02d:%02d %s", t.tm_mon + 1, t.tm_mday,
                t.tm_year + 1900, hour12, t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
  return buffer;
}

std::string UserName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof(buffer), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(getuid());
}

std::string HostName() {
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0') return "localhost";
  return host;
}

// Whether a line that begins with `rest` would be read as part of the
// entry's frame: its closing line of dashes or a section heading (readers
// in other languages know their own headings too).
bool FrameStart(std::string_view rest) {
  for (std::string_view frame : {"---", "EXPLANATION:", "ACTION:", "EXPLICATION :", "ACTION :", "AKTION:",
                                 "SPIEGAZIONE:", "AZIONE:"}) {
    if (rest.substr(0, frame.size()) == frame) return true;
  }
  return false;
}

// Text broken into lines of at most kWrap characters at blanks. The texts
// carry names and command strings that requesters chose: a line end or
// control character in them becomes a blank, and no line is made to begin
// with a word of the entry's frame (that word stays on the line before,
// however long it gets), so no text can end its entry early or forge
// another one behind it.
std::string Wrapped(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  std::string out, line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    if (word.empty()) {  // a run of blanks: no place to break
      pos = end + 1;
      continue;
    }
    if (!line.empty() && line.size() + 1 + word.size() > kWrap &&
        !FrameStart(std::string_view(text).substr(pos))) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    pos = end + 1;
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

std::string Entry(const std::string& qmgr, const std::string& locale, const std::string& msgId,
                  const std::string& text, const std::string& explanation, const std::string& action,
                  const char* source, int line) {
  std::string e = DateText(locale) + " - Process(" + std::to_string(getpid()) + "." +
                  std::to_string(static_cast<long>(syscall(SYS_gettid))) + ") User(" + UserName() +
                  ") Program(" + program_invocation_short_name + ")\n";
  e += "                    Host(" + HostName() + ") Installation(Installation1) QMgr(" + qmgr + ")\n\n";
  e += Wrapped(msgId + ": " + text) + "\n";
  e += "EXPLANATION:\n" + Wrapped(explanation);
  e += "ACTION:\n" + Wrapped(action);
  std::string tail = std::string("----- ") + source + " : " + std::to_string(line) + " ";
  if (tail.size() < 80) tail.append(80 - tail.size(), '-');
  return e + tail + "\n";
}

// Appends an entry, rolling the first file to the second when it would grow
// past the limit. Caller holds l.mu.
int32_t WriteLocked(ErrorLogs& l, const std::string& qmgr, const std::string& entry) {
  auto it = l.directories.find(qmgr);
  if (it == l.directories.end()) return ZBRC_Q_MGR_NAME_ERROR;
  const std::string first = it->second + "/AZBERR01.LOG";
  const std::string second = it->second + "/AZBERR02.LOG";
  struct stat st {};
  if (::stat(first.c_str(), &st) == 0 && st.st_size > 0 &&
      static_cast<int64_t>(st.st_size) + static_cast<int64_t>(entry.size()) > LimitLocked(l)) {
    std::rename(first.c_str(), second.c_str());
  }
  // Whatever lies under the log's name (a FIFO, a device) must not hold the
  // queue manager: only a regular file is written.
  int fd = win::OpenRegularFile(first.c_str(), O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return kResourceProblem;
  // An entry the disk had no room for is taken back whole: a piece of it
  // would run into the next entry, and readers would take the two for one.
  const bool written = win::WriteWhole(fd, entry.data(), entry.size());
  ::close(fd);
  return written ? 0 : kResourceProblem;
}

int32_t Write(const std::string& qmgr, const std::string& msgId, const std::string& text,
              const std::string& explanation, const std::string& action, const char* source, int line) {
  ErrorLogs& l = Logs();
  std::lock_guard lk(l.mu);
  if (!l.directories.count(qmgr)) return ZBRC_Q_MGR_NAME_ERROR;
  return WriteLocked(l, qmgr, Entry(qmgr, l.locale, msgId, text, explanation, action, source, line));
}

void Started(const std::string& qmgr) {
  Write(qmgr, "AZB5003I", "ZB queue manager '" + qmgr + "' started.",
        "The queue manager " + qmgr + " has started and accepts connections.", "None.", "zbmqmgr.c", 112);
}

void Ended(const std::string& qmgr) {
  Write(qmgr, "AZB5004I", "ZB queue manager '" + qmgr + "' ended.",
        "The queue manager " + qmgr + " has ended; its connections were broken.", "None.", "zbmqmgr.c", 187);
}

}  // namespace

int32_t SetErrorLogDirectory(const std::string& qmgr, const std::string& directory) {
  {
    ErrorLogs& l = Logs();
    std::lock_guard lk(l.mu);
    if (directory.empty()) {
      l.directories.erase(qmgr);
      return 0;
    }
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return kResourceProblem;
    l.directories[qmgr] = directory;
  }
  const auto names = QueueManagerNames();
  bool exists = false;
  for (const auto& n : names) exists = exists || n == qmgr;
  if (exists) Started(qmgr);
  return 0;
}

std::string ErrorLogDirectory(const std::string& qmgr) {
  ErrorLogs& l = Logs();
  std::lock_guard lk(l.mu);
  auto it = l.directories.find(qmgr);
  return it == l.directories.end() ? std::string() : it->second;
}

void SetErrorLogLimit(int64_t bytes) {
  ErrorLogs& l = Logs();
  std::lock_guard lk(l.mu);
  l.limit = bytes > 0 ? bytes : kDefaultLimit;
}

void SetErrorLogLocale(const std::string& locale) {
  ErrorLogs& l = Logs();
  std::lock_guard lk(l.mu);
  l.locale = locale;
}

int32_t WriteErrorLogEntry(const std::string& qmgr, const std::string& msgId, const std::string& text,
                           const std::string& explanation, const std::string& action) {
  return Write(qmgr, msgId, text, explanation, action, "zbmlog.c", 60);
}

namespace detail {

void NoteStateChange(QueueManager& qm, QmgrState next) {
  if (qm.state == next) return;
  if (next == QmgrState::Stopped) {
    Ended(qm.name);
  } else if (next == QmgrState::Running && qm.state == QmgrState::Stopped) {
    Started(qm.name);
  }
}

void NoteChannelEnded(const std::string& qmgr, const std::string& channel) {
  Write(qmgr, "AZB9050I", "Channel '" + channel + "' ended.",
        "The channel " + channel + " was stopped by an operator command and is no longer running.",
        "Start the channel again when it is needed.", "zbmchan.c", 341);
}

void NoteQueueFull(QueueManager& qm, Object& q) {
  // One entry each time the queue fills: again only after a message was
  // taken from it since the last entry.
  std::string key = qm.name + "\n" + q.name;
  {
    ErrorLogs& l = Logs();
    std::lock_guard lk(l.mu);
    if (!l.directories.count(qm.name)) return;
    auto it = l.fullLogged.find(key);
    if (it != l.fullLogged.end() && q.lastGet <= it->second) return;
    l.fullLogged[key] = std::chrono::system_clock::now();
  }
  Write(qm.name, "AZB7105W", "Queue '" + q.name + "' is full.",
        "A message could not be put on the queue " + q.name + " because it holds its maximum depth of " +
            std::to_string(q.Int(ZBIA_MAX_Q_DEPTH, 0)) + " messages.",
        "Make the applications that read the queue run, or raise its maximum depth.", "zbmput.c", 918);
}

void NoteCommandResult(const std::string& qmgr, const pcf::Message& command, const pcf::Message& firstReply) {
  const bool escape = command.header.command == 38;
  if (firstReply.header.compCode != ZBCC_FAILED) return;
  // An inquiry that matches nothing is an answer, not a failure.
  if (!escape && firstReply.header.reason != kRcCommandFailed) return;
  std::string text;
  if (const pcf::Param* p = command.Find(3014); p != nullptr && escape) text = p->text;
  std::string response;
  if (const pcf::Param* p = firstReply.Find(3014); p != nullptr) response = p->text;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  Write(qmgr, "AZB8126E",
        escape ? "Command '" + text + "' failed with reason " + std::to_string(firstReply.header.reason) + "."
               : "Command " + std::to_string(command.header.command) + " failed with reason " +
                     std::to_string(firstReply.header.reason) + ".",
        "The command server could not carry out the command. " + response,
        "Correct the command and send it again.", "zbmcmd.c", 233);
}

void ResetErrorLogs() {
  ErrorLogs& l = Logs();
  std::lock_guard lk(l.mu);
  l.directories.clear();
  l.fullLogged.clear();
  l.locale.clear();
  l.limit = -1;
}

}  // namespace detail
}  // namespace zbm
