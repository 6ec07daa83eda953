// Internal to the threads layer: the thread table, the caller's record and
// the process-wide state shared by its source files.
#pragma once

#include "runtime/threads/exc_handling.h"
#include "runtime/threads/thr_types.h"

namespace hmvyxu1::thr_detail {

// 1 when the machine has more than one processor (chooses spinning).
extern int g_multiprocessor;

// Starts the layer once (process attach happens lazily on this platform).
void ensure_started();

// The calling thread's record, adopting the thread when it has none.
// Raises on failure.
thread_record* current_record();

// Holds the thread-table lock for a scope.
class TableLock {
 public:
  TableLock();
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

// Record of a thread id, or null; table lock held.
thread_record* find_record(DWORD tid);
// Drops one reference; frees the record at 0 (takes the table lock).
void release_thread_record(thread_record* rec);

// Makes sure the calling thread's detach hook runs at thread exit.
void arm_thread_exit_hook();

// Holds a critical section for a scope.
class CsGuard {
 public:
  explicit CsGuard(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CsGuard() { LeaveCriticalSection(cs_); }
  CsGuard(const CsGuard&) = delete;
  CsGuard& operator=(const CsGuard&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

// Key-list functions used by the thread-exit hook and layer_stop.
void run_key_destructors();
void keys_start();
void keys_stop();
HANDLE once_event();

}  // namespace hmvyxu1::thr_detail
