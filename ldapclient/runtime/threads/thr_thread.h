// Threads of the threads layer: start-up hooks, creation, join, detach,
// exit, attributes and scheduling.
//
// Every thread that uses the layer has a thread_record in a 32-bucket table
// keyed by thread id: threads made by pthread_create get theirs at creation,
// any other thread is adopted on first need. On this platform the layer
// starts on first use and a thread's record is released by a thread-exit
// hook (there are no loader notifications for a static library).
#pragma once

#include "runtime/threads/thr_types.h"

namespace hmvyxu1 {

inline constexpr DWORD THR_PROCESS_DETACH = 0;
inline constexpr DWORD THR_PROCESS_ATTACH = 1;
inline constexpr DWORD THR_THREAD_ATTACH = 2;
inline constexpr DWORD THR_THREAD_DETACH = 3;

// Loader hook for a library entry point; returns 1. Process attach starts
// the layer, thread attach binds or adopts the calling thread, thread detach
// runs the key destructors and releases the thread's record, process detach
// stops the layer.
int layer_entry(HMODULE module, DWORD reason, LPVOID reserved);
void layer_start();
// Frees the layer's state; call it only when no other thread uses the layer
// any more. Threads made by the layer that are still alive cannot be ended
// on this platform; their records are left in place. A later operation
// starts the layer again.
void layer_stop();
// Makes, tables and binds the calling thread's record. Raises on failure.
thread_record* adopt_current_thread();

// Starts routine(arg) on a new thread and stores its id in *thread. With
// self_releasing 0 the creator holds a reference that only pthread_detach
// drops (the record then outlives the thread). 0 or the error.
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, thr_start_routine routine, void* arg,
                   std::uint8_t self_releasing, int errmode);
// Waits for the thread to end; its exit value (32 bits, -1 after
// cancellation) goes to *value when given. 22 for the caller itself, 3 for
// an unknown or detached thread. A cancellation point.
int pthread_join(pthread_t thread, void** value, int errmode);
// 3 unknown thread; 22 already detached.
int pthread_detach(pthread_t thread, int errmode);
// Ends the calling thread with the value (raises exc_cancel, which the
// layer's start routine catches; in an adopted thread it reaches the
// caller's own handlers).
[[noreturn]] void pthread_exit(void* value);
// Forcible termination has no counterpart here: 22 for the caller itself,
// 3 for an unknown thread, 40 (unsupported) for a live thread; 0 when the
// thread has already ended.
int thr_terminate(pthread_t thread, DWORD exit_code, int errmode);
int pthread_getschedparam(pthread_t thread, int* policy, sched_param* param, int errmode);
int pthread_setschedparam(pthread_t thread, int policy, const sched_param* param, int errmode);
// Signals are not supported: always 40.
int pthread_kill(pthread_t thread, int sig, int errmode);
// Calling thread's id.
pthread_t pthread_self();

int pthread_attr_init(pthread_attr_t* a, int errmode);
int pthread_attr_destroy(pthread_attr_t* a, int errmode);
int pthread_attr_getdetachstate(const pthread_attr_t* a, int* value, int errmode);
int pthread_attr_setdetachstate(pthread_attr_t* a, int value, int errmode);
int pthread_attr_getinheritsched(const pthread_attr_t* a, int* value, int errmode);
int pthread_attr_setinheritsched(pthread_attr_t* a, int value, int errmode);
int pthread_attr_getschedparam(const pthread_attr_t* a, sched_param* param, int errmode);
// The priority must be a Windows thread priority (-2..2, -15, 15), else 34.
int pthread_attr_setschedparam(pthread_attr_t* a, const sched_param* param, int errmode);
int pthread_attr_getschedpolicy(const pthread_attr_t* a, int* value, int errmode);
int pthread_attr_setschedpolicy(pthread_attr_t* a, int value, int errmode);
int pthread_attr_getscope(const pthread_attr_t* a, int* value, int errmode);
int pthread_attr_setscope(pthread_attr_t* a, int value, int errmode);
int pthread_attr_getstackaddr(const pthread_attr_t* a, void** value, int errmode);
int pthread_attr_setstackaddr(pthread_attr_t* a, void* value, int errmode);
int pthread_attr_getstacksize(const pthread_attr_t* a, std::uint32_t* value, int errmode);
int pthread_attr_setstacksize(pthread_attr_t* a, std::uint32_t value, int errmode);

// Status-style companions: in mode 0 a failure stores the error in errno
// and returns -1.
int thr_attr_inherit_value(pthread_attr_t a, int errmode);
int thr_attr_stacksize_value(pthread_attr_t a, int errmode);
int thr_attr_priority_value(pthread_attr_t a, int errmode);
int thr_attr_policy_value(pthread_attr_t a, int errmode);
int thr_attr_set_priority(pthread_attr_t* a, int priority, int errmode);
int thr_priority_value(pthread_t thread, int errmode);
int thr_policy_value(pthread_t thread, int errmode);
int thr_set_priority(pthread_t thread, int priority, int errmode);
int thr_set_policy_priority(pthread_t thread, int policy, int priority, int errmode);

}  // namespace hmvyxu1
