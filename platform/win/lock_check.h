// Releasing or destroying a lock the wrong way. On Windows, leaving a
// critical section the thread does not hold, or deleting one that is held,
// corrupts it silently: the damage shows later as a deadlock or as two
// holders at once, far from the call that caused it. Here such a call stops
// the process at once with a line naming the call, so the fault is found
// where it is made. Both the critical sections (win/sync.h) and the
// framework's BSS1 locks (juv/bss1.h) release and destroy through these.
#pragma once

#include <pthread.h>

namespace win {

// Releases one level of a recursive mutex the calling thread holds. A thread
// that does not hold it: "<call>: the calling thread does not hold the lock"
// on standard error, then abort().
void ReleaseHeldLock(pthread_mutex_t* mutex, const char* call);

// Destroys a mutex nobody holds. One the calling thread holds: "<call>: the
// lock is still held" on standard error, then abort(). One another thread
// holds is left as it is.
void DestroyFreeLock(pthread_mutex_t* mutex, const char* call);

}  // namespace win
