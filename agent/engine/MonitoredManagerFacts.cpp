#include "engine/MonitoredManagerFacts.h"

#include <atomic>

namespace {

std::atomic<MonitoredManagerFacts* (*)()> g_current{nullptr};
std::atomic<void (*)(const char*)> g_reparse{nullptr};

}  // namespace

MonitoredManagerFacts* MonitoredManagerFacts::Current() {
  MonitoredManagerFacts* (*current)() = g_current.load();
  return current != nullptr ? current() : nullptr;
}

void MonitoredManagerFacts::SetCurrent(MonitoredManagerFacts* (*current)()) { g_current.store(current); }

void MonitoredManagerFacts::ReparseManager(const char* name) {
  if (void (*reparse)(const char*) = g_reparse.load()) reparse(name);
}

void MonitoredManagerFacts::SetManagerReparse(void (*reparse)(const char* name)) { g_reparse.store(reparse); }
