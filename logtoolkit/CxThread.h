// Threads over pthreads. The toolkit starts none itself.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "CxError.h"

namespace fyrccl {

using CxThreadHandle = pthread_t;
using CxThreadRoutine = void* (*)(void*);

bool CxThreadInit();
uint64_t CxThreadSelf();
// Starts routine(argument) at once; stackSize 0 takes the default. Failure 'p'.
CxError CxThreadStart(CxThreadHandle* thread, size_t stackSize, CxThreadRoutine routine, void* argument);
// Waits without time limit for the thread to end; failure 'w'.
CxError CxThreadJoin(CxThreadHandle thread);
void CxThreadExit();
void CxThreadSleep(unsigned milliseconds);

}  // namespace fyrccl
