#include "zbaccess/ZBAccessHooks.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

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
// Live objects by address, each with the generation it got when it was
// made; an address is reused by later objects, a generation never is.
using LiveMap = std::unordered_map<const void*, unsigned long long>;
LiveMap& LiveConnections() {
  static LiveMap map;
  return map;
}
LiveMap& LiveQueues() {
  static LiveMap map;
  return map;
}
std::atomic<unsigned long long> g_nextGeneration{1};

std::atomic<void (*)(PCFMessage*, int, int)> g_replySetCodes{nullptr};

unsigned long long GenerationIn(const LiveMap& map, const void* p) {
  if (p == nullptr) return 0;
  auto it = map.find(p);
  return it == map.end() ? 0 : it->second;
}
bool ConnAlive(const ZBInterface* c, unsigned long long g) {
  return g != 0 && GenerationIn(LiveConnections(), c) == g;
}
bool QueueAlive(const ZBOpenQueue* q, unsigned long long g) { return g != 0 && GenerationIn(LiveQueues(), q) == g; }

unsigned long long HookConnectionGeneration(const ZBInterface* conn) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  return GenerationIn(LiveConnections(), conn);
}

unsigned long long HookQueueGeneration(const ZBOpenQueue* queue) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  return GenerationIn(LiveQueues(), queue);
}

void HookQMgrName(const ZBInterface* conn, unsigned long long generation, char out[ZB_NAME_SIZE]) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  out[0] = '\0';
  if (ConnAlive(conn, generation)) VYDstrncpy(out, conn->ManagerName(), ZB_NAME_SIZE);
}

void HookExpCleanUp(ZBInterface* conn, unsigned long long generation) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  if (ConnAlive(conn, generation)) conn->ExpCleanUp();
}

void HookBackout(ZBInterface* conn) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  if (GenerationIn(LiveConnections(), conn) != 0) conn->Backout();
}

ZBInterface* HookQueueConnection(const ZBOpenQueue* queue, unsigned long long generation) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  if (!QueueAlive(queue, generation)) return nullptr;
  // Not merely a live connection at the queue's address: the one the queue
  // was made on, or an exception about a lost connection would be charged
  // to the connection made after it.
  return queue->CurrentConnection();
}

void HookQueueName(const ZBOpenQueue* queue, unsigned long long generation, char out[ZB_NAME_SIZE]) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  out[0] = '\0';
  if (QueueAlive(queue, generation)) VYDstrncpy(out, queue->QueueName(), ZB_NAME_SIZE);
}

void HookQueueDynamicName(const ZBOpenQueue* queue, unsigned long long generation, char out[ZB_NAME_SIZE]) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  out[0] = '\0';
  if (QueueAlive(queue, generation)) queue->DynamicQueueName(out, ZB_NAME_SIZE);
}

void HookReplySetCodes(PCFMessage* reply, int compCode, int reason) {
  auto fn = g_replySetCodes.load();
  if (fn != nullptr && reply != nullptr) fn(reply, compCode, reason);
}

const ZBLayerHooks kHooks = {HookConnectionGeneration, HookQueueGeneration, HookQMgrName,
                             HookExpCleanUp,           HookBackout,         HookQueueConnection,
                             HookQueueName,            HookQueueDynamicName, HookReplySetCodes};

}  // namespace

void ZBAccessInstallHooks() {
  if (GetZBLayerHooks() != &kHooks) SetZBLayerHooks(&kHooks);
}

void ZBAccessSetReplyCodes(void (*setCodes)(PCFMessage*, int, int)) { g_replySetCodes.store(setCodes); }

void ZBAccessConnectionCreated(const ZBInterface* conn) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  LiveConnections()[conn] = g_nextGeneration.fetch_add(1);
}
void ZBAccessConnectionDestroyed(const ZBInterface* conn) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  LiveConnections().erase(conn);
}
void ZBAccessQueueCreated(const ZBOpenQueue* queue) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  LiveQueues()[queue] = g_nextGeneration.fetch_add(1);
}
void ZBAccessQueueDestroyed(const ZBOpenQueue* queue) {
  std::lock_guard<std::recursive_mutex> g(LiveLock());
  LiveQueues().erase(queue);
}
unsigned long long ZBAccessConnectionGeneration(const ZBInterface* conn) { return HookConnectionGeneration(conn); }
