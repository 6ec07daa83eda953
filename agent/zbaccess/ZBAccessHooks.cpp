#include "zbaccess/ZBAccessHooks.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "foundation/TextHelpers.h"
#include "foundation/ZBLayerHooks.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBOpenQueue.h"

namespace {

// Held while a hook works on an object, so another thread cannot destroy it
// meanwhile. Recursive: a hook's work (a backout) may raise an exception
// whose registration drops an older one, which runs a hook again.
std::recursive_mutex& LiveLock() {
  static std::recursive_mutex lock;
  return lock;
}
std::unordered_set<const void*>& LiveConnections() {
  static std::unordered_set<const void*> set;
  return set;
}
std::unordered_set<const void*>& LiveQueues() {
  static std::unordered_set<const void*> set;
  return set;
}

std::atomic<void (*)(PCFMessage*, int, int)> g_replySetCodes{nullptr};

bool ConnAlive(const ZBInterface* c) { return c != nullptr && LiveConnections().count(c) != 0; }
bool QueueAlive(const ZBOpenQueue* q) { return q != nullptr && LiveQueues().count(q) != 0; }

void HookQMgrName(const ZBInterface* conn, char out[ZB_NAME_SIZE]) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  out[0] = '\0';
  if (ConnAlive(conn)) VYDstrncpy(out, conn->ManagerName(), ZB_NAME_SIZE);
}

void HookExpCleanUp(ZBInterface* conn) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  if (ConnAlive(conn)) conn->ExpCleanUp();
}

void HookBackout(ZBInterface* conn) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  if (ConnAlive(conn)) conn->Backout();
}

ZBInterface* HookQueueConnection(const ZBOpenQueue* queue) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  if (!QueueAlive(queue)) return nullptr;
  ZBInterface* conn = queue->Connection();
  return ConnAlive(conn) ? conn : nullptr;
}

void HookQueueName(const ZBOpenQueue* queue, char out[ZB_NAME_SIZE]) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  out[0] = '\0';
  if (QueueAlive(queue)) VYDstrncpy(out, queue->QueueName(), ZB_NAME_SIZE);
}

void HookQueueDynamicName(const ZBOpenQueue* queue, char out[ZB_NAME_SIZE]) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  out[0] = '\0';
  if (QueueAlive(queue)) queue->DynamicQueueName(out, ZB_NAME_SIZE);
}

void HookReplySetCodes(PCFMessage* reply, int compCode, int reason) {
  auto fn = g_replySetCodes.load();
  if (fn != nullptr && reply != nullptr) fn(reply, compCode, reason);
}

const ZBLayerHooks kHooks = {HookQMgrName,   HookExpCleanUp,       HookBackout,      HookQueueConnection,
                             HookQueueName, HookQueueDynamicName, HookReplySetCodes};

}  // namespace

void ZBAccessInstallHooks() {
  if (GetZBLayerHooks() != &kHooks) SetZBLayerHooks(&kHooks);
}

void ZBAccessSetReplyCodes(void (*setCodes)(PCFMessage*, int, int)) { g_replySetCodes.store(setCodes); }

void ZBAccessConnectionCreated(const ZBInterface* conn) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  LiveConnections().insert(conn);
}
void ZBAccessConnectionDestroyed(const ZBInterface* conn) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  LiveConnections().erase(conn);
}
void ZBAccessQueueCreated(const ZBOpenQueue* queue) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  LiveQueues().insert(queue);
}
void ZBAccessQueueDestroyed(const ZBOpenQueue* queue) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  LiveQueues().erase(queue);
}
bool ZBAccessConnectionAlive(const ZBInterface* conn) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  return ConnAlive(conn);
}
bool ZBAccessQueueAlive(const ZBOpenQueue* queue) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  return QueueAlive(queue);
}
