#include "tables/common/NodeStatus.h"

#include <mutex>
#include <vector>

#include "foundation/Log.h"

namespace {

struct NodeStatusObject {
  wygoz::HandleType handle;
  char* row;  // owned by the table object
};

std::mutex g_nodeStatusMutex;
// Every live node-status object, oldest first: requests overlap (a
// reconnection opens the next before the framework closes the last), and the
// end of one must not take the offline notice from the others.
std::vector<NodeStatusObject> g_nodeStatusObjects;

}  // namespace

void VYD_SetNodeStatus(wygoz::HandleType handle, char* row) {
  std::lock_guard<std::mutex> guard(g_nodeStatusMutex);
  for (NodeStatusObject& o : g_nodeStatusObjects) {
    if (o.handle != handle) continue;
    o.row = row;
    return;
  }
  g_nodeStatusObjects.push_back(NodeStatusObject{handle, row});
}

int VYD_ClearNodeStatus(wygoz::HandleType handle) {
  std::lock_guard<std::mutex> guard(g_nodeStatusMutex);
  for (auto it = g_nodeStatusObjects.begin(); it != g_nodeStatusObjects.end(); ++it) {
    if (it->handle != handle) continue;
    g_nodeStatusObjects.erase(it);
    break;
  }
  return static_cast<int>(g_nodeStatusObjects.size());
}

unsigned SetOffline() {
  std::vector<NodeStatusObject> objects;
  {
    std::lock_guard<std::mutex> guard(g_nodeStatusMutex);
    objects = g_nodeStatusObjects;
  }
  unsigned status = 0;
  bool sent = false;
  for (const NodeStatusObject& o : objects) {
    // Held by UseHandle, the object (and with it the row) cannot go away
    // before Drop; one that went since the copy is passed over.
    wygoz* object = o.handle != 0 && o.row != nullptr ? wygoz::UseHandle(o.handle) : nullptr;
    if (object == nullptr) continue;
    o.row[kNodeStatusOnlineOffset] = 'N';
    object->AddData(o.row, 1);
    const unsigned dispatched = object->Dispatch();
    object->Drop();
    if (status == 0) status = dispatched;
    sent = true;
  }
  if (!sent && g_log) g_log->LogError(101);
  return status;
}
