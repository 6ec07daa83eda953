#include "tables/common/NodeStatus.h"

#include <mutex>

#include "foundation/Log.h"

namespace {

std::mutex g_nodeStatusMutex;
wygoz::HandleType g_nodeStatusHandle = 0;
char* g_nodeStatusRow = nullptr;  // owned by the table object

}  // namespace

void VYD_SetNodeStatus(wygoz::HandleType handle, char* row) {
  std::lock_guard<std::mutex> guard(g_nodeStatusMutex);
  g_nodeStatusHandle = handle;
  g_nodeStatusRow = row;
}

void VYD_ClearNodeStatus(wygoz::HandleType handle) {
  std::lock_guard<std::mutex> guard(g_nodeStatusMutex);
  if (g_nodeStatusHandle != handle) return;
  g_nodeStatusHandle = 0;
  g_nodeStatusRow = nullptr;
}

unsigned SetOffline() {
  wygoz::HandleType handle = 0;
  char* row = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_nodeStatusMutex);
    handle = g_nodeStatusHandle;
    row = g_nodeStatusRow;
  }
  // Held by UseHandle, the object (and with it the row) cannot go away
  // before Drop.
  wygoz* object = handle != 0 && row != nullptr ? wygoz::UseHandle(handle) : nullptr;
  if (object == nullptr) {
    if (g_log) g_log->LogError(101);
    return 0;
  }
  row[kNodeStatusOnlineOffset] = 'N';
  object->AddData(row, 1);
  const unsigned status = object->Dispatch();
  object->Drop();
  return status;
}
