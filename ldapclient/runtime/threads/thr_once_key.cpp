#include "runtime/threads/thr_once_key.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/threads/thr_internal.h"
#include "win/thread.h"

namespace hmvyxu1 {

namespace thr_detail {

namespace {

// Keys made with a destructor, newest first.
struct key_entry {
  key_entry* next;
  DWORD index;
  void (*destructor)(void*);
};

CRITICAL_SECTION g_key_lock;
key_entry* g_keys = nullptr;
HANDLE g_once_event = nullptr;

// How long a once-loser sleeps between looks at the block: the winner's
// pulse may come before the loser waits, so it never relies on it alone.
constexpr DWORD kOnceRecheckMs = 10;

}  // namespace

void keys_start() {
  InitializeCriticalSection(&g_key_lock);
  g_once_event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

void keys_stop() {
  {
    CsGuard lock(&g_key_lock);
    while (g_keys) {
      key_entry* e = g_keys;
      g_keys = e->next;
      TlsFree(e->index);
      std::free(e);
    }
  }
  DeleteCriticalSection(&g_key_lock);
  CloseHandle(g_once_event);
  g_once_event = nullptr;
}

HANDLE once_event() { return g_once_event; }

namespace {

// Whether e still stands in the key list as the entry it was when taken.
bool still_listed(const key_entry* e, const key_entry& was) {
  for (const key_entry* k = g_keys; k; k = k->next)
    if (k == e && k->index == was.index && k->destructor == was.destructor) return true;
  return false;
}

}  // namespace

void run_key_destructors() {
  CsGuard lock(&g_key_lock);
  // A destructor may delete keys, its own among them, which frees their
  // entries: walk a copy, and skip an entry a destructor has taken away.
  std::vector<std::pair<const key_entry*, key_entry>> walk;
  for (const key_entry* e = g_keys; e; e = e->next) walk.emplace_back(e, *e);
  for (const auto& [e, was] : walk) {
    if (!still_listed(e, was)) continue;
    void* v = TlsGetValue(was.index);
    if (v) was.destructor(v);
  }
}

}  // namespace thr_detail

using namespace thr_detail;

namespace {

// The once blocks whose routine the calling thread is running, innermost
// first; each link lives on the stack of the call that runs the routine.
struct running_once {
  const pthread_once_t* block;
  running_once* outer;
};
thread_local running_once* t_running_once = nullptr;

bool running_here(const pthread_once_t* once) {
  for (const running_once* r = t_running_once; r; r = r->outer)
    if (r->block == once) return true;
  return false;
}

}  // namespace

int pthread_once(pthread_once_t* once, void (*routine)(), int errmode) {
  return thr_api_call(errmode, [&] {
    if (!once || once->magic != THR_ONCE_MAGIC || !routine) raise_exception_record(&exc_bad_parameter);
    ensure_started();
    for (;;) {
      if (__atomic_load_n(&once->done, __ATOMIC_ACQUIRE) != 0) return 0;
      if (InterlockedCompareExchange(&once->started, 1, 0) == 0) {
        running_once me{once, t_running_once};
        t_running_once = &me;
        SehTryFinally(
            [&] {
              if (__atomic_load_n(&once->done, __ATOMIC_ACQUIRE) == 0) {
                routine();
                __atomic_store_n(&once->done, 1, __ATOMIC_RELEASE);
              }
            },
            [&](bool) {
              t_running_once = me.outer;
              InterlockedExchange(&once->started, 0);
              PulseEvent(once_event());
            });
        continue;
      }
      // A routine that calls its own block would wait for itself for ever.
      if (running_here(once)) raise_exception_record(&exc_would_deadlock);
      while (__atomic_load_n(&once->started, __ATOMIC_ACQUIRE) == 1 &&
             __atomic_load_n(&once->done, __ATOMIC_ACQUIRE) == 0)
        WaitForSingleObjectEx(once_event(), kOnceRecheckMs, TRUE);
    }
  });
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*), int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    if (!key) raise_exception_record(&exc_bad_parameter);
    SetLastError(0);
    DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) raise_last_error_or(ERROR_NOT_ENOUGH_MEMORY);
    if (destructor) {
      auto* e = static_cast<key_entry*>(std::malloc(sizeof(key_entry)));
      if (!e) {
        TlsFree(index);
        raise_exception_record(&exc_no_memory);
      }
      e->index = index;
      e->destructor = destructor;
      CsGuard lock(&g_key_lock);
      e->next = g_keys;
      g_keys = e;
    }
    *key = index;
    return 0;
  });
}

int pthread_key_delete(pthread_key_t key, int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    {
      CsGuard lock(&g_key_lock);
      for (key_entry** p = &g_keys; *p; p = &(*p)->next) {
        if ((*p)->index == key) {
          key_entry* e = *p;
          *p = e->next;
          std::free(e);
          break;
        }
      }
    }
    SetLastError(0);
    if (!TlsFree(key)) raise_last_error_if_set();
    return 0;
  });
}

int pthread_setspecific(pthread_key_t key, const void* value, int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    SetLastError(0);
    if (!TlsSetValue(key, const_cast<void*>(value))) raise_last_error_if_set();
    // Destructors run from the thread-exit hook.
    arm_thread_exit_hook();
    return 0;
  });
}

int thr_getspecific_status(pthread_key_t key, void** value, int errmode) {
  return thr_status_call(errmode, [&] {
    ensure_started();
    SetLastError(0);
    void* v = TlsGetValue(key);
    if (!v) raise_last_error_if_set();
    if (value) *value = v;
    return 0;
  });
}

void* pthread_getspecific(pthread_key_t key, int errmode) {
  void* v = nullptr;
  if (thr_getspecific_status(key, &v, errmode) != 0) return nullptr;
  return v;
}

}  // namespace hmvyxu1
