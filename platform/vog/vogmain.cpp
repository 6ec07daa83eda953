// vogmain: runs the agent loader, then serves the line protocol on standard
// input and the unattended sampling until GOZ_Shutdown. See README.md.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <cctype>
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

// Splits a line into words; double quotes group words, \" and \\ escape.
bool Tokenize(const std::string& line, std::vector<std::string>* words, std::string* error) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '\\' && i < line.size()) {
          word += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          word += c;
        }
      }
      if (!closed) {
        *error = "unterminated quote";
        return false;
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
    }
    words->push_back(word);
  }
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
// dropped, control bytes as '.'.
std::string ShowText(const char* text, std::size_t length) {
  std::size_t n = 0;
  while (n < length && text[n] != '\0') ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') out += '\\';
    out += (c < 0x20 || c == 0x7F) ? '.' : static_cast<char>(c);
  }
  return out;
}

}  // namespace

// Shared output of the protocol and the sampler: one block at a time.
class Output {
 public:
  explicit Output(FILE* out) : out_(out) {}
  void Write(const std::string& block) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::fwrite(block.data(), 1, block.size(), out_);
    std::fflush(out_);
  }

 private:
  std::mutex mutex_;  // keeps blocks whole
  FILE* out_;
};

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

// Opens a request, takes one sample and closes it; the rows formatted.
std::string SampleTable(const std::string& tableName, RequestDetail request) {
  TableManager* manager = FindTable(tableName);
  if (manager == nullptr) return "ERROR unknown table " + tableName + "\n";
  std::vector<std::string> rows;
  request.table = manager->Table();
  request.application = manager->Application();
  request.sink = [&rows](const wygoz&, const char* data, int count, unsigned size) {
    for (int i = 0; i < count; ++i) rows.emplace_back(data + static_cast<std::size_t>(i) * size, size);
    return 0u;
  };
  wygoz* object = manager->Open(&request, nullptr);
  if (object == nullptr) return "ERROR table " + tableName + " refused the request\n";
  unsigned status = RunSample(object);
  std::string text = FormatRows(manager, object, rows);
  manager->Close(object);
  if (status != 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ERROR dispatch status 0x%08X\n", status);
    return text + buf;
  }
  return text + "OK " + std::to_string(rows.size()) + " rows\n";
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

// Reads `sample` arguments into a request. Returns an error text or "".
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
      if (u == "-TYPE") request->sampleType = static_cast<_IntfSampleType>(std::atoi(v.c_str()));
      else if (u == "-SITUATION") request->situationName = v;
      else if (u == "-NODE") request->destinationNode = v;
      else if (u == "-INTERVAL") request->interval = std::atoi(v.c_str());
      else return "unknown option " + w;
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
  std::vector<std::string> words;
  std::string error;
  if (!Tokenize(line, &words, &error)) return "ERROR " + error + "\n";
  // Other white space (a CR inside the line, a form feed) makes no word either.
  if (words.empty()) return "";
  std::string verb = Upper(words[0]);
  if (verb == "TABLES") return ListTables();
  if (verb == "SAMPLE") {
    if (words.size() < 2) return "ERROR sample needs a table name\n";
    RequestDetail request;
    std::string problem = ParseSample(words, &request);
    if (!problem.empty()) return "ERROR " + problem + "\n";
    return SampleTable(words[1], request);
  }
  if (verb == "ACTION") {
    std::size_t at = line.find_first_not_of(" \t", start + 6);
    if (line.size() <= start + 6 || at == std::string::npos) return "ERROR action needs a command text\n";
    return RunAction(line.substr(at));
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
    return "tables\nregister TABLE\nsample TABLE [-type N] [-situation NAME] [-node NAME] [COLUMN OP VALUE [OR] ...]\n"
           "action TEXT\nquit\nOK\n";
  }
  return "ERROR unknown command " + words[0] + "\n";
}

namespace {

// Samples the tables of VOG_SAMPLE_TABLES every VOG_SAMPLE_INTERVAL seconds
// through requests that stay open, like situations, until shutdown.
class Sampler {
 public:
  Sampler(Output& out, std::vector<std::string> tables, int seconds)
      : out_(out), tables_(std::move(tables)), seconds_(seconds) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Sampler() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  struct Open {
    TableManager* manager;
    wygoz* object;
    std::vector<std::string> rows;  // filled by the sink during one sample
  };

  void Run() {
    std::vector<std::unique_ptr<Open>> open;
    for (const std::string& name : tables_) {
      TableManager* manager = FindTable(name);
      if (manager == nullptr) {
        out_.Write("ERROR unknown table " + name + "\n");
        continue;
      }
      auto entry = std::make_unique<Open>();
      Open* e = entry.get();
      RequestDetail request;
      request.table = manager->Table();
      request.application = manager->Application();
      request.interval = seconds_;
      request.situationName = "VOG_SAMPLE";
      request.sink = [e](const wygoz&, const char* data, int count, unsigned size) {
        for (int i = 0; i < count; ++i) e->rows.emplace_back(data + static_cast<std::size_t>(i) * size, size);
        return 0u;
      };
      e->manager = manager;
      e->object = manager->Open(&request, nullptr);
      if (e->object == nullptr) {
        out_.Write("ERROR table " + name + " refused the request\n");
        continue;
      }
      open.push_back(std::move(entry));
    }
    std::unique_lock<std::mutex> guard(mutex_);
    while (!stop_) {
      guard.unlock();
      for (auto& e : open) {
        char stamp[17] = {0};
        GOZ_GenerateTimeStamp(stamp, 0);
        e->rows.clear();
        RunSample(e->object);
        out_.Write(std::string("SAMPLE ") + stamp + "\n" + FormatRows(e->manager, e->object, e->rows) +
                   "OK " + std::to_string(e->rows.size()) + " rows\n");
      }
      guard.lock();
      wake_.wait_for(guard, std::chrono::seconds(seconds_), [this] { return stop_; });
    }
    guard.unlock();
    for (auto& e : open) e->manager->Close(e->object);
  }

  Output& out_;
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
    if (object_ != nullptr) thread_ = std::thread([this] { Run(); });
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
  Output out(outFile);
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
    int seconds = every != nullptr ? std::atoi(every) : 60;
    if (seconds < 1) seconds = 60;
    sampler = std::make_unique<Sampler>(out, SplitNames(tables), seconds);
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
        if (!reply.empty()) out.Write(reply);
      }
      // A line may not grow without bound while its end is awaited: refuse it
      // now and drop what follows up to its newline.
      if (pending.size() > kMaxPromptLine) {
        if (!skipping) out.Write(LineTooLong());
        skipping = true;
        pending.clear();
      }
    }
  }
  sampler.reset();
  nodeStatus.reset();
  for (TableManager* manager : RegisteredTables()) manager->Shutdown();
  return 0;
}

}  // namespace vog

int vogmain(int /*argc*/, char** /*argv*/) { return vog::Serve(STDIN_FILENO, stdout); }
