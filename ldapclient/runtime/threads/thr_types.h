// Types of the threads layer: a POSIX-threads interface over the Win32
// primitives of platform/win. Every name lives in namespace hmvyxu1 and is
// never exported, so nothing here can interpose the system's own threads.
#pragma once

#include <cstdint>

#include "win/sync.h"
#include "win/types.h"

namespace hmvyxu1 {

// Error numbers of the Windows C runtime that the layer returns.
inline constexpr int THR_EPERM = 1;
inline constexpr int THR_ESRCH = 3;
inline constexpr int THR_EINTR = 4;
inline constexpr int THR_EAGAIN = 11;  // also the time-out of a timed wait
inline constexpr int THR_ENOMEM = 12;
inline constexpr int THR_EFAULT = 14;
inline constexpr int THR_EBUSY = 16;
inline constexpr int THR_EEXIST = 17;
inline constexpr int THR_EINVAL = 22;
inline constexpr int THR_ERANGE = 34;
inline constexpr int THR_EDEADLK = 36;
inline constexpr int THR_ENOSYS = 40;

// Identifier of a thread: its Windows thread id.
typedef DWORD pthread_t;
// A Windows TLS index.
typedef DWORD pthread_key_t;

struct thread_record;

inline constexpr std::uint16_t THR_MUTEXATTR_MAGIC = 67;
inline constexpr std::uint16_t THR_MUTEX_MAGIC = 68;
inline constexpr std::uint16_t THR_COND_MAGIC = 69;
inline constexpr std::uint16_t THR_ONCE_MAGIC = 70;
inline constexpr std::uint16_t THR_ATTR_MAGIC = 66;

struct pthread_mutexattr_t {
  std::uint16_t magic;    // 67 while initialised
  std::uint16_t pshared;  // only 0 is accepted
  std::uint16_t type;     // 0, 1 or 2; stored only
};

// Non-recursive, error-checking mutex; the caller owns the storage, the
// layer owns the semaphore (made by init, closed by destroy).
struct pthread_mutex_t {
  std::uint16_t magic;  // 68 while initialised, 0 after destroy
  std::uint16_t type;   // copied from the attribute, never read
  LONG lock_word;       // -1 free, 0 held, n > 0 held with n queued
  DWORD owner;          // Windows thread id of the holder, 0 when free
  LONG hold_count;      // 1 while held
  HANDLE semaphore;     // hand-over semaphore, count 0, maximum 1
};

// A single word; only 0 is accepted.
struct pthread_condattr_t {
  std::uint32_t value;
};

// First-in first-out condition variable.
struct pthread_cond_t {
  std::uint16_t magic;       // 69 while initialised
  std::uint16_t reserved;    // 0
  CRITICAL_SECTION list_lock;  // guards the waiter list
  thread_record* head;       // longest waiter, chained by waiter link
};

struct pthread_attr_t {
  std::uint16_t magic;        // 66 while initialised
  std::uint16_t scope;        // only 0
  std::uint16_t detachstate;  // 1 creates detached
  void* stackaddr;            // cannot be set
  std::uint32_t stacksize;    // 0 = system default
  std::int16_t priority;      // a Windows thread priority
  std::uint16_t policy;       // only 0
  std::uint16_t inherit;      // 0 attribute's priority, 1 creator's
};

struct alignas(4) pthread_once_t {
  std::uint16_t magic;  // 70
  LONG done;
  LONG started;
};

// Static initialiser of a once block.
#define HMV_PTHREAD_ONCE_INIT {70, 0, 0}

struct sched_param {
  int sched_priority;
};

// Absolute or relative time: seconds since 1970 (UTC) and nanoseconds.
struct timespec {
  std::int32_t tv_sec;
  std::int32_t tv_nsec;
};

typedef void* (*thr_start_routine)(void*);

// Per-thread record of every thread that uses the layer.
struct thread_record {
  thread_record* table_link;   // next record in the same bucket
  thread_record* waiter_link;  // next waiter of a condition
  DWORD thread_id;
  HANDLE thread_handle;        // real handle of the thread
  std::uint8_t detached;
  thr_start_routine start_routine;  // null for adopted threads
  void* argument;
  HANDLE claimed_event;  // manual-reset; set once joined or detached
  LONG cancel_state;     // 1 enabled (initial), 0 disabled
  LONG reserved;
  HANDLE cancel_event;   // manual-reset; set = cancel request pending
  HANDLE wake_event;     // auto-reset; wakes a condition waiter
  LONG exit_value;
  std::uint8_t exited;
  std::uint8_t layer_created;
  std::uint8_t self_releasing;
  LONG references;  // 1, or 2 while the creator holds one
};

}  // namespace hmvyxu1
