// What the entry code hands to the agent thread, by address: the thread
// does not copy it. The events, the flag and the record belong to the entry
// function and live until it returns.
#ifndef ENGINE_AGENTTHREADCONTEXT_H
#define ENGINE_AGENTTHREADCONTEXT_H

#include <cstddef>

#include "foundation/PZEvent.h"

struct AgentThreadContext {
  // Posted once by the agent when it has created its monitored queue
  // manager or given up.
  PZEvent* startedEvent = nullptr;
  // Owned by the entry code, 0 at first; the agent writes 1 (started) or 0
  // (start failed) before it posts startedEvent.
  int* okFlag = nullptr;
  // Posted by the agent thread when the agent body has returned.
  PZEvent* stopEvent = nullptr;
  // Allocated through PZMemoryManager; the entry code frees it with
  // instanceNameSize bytes.
  char* instanceName = nullptr;
  std::size_t instanceNameSize = 0;
};

// Makes a counted copy of `name` for a context (null when out of memory)
// and frees it again.
char* AgentThreadContext_CopyName(const char* name, std::size_t* size);
void AgentThreadContext_FreeName(AgentThreadContext* context);

#endif  // ENGINE_AGENTTHREADCONTEXT_H
