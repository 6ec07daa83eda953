/*
 * Finds the agent's origin-node record, a registered pointer taking precedence over the current
 * monitored manager's record, and copies its 128 characters for callers that want just the text.
 */
#include "engine/VYD_FindOriginNode.h"

#include <atomic>
#include <cstring>

#include "engine/MonitoredManagerFacts.h"

namespace {

// Atomic, so registering and looking up may happen on different threads; this covers the pointer,
// not the record behind it.
std::atomic<VYD_Originnode_Data*> g_registered{nullptr};

}  // namespace

void VYD_SetOriginNode(VYD_Originnode_Data* record) { g_registered.store(record); }

VYD_Originnode_Data* VYD_FindOriginNode(const char* /*destinationNode*/) {
  if (VYD_Originnode_Data* record = g_registered.load()) return record;
  MonitoredManagerFacts* monitored = MonitoredManagerFacts::Current();
  return monitored != nullptr ? monitored->OriginNode() : nullptr;
}

void VYD_GetOriginnode(const char* /*qmName*/, const char* /*hostName*/, std::int32_t /*platform*/,
                       char* destination) {
  VYD_Originnode_Data* record = VYD_FindOriginNode(nullptr);
  if (record == nullptr) {
    std::memset(destination, ' ', 128);
    return;
  }
  std::memcpy(destination, record->OriginNode(), 128);
}
