#include "runtime/threads/thr_cond.h"

#include "runtime/threads/thr_cancel.h"
#include "runtime/threads/thr_internal.h"
#include "runtime/threads/thr_mutex.h"

namespace hmvyxu1 {

using namespace thr_detail;

namespace {

// The longest time-out one wait takes (the largest positive 32-bit count
// of milliseconds but one); lowered only by tests.
constexpr int kLongestWaitMs = 0x7FFFFFFE;
int g_longest_wait_ms = kLongestWaitMs;

std::uint16_t magic_of(const pthread_cond_t* c) { return __atomic_load_n(&c->magic, __ATOMIC_ACQUIRE); }

void check_cond(const pthread_cond_t* c) {
  if (!c || magic_of(c) != THR_COND_MAGIC) raise_exception_record(&exc_bad_parameter);
}

// Unlinks the head waiter and wakes it; list lock held.
bool wake_head(pthread_cond_t* c) {
  thread_record* r = c->head;
  if (!r) return false;
  c->head = r->waiter_link;
  r->waiter_link = nullptr;
  SetEvent(r->wake_event);
  return true;
}

void cond_enqueue_self(pthread_cond_t* c, thread_record* rec) {
  CsGuard lock(&c->list_lock);
  rec->waiter_link = nullptr;
  thread_record** p = &c->head;
  while (*p) p = &(*p)->waiter_link;
  *p = rec;
  ResetEvent(rec->wake_event);
}

// false when the caller was no longer listed: a signaller took it out and
// woke it, so the wake-up is the caller's.
bool cond_dequeue_self(pthread_cond_t* c, thread_record* rec) {
  CsGuard lock(&c->list_lock);
  for (thread_record** p = &c->head; *p; p = &(*p)->waiter_link) {
    if (*p == rec) {
      *p = rec->waiter_link;
      rec->waiter_link = nullptr;
      return true;
    }
  }
  return false;
}

// Leaves the list on the way out of a wait that an exception (a
// cancellation) ends. A signal that picked the caller meanwhile (typically
// sent while the caller waited to re-take the mutex) goes on to the next
// waiter: the caller will not act on it, and the waiter it was meant for
// would otherwise sleep on.
void cond_leave_abnormally(pthread_cond_t* c, thread_record* rec) {
  if (cond_dequeue_self(c, rec)) return;
  CsGuard lock(&c->list_lock);
  wake_head(c);
}

// Steps 2 to 6 of a wait: queue, release the mutex, sleep, re-lock, leave
// the list unless a signaller already took us out. Returns the wait_any
// result, or THR_EINVAL when the mutex could not be released or re-taken.
int queue_and_wait(pthread_cond_t* c, pthread_mutex_t* m, int milliseconds, int errmode) {
  thread_record* rec = current_record();
  cond_enqueue_self(c, rec);
  if (pthread_mutex_unlock(m) != 0) {
    cond_dequeue_self(c, rec);
    if (errmode == THR_ERRMODE_RAISE) raise_status_value(THR_EINVAL);
    return THR_EINVAL;
  }
  int relock = 0;
  int r = SehTryFinally([&] { return wait_any(&rec->wake_event, 1, milliseconds); },
                        [&](bool abnormal) {
                          relock = pthread_mutex_lock(m);
                          if (abnormal) cond_leave_abnormally(c, rec);
                        });
  // A time-out whose waiter a signaller took out of the list meanwhile (it
  // sent while the waiter waited for the mutex) is that signal's wake-up.
  if (r != 0 && !cond_dequeue_self(c, rec) && r == -2) r = 0;
  if (relock != 0) {
    if (errmode == THR_ERRMODE_RAISE) raise_status_value(THR_EINVAL);
    return THR_EINVAL;
  }
  return r == -2 ? -2 : 0;
}

}  // namespace

int pthread_cond_init(pthread_cond_t* c, const pthread_condattr_t* attr, int errmode) {
  return thr_api_call(errmode, [&] {
    if (!c) raise_exception_record(&exc_bad_parameter);
    if (attr && attr->value != 0) raise_exception_record(&exc_unsupported);
    c->reserved = 0;
    c->head = nullptr;
    InitializeCriticalSection(&c->list_lock);
    __atomic_store_n(&c->magic, THR_COND_MAGIC, __ATOMIC_RELEASE);
    return 0;
  });
}

int pthread_cond_destroy(pthread_cond_t* c, int errmode) {
  return thr_api_call(errmode, [&] {
    check_cond(c);
    {
      CsGuard lock(&c->list_lock);
      if (c->head) raise_exception_record(&exc_in_use);
      __atomic_store_n(&c->magic, std::uint16_t{0}, __ATOMIC_RELEASE);
    }
    DeleteCriticalSection(&c->list_lock);
    return 0;
  });
}

int pthread_cond_signal(pthread_cond_t* c, int errmode) {
  return thr_api_call(errmode, [&] {
    check_cond(c);
    CsGuard lock(&c->list_lock);
    wake_head(c);
    return 0;
  });
}

int pthread_cond_broadcast(pthread_cond_t* c, int errmode) {
  return thr_api_call(errmode, [&] {
    check_cond(c);
    CsGuard lock(&c->list_lock);
    while (wake_head(c)) {
    }
    return 0;
  });
}

int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m, int errmode) {
  return thr_api_call(errmode, [&] {
    (void)current_record();
    check_cond(c);
    if (!m || __atomic_load_n(&m->magic, __ATOMIC_ACQUIRE) != THR_MUTEX_MAGIC)
      raise_exception_record(&exc_bad_parameter);
    int r = queue_and_wait(c, m, -1, errmode);
    return r == THR_EINVAL ? THR_EINVAL : 0;
  });
}

int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* deadline, int errmode) {
  return thr_api_call(errmode, [&] {
    (void)current_record();
    check_cond(c);
    if (!m || __atomic_load_n(&m->magic, __ATOMIC_ACQUIRE) != THR_MUTEX_MAGIC || !deadline)
      raise_exception_record(&exc_bad_parameter);
    // A deadline that is not a point in time is refused: taken as it comes,
    // negative nanoseconds would turn into a wait without end.
    if (deadline->tv_nsec < 0 || deadline->tv_nsec >= 1000000000) raise_exception_record(&exc_bad_parameter);
    // The deadline and the clock are compared to the nanosecond: counted in
    // whole seconds, a short wait could last up to a second longer.
    const std::int64_t at = static_cast<std::int64_t>(deadline->tv_sec) * 1000000000 + deadline->tv_nsec;
    const std::int64_t longest = __atomic_load_n(&g_longest_wait_ms, __ATOMIC_RELAXED);
    for (;;) {
      const std::int64_t left = at - unix_nanoseconds_now();
      if (left <= 0) return THR_EAGAIN;
      // Rounded up, so that the wait never ends before the deadline.
      std::int64_t ms = (left + 999999) / 1000000;
      // One wait cannot say more than about 24 days; a deadline further
      // away is waited for in turns, not reported as reached at the end
      // of the first.
      const bool partial = ms > longest;
      if (partial) ms = longest;
      int r = queue_and_wait(c, m, static_cast<int>(ms), errmode);
      if (r == THR_EINVAL) return THR_EINVAL;
      if (r != -2) return 0;
      if (!partial) return THR_EAGAIN;
    }
  });
}

void thr_set_longest_wait_for_test(int milliseconds) {
  __atomic_store_n(&g_longest_wait_ms, milliseconds > 0 ? milliseconds : kLongestWaitMs, __ATOMIC_RELAXED);
}

}  // namespace hmvyxu1
