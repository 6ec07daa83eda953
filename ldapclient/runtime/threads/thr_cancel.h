// Deferred cancellation, delays and the cancellable wait of the threads
// layer. pthread_cancel sets the target's cancel event; the target notices
// it at a cancellation point (pthread_testcancel, thr_delay, pthread_join,
// the condition waits and every wait_any), where exc_cancel is raised in it
// and unwinds its frames up to the layer's thread start routine.
#pragma once

#include "runtime/threads/thr_types.h"

namespace hmvyxu1 {

// State 0 (disabled) or 1 (enabled, the initial state); else 22.
int pthread_setcancelstate(int state, int* old_state, int errmode);
// Only deferred (0) exists: 1 gives 40, other values 22.
int pthread_setcanceltype(int type, int* old_type, int errmode);
// Status style: the previous state, or -1 with errno.
int thr_set_cancel(int state, int errmode);
// Requests cancellation of the thread (itself included); 3 when unknown.
int pthread_cancel(pthread_t thread, int errmode);
// Raises exc_cancel when a request is pending and the state is enabled.
void pthread_testcancel();
// Sleeps for the interval; a cancellation point. 0, or raises exc_cancel.
int thr_delay(const timespec* interval, int errmode);
// *abs := now + interval (nanoseconds copied, not carried). Status style.
int thr_expiration(const timespec* interval, timespec* abs, int errmode);
// Waits on the caller's cancel event: raises exc_cancel when it is set,
// otherwise returns the wait result (WAIT_TIMEOUT, WAIT_IO_COMPLETION).
DWORD cancel_wait(DWORD milliseconds);
// Waits for any of `count` handles (any number; above 63 helper threads
// wait on groups of 62). Returns the index of a signalled handle, -2 on
// time-out, or another wait result; milliseconds -1 = no limit. Raises on
// failure, 22 for a count below 1, and exc_cancel when the caller is
// cancelled while its cancel state is enabled.
int wait_any(const HANDLE* handles, int count, int milliseconds);
// Whole seconds since 1970-01-01 UTC.
std::int32_t unix_seconds_now();
// The same clock in nanoseconds since 1970 (UTC).
std::int64_t unix_nanoseconds_now();

}  // namespace hmvyxu1
