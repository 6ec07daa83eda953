/*
 * Finds the origin node record, where a registered one wins over the manager resource's own, and
 * copies out its 128-byte name.
 */
#include "requests/VYD_FindOriginNode.h"

#include <atomic>
#include <cstring>

#include "engine/GOZZBManagerResource.h"

namespace {

// Atomic, so threads may register and look up concurrently; only the pointer is held, so the
// record must outlive its registration.
std::atomic<VYD_Originnode_Data*> g_registered{nullptr};

}  // namespace

void VYD_SetOriginNode(VYD_Originnode_Data* record) { g_registered.store(record); }

VYD_Originnode_Data* VYD_FindOriginNode(const char* /*destinationNode*/) {
  if (VYD_Originnode_Data* record = g_registered.load()) return record;
  return g_GOZZBManagerResource != nullptr ? g_GOZZBManagerResource->OriginNode() : nullptr;
}

void VYD_GetOriginnode(const char* /*qmName*/, const char* /*hostName*/, std::int32_t /*platform*/,
                       char* destination) {
  VYD_Originnode_Data* record = VYD_FindOriginNode(nullptr);
  if (record == nullptr) {
    // Without a record the caller gets 128 blanks and no terminator.
    std::memset(destination, ' ', 128);
    return;
  }
  std::memcpy(destination, record->OriginNode(), 128);
}
