// vogmain: runs the agent loader, then serves the line protocol on standard
// input and the unattended sampling until GOZ_Shutdown. See README.md.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <cctype>
#include <climits>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "juv/ras1.h"
#include "vog/Framework.h"
#include "vog/RequestDetail.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/goz.h"
#include "vog/harness.h"
#include "win/thread.h"

RAS1_UNIT("vogmain");

namespace vog {

extern std::atomic<bool> g_shutdown;
extern std::atomic<int> g_wakeWrite;
extern std::atomic<int> g_wakeRead;

namespace {

// The portal's take-action request: a table object without columns.
class TakeActionRequest : public wygoz {
 public:
  explicit TakeActionRequest(RequestDetail* request) : wygoz(request, nullptr, nullptr) {}
  void TakeSample() override {}
};

void EnsureWakePipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      g_wakeRead.store(fds[0]);
      g_wakeWrite.store(fds[1]);
    }
  });
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void SkipSpace(const std::string& line, std::size_t* i) {
  while (*i < line.size() && std::isspace(static_cast<unsigned char>(line[*i]))) ++*i;
}

// Reads the word starting at *i and moves *i past it; double quotes group
// words, \" and \\ escape. False with *error set for an unterminated quote
// or text glued to a closing quote.
bool ReadWord(const std::string& line, std::size_t* i, std::string* word, std::string* error) {
  word->clear();
  if (*i < line.size() && line[*i] == '"') {
    ++*i;
    while (*i < line.size()) {
      char c = line[(*i)++];
      if (c == '\\' && *i < line.size() && (line[*i] == '"' || line[*i] == '\\')) {
        // Only these two escape; any other backslash (a Windows path) is text.
        *word += line[(*i)++];
      } else if (c == '"') {
        // "AB"CD would otherwise read as two words, the second taken for an
        // operator, a keyword or the next condition.
        if (*i < line.size() && !std::isspace(static_cast<unsigned char>(line[*i]))) {
          *error = "text after closing quote";
          return false;
        }
        return true;
      } else {
        *word += c;
      }
    }
    *error = "unterminated quote";
    return false;
  }
  while (*i < line.size() && !std::isspace(static_cast<unsigned char>(line[*i]))) *word += line[(*i)++];
  return true;
}

// Splits a line into words (see ReadWord).
bool Tokenize(const std::string& line, std::vector<std::string>* words, std::string* error) {
  std::size_t i = 0;
  for (SkipSpace(line, &i); i < line.size(); SkipSpace(line, &i)) {
    std::string word;
    if (!ReadWord(line, &i, &word, error)) return false;
    words->push_back(word);
  }
  return true;
}

// A whole decimal number from min to max, nothing before or after it; what
// the user typed reaches the agent unchanged or not at all.
bool WholeNumber(const std::string& text, long long min, long long max, long long* out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseOper(const std::string& word, _IntfOper* oper) {
  static const struct {
    const char* name;
    _IntfOper oper;
  } table[] = {{"EQ", IntfOper_EQ}, {"=", IntfOper_EQ},  {"==", IntfOper_EQ}, {"NE", IntfOper_NE},
               {"!=", IntfOper_NE}, {"<>", IntfOper_NE}, {"GE", IntfOper_GE}, {">=", IntfOper_GE},
               {"LE", IntfOper_LE}, {"<=", IntfOper_LE}, {"LT", IntfOper_LT}, {"<", IntfOper_LT},
               {"GT", IntfOper_GT}, {">", IntfOper_GT}};
  std::string w = Upper(word);
  for (const auto& entry : table) {
    if (w == entry.name) {
      *oper = entry.oper;
      return true;
    }
  }
  return false;
}

// Shows a text column readably: up to its first zero byte, trailing blanks
// dropped, a control character (C1 controls and the line and paragraph
// separators among them) and each byte that is no UTF-8 character as '.'.
// Columns carry what others wrote (message data, command texts), which
// must not move the console's cursor or start a line of the protocol.
std::string ShowText(const char* text, std::size_t length) {
  std::size_t n = 0;
  while (n < length && text[n] != '\0') ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  std::string out;
  for (std::size_t i = 0; i < n;) {
    bool control = false;
    const std::size_t size = RAS1_CharacterAt(text + i, n - i, &control);
    if (size == 0 || control) {
      out += '.';
      i += size == 0 ? 1 : size;
      continue;
    }
    if (text[i] == '"' || text[i] == '\\') out += '\\';
    out.append(text + i, size);
    i += size;
  }
  return out;
}

}  // namespace

// Shared output of the protocol, the sampler and the watches: one block at
// a time. Pushed rows arrive on the agent's threads, so every writer goes
// through here.
class Output {
 public:
  void SetFile(FILE* out) {
    std::lock_guard<std::mutex> guard(mutex_);
    out_ = out;
  }
  // Writes the block whole. An output nobody reads holds up the writer (a
  // push on an agent thread, the prompt), but not past the agent stopping:
  // from then on what cannot be written at once is dropped, so the threads
  // that wait for those writers (closing a watch, the sampler) can end.
  void Write(const std::string& block) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::fflush(out_);
    const int fd = fileno(out_);
    if (fd < 0) {
      // A stream without a descriptor (in memory) cannot be waited for.
      std::fwrite(block.data(), 1, block.size(), out_);
      std::fflush(out_);
      return;
    }
    const char* next = block.data();
    std::size_t left = block.size();
    while (left > 0) {
      struct pollfd ready = {fd, POLLOUT, 0};
      int n = poll(&ready, 1, GOZ_IsShutdown() ? 0 : 200);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        if (GOZ_IsShutdown()) return;
        continue;
      }
      if (n < 0 || (ready.revents & (POLLERR | POLLNVAL))) return;
      // Writable means room for PIPE_BUF bytes at least; no more is asked.
      ssize_t wrote = write(fd, next, left < PIPE_BUF ? left : PIPE_BUF);
      if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (wrote <= 0) return;
      next += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
  }

 private:
  std::mutex mutex_;  // keeps blocks whole; guards out_
  FILE* out_ = stdout;
};

Output& TheOutput() {
  static Output output;
  return output;
}

std::string FormatRows(TableManager* manager, wygoz* object, const std::vector<std::string>& rows) {
  std::ostringstream out;
  out << "TABLE " << manager->Table() << " ROWS " << rows.size() << "\n";
  unsigned n = object->NumColumns();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out << "ROW " << (r + 1) << "\n";
    const char* row = rows[r].data();
    for (unsigned i = 0; i < n; ++i) {
      ColumnInfo c{};
      if (object->GetColumnInfo(&c, static_cast<int>(i)) != 0) continue;
      if (static_cast<std::size_t>(c.offset) + c.length > rows[r].size()) continue;
      out << "  " << c.name << "=";
      if (c.type == 3 || c.type == 4) {
        std::uint32_t raw;
        std::memcpy(&raw, row + c.offset, 4);
        if (c.type == 3) out << static_cast<std::int32_t>(raw);
        else out << raw;
      } else {
        out << '"' << ShowText(row + c.offset, c.length) << '"';
      }
      out << "\n";
    }
  }
  return out.str();
}

namespace {

const char* TypeName(const ColumnInfo& c) {
  switch (c.type) {
    case 3: return "int";
    case 4: return "uint";
    case 12: return "utf8";
    default: return "text";
  }
}

// The table's column names, for an error that must show what was possible.
std::string ColumnNames(wygoz* object) {
  std::string names;
  unsigned n = object->NumColumns();
  for (unsigned i = 0; i < n; ++i) {
    ColumnInfo c{};
    if (object->GetColumnInfo(&c, static_cast<int>(i)) != 0 || c.name == nullptr) continue;
    names += names.empty() ? "" : " ";
    names += c.name;
  }
  return names;
}

bool IsOffered(const std::string& table) {
  FrameworkState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.offered.count(Upper(table)) != 0;
}

// A request parameter that agents read from the conditions but that is no
// column of any table.
bool IsRequestParameter(const std::string& attribute) { return attribute == "PARMA"; }

// Checks that every condition names a column of the object's table (or a
// request parameter) and that a value for an integer column is an integer
// of its kind. Returns the error text, or "".
std::string CheckConditions(wygoz* object, const std::vector<RequestCondition>& conditions) {
  for (const RequestCondition& c : conditions) {
    // The filter hands a value out with a 16-bit length.
    if (c.value.size() > INT16_MAX)
      return "value of " + c.attribute + " longer than " + std::to_string(INT16_MAX) + " bytes";
    if (IsRequestParameter(c.attribute)) continue;
    ColumnInfo info{};
    if (object->GetColumnInfoByName(c.attribute.c_str(), &info) != 0)
      return "no column " + c.attribute + " in " + object->TableName() + "; its columns: " + ColumnNames(object);
    if (IsIntegerColumn(info) && !IntegerForColumn(info, c.value, nullptr))
      return "value \"" + c.value + "\" does not fit column " + c.attribute + " of " + object->TableName() + " (" +
             TypeName(info) + " " + std::to_string(info.length) + "); its columns: " + ColumnNames(object);
  }
  return "";
}

std::string Stamp() {
  char stamp[17] = {0};
  GOZ_GenerateTimeStamp(stamp, 0);
  return stamp;
}

}  // namespace

// One request on a table that stays open until destroyed: samples on
// demand, and prints the rows pushed to it once told to.
class OpenRequest {
 public:
  // Opens a request on the registered table. Null with *error set when the
  // table is unknown, refuses the request, or a condition does not fit it.
  static std::unique_ptr<OpenRequest> Open(const std::string& tableName, RequestDetail request,
                                           std::string* error) {
    TableManager* manager = FindTable(tableName);
    if (manager == nullptr) {
      *error = IsOffered(tableName) ? "table " + Upper(tableName) + " is offered but not registered: register " +
                                          Upper(tableName) + " first"
                                    : "unknown table " + tableName;
      return nullptr;
    }
    std::unique_ptr<OpenRequest> open(new OpenRequest(manager));
    OpenRequest* self = open.get();
    request.table = manager->Table();
    request.application = manager->Application();
    request.sink = [self](const wygoz&, const char* data, int count, unsigned size) {
      self->Take(data, count, size);
      return 0u;
    };
    self->object_ = manager->Open(&request, nullptr);
    if (self->object_ == nullptr) {
      *error = "table " + tableName + " refused the request";
      return nullptr;
    }
    *error = CheckConditions(self->object_, request.conditions);
    if (!error->empty()) return nullptr;
    return open;
  }
  ~OpenRequest() {
    if (object_ != nullptr) manager_->Close(object_);
  }
  OpenRequest(const OpenRequest&) = delete;
  OpenRequest& operator=(const OpenRequest&) = delete;

  TableManager* Manager() const { return manager_; }
  wygoz* Object() const { return object_; }

  // Takes one sample; the rows as text, ended by "OK n rows" or the error
  // of a failed dispatch.
  std::string Sample() {
    // Holding the object keeps pushes out while the flag is up.
    wygoz* held = wygoz::UseHandle(object_->Handle());
    {
      std::lock_guard<std::mutex> guard(mutex_);
      inSample_ = true;
      rows_.clear();
    }
    unsigned status = RunSample(object_);
    std::vector<std::string> rows;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      inSample_ = false;
      rows.swap(rows_);
    }
    if (held != nullptr) held->Drop();
    std::string text = FormatRows(manager_, object_, rows);
    if (status != 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "ERROR dispatch status 0x%08X\n", status);
      return text + buf;
    }
    return text + "OK " + std::to_string(rows.size()) + " rows\n";
  }

  // From now on rows pushed to the request are written to the output as
  // "PUSH timestamp" blocks; before, they are dropped.
  void PrintPushes() {
    std::lock_guard<std::mutex> guard(mutex_);
    printPushes_ = true;
  }

 private:
  explicit OpenRequest(TableManager* manager) : manager_(manager) {}

  void Take(const char* data, int count, unsigned size) {
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) rows.emplace_back(data + static_cast<std::size_t>(i) * size, size);
    std::unique_lock<std::mutex> guard(mutex_);
    if (inSample_) {
      for (std::string& r : rows) rows_.push_back(std::move(r));
      return;
    }
    if (!printPushes_) return;
    guard.unlock();
    TheOutput().Write("PUSH " + Stamp() + "\n" + FormatRows(manager_, object_, rows) + "OK " +
                      std::to_string(rows.size()) + " rows\n");
  }

  TableManager* manager_;
  wygoz* object_ = nullptr;
  std::mutex mutex_;          // guards the fields below
  bool inSample_ = false;     // the sink is receiving the rows of Sample
  bool printPushes_ = false;  // pushes outside a sample are printed
  std::vector<std::string> rows_;  // rows of the running sample
};

namespace {

// Opens a request, takes one sample and closes it; the rows formatted.
std::string SampleTable(const std::string& tableName, RequestDetail request) {
  std::string error;
  std::unique_ptr<OpenRequest> open = OpenRequest::Open(tableName, std::move(request), &error);
  if (open == nullptr) return "ERROR " + error + "\n";
  return open->Sample();
}

// Each column of a table with its type and width.
std::string ListColumns(const std::string& tableName) {
  std::string error;
  std::unique_ptr<OpenRequest> open = OpenRequest::Open(tableName, RequestDetail(), &error);
  if (open == nullptr) return "ERROR " + error + "\n";
  wygoz* object = open->Object();
  std::ostringstream out;
  unsigned n = object->NumColumns();
  out << "TABLE " << open->Manager()->Table() << " COLUMNS " << n << "\n";
  for (unsigned i = 0; i < n; ++i) {
    ColumnInfo c{};
    if (object->GetColumnInfo(&c, static_cast<int>(i)) != 0 || c.name == nullptr) continue;
    out << "  " << c.name << " " << TypeName(c) << " " << c.length << "\n";
  }
  out << "OK " << n << " columns\n";
  return out.str();
}

// The requests kept open by `watch`, by upper-case table name.
struct Watches {
  std::mutex mutex;  // guards open
  std::map<std::string, std::unique_ptr<OpenRequest>> open;
};

Watches& TheWatches() {
  static Watches watches;
  return watches;
}

std::string Watch(const std::string& tableName, RequestDetail request) {
  const std::string key = Upper(tableName);
  Watches& w = TheWatches();
  std::lock_guard<std::mutex> guard(w.mutex);
  if (w.open.count(key) != 0) return "ERROR " + key + " is watched already\n";
  // A table is watched for what its agent pushes, and those tables are
  // mostly offered rather than loaded: watching registers it.
  RegisterOffered(key);
  std::string error;
  std::unique_ptr<OpenRequest> open = OpenRequest::Open(tableName, std::move(request), &error);
  if (open == nullptr) return "ERROR " + error + "\n";
  open->PrintPushes();
  w.open.emplace(key, std::move(open));
  return "OK watching " + key + "\n";
}

std::string Unwatch(const std::string& tableName) {
  const std::string key = Upper(tableName);
  std::unique_ptr<OpenRequest> closing;
  Watches& w = TheWatches();
  {
    std::lock_guard<std::mutex> guard(w.mutex);
    auto it = w.open.find(key);
    if (it == w.open.end()) return "ERROR " + key + " is not watched\n";
    closing = std::move(it->second);
    w.open.erase(it);
  }
  // Closing waits for a push in progress, which may write to the output.
  closing.reset();
  return "OK " + key + " unwatched\n";
}

}  // namespace

void CloseWatches() {
  std::map<std::string, std::unique_ptr<OpenRequest>> closing;
  Watches& w = TheWatches();
  {
    std::lock_guard<std::mutex> guard(w.mutex);
    closing.swap(w.open);
  }
}

std::string RunAction(const std::string& text) {
  std::string application;
  GOZ_CommandCallback callback = nullptr;
  std::string command = text;
  std::size_t colon = text.find(':');
  if (colon != std::string::npos && colon > 0) callback = FindCallback(text.substr(0, colon));
  if (callback == nullptr) {
    if (!FirstCallback(&application, &callback)) return "ERROR no command callback registered\n";
    command = application + ":" + text;
  }
  RequestDetail request;
  request.application = "VOG";
  request.table = "QORVTAKE";
  TakeActionRequest portal(&request);
  bool utf8 = false;
  for (unsigned char c : command) utf8 = utf8 || c >= 0x80;
  const char* user = std::getenv("VOG_ACTION_USER");
  if (user == nullptr) user = std::getenv("USER");
  WygozAutomationCapsule capsule(&portal, command.c_str(), utf8 ? 1 : 0, user ? user : "unknown", 0,
                                 "QORVTAKE");
  callback(&capsule);
  std::ostringstream out;
  out << "RESULT " << capsule.Results() << "\n";
  if (!capsule.Message().empty()) out << "MESSAGE " << capsule.Message() << "\n";
  out << (capsule.Finished() ? "OK\n" : "OK not finished\n");
  return out.str();
}

std::string ListTables() {
  std::ostringstream out;
  std::vector<TableManager*> tables = RegisteredTables();
  for (TableManager* t : tables) out << t->Application() << " " << t->Table() << "\n";
  out << "OK " << tables.size() << " tables\n";
  return out.str();
}

// Reads the arguments of `sample` and `watch` after the table name into a
// request. Returns an error text or "".
std::string ParseSample(const std::vector<std::string>& words, RequestDetail* request) {
  bool orNext = false;
  std::size_t i = 2;
  while (i < words.size()) {
    std::string w = words[i];
    std::string u = Upper(w);
    if (u == "OR") {
      orNext = true;
      ++i;
      continue;
    }
    if (!w.empty() && w[0] == '-' && w.size() > 1 && !std::isdigit(static_cast<unsigned char>(w[1]))) {
      if (i + 1 >= words.size()) return "option " + w + " needs a value";
      const std::string& v = words[i + 1];
      long long number = 0;
      if (u == "-TYPE") {
        if (!WholeNumber(v, IntfSample_OnDemand, IntfSample_Situation, &number))
          return "option " + w + " takes 1, 2 or 3, not \"" + v + "\"";
        request->sampleType = static_cast<_IntfSampleType>(number);
      } else if (u == "-SITUATION") {
        request->situationName = v;
      } else if (u == "-NODE") {
        request->destinationNode = v;
      } else if (u == "-INTERVAL") {
        if (!WholeNumber(v, 0, INT_MAX, &number))
          return "option " + w + " takes whole seconds from 0 to " + std::to_string(INT_MAX) + ", not \"" + v + "\"";
        request->interval = static_cast<int>(number);
      } else {
        return "unknown option " + w;
      }
      i += 2;
      continue;
    }
    if (i + 2 >= words.size()) return "condition needs COLUMN OP VALUE";
    RequestCondition c;
    c.attribute = Upper(words[i]);
    if (!ParseOper(words[i + 1], &c.oper)) return "unknown operator " + words[i + 1];
    c.value = words[i + 2];
    c.startsGroup = orNext && !request->conditions.empty();
    orNext = false;
    request->conditions.push_back(c);
    i += 3;
  }
  return "";
}

std::string ExecuteLine(const std::string& rawLine) {
  std::string line = rawLine;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] == '#') return "";
  // Names and values are handed on as C texts, which would end at a zero
  // byte and so differ from what was checked or typed.
  if (line.find('\0') != std::string::npos) return "ERROR line holds a zero byte\n";
  std::string error;
  {
    // The text of `action` goes to the callback as typed, quotes included.
    std::size_t at = 0;
    std::string first;
    SkipSpace(line, &at);
    if (!ReadWord(line, &at, &first, &error)) return "ERROR " + error + "\n";
    if (Upper(first) == "ACTION") {
      SkipSpace(line, &at);
      if (at >= line.size()) return "ERROR action needs a command text\n";
      return RunAction(line.substr(at));
    }
  }
  std::vector<std::string> words;
  if (!Tokenize(line, &words, &error)) return "ERROR " + error + "\n";
  // Other white space (a CR inside the line, a form feed) makes no word either.
  if (words.empty()) return "";
  std::string verb = Upper(words[0]);
  if (verb == "TABLES") return ListTables();
  if (verb == "SAMPLE" || verb == "WATCH") {
    if (words.size() < 2) return "ERROR " + Lower(verb) + " needs a table name\n";
    RequestDetail request;
    std::string problem = ParseSample(words, &request);
    if (!problem.empty()) return "ERROR " + problem + "\n";
    return verb == "SAMPLE" ? SampleTable(words[1], request) : Watch(words[1], request);
  }
  if (verb == "UNWATCH") {
    if (words.size() != 2) return "ERROR unwatch needs one table name\n";
    return Unwatch(words[1]);
  }
  if (verb == "COLUMNS") {
    if (words.size() != 2) return "ERROR columns needs one table name\n";
    return ListColumns(words[1]);
  }
  if (verb == "REGISTER") {
    if (words.size() != 2) return "ERROR register needs one table name\n";
    const bool known = FindTable(words[1]) != nullptr;
    const long status = RegisterOffered(words[1]);
    if (status == 0) return std::string("OK ") + Upper(words[1]) + (known ? " already registered\n" : " registered\n");
    if (status == -1) return "ERROR no table " + words[1] + " offered\n";
    char buf[96];
    std::snprintf(buf, sizeof buf, "ERROR registration of %s failed with status 0x%08lX\n", Upper(words[1]).c_str(),
                  static_cast<unsigned long>(status));
    return buf;
  }
  if (verb == "QUIT") {
    GOZ_Shutdown(0);
    return "OK quit\n";
  }
  if (verb == "HELP") {
    return "tables\ncolumns TABLE\nregister TABLE\n"
           "sample TABLE [-type N] [-situation NAME] [-node NAME] [COLUMN OP VALUE [OR] ...]\n"
           "watch TABLE [COLUMN OP VALUE [OR] ...]\nunwatch TABLE\naction TEXT\nquit\nOK\n";
  }
  return "ERROR unknown command " + words[0] + "\n";
}

namespace {

// Samples the tables of VOG_SAMPLE_TABLES every VOG_SAMPLE_INTERVAL seconds
// through requests that stay open, like situations, until shutdown, and
// prints what is pushed to them in between. A table the product offers but
// did not load is registered first.
class Sampler {
 public:
  Sampler(std::vector<std::string> tables, int seconds) : tables_(std::move(tables)), seconds_(seconds) {
    // Without a thread there is no unattended sampling, but the prompt and
    // the agent serve on.
    if (!win::StartThread(&thread_, [this] { Run(); }))
      TheOutput().Write("ERROR no thread for sampling VOG_SAMPLE_TABLES; they are not sampled\n");
  }
  ~Sampler() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::vector<std::unique_ptr<OpenRequest>> open;
    for (const std::string& name : tables_) {
      if (Stopping()) break;
      RegisterOffered(name);
      RequestDetail request;
      request.interval = seconds_;
      request.situationName = "VOG_SAMPLE";
      std::string error;
      std::unique_ptr<OpenRequest> entry = OpenRequest::Open(name, request, &error);
      if (entry == nullptr) {
        TheOutput().Write("ERROR " + error + "\n");
        continue;
      }
      entry->PrintPushes();
      open.push_back(std::move(entry));
    }
    std::unique_lock<std::mutex> guard(mutex_);
    while (!stop_) {
      guard.unlock();
      // A round over slow tables may take long; the agent stopping ends it
      // after the sample in progress, not after the whole round.
      for (auto& e : open) {
        if (Stopping()) break;
        TheOutput().Write("SAMPLE " + Stamp() + "\n" + e->Sample());
      }
      guard.lock();
      wake_.wait_for(guard, std::chrono::seconds(seconds_), [this] { return stop_; });
    }
    guard.unlock();
    open.clear();
  }

  bool Stopping() {
    if (GOZ_IsShutdown()) return true;
    std::lock_guard<std::mutex> guard(mutex_);
    return stop_;
  }

  std::vector<std::string> tables_;
  int seconds_;
  std::mutex mutex_;  // guards stop_
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The node-status request of a connected agent: opened at start, sampled
// at the request's interval (the agent may change it), closed at the end.
// Its rows would go to the management server; here they go nowhere.
class NodeStatusRequest {
 public:
  explicit NodeStatusRequest(TableManager* manager) : manager_(manager) {
    RequestDetail request;
    request.table = manager->Table();
    request.application = manager->Application();
    request.interval = 600;
    request.situationName = "VOG_NODE_STATUS";
    request.sink = [](const wygoz&, const char*, int, unsigned) { return 0u; };
    object_ = manager->Open(&request, nullptr);
    if (object_ != nullptr && !win::StartThread(&thread_, [this] { Run(); }))
      TheOutput().Write(std::string("ERROR no thread for the node status of ") + manager->Table() +
                        "; it is not sampled\n");
  }
  ~NodeStatusRequest() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (object_ != nullptr) manager_->Close(object_);
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> guard(mutex_);
    while (!stop_) {
      guard.unlock();
      RunSample(object_);
      int seconds = object_->Interval();
      if (seconds < 1) seconds = 600;
      guard.lock();
      wake_.wait_for(guard, std::chrono::seconds(seconds), [this] { return stop_; });
    }
  }

  TableManager* manager_;
  wygoz* object_ = nullptr;
  std::mutex mutex_;  // guards stop_
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The longest prompt line served; commands are far shorter.
constexpr std::size_t kMaxPromptLine = 64 * 1024;

std::string LineTooLong() {
  return "ERROR line longer than " + std::to_string(kMaxPromptLine) + " bytes refused\n";
}

std::vector<std::string> SplitNames(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = text; *p; ++p) {
    if (*p == ',' || *p == ' ' || *p == ';') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

int Serve(int inFd, FILE* outFile) {
  if (GOZ_IsShutdown()) return 0;
  EnsureWakePipe();
  GOZ_AgentLoader loader;
  {
    std::lock_guard<std::mutex> guard(State().mutex);
    loader = State().loader;
  }
  if (loader != nullptr) {
    int rc = loader();
    if (rc != 0) {
      if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Agent loader failed with %d", rc);
      return rc;
    }
  }
  TheOutput().SetFile(outFile);
  // With a management server the framework keeps a node-status request open
  // on the product's node-status table and samples it at its interval.
  std::unique_ptr<NodeStatusRequest> nodeStatus;
  const char* server = std::getenv("VOG_SERVER");
  if (server != nullptr && *server != '\0' && !GOZ_IsShutdown() && RegisterOffered("RNODESTS") == 0)
    nodeStatus = std::make_unique<NodeStatusRequest>(FindTable("RNODESTS"));
  std::unique_ptr<Sampler> sampler;
  const char* tables = std::getenv("VOG_SAMPLE_TABLES");
  if (tables != nullptr && *tables != '\0' && !GOZ_IsShutdown()) {
    const char* every = std::getenv("VOG_SAMPLE_INTERVAL");
    long long seconds = 60;
    if (every != nullptr && !WholeNumber(every, 1, INT_MAX, &seconds)) {
      TheOutput().Write(std::string("ERROR VOG_SAMPLE_INTERVAL \"") + every +
                        "\" is no whole number of seconds above 0; sampling every 60 seconds\n");
      seconds = 60;
    }
    sampler = std::make_unique<Sampler>(SplitNames(tables), static_cast<int>(seconds));
  }

  std::string pending;    // input read but not yet a whole line
  bool skipping = false;  // dropping the rest of a line that was too long
  bool inputOpen = inFd >= 0;
  while (!GOZ_IsShutdown()) {
    struct pollfd fds[2];
    int n = 0;
    fds[n++] = {g_wakeRead.load(), POLLIN, 0};
    if (inputOpen) fds[n++] = {inFd, POLLIN, 0};
    int ready = poll(fds, static_cast<nfds_t>(n), 500);
    if (ready <= 0) continue;
    if (inputOpen && (fds[1].revents & POLLNVAL)) {
      // No standard input at all (closed descriptor): serve without it.
      inputOpen = false;
      continue;
    }
    if (inputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      ssize_t got = read(inFd, buf, sizeof buf);
      if (got > 0) {
        pending.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of input does not end the agent; the last line may lack its newline.
        inputOpen = false;
        if (!pending.empty()) pending += '\n';
      }
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos && !GOZ_IsShutdown()) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (skipping) {
          skipping = false;  // the end of a refused line
          continue;
        }
        std::string reply = line.size() > kMaxPromptLine ? LineTooLong() : ExecuteLine(line);
        if (!reply.empty()) TheOutput().Write(reply);
      }
      // A line may not grow without bound while its end is awaited: refuse it
      // now and drop what follows up to its newline.
      if (pending.size() > kMaxPromptLine) {
        if (!skipping) TheOutput().Write(LineTooLong());
        skipping = true;
        pending.clear();
      }
    }
  }
  sampler.reset();
  CloseWatches();
  nodeStatus.reset();
  for (TableManager* manager : RegisteredTables()) manager->Shutdown();
  TheOutput().SetFile(stdout);
  return 0;
}

}  // namespace vog

int vogmain(int /*argc*/, char** /*argv*/) { return vog::Serve(STDIN_FILENO, stdout); }
