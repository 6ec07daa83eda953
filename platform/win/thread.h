// Threads: creation (optionally suspended), waitable thread handles with exit
// codes, identifiers, sleeping, priorities, thread-local slots and APCs.
//
// Threads are detached pthreads underneath: nothing needs joining. A thread
// handle keeps the thread's exit code after the thread ends, until the last
// handle to it is closed; waiting on it (win/sync.h) returns when it has ended.
#pragma once

#include <functional>
#include <thread>

#include "win/sync.h"
#include "win/types.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef void (*PAPCFUNC)(ULONG_PTR parameter);

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define TLS_MINIMUM_AVAILABLE 64

// Starts `start(parameter)` on a new thread and returns a handle to it; the
// routine's result becomes the exit code. With CREATE_SUSPENDED the routine
// does not begin until ResumeThread brings the suspend count to 0. The new
// thread's identifier is stored in *thread_id when given; it is known before
// the thread runs. stack_size 0 means the default. Failure: NULL and
// ERROR_NOT_ENOUGH_MEMORY (or ERROR_INVALID_PARAMETER for a null routine).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id);

// The C run-time's thread start: as CreateThread, 0 on failure (errno set).
// The result is the thread handle, closed with CloseHandle.
uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned (*start)(void*), void* arg,
                         unsigned init_flags, unsigned* thread_id);
// Ends the calling thread with the exit code, as ExitThread.
[[noreturn]] void _endthreadex(unsigned exit_code);

// Lowers the suspend count; the thread starts when it reaches 0. Returns the
// count before the call, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
// Raises the suspend count of a thread that has not started its routine yet.
// A thread that already runs cannot be stopped here: (DWORD)-1 with
// ERROR_NOT_SUPPORTED.
DWORD SuspendThread(HANDLE thread);

// Ends the calling thread now with the exit code; the stack is unwound (C++
// destructors run). Mutexes it still owns become abandoned.
[[noreturn]] void ExitThread(DWORD exit_code);

// Forcible termination of a running thread has no safe counterpart here: the
// call fails with ERROR_NOT_SUPPORTED. A thread that has not begun its routine
// (created suspended, not yet resumed) ends at once with `exit_code` and never
// runs it; an ended thread gives TRUE and keeps its code.
BOOL TerminateThread(HANDLE thread, DWORD exit_code);

// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);

// 32-bit identifier of the calling thread: never 0, unique among live threads.
DWORD GetCurrentThreadId();
// Identifier of the thread behind a handle; 0 with ERROR_INVALID_HANDLE.
DWORD GetThreadId(HANDLE thread);
// Pseudo-handle meaning "the calling thread"; needs no closing. Turn it into
// a real handle with DuplicateHandle.
HANDLE GetCurrentThread();
// Pseudo-handle meaning "this process"; needs no closing.
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();

// Sleeps at least `milliseconds`; Sleep(0) yields the processor.
void Sleep(DWORD milliseconds);
// As Sleep; when alertable, queued APCs end the sleep early and run, and the
// result is WAIT_IO_COMPLETION (else 0).
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
BOOL SwitchToThread();

// Priorities are recorded and reported, not applied to the scheduler. Values:
// the THREAD_PRIORITY_* constants; others fail with ERROR_INVALID_PARAMETER.
BOOL SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN on a bad handle.
int GetThreadPriority(HANDLE thread);

// Queues `fn(data)` to run on the thread behind `thread` during its next
// alertable wait (or an alertable wait in progress); returns 0 on failure.
DWORD QueueUserAPC(PAPCFUNC fn, HANDLE thread, ULONG_PTR data);

// Thread-local slots. TlsAlloc returns TLS_OUT_OF_INDEXES when none is left
// (1088 slots). A new or freed slot reads NULL on every thread. TlsGetValue
// sets the last error to ERROR_SUCCESS on success so that a NULL value can be
// told from a failure (ERROR_INVALID_PARAMETER for an unallocated index).
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

namespace win {

// Starts `body` on a new thread kept in *thread (to be joined by the caller).
// A system that has no thread to give (out of memory, the process or user
// limit reached) is an answer, not an exception: false with
// ERROR_NOT_ENOUGH_MEMORY, *thread left empty and `body` never run. Every
// helper thread of these stand-ins starts through here or StartDetachedThread.
bool StartThread(std::thread* thread, std::function<void()> body);

// As StartThread for a thread nobody joins.
bool StartDetachedThread(std::function<void()> body);

// Test hook: the next `count` CreateThread (and _beginthreadex) calls go
// ahead, every later one fails as in a process that has no thread left to
// give (NULL, ERROR_NOT_ENOUGH_MEMORY). A negative count lifts the limit,
// which is the default.
void LimitThreadCreationsForTest(long count);

}  // namespace win
