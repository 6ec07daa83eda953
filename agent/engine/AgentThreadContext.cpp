/*
 * Makes and frees the name held by a thread context, keeping its byte count beside it because the
 * sized delete needs it.
 */
#include "engine/AgentThreadContext.h"

#include <cstring>

#include "foundation/PZMemoryManager.h"

char* AgentThreadContext_CopyName(const char* name, std::size_t* size) {
  std::size_t n = std::strlen(name) + 1;
  char* copy = static_cast<char*>(PZMemoryManager::operator new(n));
  if (copy) std::memcpy(copy, name, n);
  *size = copy ? n : 0;
  return copy;
}

void AgentThreadContext_FreeName(AgentThreadContext* context) {
  if (context->instanceName) PZMemoryManager::operator delete(context->instanceName, context->instanceNameSize);
  // Clearing both fields makes a repeated call harmless.
  context->instanceName = nullptr;
  context->instanceNameSize = 0;
}
