#include "history/ErrLogDaemon.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <time.h>

#include "foundation/Signals.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/PZZBTasks.h"

RAS1_UNIT("ErrLogDaemon");

namespace {

std::mutex g_sinkMutex;
std::function<void(const std::string&, const std::string&)> g_sink;  // guarded by g_sinkMutex
std::atomic<int> g_intervalSeconds{60};

void Emit(const std::string& qmgr, const std::string& line) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  if (g_sink) {
    g_sink(qmgr, line);
  } else if (RAS1_FLAGS() & RAS1_DETAIL) {
    RAS1_PRINTF("QMgr %s error log: %s", qmgr.c_str(), line.c_str());
  }
}

std::string Trimmed(const char* name) {
  std::string s = name ? name : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void ErrLogDaemon_SetSink(std::function<void(const std::string&, const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = std::move(sink);
}

void ErrLogDaemon_SetInterval(int seconds) { g_intervalSeconds.store(seconds > 0 ? seconds : 1); }

int ErrLogDaemon_ReadNew(const std::string& path, const std::string& qmgr, std::int64_t* offset) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && st.st_size < *offset) *offset = 0;  // rotated
  if (std::fseek(f, static_cast<long>(*offset), SEEK_SET) != 0) {
    std::fclose(f);
    return 0;
  }
  int lines = 0;
  std::string line;
  std::int64_t consumed = *offset;
  int c;
  std::int64_t pos = *offset;
  while ((c = std::fgetc(f)) != EOF) {
    ++pos;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Emit(qmgr, line);
      ++lines;
      line.clear();
      consumed = pos;
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(f);
  *offset = consumed;  // a line still being written is read next time
  return lines;
}

std::int32_t ErrLogDaemon(void* argument) {
  RAS1_ENTRY("ErrLogDaemon");
  SetSignalHandlers();
  const std::string qmgr = Trimmed(static_cast<const char*>(argument));
  std::int64_t offset = -1;  // -1: not positioned yet; old lines are not news
  int waited = 0;
  while (!g_exceptionHandler->IsShutdown()) {
    if (waited <= 0) {
      std::string dir = g_zbTasks ? g_zbTasks->GetZBMLogDir() : "";
      if (!dir.empty()) {
        std::string path = dir + "/errors/ZBERR01.LOG";
        if (offset < 0) {
          struct stat st {};
          offset = stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
        } else {
          ErrLogDaemon_ReadNew(path, qmgr, &offset);
        }
      }
      waited = g_intervalSeconds.load();
    }
    struct timespec second = {1, 0};
    nanosleep(&second, nullptr);
    --waited;
  }
  return 0;
}
