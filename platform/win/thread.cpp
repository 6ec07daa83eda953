#include "win/thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "win/error.h"
#include "win/kobject.h"

namespace win::detail {
namespace {

constexpr DWORD kTlsSlots = 1088;

// Identifiers are multiples of 4 as on Windows; 0 is skipped on wrap-around.
std::atomic<uint32_t> g_next_tid{0x400};

// Creations still allowed before CreateThread fails as a process out of
// threads; negative: no limit.
std::atomic<long> g_creations_left{-1};

bool take_creation() {
  long left = g_creations_left.load();
  for (;;) {
    if (left < 0) return true;
    if (left == 0) return false;
    if (g_creations_left.compare_exchange_weak(left, left - 1)) return true;
  }
}

uint32_t new_tid() {
  uint32_t v;
  do v = g_next_tid.fetch_add(4); while (v == 0);
  return v;
}

// Slot generations: odd while allocated. A thread's stored value counts only
// when it was stored under the slot's current generation, so a freed and
// re-allocated slot reads NULL everywhere.
std::array<std::atomic<uint64_t>, kTlsSlots>& tls_generations() {
  static auto* g = new std::array<std::atomic<uint64_t>, kTlsSlots>{};
  return *g;
}
std::mutex& tls_alloc_lock() {
  static auto* m = new std::mutex;
  return *m;
}

struct TlsEntry {
  uint64_t generation = 0;
  void* value = nullptr;
};

// Per-thread bookkeeping, made on first need and destroyed by a thread-exit
// hook (a pthread key destructor), not by a C++ thread_local destructor:
// other libraries' exit hooks (key destructors of their own) still call into
// us, and must find the thread's identifier, TLS values and handle intact.
struct ThreadState {
  std::shared_ptr<KThread> self;  // made on first need for foreign threads
  DWORD exit_code = 0;            // stored by ExitThread or the routine's return
  int exit_rounds = 0;            // exit-hook calls so far
  std::vector<TlsEntry> tls;
};

// Initial-exec: read on every wait and release, so no lookup call per read
// (the library is never loaded at run time by dlopen).
__attribute__((tls_model("initial-exec"))) thread_local uint32_t t_tid = 0;  // never reset: stable through exit hooks
thread_local ThreadState* t_state = nullptr;  // made in t_state_room; ended by on_thread_exit
// The state is made in place, not on the heap: the thread id behind every
// call (GetCurrentThreadId, a mutex's owner) needs it, and such a call must
// not fail, let alone throw, when memory runs out.
alignas(ThreadState) thread_local unsigned char t_state_room[sizeof(ThreadState)];

void on_thread_exit(void* p);

pthread_key_t exit_key() {
  static pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, on_thread_exit);
    return k;
  }();
  return key;
}

ThreadState& state() {
  if (t_state == nullptr) {
    t_state = new (t_state_room) ThreadState;
    pthread_setspecific(exit_key(), t_state);
  }
  return *t_state;
}

void on_thread_exit(void* p) {
  auto* s = static_cast<ThreadState*>(p);
  // First round: re-arm, so that every other key's destructor runs before we
  // tear down (the C library repeats the rounds while values are re-set).
  if (s->exit_rounds++ == 0) {
    pthread_setspecific(exit_key(), s);
    return;
  }
  if (s->self) {
    finish_thread(s->self, s->exit_code);
  } else if (t_tid != 0) {
    std::lock_guard<std::mutex> lk(dispatcher_lock());
    abandon_mutexes(t_tid);
  }
  if (t_state == s) t_state = nullptr;
  s->~ThreadState();
}

struct StartBlock {
  std::shared_ptr<KThread> thread;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

void* thread_trampoline(void* arg) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
  std::shared_ptr<KThread> thread = block->thread;
  t_tid = thread->tid;
  state().self = thread;
  {
    std::unique_lock<std::mutex> lk(dispatcher_lock());
    thread->resume_cv.wait(lk, [&] { return thread->suspend_count == 0 || thread->finished; });
    if (thread->finished) return nullptr;  // terminated before it ever ran
    thread->started = true;
  }
  // Runs on return and on ExitThread's unwind alike.
  struct Finish {
    std::shared_ptr<KThread>& thread;
    ~Finish() { finish_thread(thread, state().exit_code); }
  } finish{thread};
  DWORD code = block->start(block->parameter);
  state().exit_code = code;
  return nullptr;
}

std::shared_ptr<KThread> lookup_thread(HANDLE h) {
  KObjectPtr o = lookup_handle(h);
  if (!o) return nullptr;
  if (o->kind() != KObject::Kind::thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<KThread>(o);
}

bool valid_priority(int p) {
  return (p >= THREAD_PRIORITY_LOWEST && p <= THREAD_PRIORITY_HIGHEST) || p == THREAD_PRIORITY_IDLE ||
         p == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace

uint32_t current_tid() {
  if (t_tid == 0) {
    t_tid = new_tid();
    state();  // arms the exit hook, which abandons the mutexes this thread may come to own
  }
  return t_tid;
}

std::shared_ptr<KThread> current_thread_object() {
  ThreadState& s = state();
  if (!s.self) {
    auto t = std::make_shared<KThread>();
    t->tid = current_tid();
    t->started = true;
    s.self = std::move(t);
  }
  return s.self;
}

void finish_thread(const std::shared_ptr<KThread>& thread, DWORD code) {
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  if (thread->finished) return;
  abandon_mutexes(thread->tid);
  thread->exit_code = code;
  thread->finished = true;
  thread->apcs.clear();
  wake_waiters(*thread);
}

}  // namespace win::detail

using namespace win::detail;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!take_creation()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Everything the thread needs is made before it starts: memory that runs
  // out fails the call, as on Windows, rather than throwing through the
  // caller (which may hold a lock) or leaving a running thread the caller
  // was told does not exist.
  std::shared_ptr<KThread> thread;
  std::unique_ptr<StartBlock> block;
  HANDLE handle = win::NoMemoryFails<HANDLE>(nullptr, [&]() -> HANDLE {
    thread = std::make_shared<KThread>();
    thread->tid = new_tid();
    thread->suspend_count = (creation_flags & CREATE_SUSPENDED) ? 1 : 0;
    block.reset(new StartBlock{thread, start, parameter});
    return insert_handle(thread);
  });
  if (handle == nullptr) return nullptr;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size != 0) {
    // Small Windows stack requests are too tight for sanitizer builds.
    constexpr SIZE_T kMinStack = 256 * 1024;
    pthread_attr_setstacksize(&attr, stack_size < kMinStack ? kMinStack : stack_size);
  }
  pthread_t id;
  int rc = pthread_create(&id, &attr, thread_trampoline, block.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    remove_handle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  static_cast<void>(block.release());  // the thread's now
  if (thread_id) *thread_id = thread->tid;
  return handle;
}

uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned (*start)(void*), void* arg,
                         unsigned init_flags, unsigned* thread_id) {
  static_assert(sizeof(unsigned) == sizeof(DWORD));
  DWORD tid = 0;
  HANDLE h = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stack_size, start, arg, init_flags, &tid);
  if (h == nullptr) {
    errno = EAGAIN;
    return 0;
  }
  if (thread_id) *thread_id = tid;
  return reinterpret_cast<uintptr_t>(h);
}

void _endthreadex(unsigned exit_code) { ExitThread(exit_code); }

DWORD ResumeThread(HANDLE h) {
  auto t = lookup_thread(h);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  DWORD previous = t->suspend_count;
  if (previous > 0 && --t->suspend_count == 0) t->resume_cv.notify_all();
  return previous;
}

DWORD SuspendThread(HANDLE h) {
  auto t = lookup_thread(h);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  if (t->started || t->finished) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return static_cast<DWORD>(-1);
  }
  return t->suspend_count++;
}

void ExitThread(DWORD exit_code) {
  state().exit_code = exit_code;
  current_thread_object();
  // Unwinds the stack; the start trampoline or the thread-exit hook records
  // the exit code and wakes the waiters.
  pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE h, DWORD exit_code) {
  auto t = lookup_thread(h);
  if (!t) return FALSE;
  {
    std::lock_guard<std::mutex> lk(dispatcher_lock());
    if (t->finished) return TRUE;
    if (t->started) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
  }
  // Still held at its start: it can end without ever running its routine.
  finish_thread(t, exit_code);
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  t->resume_cv.notify_all();
  return TRUE;
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exit_code) {
  auto t = lookup_thread(h);
  if (!t) return FALSE;
  if (exit_code == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  *exit_code = t->finished ? t->exit_code : STILL_ACTIVE;
  return TRUE;
}

DWORD GetCurrentThreadId() { return current_tid(); }

DWORD GetThreadId(HANDLE h) {
  auto t = lookup_thread(h);
  return t ? t->tid : 0;
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
  if (!alertable) {
    Sleep(milliseconds);
    return 0;
  }
  DWORD r = wait_objects({}, false, milliseconds, true);
  return r == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : 0;
}

BOOL SwitchToThread() {
  sched_yield();
  return TRUE;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  auto t = lookup_thread(h);
  if (!t) return FALSE;
  if (!valid_priority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  t->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE h) {
  auto t = lookup_thread(h);
  if (!t) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  return t->priority;
}

DWORD QueueUserAPC(PAPCFUNC fn, HANDLE h, ULONG_PTR data) {
  auto t = lookup_thread(h);
  if (!t) return 0;
  if (fn == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lk(dispatcher_lock());
  if (t->finished) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  t->apcs.emplace_back(fn, data);
  alert_thread(*t);
  return 1;
}

DWORD TlsAlloc() {
  auto& gens = tls_generations();
  std::lock_guard<std::mutex> lk(tls_alloc_lock());
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if ((gens[i].load() & 1) == 0) {
      gens[i].fetch_add(1);
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  auto& gens = tls_generations();
  std::lock_guard<std::mutex> lk(tls_alloc_lock());
  if (index >= kTlsSlots || (gens[index].load() & 1) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  gens[index].fetch_add(1);
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  if (index >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint64_t gen = tls_generations()[index].load(std::memory_order_acquire);
  if ((gen & 1) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  auto& tls = state().tls;
  if (index >= tls.size() || tls[index].generation != gen) return nullptr;
  return tls[index].value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (index >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t gen = tls_generations()[index].load(std::memory_order_acquire);
  if ((gen & 1) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& tls = state().tls;
  if (index >= tls.size()) tls.resize(index + 1);
  tls[index] = {gen, value};
  return TRUE;
}

void win::LimitThreadCreationsForTest(long count) { g_creations_left.store(count < 0 ? -1 : count); }

bool win::StartThread(std::thread* thread, std::function<void()> body) {
  try {
    *thread = std::thread(std::move(body));
    return true;
  } catch (const std::exception&) {
    // No thread to be had (std::system_error), or no memory for its state
    // (std::bad_alloc): reported like a refused CreateThread.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

bool win::StartDetachedThread(std::function<void()> body) {
  std::thread thread;
  if (!StartThread(&thread, std::move(body))) return false;
  thread.detach();
  return true;
}
