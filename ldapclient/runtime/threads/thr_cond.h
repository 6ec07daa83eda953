// Condition variables of the threads layer: waiters queue first in, first
// out on the condition's list and each sleeps on its own wake event; signal
// and broadcast wake from the head. A wait is a cancellation point: a
// cancelled waiter holds the mutex again and has left the list when
// exc_cancel passes on. Callers test their predicate again after every wait.
#pragma once

#include "runtime/threads/thr_types.h"

namespace hmvyxu1 {

// attr may be null; a non-zero attribute word gives 40.
int pthread_cond_init(pthread_cond_t* c, const pthread_condattr_t* attr, int errmode);
// 22 not initialised; 17 while threads wait (the condition stays usable).
int pthread_cond_destroy(pthread_cond_t* c, int errmode);
// Wakes the longest waiter; a signal without waiters is not remembered.
int pthread_cond_signal(pthread_cond_t* c, int errmode);
// Wakes every waiter, in the order they came.
int pthread_cond_broadcast(pthread_cond_t* c, int errmode);
// The caller must hold m. 0; 22 for a bad condition or mutex or a mutex the
// caller does not hold (then it is not queued).
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m, int errmode);
// As wait, until the absolute deadline (to the millisecond): 11 on time-out
// with m held again;
// a deadline already passed returns 11 at once without releasing m; one
// whose nanoseconds lie outside 0..999,999,999 is refused with 22.
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* deadline, int errmode);

// Tests only: the longest time-out of one wait inside a timed wait (0
// restores the normal one, about 24 days).
void thr_set_longest_wait_for_test(int milliseconds);

}  // namespace hmvyxu1
