// Recursive process-local mutex: the thread that holds it may take it again.
#pragma once

#include <pthread.h>

#include "CxError.h"

namespace fyrccl {

using CxMutexHandle = pthread_mutex_t*;

// Creates an unowned recursive mutex into *handle; failure 'w'.
CxError CxMutexCreate(CxMutexHandle* handle);
// Waits without time limit; failure 'w' with the pthread code.
CxError CxMutexLock(CxMutexHandle handle);
CxError CxMutexUnlock(CxMutexHandle handle);
// Frees the mutex and sets *handle to null; a null handle gives 'p' 22.
CxError CxMutexDestroy(CxMutexHandle* handle);

}  // namespace fyrccl
