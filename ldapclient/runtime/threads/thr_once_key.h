// Once blocks and thread-specific keys of the threads layer.
#pragma once

#include "runtime/threads/thr_types.h"

namespace hmvyxu1 {

// Runs routine exactly once per block (initialised with
// HMV_PTHREAD_ONCE_INIT); every caller returns after it finished. When the
// routine ends by an exception the block goes back to not started, the
// exception passes on and a later call runs the routine again. 22 for a bad
// block or a null routine; 36 (exc_would_deadlock) when the routine itself
// calls its own block, which would otherwise wait for itself.
int pthread_once(pthread_once_t* once, void (*routine)(), int errmode);

// A key is a Windows TLS index. A destructor runs at thread exit for every
// thread whose value is not null (one pass, values not cleared).
int pthread_key_create(pthread_key_t* key, void (*destructor)(void*), int errmode);
int pthread_key_delete(pthread_key_t key, int errmode);
int pthread_setspecific(pthread_key_t key, const void* value, int errmode);
// The value; null when none or on failure.
void* pthread_getspecific(pthread_key_t key, int errmode);
// Status style: 0 with *value, or -1 with errno.
int thr_getspecific_status(pthread_key_t key, void** value, int errmode);

}  // namespace hmvyxu1
