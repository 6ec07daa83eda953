// Mutexes of the threads layer: non-recursive and error-checking for every
// type. A contended lock spins (on multiprocessors) and then sleeps on the
// mutex's semaphore; an unlock hands ownership straight to one sleeper.
#pragma once

#include "runtime/threads/thr_types.h"

namespace hmvyxu1 {

// Initialises storage the caller owns (a live mutex is replaced, not
// checked). attr may be null. 0, 22 for a bad attribute, 40 for a
// process-shared one, or a Windows error when the semaphore cannot be made.
int pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* attr, int errmode);
// 0; 22 when m is not initialised; 17 (exc_in_use) while a thread holds it
// or waits for it, the mutex unchanged.
int pthread_mutex_destroy(pthread_mutex_t* m, int errmode);
// 0; 22 not an initialised mutex; 36 the caller holds it already.
int pthread_mutex_lock(pthread_mutex_t* m);
// 0; 16 held by another thread; 22; 36.
int pthread_mutex_trylock(pthread_mutex_t* m);
// 0; 1 the caller does not hold it; 22.
int pthread_mutex_unlock(pthread_mutex_t* m);

int pthread_mutexattr_init(pthread_mutexattr_t* a, int errmode);
int pthread_mutexattr_destroy(pthread_mutexattr_t* a, int errmode);
int pthread_mutexattr_getpshared(const pthread_mutexattr_t* a, int* value, int errmode);
// Only 0 is accepted; anything else fails with 40.
int pthread_mutexattr_setpshared(pthread_mutexattr_t* a, int value, int errmode);
// Status style: 0, or -1 with the error in errno (mode 0).
int thr_mutexattr_gettype(const pthread_mutexattr_t* a, int* value, int errmode);
int thr_mutexattr_settype(pthread_mutexattr_t* a, std::uint16_t type, int errmode);

// The multiprocessor flag (set at layer start); the setter exists for tests.
int thr_multiprocessor();
void thr_set_multiprocessor(int value);

}  // namespace hmvyxu1
