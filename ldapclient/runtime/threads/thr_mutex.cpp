#include "runtime/threads/thr_mutex.h"

#include "runtime/threads/thr_internal.h"
#include "win/thread.h"

namespace hmvyxu1 {

namespace {

constexpr pthread_mutexattr_t kDefaultMutexAttr = {THR_MUTEXATTR_MAGIC, 0, 0};

// The owner and hold count are written only by the holder but read by any
// locker (to spot a relock), hence relaxed atomics.
DWORD owner_of(const pthread_mutex_t* m) { return __atomic_load_n(&m->owner, __ATOMIC_RELAXED); }
void set_owner(pthread_mutex_t* m, DWORD tid) { __atomic_store_n(&m->owner, tid, __ATOMIC_RELAXED); }
std::uint16_t magic_of(const pthread_mutex_t* m) { return __atomic_load_n(&m->magic, __ATOMIC_ACQUIRE); }

bool try_take(pthread_mutex_t* m) { return InterlockedCompareExchange(&m->lock_word, 0, -1) == -1; }

void taken(pthread_mutex_t* m, DWORD tid) {
  m->hold_count = 1;
  set_owner(m, tid);
}

// Queues the caller and sleeps until an unlock hands the mutex over. A
// result of 0 from the increment means it became free just now. false when
// the semaphore cannot be waited on: a destroy that ran after the caller's
// magic check has closed it, so the mutex is gone and must not be taken.
bool queue_for(pthread_mutex_t* m) {
  if (InterlockedIncrement(&m->lock_word) == 0) return true;
  if (WaitForSingleObject(m->semaphore, INFINITE) == WAIT_OBJECT_0) return true;
  InterlockedDecrement(&m->lock_word);
  return false;
}

// Busy pause between two attempts of the spin phase.
inline void busy_pause() {
  for (int i = 0; i < 256; ++i) __asm__ __volatile__("" ::: "memory");
}

void check_attr(const pthread_mutexattr_t* a) {
  if (!a || a->magic != THR_MUTEXATTR_MAGIC) raise_exception_record(&exc_bad_parameter);
}

}  // namespace

int thr_multiprocessor() { return __atomic_load_n(&thr_detail::g_multiprocessor, __ATOMIC_RELAXED); }

void thr_set_multiprocessor(int value) {
  thr_detail::ensure_started();
  __atomic_store_n(&thr_detail::g_multiprocessor, value ? 1 : 0, __ATOMIC_RELAXED);
}

int pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* attr, int errmode) {
  return thr_api_call(errmode, [&] {
    thr_detail::ensure_started();
    if (!m) raise_exception_record(&exc_bad_parameter);
    std::uint16_t type = 0;
    if (attr) {
      if (attr->magic != THR_MUTEXATTR_MAGIC) raise_exception_record(&exc_bad_parameter);
      if (attr->pshared != 0) raise_exception_record(&exc_unsupported);
      if (attr->type > 2) raise_exception_record(&exc_bad_parameter);
      type = attr->type;
    }
    m->type = type;
    set_owner(m, 0);
    m->hold_count = 0;
    m->lock_word = -1;
    SetLastError(0);
    m->semaphore = CreateSemaphore(nullptr, 0, 1, nullptr);
    if (!m->semaphore) raise_last_error_if_set();
    __atomic_store_n(&m->magic, THR_MUTEX_MAGIC, __ATOMIC_RELEASE);
    return 0;
  });
}

int pthread_mutex_destroy(pthread_mutex_t* m, int errmode) {
  return thr_api_call(errmode, [&] {
    if (!m || magic_of(m) != THR_MUTEX_MAGIC) raise_exception_record(&exc_bad_parameter);
    // Taken here as by a trylock, so that nobody takes it from now on. A
    // mutex that is held is refused: a thread queued on it would sleep on
    // a closed semaphore for ever, and its holder's unlock would fail.
    if (!try_take(m)) raise_exception_record(&exc_in_use);
    __atomic_store_n(&m->magic, std::uint16_t{0}, __ATOMIC_RELEASE);
    CloseHandle(m->semaphore);
    m->semaphore = nullptr;
    return 0;
  });
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  DWORD tid = GetCurrentThreadId();
  if (!m || magic_of(m) != THR_MUTEX_MAGIC) return THR_EINVAL;
  if (owner_of(m) == tid) return THR_EDEADLK;
  if (!thr_multiprocessor()) {
    // No other processor can release it while we spin: sleep at once.
    if (!queue_for(m)) return THR_EINVAL;
    taken(m, tid);
    return 0;
  }
  if (try_take(m)) {
    taken(m, tid);
    return 0;
  }
  for (int pass = 0; pass < 5; ++pass) {
    for (int attempt = 0; attempt < 32; ++attempt) {
      busy_pause();
      if (try_take(m)) {
        taken(m, tid);
        return 0;
      }
    }
    Sleep(0);
    if (try_take(m)) {
      taken(m, tid);
      return 0;
    }
  }
  if (!queue_for(m)) return THR_EINVAL;
  taken(m, tid);
  return 0;
}

int pthread_mutex_trylock(pthread_mutex_t* m) {
  DWORD tid = GetCurrentThreadId();
  if (!m || magic_of(m) != THR_MUTEX_MAGIC) return THR_EINVAL;
  if (owner_of(m) == tid) return THR_EDEADLK;
  if (!try_take(m)) return THR_EBUSY;
  taken(m, tid);
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* m) {
  if (!m || magic_of(m) != THR_MUTEX_MAGIC) return THR_EINVAL;
  if (owner_of(m) != GetCurrentThreadId()) return THR_EPERM;
  if (--m->hold_count > 0) return 0;
  set_owner(m, 0);
  if (InterlockedDecrement(&m->lock_word) < 0) return 0;
  // Someone is queued: the lock word stays >= 0, so nobody can take the
  // mutex before the woken thread owns it.
  ReleaseSemaphore(m->semaphore, 1, nullptr);
  if (!thr_multiprocessor()) Sleep(0);
  return 0;
}

int pthread_mutexattr_init(pthread_mutexattr_t* a, int errmode) {
  return thr_api_call(errmode, [&] {
    if (!a) raise_exception_record(&exc_bad_parameter);
    *a = kDefaultMutexAttr;
    return 0;
  });
}

int pthread_mutexattr_destroy(pthread_mutexattr_t* a, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    a->magic = 0;
    return 0;
  });
}

int pthread_mutexattr_getpshared(const pthread_mutexattr_t* a, int* value, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    if (value) *value = a->pshared;
    return 0;
  });
}

int pthread_mutexattr_setpshared(pthread_mutexattr_t* a, int value, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    if (value != 0) raise_exception_record(&exc_unsupported);
    a->pshared = 0;
    return 0;
  });
}

int thr_mutexattr_gettype(const pthread_mutexattr_t* a, int* value, int errmode) {
  return thr_status_call(errmode, [&] {
    check_attr(a);
    if (value) *value = a->type;
    return 0;
  });
}

int thr_mutexattr_settype(pthread_mutexattr_t* a, std::uint16_t type, int errmode) {
  return thr_status_call(errmode, [&] {
    check_attr(a);
    a->type = type;
    return 0;
  });
}

}  // namespace hmvyxu1
