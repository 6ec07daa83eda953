#include "requests/VYD_GetManager.h"

#include <cstring>
#include <new>

#include "engine/GOZZBManagerResource.h"
#include "engine/Sample.h"
#include "engine/ZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "requests/VYD_GetManager_Data.h"
#include "requests/VYD_StatisticsLists.h"

namespace {

constexpr std::int32_t kCommandLevelParameter = 31;
constexpr std::int32_t kDeadLetterQueueParameter = 2006;

std::size_t TrimmedLength(const char* text, std::size_t length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  return length;
}

bool NamesMonitored(ZBManagerResource& manager, const char* name) {
  if (name == nullptr) return true;
  const std::size_t length = TrimmedLength(name, std::strlen(name));
  if (length == 0) return true;
  const char* monitored = manager.ManagerName();
  if (auto* resource = dynamic_cast<GOZZBManagerResource*>(&manager)) monitored = resource->MonitoredName();
  const std::size_t monitoredLength = TrimmedLength(monitored, std::strlen(monitored));
  return monitoredLength == length && std::memcmp(monitored, name, length) == 0;
}

// Fills the record from the manager reply kept as the resource's sample.
void Reparse(ZBManagerResource& manager) {
  Sample& reply = manager.CurrentSample();
  VYD_GetManager_Data& data = manager.ManagerData();
  std::int32_t level = 0;
  if (reply.Find2(kCommandLevelParameter, &level)) data.SetCommandLevel(level);
  const char* text = nullptr;
  const std::int32_t length = reply.Find3(kDeadLetterQueueParameter, &text);
  if (text != nullptr && length > 0) {
    char name[49];
    std::size_t n = TrimmedLength(text, static_cast<std::size_t>(length));
    if (n > 48) n = 48;
    std::memcpy(name, text, n);
    name[n] = '\0';
    data.SetDeadLetterQueue(name);
  }
}

}  // namespace

int VYD_GetManager(const char* managerName, VYD_GetManager_Data** result, int reparse) {
  if (result == nullptr) return kGetManagerUnknown;
  *result = nullptr;
  ZBManagerResource* manager = VYD_StatisticsManager();
  if (manager == nullptr || !NamesMonitored(*manager, managerName)) return kGetManagerUnknown;
  auto* copy = new (std::nothrow) VYD_GetManager_Data();
  if (copy == nullptr) {
    if (g_log) g_log->LogMessage(3, "VYD_GetManager_Data");
    return kGetManagerNoMemory;
  }
  {
    PZLockGuard lock(manager->ResourceLock());
    if (!lock.Held()) {
      delete copy;
      return kGetManagerUnknown;
    }
    if (reparse == 1 || manager->ManagerData().CommandLevel() <= 0) Reparse(*manager);
    copy->CopyFrom(manager->ManagerData());
  }
  *result = copy;
  return kGetManagerOk;
}
