/*
 * Creates, adopts, joins, detaches and ends threads on Win32 primitives, and keeps one record per
 * thread in a hash table and in a TLS slot. The first operation starts the layer through
 * ensure_started; after that current_record reads the caller's record from the slot, while
 * operations on another thread look its id up under the table lock. A created thread runs inside
 * thread_start_routine, parks there until it is claimed by a join or detach, and gives up its
 * record in its exit hook. Start, stop and thread detach exclude one another through the start
 * lock, which is taken before the table lock. Failures are raised as exceptions inside the call
 * wrappers, which turn them into the result that errmode asks for.
 */
#include "runtime/threads/thr_thread.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "runtime/threads/thr_cancel.h"
#include "runtime/threads/thr_internal.h"
#include "win/sysinfo.h"
#include "win/thread.h"

namespace hmvyxu1 {

namespace thr_detail {

// Set on each layer start: 1 when the system reports more than one processor, otherwise 0.
int g_multiprocessor = 0;

namespace {

constexpr int kBuckets = 32;

// Process-wide state, made by layer_start.
std::atomic<bool> g_started{false};
std::mutex g_start_lock;  // orders start and stop
// Slot that holds each thread's own record pointer; a null value means the thread is not yet
// adopted.
DWORD g_tls_slot = TLS_OUT_OF_INDEXES;
// Guards the buckets, the table_link chains and the reference counts. It is a critical section, so
// its owner may enter it again; pthread_detach relies on that when it calls release_thread_record.
CRITICAL_SECTION g_table_lock;
thread_record** g_buckets = nullptr;

// Thread-exit hook: the counterpart of the loader's thread-detach call.
struct ThreadExitHook {
  bool armed = false;
  ~ThreadExitHook() {
    // This check spares a lock when the layer is stopped. A stop can still slip in after it, so
    // the detach case tests the flag again under the start lock.
    if (armed && g_started.load(std::memory_order_acquire))
      layer_entry(nullptr, THR_THREAD_DETACH, nullptr);
  }
};
thread_local ThreadExitHook t_exit_hook;

// thread_id must be set before this call, because it picks the bucket: id 100 goes to bucket 100 %
// 32 = 4. The id must not change while the record is tabled, or table_unlink would search the
// wrong chain.
void table_insert(thread_record* rec) {
  TableLock lock;
  thread_record*& head = g_buckets[rec->thread_id % kBuckets];
  rec->table_link = head;
  head = rec;
}

// Unlinks the record if it is tabled; table lock held.
void table_unlink(thread_record* rec) {
  for (thread_record** p = &g_buckets[rec->thread_id % kBuckets]; *p; p = &(*p)->table_link) {
    if (*p == rec) {
      *p = rec->table_link;
      rec->table_link = nullptr;
      return;
    }
  }
}

// Does not unlink: the record must already be out of the table, or never have been in it. Null
// handles are skipped, since an event may have failed to be made and adoption can fail before the
// thread handle exists. Closing the thread handle does not end the thread.
void close_record(thread_record* rec) {
  if (rec->claimed_event) CloseHandle(rec->claimed_event);
  if (rec->cancel_event) CloseHandle(rec->cancel_event);
  if (rec->wake_event) CloseHandle(rec->wake_event);
  if (rec->thread_handle) CloseHandle(rec->thread_handle);
  std::free(rec);
}

// A new record; failures to make its events are not reported.
thread_record* new_record(thr_start_routine routine, void* arg, bool detached) {
  // Zeroed memory leaves the links, the id and the thread handle null, which close_record depends
  // on when creation fails early.
  auto* rec = static_cast<thread_record*>(std::calloc(1, sizeof(thread_record)));
  if (!rec) raise_exception_record(&exc_no_memory);
  rec->start_routine = routine;
  rec->argument = arg;
  // Must start at 0: thread_start_routine takes any other value at its beginning as a sign that
  // creation failed.
  rec->exit_value = 0;
  rec->exited = 0;
  rec->layer_created = 1;
  rec->detached = detached ? 1 : 0;
  // For a detached thread the event starts out set, so the wait at the end of thread_start_routine
  // passes at once.
  rec->claimed_event = CreateEvent(nullptr, TRUE, detached ? TRUE : FALSE, nullptr);
  rec->cancel_state = 1;
  rec->reserved = 0;
  rec->cancel_event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  rec->wake_event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // This one reference belongs to the thread itself and is dropped by its thread detach.
  rec->references = 1;
  rec->self_releasing = 1;
  return rec;
}

int processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
}

// In the new thread, with its record as argument.
unsigned thread_start_routine(void* arg) {
  auto* rec = static_cast<thread_record*>(arg);
  // Binding comes before the routine runs; otherwise the first current_record in this thread would
  // adopt it and table a second record under the same id.
  TlsSetValue(g_tls_slot, rec);
  arm_thread_exit_hook();
  // Only the cancel exception, which pthread_exit raises too, is caught here. Any other exception
  // continues its search for a handler further out.
  SehTryExcept(
      [&] {
        if (rec->exit_value != 0) {
          // Creation failed after the thread existed: end at once, detached.
          SetEvent(rec->claimed_event);
          {
            // Join and detach read this flag under the table lock, so it is changed under the same
            // lock.
            TableLock lock;
            rec->detached = 1;
          }
          // Leaves through the same handler as a cancellation, so the user's routine is not
          // called.
          raise_exception_record(&exc_cancel);
        }
        void* result = rec->start_routine(rec->argument);
        // Only the low 32 bits of the returned pointer survive: 0x100000002 becomes 2.
        rec->exit_value = static_cast<LONG>(reinterpret_cast<std::intptr_t>(result));
        rec->exited = 1;
      },
      [](EXCEPTION_POINTERS* ep) { return is_cancel_exception(ep) ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH; },
      [&](EXCEPTION_POINTERS*) {
        // pthread_exit sets exited and the value before it raises, so its value is kept. A plain
        // cancellation leaves exited at 0 and yields -1.
        if (!rec->exited) rec->exit_value = -1;
      });
  // A joinable thread does not end until it is joined or detached.
  WaitForSingleObject(rec->claimed_event, INFINITE);
  // The record is still valid here, because the thread's own reference is dropped only in the exit
  // hook, after this function has returned.
  return static_cast<unsigned>(rec->exit_value);
}

// Accepts -2 to 2 and the two outer levels -15 and 15; 3 or -3, for example, is refused.
bool valid_priority(int p) { return (p >= -2 && p <= 2) || p == -15 || p == 15; }

// Refuses a null pointer, an attribute that was not initialised and one already destroyed, whose
// magic is 0.
void check_attr(const pthread_attr_t* a) {
  if (!a || a->magic != THR_ATTR_MAGIC) raise_exception_record(&exc_bad_parameter);
}

// Joinable, system stack size, priority 0 and no inheriting from the creator. It serves both
// pthread_attr_init and a null attr in pthread_create.
constexpr pthread_attr_t kDefaultAttr = {THR_ATTR_MAGIC, 0, 0, nullptr, 0, 0, 0, 0};

}  // namespace

TableLock::TableLock() { EnterCriticalSection(&g_table_lock); }
TableLock::~TableLock() { LeaveCriticalSection(&g_table_lock); }

// The acquire load pairs with the release store in layer_start, so a caller that sees the flag set
// also sees the table and the slot. The second test under the lock stops two first callers from
// both starting the layer. Code that layer_start runs before setting the flag must not call this,
// since std::mutex cannot be locked twice by one thread.
void ensure_started() {
  if (g_started.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lk(g_start_lock);
  if (!g_started.load(std::memory_order_relaxed)) layer_start();
}

// Call it with the table lock held and use the result only while holding it; afterwards the
// thread's exit may free the record.
thread_record* find_record(DWORD tid) {
  for (thread_record* r = g_buckets[tid % kBuckets]; r; r = r->table_link)
    if (r->thread_id == tid) return r;
  return nullptr;
}

// Threads made by pthread_create have their slot filled before their routine runs, so adoption is
// for the others, and for threads whose slot is empty after a restart.
thread_record* current_record() {
  ensure_started();
  auto* rec = static_cast<thread_record*>(TlsGetValue(g_tls_slot));
  return rec ? rec : adopt_current_thread();
}

// Counting down and unlinking happen under one lock, so find_record cannot return a record whose
// count has reached 0. With self_releasing 0 the count starts at 2: the thread's exit and
// pthread_detach each take one, in either order, and the later one frees the record.
void release_thread_record(thread_record* rec) {
  LONG left;
  {
    TableLock lock;
    left = --rec->references;
    if (left == 0) table_unlink(rec);
  }
  if (left <= 0) close_record(rec);
}

// Touching the thread_local object registers its destructor for the calling thread. A thread that
// never gets here runs no detach on exit.
void arm_thread_exit_hook() { t_exit_hook.armed = true; }

}  // namespace thr_detail

using namespace thr_detail;

void layer_start() {
  if (g_started.load(std::memory_order_acquire)) return;
  g_multiprocessor = processor_count() > 1 ? 1 : 0;
  // Cleared so that an error left by an earlier call is not reported as the failure of the next
  // one. The same step comes before other Win32 calls below.
  SetLastError(0);
  g_tls_slot = TlsAlloc();
  if (g_tls_slot == TLS_OUT_OF_INDEXES) raise_last_error_or(ERROR_NOT_ENOUGH_MEMORY);
  InitializeCriticalSection(&g_table_lock);
  {
    TableLock lock;
    g_buckets = static_cast<thread_record**>(std::calloc(kBuckets, sizeof(thread_record*)));
  }
  if (!g_buckets) raise_exception_record(&exc_no_memory);
  keys_start();
  // Published once the table, its lock, the slot and the keys are ready. Adoption follows, so if
  // it raises the layer stays started and a later current_record adopts the thread.
  g_started.store(true, std::memory_order_release);
  adopt_current_thread();
}

void layer_stop() {
  std::lock_guard<std::mutex> lk(g_start_lock);
  // A second stop, or a stop before any start, does nothing.
  if (!g_started.load(std::memory_order_acquire)) return;
  // The caller's own record goes first and the slot is cleared, so the sweep below cannot meet a
  // record that the slot still points to.
  if (auto* own = static_cast<thread_record*>(TlsGetValue(g_tls_slot))) {
    release_thread_record(own);
    TlsSetValue(g_tls_slot, nullptr);
  }
  keys_stop();
  {
    TableLock lock;
    for (int b = 0; b < kBuckets; ++b) {
      thread_record** p = &g_buckets[b];
      while (*p) {
        thread_record* rec = *p;
        // A live layer-made thread cannot be ended here and still uses its
        // record: leave it. Everything else is freed.
        DWORD code = 0;
        // Adopted threads count as not alive whatever their state, because layer_created is 0 for
        // them; their records are freed here.
        bool alive = rec->layer_created && GetExitCodeThread(rec->thread_handle, &code) && code == STILL_ACTIVE;
        if (alive) {
          p = &rec->table_link;
          continue;
        }
        *p = rec->table_link;
        close_record(rec);
      }
    }
  }
  g_started.store(false, std::memory_order_release);
  // The table, its lock and the slot are given up only when no record is left, since surviving
  // records are still chained from the buckets.
  bool empty = true;
  for (int b = 0; b < kBuckets; ++b) empty = empty && !g_buckets[b];
  if (empty) {
    std::free(g_buckets);
    g_buckets = nullptr;
    DeleteCriticalSection(&g_table_lock);
    TlsFree(g_tls_slot);
    g_tls_slot = TLS_OUT_OF_INDEXES;
  }
}

int layer_entry(HMODULE, DWORD reason, LPVOID) {
  switch (reason) {
    case THR_PROCESS_ATTACH:
      // A failed start is swallowed and the function still returns 1. If the started flag is still
      // clear, the next ensure_started tries again.
      SehTryExcept([] { ensure_started(); }, [](EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; },
                   [](EXCEPTION_POINTERS*) {});
      break;
    case THR_THREAD_ATTACH:
      // Adoption failures are ignored: the thread is adopted on first need.
      SehTryExcept([] { (void)current_record(); },
                   [](EXCEPTION_POINTERS* ep) {
                     return is_cancel_exception(ep) ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
                   },
                   [](EXCEPTION_POINTERS*) {});
      break;
    case THR_THREAD_DETACH: {
      // A joiner wakes when the routine returns, before this thread's exit
      // hook runs, and may stop the layer at once: the stop frees the
      // record of a thread that has finished. The start lock keeps the stop
      // and this detach apart, so the record and the key list are either
      // still ours or already gone (then the layer reads stopped, or started
      // anew with a fresh slot that holds nothing for this thread).
      std::lock_guard<std::mutex> lk(g_start_lock);
      if (!g_started.load(std::memory_order_acquire)) break;
      // Destructors run while the record is still bound, so one that uses the layer does not cause
      // a fresh adoption. They also run with the start lock held, so a destructor must not call
      // layer_stop.
      run_key_destructors();
      if (auto* rec = static_cast<thread_record*>(TlsGetValue(g_tls_slot))) {
        release_thread_record(rec);
        TlsSetValue(g_tls_slot, nullptr);
      }
      t_exit_hook.armed = false;  // detach runs once per thread
      break;
    }
    case THR_PROCESS_DETACH:
      layer_stop();
      break;
    default:
      break;
  }
  return 1;
}

thread_record* adopt_current_thread() {
  thread_record* rec = new_record(nullptr, nullptr, false);
  // Marks the record as adopted, so layer_stop frees it without asking whether the thread still
  // runs.
  rec->layer_created = 0;
  return SehTryExcept(
      [&] {
        SetLastError(0);
        // GetCurrentThread gives a pseudo handle that means "the calling thread" to whoever uses
        // it. Duplicating it makes a real handle that other threads can query.
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &rec->thread_handle, 0,
                             FALSE, DUPLICATE_SAME_ACCESS))
          raise_last_error_or(ERROR_INVALID_HANDLE);
        rec->thread_id = GetCurrentThreadId();
        table_insert(rec);
        TlsSetValue(g_tls_slot, rec);
        arm_thread_exit_hook();
        return rec;
      },
      [&](EXCEPTION_POINTERS* ep) {
        const exc_record* r = nullptr;
        return api_error_filter(ep, THR_ERRMODE_RAISE, nullptr, &r);
      },
      [&](EXCEPTION_POINTERS* ep) -> thread_record* {
        // The raise above happens before table_insert, so the record is in no bucket and can be
        // freed without unlinking.
        close_record(rec);
        const exc_record* r = nullptr;
        api_error_filter(ep, THR_ERRMODE_RAISE, nullptr, &r);
        raise_exception_record(r);
      });
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, thr_start_routine routine, void* arg,
                   std::uint8_t self_releasing, int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    const pthread_attr_t* a = attr ? attr : &kDefaultAttr;
    // A null attr has been replaced by the defaults by now, so this refuses only an attribute
    // passed without a valid magic, or a null routine.
    if (a->magic != THR_ATTR_MAGIC || !routine) raise_exception_record(&exc_bad_parameter);
    thread_record* rec = new_record(routine, arg, a->detachstate == 1);
    unsigned tid = 0;
    SetLastError(0);
    // The thread starts suspended so that its id, handle and reference count are filled in and the
    // record is tabled before it can run or exit.
    auto h = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, a->stacksize, thread_start_routine, rec, CREATE_SUSPENDED, &tid));
    if (!h) {
      // No thread exists yet, so the record is freed here. After this point it belongs to the
      // thread, which also cleans up when a later step fails.
      close_record(rec);
      raise_last_error_or(ERROR_NOT_ENOUGH_MEMORY);
    }
    SehTryFinally(
        [&] {
          rec->thread_id = tid;
          rec->thread_handle = h;
          if (!self_releasing) {
            rec->self_releasing = 0;
            rec->references = 2;
          }
          table_insert(rec);
          int prio = a->priority;
          // Inheriting replaces the attribute's priority with the creator's current one; the
          // creator is adopted first if it has no record.
          if (a->inherit == 1) {
            thread_record* self = current_record();
            prio = GetThreadPriority(self->thread_handle);
            if (prio == THREAD_PRIORITY_ERROR_RETURN) raise_last_error_or(ERROR_INVALID_HANDLE);
          }
          // A new Windows thread already has priority 0, so that value needs no call.
          if (prio != 0) {
            SetLastError(0);
            if (!SetThreadPriority(h, prio)) raise_last_error_if_set();
          }
          // Stored last, so *thread stays untouched when any earlier step fails.
          if (thread) *thread = tid;
        },
        [&](bool abnormal) {
          // The thread is resumed on both paths. On failure the -1 tells thread_start_routine to
          // quit without calling the routine; left suspended, it would hold its stack and record
          // for good.
          if (abnormal) rec->exit_value = -1;
          ResumeThread(h);
        });
    return 0;
  });
}

int pthread_join(pthread_t thread, void** value, int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    // A thread waiting for its own end would wait for ever.
    if (thread == GetCurrentThreadId()) raise_exception_record(&exc_use_error);
    HANDLE dup = nullptr;
    {
      TableLock lock;
      thread_record* rec = find_record(thread);
      if (!rec || rec->detached) raise_exception_record(&exc_no_such_thread);
      SetLastError(0);
      // The wait needs a handle of its own: once claimed, the thread may exit and its hook may
      // free the record and close thread_handle.
      if (!DuplicateHandle(GetCurrentProcess(), rec->thread_handle, GetCurrentProcess(), &dup, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        raise_last_error_or(ERROR_INVALID_HANDLE);
      // Must come before the wait. The target parks on this event after its routine, so without it
      // the thread would not end and the join would not return.
      SetEvent(rec->claimed_event);
    }
    SehTryFinally(
        [&] {
          wait_any(&dup, 1, -1);
          if (value) {
            DWORD code = 0;
            // The 32-bit code is widened without sign, so the -1 of a cancelled thread arrives as
            // 4294967295 in a 64-bit pointer.
            GetExitCodeThread(dup, &code);
            *value = reinterpret_cast<void*>(static_cast<std::uintptr_t>(code));
          }
        },
        [&](bool) { CloseHandle(dup); });
    return 0;
  });
}

int pthread_detach(pthread_t thread, int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    TableLock lock;
    thread_record* rec = find_record(thread);
    if (!rec) raise_exception_record(&exc_no_such_thread);
    if (rec->detached) raise_exception_record(&exc_use_error);
    rec->detached = 1;
    // Releases a thread already parked at its end; one still running will pass its final wait at
    // once.
    SetEvent(rec->claimed_event);
    // Drops the creator's reference. The table lock is still held and is entered again inside the
    // call.
    if (!rec->self_releasing) release_thread_record(rec);
    return 0;
  });
}

void pthread_exit(void* value) {
  thread_record* rec = current_record();
  // Both fields are set before the raise, because the handler in thread_start_routine replaces the
  // value with -1 when exited is 0.
  rec->exited = 1;
  rec->exit_value = static_cast<LONG>(reinterpret_cast<std::intptr_t>(value));
  raise_exception_record(&exc_cancel);
}

int thr_terminate(pthread_t thread, DWORD exit_code, int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    if (thread == GetCurrentThreadId()) raise_exception_record(&exc_use_error);
    // Held to the end of the call so that the thread's exit cannot free the record and close its
    // handle midway. The scheduling calls below hold it for the same reason.
    TableLock lock;
    thread_record* rec = find_record(thread);
    if (!rec) raise_exception_record(&exc_no_such_thread);
    SetLastError(0);
    if (!TerminateThread(rec->thread_handle, exit_code)) {
      if (GetLastError() == ERROR_NOT_SUPPORTED) raise_exception_record(&exc_unsupported);
      raise_last_error_if_set();
    }
    return 0;
  });
}

// Needs no record: it neither starts the layer nor adopts the caller.
pthread_t pthread_self() { return GetCurrentThreadId(); }

int pthread_getschedparam(pthread_t thread, int* policy, sched_param* param, int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    TableLock lock;
    thread_record* rec = find_record(thread);
    if (!rec) raise_exception_record(&exc_no_such_thread);
    int prio = GetThreadPriority(rec->thread_handle);
    // The failure mark is a separate constant, because 0 and negative numbers are valid
    // priorities.
    if (prio == THREAD_PRIORITY_ERROR_RETURN) raise_last_error_or(ERROR_INVALID_HANDLE);
    if (param) param->sched_priority = prio;
    if (policy) *policy = 0;
    return 0;
  });
}

int pthread_setschedparam(pthread_t thread, int policy, const sched_param* param, int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    // Policy and param are checked before the lookup, so a non-zero policy reports unsupported
    // even for an unknown thread.
    if (policy != 0) raise_exception_record(&exc_unsupported);
    if (!param) raise_exception_record(&exc_bad_parameter);
    TableLock lock;
    thread_record* rec = find_record(thread);
    if (!rec) raise_exception_record(&exc_no_such_thread);
    SetLastError(0);
    if (!SetThreadPriority(rec->thread_handle, param->sched_priority)) raise_last_error_if_set();
    return 0;
  });
}

// The thread id is not looked up, so an unknown thread gets the same answer as a live one.
int pthread_kill(pthread_t, int, int errmode) {
  return thr_api_call(errmode, []() -> int { raise_exception_record(&exc_unsupported); });
}

// --- Attributes ---------------------------------------------------------------

int pthread_attr_init(pthread_attr_t* a, int errmode) {
  // The old contents are not examined, so raw storage is accepted and an attribute in use is reset
  // to the defaults.
  return thr_api_call(errmode, [&] {
    if (!a) raise_exception_record(&exc_bad_parameter);
    *a = kDefaultAttr;
    return 0;
  });
}

int pthread_attr_destroy(pthread_attr_t* a, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    // Makes check_attr refuse the attribute until it is initialised again; a second destroy
    // therefore fails.
    a->magic = 0;
    return 0;
  });
}

namespace {

// Shared body of the simple getters: it validates the attribute, then lets field pick the member.
// A null out is accepted and leaves just the validation.
template <class T, class F>
int attr_get(const pthread_attr_t* a, T* out, int errmode, F field) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    if (out) *out = static_cast<T>(field(*a));
    return 0;
  });
}

}  // namespace

int pthread_attr_getdetachstate(const pthread_attr_t* a, int* v, int errmode) {
  return attr_get(a, v, errmode, [](const pthread_attr_t& x) { return x.detachstate; });
}

int pthread_attr_setdetachstate(pthread_attr_t* a, int v, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    // Any value is stored, cut to 16 bits. pthread_create takes 1 as detached and everything else
    // as joinable, so 2 gives a joinable thread.
    a->detachstate = static_cast<std::uint16_t>(v);
    return 0;
  });
}

int pthread_attr_getinheritsched(const pthread_attr_t* a, int* v, int errmode) {
  return attr_get(a, v, errmode, [](const pthread_attr_t& x) { return x.inherit; });
}

int pthread_attr_setinheritsched(pthread_attr_t* a, int v, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    if (v != 0 && v != 1) raise_exception_record(&exc_bad_parameter);
    // With 1, pthread_create ignores the priority stored in the attribute.
    a->inherit = static_cast<std::uint16_t>(v);
    return 0;
  });
}

int pthread_attr_getschedparam(const pthread_attr_t* a, sched_param* p, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    if (p) p->sched_priority = a->priority;
    return 0;
  });
}

int pthread_attr_setschedparam(pthread_attr_t* a, const sched_param* p, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    if (!p) raise_exception_record(&exc_bad_parameter);
    // Checked before storing, so a refused priority leaves the old one in place.
    if (!valid_priority(p->sched_priority)) raise_exception_record(&exc_out_of_range);
    a->priority = static_cast<std::int16_t>(p->sched_priority);
    return 0;
  });
}

int pthread_attr_getschedpolicy(const pthread_attr_t* a, int* v, int errmode) {
  return attr_get(a, v, errmode, [](const pthread_attr_t& x) { return x.policy; });
}

int pthread_attr_setschedpolicy(pthread_attr_t* a, int v, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    if (v != 0) raise_exception_record(&exc_unsupported);
    a->policy = 0;
    return 0;
  });
}

int pthread_attr_getscope(const pthread_attr_t* a, int* v, int errmode) {
  return attr_get(a, v, errmode, [](const pthread_attr_t& x) { return x.scope; });
}

int pthread_attr_setscope(pthread_attr_t* a, int v, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    if (v != 0) raise_exception_record(&exc_unsupported);
    a->scope = 0;
    return 0;
  });
}

int pthread_attr_getstackaddr(const pthread_attr_t* a, void** v, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    if (v) *v = a->stackaddr;
    return 0;
  });
}

int pthread_attr_setstackaddr(pthread_attr_t* a, void*, int errmode) {
  return thr_api_call(errmode, [&]() -> int {
    check_attr(a);
    // A bad attribute is reported first; a valid one gets unsupported whatever the address.
    raise_exception_record(&exc_unsupported);
  });
}

int pthread_attr_getstacksize(const pthread_attr_t* a, std::uint32_t* v, int errmode) {
  return attr_get(a, v, errmode, [](const pthread_attr_t& x) { return x.stacksize; });
}

int pthread_attr_setstacksize(pthread_attr_t* a, std::uint32_t v, int errmode) {
  return thr_api_call(errmode, [&] {
    check_attr(a);
    // Not checked here; the value goes to _beginthreadex when a thread is created.
    a->stacksize = v;
    return 0;
  });
}

// --- Status-style companions ----------------------------------------------------

int thr_attr_inherit_value(pthread_attr_t a, int errmode) {
  return thr_status_call(errmode, [&] {
    int v = 0;
    // The inner call uses the raising mode so that its failure reaches the surrounding status
    // wrapper, which applies the caller's errmode. The companions below work the same way.
    if (pthread_attr_getinheritsched(&a, &v, THR_ERRMODE_RAISE) != 0) return -1;
    return v;
  });
}

int thr_attr_stacksize_value(pthread_attr_t a, int errmode) {
  return thr_status_call(errmode, [&] {
    std::uint32_t v = 0;
    pthread_attr_getstacksize(&a, &v, THR_ERRMODE_RAISE);
    return static_cast<int>(v);
  });
}

int thr_attr_priority_value(pthread_attr_t a, int errmode) {
  return thr_status_call(errmode, [&] {
    sched_param p{};
    pthread_attr_getschedparam(&a, &p, THR_ERRMODE_RAISE);
    // -1 is also a valid priority, so the result alone does not tell it from a failure;
    // thr_priority_value shares this.
    return p.sched_priority;
  });
}

int thr_attr_policy_value(pthread_attr_t a, int errmode) {
  return thr_status_call(errmode, [&] {
    int v = 0;
    pthread_attr_getschedpolicy(&a, &v, THR_ERRMODE_RAISE);
    return v;
  });
}

int thr_attr_set_priority(pthread_attr_t* a, int priority, int errmode) {
  return thr_status_call(errmode, [&] {
    sched_param p{priority};
    return pthread_attr_setschedparam(a, &p, THR_ERRMODE_RAISE);
  });
}

int thr_priority_value(pthread_t thread, int errmode) {
  return thr_status_call(errmode, [&] {
    int policy = 0;
    sched_param p{};
    pthread_getschedparam(thread, &policy, &p, THR_ERRMODE_RAISE);
    return p.sched_priority;
  });
}

int thr_policy_value(pthread_t thread, int errmode) {
  return thr_status_call(errmode, [&] {
    int policy = 0;
    sched_param p{};
    pthread_getschedparam(thread, &policy, &p, THR_ERRMODE_RAISE);
    // pthread_getschedparam reports policy 0 for every thread it finds, so success yields 0.
    return policy;
  });
}

int thr_set_priority(pthread_t thread, int priority, int errmode) {
  // Policy 0 is the one that pthread_setschedparam accepts.
  return thr_set_policy_priority(thread, 0, priority, errmode);
}

int thr_set_policy_priority(pthread_t thread, int policy, int priority, int errmode) {
  return thr_status_call(errmode, [&] {
    sched_param p{priority};
    return pthread_setschedparam(thread, policy, &p, THR_ERRMODE_RAISE);
  });
}

}  // namespace hmvyxu1
