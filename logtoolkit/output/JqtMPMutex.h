// A machine-wide mutex known by name ("JQT_SEM_KEY_<key>"), shared by every
// process of the same user that opens the same key. It is a process-shared
// robust mutex in a POSIX shared-memory object: when its owner dies while
// holding it, the next waiter gets it and is told that it was abandoned, so
// one crashed writer does not block the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CxError.h"

namespace fyrccl {

struct JqtMPMutex;

enum class JqtMPLockOutcome {
    kOwned,      // had normally
    kAbandoned,  // had, after its previous owner died holding it
    kTimedOut,   // not had within the wait
    kFailed,     // the mutex is unusable
};

// "JQT_SEM_KEY_%d"; false when it does not fit (at most 255 characters).
bool JqtMPMutexName(int32_t key, char* buffer, size_t size);
// Creates the named mutex unowned, or opens it when it exists. An object of
// that name that belongs to another user is refused ('p' EACCES); one that
// another opener keeps locked for longer than waitMillis gives 'p' ETIMEDOUT.
CxError JqtMPMutexOpen(int32_t key, JqtMPMutex** mutex, int32_t waitMillis);
// Waits at most waitMillis for the mutex.
JqtMPLockOutcome JqtMPMutexLock(JqtMPMutex* mutex, int32_t waitMillis);
void JqtMPMutexUnlock(JqtMPMutex* mutex);
// Beside the mutex, for its holder only: where the file (device and inode)
// that the last holder wrote ended after its record. KnownEnd is false when
// the last record went to another file or its end is unknown; SetEnd with
// inode 0 forgets it.
bool JqtMPMutexKnownEnd(const JqtMPMutex* mutex, uint64_t device, uint64_t inode, uint64_t* end);
void JqtMPMutexSetEnd(JqtMPMutex* mutex, uint64_t device, uint64_t inode, uint64_t end);
// Drops this process's handle; the mutex lives on for the others.
void JqtMPMutexClose(JqtMPMutex* mutex);
// Removes the name (tests and tools only): processes that still hold it
// keep theirs, later openers get a new one.
void JqtMPMutexUnlink(int32_t key);

}  // namespace fyrccl
