// Kernel-object handles and the waits on them: events, mutexes, semaphores
// (threads are waitable too, see win/thread.h), plus critical sections and
// interlocked operations.
//
// Every handle refers to a reference-counted object; the object lives while a
// handle to it is open or a thread waits on it. All waits go through one
// dispatcher lock, and a waiter registers with each object it waits on, so a
// signal never slips past a waiter and wait-all takes all its objects at once.
// Failures return FALSE/NULL/WAIT_FAILED and set the thread's last error
// (win/error.h).
#pragma once

#include <pthread.h>

#include "win/error.h"
#include "win/types.h"

// --- Handles -----------------------------------------------------------------

// Closes one handle; the object goes when its last handle closes and no
// thread waits on it. Pseudo-handles (GetCurrentThread, GetCurrentProcess)
// are accepted and ignored. Unknown handle, or one that is no kernel object
// (an event source, closed by DeregisterEventSource): FALSE,
// ERROR_INVALID_HANDLE, and the handle stays as it was.
BOOL CloseHandle(HANDLE h);

#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u

// Makes a second handle to the object of `source` (which may be the
// GetCurrentThread pseudo-handle: the result is then a real handle to the
// calling thread). Both process handles must name the current process
// (GetCurrentProcess() or NULL); anything else fails with ERROR_INVALID_HANDLE.
// DUPLICATE_CLOSE_SOURCE closes `source` even when the duplication fails.
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                     DWORD desired_access, BOOL inherit, DWORD options);

// --- Events ------------------------------------------------------------------

// Makes an event. Auto-reset (manual_reset FALSE): a set releases exactly one
// waiter, or stays pending for exactly one later wait. Manual-reset: stays
// signalled until ResetEvent. With a name that already exists the existing
// event is opened and the last error is ERROR_ALREADY_EXISTS (on success it is
// 0 otherwise); a name held by another kind of object fails, ERROR_INVALID_HANDLE.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manual_reset, BOOL initial_state, LPCSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual_reset, BOOL initial_state, LPCSTR name);
// Opens a named event; ERROR_FILE_NOT_FOUND when there is none.
HANDLE OpenEvent(DWORD desired_access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the threads waiting at this moment (all of them for a manual-reset
// event, one for auto-reset) and leaves the event reset.
BOOL PulseEvent(HANDLE event);

// --- Mutexes -----------------------------------------------------------------

// Makes a recursive mutex, owned by the caller when initial_owner is TRUE.
// Names as for CreateEvent. When the owning thread ends without releasing it,
// the next wait that takes it returns WAIT_ABANDONED(_0 + i).
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initial_owner, LPCSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initial_owner, LPCSTR name);
HANDLE OpenMutex(DWORD desired_access, BOOL inherit, LPCSTR name);
// Releases one level of ownership; a caller that does not own it gets FALSE,
// ERROR_NOT_OWNER.
BOOL ReleaseMutex(HANDLE mutex);

// --- Semaphores --------------------------------------------------------------

// Makes a counting semaphore; 0 <= initial <= maximum and maximum > 0, else
// ERROR_INVALID_PARAMETER. Names as for CreateEvent.
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initial_count, LONG maximum_count, LPCSTR name);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initial_count, LONG maximum_count, LPCSTR name);
HANDLE OpenSemaphore(DWORD desired_access, BOOL inherit, LPCSTR name);
// Adds `release_count` (> 0) and stores the count before the call in
// *previous_count when given. Going past the maximum changes nothing and
// fails with ERROR_TOO_MANY_POSTS.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

// --- Waits -------------------------------------------------------------------

// Waits until the object is signalled (and takes it: an auto-reset event is
// reset, a semaphore decremented, a mutex owned), or the time-out in
// milliseconds passes (INFINITE: no limit; 0: just test).
// Results: WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, WAIT_IO_COMPLETION
// (alertable wait ended by a queued APC, win/thread.h), WAIT_FAILED (with
// ERROR_INVALID_HANDLE for an unknown handle or one that is not waitable,
// such as an event source).
DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL alertable);

// Waits for any (wait_all FALSE) or all of 1..MAXIMUM_WAIT_OBJECTS handles.
// Wait-any returns WAIT_OBJECT_0 + i (or WAIT_ABANDONED_0 + i) for the lowest
// signalled index i and takes only that object. Wait-all takes every object
// at once, only when all are signalled together; its result is WAIT_OBJECT_0,
// or WAIT_ABANDONED_0 + i for an abandoned mutex at index i. A count of 0 or
// above 64, or one object twice in a wait-all, fails: ERROR_INVALID_PARAMETER.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                               BOOL alertable);

// Signals `to_signal` (event set, mutex released, semaphore +1) and then
// waits on `to_wait` as WaitForSingleObjectEx does. The two steps are not one
// atomic step: a thread woken by the signal may run before this one waits.
DWORD SignalObjectAndWait(HANDLE to_signal, HANDLE to_wait, DWORD milliseconds, BOOL alertable);

// --- Critical sections -------------------------------------------------------

// A recursive in-process lock in storage the caller owns; it must stay at one
// address between Initialize and Delete.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;  // recursive
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
typedef CRITICAL_SECTION* PCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin_count);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
// TRUE when the caller now holds it (again, if it already did).
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
// The caller must hold it; a thread that does not stops the process with a
// message (win/lock_check.h) rather than corrupt the lock.
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
// Nobody may hold it; deleting a held one stops the process likewise.
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// --- Interlocked operations (sequentially consistent) -------------------------

// Each returns what Windows returns: Increment/Decrement the new value, the
// others the value before the operation.
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG value) {
  return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG value) {
  return __atomic_fetch_add(p, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID value) {
  return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
