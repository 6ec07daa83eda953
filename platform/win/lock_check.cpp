#include "win/lock_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Misuse(const char* call, const char* what) {
  std::fprintf(stderr, "%s: %s\n", call != nullptr ? call : "lock", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void win::ReleaseHeldLock(pthread_mutex_t* mutex, const char* call) {
  // A recursive mutex checks its owner on unlock: EPERM for anyone else.
  if (pthread_mutex_unlock(mutex) == EPERM) Misuse(call, "the calling thread does not hold the lock");
}

void win::DestroyFreeLock(pthread_mutex_t* mutex, const char* call) {
  if (pthread_mutex_destroy(mutex) != EBUSY) return;
  // Held by the caller itself: a fault in the caller. Held by another
  // thread, it is the race of a process ending while threads still run (a
  // static's destructor at exit): the lock is left as it is, usable by its
  // holder, as it was before these checks.
  if (pthread_mutex_trylock(mutex) == 0) {
    pthread_mutex_unlock(mutex);
    Misuse(call, "the lock is still held");
  }
}
