#include "requests/VYD_GetManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/MonitoredManagerFacts.h"
#include "engine/Sample.h"
#include "engine/ZBManagerResource.h"
#include "foundation/PZLockGuard.h"
#include "foundation/TolvaExceptionHandler.h"
#include "engine/VYD_GetManager_Data.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_StatisticsLists.h"

namespace {

constexpr std::int32_t kStatusUnavailable = 4;

std::size_t TrimmedLength(const char* text, std::size_t length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return length;
}

bool NamesMonitored(ZBManagerResource& manager, const char* name) {
  if (name == nullptr) return true;
  const std::size_t length = TrimmedLength(name, std::strlen(name));
  if (length == 0) return true;
  const char* monitored = manager.ManagerName();
  if (MonitoredManagerFacts* facts = manager.Facts()) monitored = facts->MonitoredName();
  const std::size_t monitoredLength = TrimmedLength(monitored, std::strlen(monitored));
  return monitoredLength == length && std::memcmp(monitored, name, length) == 0;
}

// Whether the version text must be made again from the latest reply. It
// follows the command level, which every pass parses: a queue manager
// restarted at another release must not go on showing the old version.
bool VersionOutdated(const VYD_GetManager_Data& data) {
  if (data.version[0] == ' ') return true;
  const std::int32_t level = data.CommandLevel();
  if (level <= 0) return false;
  char text[24];
  VYD_GetManager_Data::VersionText(level, text);
  // The field holds what fits of the text, blanks after it.
  const std::size_t n = std::min(std::strlen(text), sizeof data.version);
  if (std::memcmp(data.version, text, n) != 0) return true;
  for (std::size_t i = n; i < sizeof data.version; ++i)
    if (data.version[i] != ' ' && data.version[i] != '\0') return true;
  return false;
}

// The collection cycle asks for the manager record to be parsed once a pass
// until it knows the command level; it sits below this layer and reaches the
// data function through this registration.
void ReparseManager(const char* name) {
  VYD_GetManager_Data* record = nullptr;
  VYD_GetManager(name, &record, 1);
  VYD_FreeData1(record);
}

const bool kReparseRegistered = (MonitoredManagerFacts::SetManagerReparse(&ReparseManager), true);

}  // namespace

// Every program that links the data functions links this file, so the
// registration above is made (the library's link options name this symbol).
extern "C" const bool vyd_requests_manager_reparse = kReparseRegistered;

int VYD_GetManager(const char* managerName, VYD_GetManager_Data** result, int reparse) {
  if (result == nullptr) return kGetManagerUnknown;
  *result = nullptr;
  ZBManagerResource* manager = VYD_StatisticsManager();
  if (manager == nullptr || !NamesMonitored(*manager, managerName)) return kGetManagerUnknown;
  auto* copy = new (std::nothrow) VYD_GetManager_Data();
  if (copy == nullptr) {
    TolvaExceptionHandler::Get()->TerminateOnNoMemory("VYD_GetManager_Data");
    return kGetManagerNoMemory;
  }
  VYD_GetManager_Data& data = manager->ManagerData();
  PZLockGuard lock(manager->ResourceLock(), 1, 1);
  if (lock.Held()) {
    PCFMessage* reply = manager->CurrentSample().Message();
    if (reply != nullptr) {
      if (reparse != 0 || data.CommandLevel() == 0) data.Parse_Mgr_Data(reply);
      if (VersionOutdated(data)) data.setZBVersion(reply);
    }
    if (data.Status() == kStatusUnavailable) std::memset(data.startTime, '0', sizeof data.startTime);
    data.Publish();
    copy->CopyFrom(data);
  } else {
    // The collection thread is refilling the record: take what it last
    // published rather than counters half way through.
    data.CopyPublished(*copy);
    if (copy->Status() == kStatusUnavailable) std::memset(copy->startTime, '0', sizeof copy->startTime);
  }
  copy->next = nullptr;
  *result = copy;
  return kGetManagerOk;
}
