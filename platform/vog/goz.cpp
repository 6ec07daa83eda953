/*
 * Keeps the process-wide settings and registrations in one FrameworkState behind one mutex, with
 * text, time and node helpers beside them. Setters replace a value under the lock and readers copy
 * out what they need under it. A table's init function runs with the lock released, because
 * registration takes it again. The shutdown latch stands apart, as atomics and a pipe, so that a
 * signal handler can set it without a mutex.
 */
#include "vog/goz.h"

#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "juv/bss1.h"
#include "juv/ras1.h"
#include "vog/Framework.h"

RAS1_UNIT("goz");

namespace vog {

FrameworkState& State() {
  // Never deleted, so code that still runs during process exit finds the mutex and maps intact.
  static FrameworkState* state = new FrameworkState;  // lives to exit
  return *state;
}

namespace {
std::string UpperName(const std::string& text) {
  std::string out = text;
  // The cast to unsigned char matters: toupper is undefined for the negative values a plain char
  // can hold.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

TableManager* FindTable(const std::string& table) {
  FrameworkState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  auto it = s.tables.find(UpperName(table));
  return it == s.tables.end() ? nullptr : it->second;
}

std::vector<TableManager*> RegisteredTables() {
  FrameworkState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  // The caller gets a copy and can call the managers after the lock is released; the state mutex
  // is not recursive.
  std::vector<TableManager*> out;
  for (auto& [name, manager] : s.tables) out.push_back(manager);
  return out;
}

GOZ_CommandCallback FindCallback(const std::string& application) {
  FrameworkState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  auto it = s.callbacks.find(application);
  return it == s.callbacks.end() ? nullptr : it->second;
}

// First means lowest in string order, not earliest registered. With no callback, both outputs stay
// untouched.
bool FirstCallback(std::string* application, GOZ_CommandCallback* callback) {
  FrameworkState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.callbacks.empty()) return false;
  *application = s.callbacks.begin()->first;
  *callback = s.callbacks.begin()->second;
  return true;
}

unsigned RunSample(wygoz* object) {
  if (object == nullptr) return GOZ_STATUS_NO_MANAGER;
  // The handle is read from the object before the object is taken for use, so the caller must keep
  // it alive until then.
  wygoz* used = wygoz::UseHandle(object->Handle());
  if (used == nullptr) return GOZ_STATUS_NO_MANAGER;
  // Rows left from earlier would otherwise go out together with the new sample.
  used->ClearCount();
  used->TakeSample();
  unsigned status = used->Dispatch();
  used->ClearCount();
  used->Drop();
  return status;
}

// The shutdown latch. Set with a plain atomic store and a write to a pipe,
// both safe in a signal handler; vogmain polls the pipe.
std::atomic<bool> g_shutdown{false};
// While a descriptor is -1 there is no pipe, and GOZ_Shutdown and ResetShutdown work on the flag
// alone.
std::atomic<int> g_wakeWrite{-1};
std::atomic<int> g_wakeRead{-1};

void ResetShutdown() {
  g_shutdown.store(false);
  int fd = g_wakeRead.load();
  // Drains leftover wake bytes, so an old shutdown does not wake the next loop. The read end must
  // be non-blocking, or the read after the last byte would wait.
  if (fd >= 0) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  }
}

}  // namespace vog

// A null source gives an empty string. With n = 4 and source "AB   ", four characters are copied,
// the length shrinks to 2 and the terminator goes to index 2.
char* GOZ_CopyUnpad(char* destination, const char* source, int n) {
  if (destination == nullptr) return destination;
  int len = 0;
  if (source != nullptr) {
    while (len < n && source[len] != '\0') ++len;
    std::memcpy(destination, source, static_cast<std::size_t>(len));
  }
  while (len > 0 && destination[len - 1] == ' ') --len;
  destination[len] = '\0';
  return destination;
}

char* GOZ_GenerateTimeStamp(char* destination, long when) {
  if (destination == nullptr) return destination;
  vog::FrameworkState& s = vog::State();
  time_t seconds;
  int millis;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    seconds = s.fixedClockSeconds;
    millis = s.fixedClockMillis;
  }
  // An explicit time wins over the test clock, and the test clock over the real one. An explicit
  // time has whole seconds, so its milliseconds are 000.
  if (when != 0) {
    seconds = static_cast<time_t>(when);
    millis = 0;
  } else if (seconds == 0) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    seconds = tv.tv_sec;
    millis = static_cast<int>(tv.tv_usec / 1000);
  }
  struct tm t {};
  hmvreltm(&seconds, &t);
  char text[40];
  // tm_year counts from 1900, so its three digits start with the century digit: 124 for 2024, 099
  // for 1999. 5 March 2024, 14:07:09.045 becomes 1240305140709045.
  std::snprintf(text, sizeof text, "%03d%02d%02d%02d%02d%02d%03d", t.tm_year % 1000,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, millis % 1000);
  std::memcpy(destination, text, 16);
  return destination;
}

const char* GOZ_GetCurrentQRV() {
  const char* server = std::getenv("VOG_SERVER");
  // An empty VOG_SERVER counts as unset. The result points into the environment, so changing the
  // variable can invalidate it.
  return (server != nullptr && *server != '\0') ? server : nullptr;
}

int DetermineLocalHost(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return -1;
  std::string host;
  {
    vog::FrameworkState& s = vog::State();
    std::lock_guard<std::mutex> guard(s.mutex);
    host = s.hostname;
  }
  if (host.empty()) {
    const char* env = std::getenv("WYGOZ_HOSTNAME");
    if (env != nullptr) host = env;
  }
  if (host.empty()) {
    // The last byte is kept out of the call and stays zero, which terminates a name that
    // gethostname cut short.
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) == 0) host = name;
  }
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", host.c_str());
  return 0;
}

const char* GOZ_GetNodeInfo(const char* /*node*/) {
  // Built once, on the first call, so later calls return the same pointer.
  static const std::string info = [] {
    struct utsname u;
    if (uname(&u) != 0) return std::string("Linux");
    return std::string(u.sysname) + "~" + u.release;
  }();
  return info.c_str();
}

const char* GOZ_GetNodeLocation(const char* /*node*/) {
  const char* location = std::getenv("VOG_NODE_LOCATION");
  return location != nullptr ? location : "";
}

const char* RemoteManagerProductAffinity() {
  // The text stays valid until the next GOZ_SetAffinity.
  static thread_local std::string copy;
  vog::FrameworkState& s = vog::State();
  std::lock_guard<std::mutex> guard(s.mutex);
  // Each thread has its own copy, so a setter on another thread cannot change text being read
  // here; this thread's next call overwrites it.
  copy = s.affinity;
  return copy.c_str();
}

int GOZ_SetProduct(const char* product, const char* version) {
  if (product == nullptr || version == nullptr) return -1;
  vog::FrameworkState& s = vog::State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.products[product] = version;
  return 0;
}

// Returns -1 for bad arguments and 1 for an unknown product, leaving the buffer untouched in both
// cases. A version longer than size - 1 characters is cut.
int GOZ_SetVersionUsingProduct(const char* product, char* buffer, int size) {
  if (product == nullptr || buffer == nullptr || size <= 0) return -1;
  vog::FrameworkState& s = vog::State();
  std::lock_guard<std::mutex> guard(s.mutex);
  auto it = s.products.find(product);
  if (it == s.products.end()) return 1;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", it->second.c_str());
  return 0;
}

namespace {
// The member pointer selects the string to set. Null is refused, but an empty string is stored:
// for hostname it makes DetermineLocalHost fall back to the environment.
int SetText(std::string vog::FrameworkState::*field, const char* value) {
  if (value == nullptr) return -1;
  vog::FrameworkState& s = vog::State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.*field = value;
  return 0;
}
}  // namespace

int GOZ_SetAffinity(const char* affinity) { return SetText(&vog::FrameworkState::affinity, affinity); }
int GOZ_SetNodeType(const char* type) { return SetText(&vog::FrameworkState::nodeType, type); }
int GOZ_SetSubsystemId(const char* id) { return SetText(&vog::FrameworkState::subsystemId, id); }
int GOZ_SetHostname(const char* host) { return SetText(&vog::FrameworkState::hostname, host); }

int GOZ_RegisterAgentLoader(GOZ_AgentLoader loader) {
  // No loader is no registration: vogmain would serve without a table.
  if (loader == nullptr) return -1;
  vog::FrameworkState& s = vog::State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.loader = loader;
  return 0;
}

int GOZ_OfferTable(const char* table, GOZ_TableInit init) {
  if (table == nullptr || init == nullptr) return -1;
  std::string name(table);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  vog::FrameworkState& s = vog::State();
  std::lock_guard<std::mutex> guard(s.mutex);
  // Only stored here; RegisterOffered looks it up by the same upper-case key and runs it.
  s.offered[name] = init;
  return 0;
}

namespace vog {

long RegisterOffered(const std::string& table) {
  if (FindTable(table) != nullptr) return 0;
  std::string name(table);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  GOZ_TableInit init = nullptr;
  {
    FrameworkState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.offered.find(name);
    if (it != s.offered.end()) init = it->second;
  }
  if (init == nullptr) return -1;
  // Outside the state lock: registration takes it.
  const unsigned status = init();
  // The table's presence decides, not the status: if another thread registered it meanwhile, init
  // may report a duplicate although the table is there. Status 0 without the table becomes -1,
  // because 0 would claim success.
  if (FindTable(name) != nullptr) return 0;
  return status != 0 ? static_cast<long>(status) : -1;
}

}  // namespace vog

int GOZ_RegisterCommandCallback(const char* application, GOZ_CommandCallback callback) {
  if (application == nullptr || callback == nullptr) return -1;
  vog::FrameworkState& s = vog::State();
  std::lock_guard<std::mutex> guard(s.mutex);
  // Application names keep their case, here and in FindCallback, unlike table names.
  s.callbacks[application] = callback;
  return 0;
}

void GOZ_Shutdown(int /*code*/) {
  // The flag is set before the byte is written, so a loop woken by the pipe already sees the
  // shutdown.
  vog::g_shutdown.store(true);
  int fd = vog::g_wakeWrite.load();
  if (fd >= 0) {
    char c = 'x';
    ssize_t n = write(fd, &c, 1);
    (void)n;  // a full pipe already wakes the loop
  }
}

bool GOZ_IsShutdown() { return vog::g_shutdown.load(); }
