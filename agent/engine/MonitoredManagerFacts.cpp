/*
 * Reaches the monitored manager and the registered re-parse through two process-wide pointers,
 * either of which may be null.
 */
#include "engine/MonitoredManagerFacts.h"

#include <atomic>

#include "engine/ZBManagerResource.h"

namespace {

std::atomic<void (*)(const char*)> g_reparse{nullptr};

}  // namespace

MonitoredManagerFacts* MonitoredManagerFacts::Current() {
  ZBManagerResource* manager = g_monitoredManager;
  return manager != nullptr ? manager->Facts() : nullptr;
}

void MonitoredManagerFacts::ReparseManager(const char* name) {
  // One load serves both the test and the call, so a concurrent SetManagerReparse cannot put null
  // between them.
  if (void (*reparse)(const char*) = g_reparse.load()) reparse(name);
}

void MonitoredManagerFacts::SetManagerReparse(void (*reparse)(const char* name)) { g_reparse.store(reparse); }
