/*
 * Builds and logs the exception for a failed queue call, reaching the queue only through the layer
 * hooks. Construction stores the queue pointer with its generation, and LogError hands both back
 * to the hooks when it asks for a name. A missing hook table or hook is tolerated: the generation
 * becomes 0, the connection null, and the name stays empty.
 */
#include "foundation/ZBQueueException.h"

#include <cstring>

#include "foundation/Log.h"
#include "juv/ras1.h"

RAS1_UNIT("ZBQueueException");

namespace {

constexpr int kQueueError = 2;  // "Error accessing queue %s Operation=%s CC=%#X RS=%#X"

unsigned long long GenerationOf(const ZBOpenQueue* queue) {
  const ZBLayerHooks* hooks = GetZBLayerHooks();
  if (queue == nullptr || hooks == nullptr || hooks->queueGeneration == nullptr) return 0;
  return hooks->queueGeneration(queue);
}

ZBInterface* ConnectionOf(ZBOpenQueue* queue) {
  const ZBLayerHooks* hooks = GetZBLayerHooks();
  if (queue == nullptr || hooks == nullptr || hooks->queueConnection == nullptr) return nullptr;
  return hooks->queueConnection(queue, GenerationOf(queue));
}

}  // namespace

ZBQueueException::ZBQueueException() = default;

ZBQueueException::ZBQueueException(ZBOpenQueue* queue, int operation, int compCode, int reason)
    : ZBException(compCode, reason, ConnectionOf(queue), operation), queue_(queue), queueGeneration_(GenerationOf(queue)) {}

void ZBQueueException::LogError() {
  if (logged_) return;
  // A null queue is logged under this single blank; a real queue starts from an empty text
  // instead.
  char name[ZB_NAME_SIZE] = " ";
  const ZBLayerHooks* hooks = GetZBLayerHooks();
  if (queue_ != nullptr) {
    name[0] = '\0';
    if (hooks != nullptr && hooks->queueName != nullptr) hooks->queueName(queue_, queueGeneration_, name);
    // Terminated here whatever the hook wrote, since strstr and the message formats read up to the
    // zero.
    name[ZB_NAME_SIZE - 1] = '\0';
    // A queue made from a model carries the name the queue manager gave it.
    if ((name[0] == '\0' || name[0] == ' ') && hooks != nullptr && hooks->queueDynamicName != nullptr) {
      hooks->queueDynamicName(queue_, queueGeneration_, name);
      name[ZB_NAME_SIZE - 1] = '\0';
    }
  }
  if (std::strstr(name, "VYD.GOZ.AGENT.QUEUE") != nullptr && std::strcmp(Operation(), "ZBOPEN") == 0 &&
      compCode_ == 2 && reason_ == 2085) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("(Info Only) Can't open queue %s as it is not known.\n", name);
  } else if (g_log != nullptr) {
    g_log->LogError(kQueueError, name, Operation(), compCode_, reason_);
  }
  // Set on the traced path too, and even when g_log is null.
  logged_ = 1;
}
