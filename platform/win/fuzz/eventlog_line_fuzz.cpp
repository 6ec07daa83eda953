// Fuzz target: one line of the event log as a reader takes it. Whatever
// parses, written again as an entry, must read back with the same source
// and strings.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "win/eventlog.h"

namespace {

bool HasZero(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/vyd_eventlog_fuzz_" + std::to_string(getpid()) + ".log";
  win::EventLogEntry entry;
  if (!win::ParseEventLogLine(std::string(reinterpret_cast<const char*>(data), size), &entry)) return 0;
  if (entry.source.empty() || HasZero(entry.source) || entry.strings.size() > 64) return 0;
  std::vector<LPCSTR> strings;
  for (const std::string& s : entry.strings) {
    if (HasZero(s) || s.size() > 31839) return 0;
    strings.push_back(s.c_str());
  }
  setenv("VYD_EVENTLOG_FILE", path.c_str(), 1);
  std::remove(path.c_str());
  HANDLE h = RegisterEventSource(nullptr, entry.source.c_str());
  if (h == nullptr) std::abort();
  const bool written = ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, static_cast<WORD>(strings.size()),
                                   0, strings.empty() ? nullptr : strings.data(), nullptr);
  DeregisterEventSource(h);
  if (!written) std::abort();
  const std::vector<win::EventLogEntry> back = win::ReadEventLog(path);
  std::remove(path.c_str());
  if (back.size() != 1 || back[0].source != entry.source || back[0].strings != entry.strings) std::abort();
  return 0;
}
