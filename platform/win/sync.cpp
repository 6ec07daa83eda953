/*
 * Implements waitable events, mutexes and semaphores, the handles that name them, and the waits on
 * them, along with critical sections built on pthread mutexes. A call first turns its handle into
 * a counted reference under the handle table's lock, then works on the object under one dispatcher
 * lock shared by all objects. A thread that cannot proceed registers a stack-based waiter with
 * each object and sleeps. Whoever changes an object's state walks its waiters, acquires on their
 * behalf and wakes those that are satisfied. Because one lock covers every object, a wait for
 * several of them can be tested and taken as a single step.
 */
#include "win/sync.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>

#include "win/kobject.h"
#include "win/lock_check.h"
#include "win/thread.h"

namespace win::detail {

// One blocked wait, living on the waiting thread's stack while registered.
struct Waiter {
  std::vector<KObject*> objects;  // the waiting thread holds a reference to each
  bool wait_all = false;
  uint32_t tid = 0;
  // Tells a real wake-up from a spurious one; it is set under the dispatcher lock after result has
  // been written or settled for good.
  bool done = false;  // result is final and the waiter is unregistered
  DWORD result = WAIT_TIMEOUT;
  std::condition_variable cv;
};

namespace {

// Leaked on purpose: thread-exit hooks may run after static destructors.
struct Dispatcher {
  std::mutex lock;
  // Weak references, so a name does not keep its object alive: once the last handle and the last
  // wait are gone, creating the same name makes a new object.
  std::unordered_map<std::string, std::weak_ptr<KObject>> names;  // named objects
};
Dispatcher& dispatcher() {
  static Dispatcher* d = new Dispatcher;
  return *d;
}

// Maps handle values to counted objects. Its lock is separate from the dispatcher lock, and the
// functions here release one before taking the other.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, KObjectPtr> handles;
  uintptr_t next = 0x1000;  // handle values are multiples of 4, never reused
};
HandleTable& handle_table() {
  static HandleTable* t = new HandleTable;
  return *t;
}

constexpr uintptr_t kCurrentProcess = static_cast<uintptr_t>(-1);
constexpr uintptr_t kCurrentThread = static_cast<uintptr_t>(-2);

// An event's acquire resets it unless it is manual-reset, so an auto-reset event lets one wait
// through per signal while a manual-reset one lets all through until it is reset.
class KEvent : public KObject {
 public:
  KEvent(bool manual, bool state) : KObject(Kind::event), manual_(manual), state(state) {}
  bool signalled(uint32_t) const override { return state; }
  bool acquire(uint32_t) override {
    if (!manual_) state = false;
    return false;
  }
  const bool manual_;
  bool state;
};

// A mutex counts as signalled for its own owner too, which lets that thread take it again without
// blocking. Three acquisitions give count 3 and need three ReleaseMutex calls before another
// thread can have it.
class KMutex : public KObject {
 public:
  KMutex() : KObject(Kind::mutex) {}
  bool signalled(uint32_t tid) const override { return owner == 0 || owner == tid; }
  bool acquire(uint32_t tid) override {
    if (owner == tid) {
      ++count;
      return false;
    }
    owner = tid;
    count = 1;
    // Handed out once: the first new owner after an abandonment gets true, which try_satisfy turns
    // into a WAIT_ABANDONED result, and later owners see a normal mutex.
    bool was_abandoned = abandoned;
    abandoned = false;
    return was_abandoned;
  }
  uint32_t owner = 0;  // thread id, 0 when free
  uint32_t count = 0;  // recursion depth of the owner
  bool abandoned = false;
};

// count is the number of waits that can still pass and stays between 0 and maximum; acquire relies
// on signalled having been checked under the same lock.
class KSemaphore : public KObject {
 public:
  KSemaphore(LONG initial, LONG maximum) : KObject(Kind::semaphore), count(initial), maximum(maximum) {}
  bool signalled(uint32_t) const override { return count > 0; }
  bool acquire(uint32_t) override {
    --count;
    return false;
  }
  LONG count;
  const LONG maximum;
};

// Every live mutex, so a dying thread's ownerships can be found.
std::vector<std::weak_ptr<KMutex>>& all_mutexes() {
  static auto* v = new std::vector<std::weak_ptr<KMutex>>;
  return *v;
}

// Tries to complete a wait now, with the dispatcher lock held. On success the objects are already
// acquired for w.tid and w.result is final; on failure nothing has changed.
bool try_satisfy(Waiter& w) {
  if (w.wait_all) {
    // Without this test the loop below would find no unsignalled object and an empty wait would
    // succeed at once; as it is, it can end only by timeout or by an alert.
    if (w.objects.empty()) return false;
    // All objects are checked before any is acquired, so a wait-all never holds part of its set
    // while it waits for the rest.
    for (KObject* o : w.objects)
      if (!o->signalled(w.tid)) return false;
    int abandoned_at = -1;
    // Every object is acquired even after an abandoned one is found; the result names the first of
    // those. If the mutexes at 1 and 2 were both abandoned, the result is WAIT_ABANDONED_0 + 1.
    for (size_t i = 0; i < w.objects.size(); ++i)
      if (w.objects[i]->acquire(w.tid) && abandoned_at < 0) abandoned_at = static_cast<int>(i);
    w.result = abandoned_at < 0 ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + static_cast<DWORD>(abandoned_at);
    return true;
  }
  // The lowest signalled index wins and the others stay untouched: with objects 1 and 2 signalled,
  // only 1 is acquired and the result is WAIT_OBJECT_0 + 1.
  for (size_t i = 0; i < w.objects.size(); ++i) {
    if (w.objects[i]->signalled(w.tid)) {
      bool abandoned = w.objects[i]->acquire(w.tid);
      w.result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
      return true;
    }
  }
  return false;
}

// Removes one entry per element of w.objects, which matches how wait_objects registers them, so an
// object listed twice in a wait-any loses both entries.
void unregister(Waiter& w) {
  for (KObject* o : w.objects) {
    auto it = std::find(o->waiters.begin(), o->waiters.end(), &w);
    if (it != o->waiters.end()) o->waiters.erase(it);
  }
}

// Resolves a handle to one concrete class. The kind test is what makes the static cast valid, so
// each kind passed here must belong to exactly the class T.
template <typename T>
std::shared_ptr<T> lookup_as(HANDLE h, KObject::Kind kind) {
  KObjectPtr o = lookup_handle(h);
  if (!o) return nullptr;
  if (o->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(o);
}

// Creates an unnamed object, or opens/creates a named one. `make` runs under
// the dispatcher lock.
template <typename Make>
HANDLE create_object(LPCSTR name, KObject::Kind kind, Make make) {
  return win::NoMemoryFails<HANDLE>(nullptr, [&]() -> HANDLE {
    KObjectPtr object;
    bool existed = false;
    {
      std::lock_guard<std::mutex> lk(dispatcher().lock);
      if (name != nullptr && *name != '\0') {
        // Finds the entry or makes an empty one; an entry whose object has died locks to null and
        // is filled again below.
        auto& slot = dispatcher().names[name];
        object = slot.lock();
        if (object) {
          // Names are shared by all kinds, so asking for a mutex under the name of a live event
          // fails rather than returning the wrong type.
          if (object->kind() != kind) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
          }
          // The existing object is used as it is: make does not run, so the caller's initial
          // state, owner or counts have no effect.
          existed = true;
        } else {
          object = make();
          slot = object;
        }
      } else {
        object = make();
      }
    }
    HANDLE h = insert_handle(std::move(object));
    // Set on success too, since callers tell a new object from an opened one by the last error and
    // must not see a stale value.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  });
}

HANDLE open_object(LPCSTR name, KObject::Kind kind) {
  return win::NoMemoryFails<HANDLE>(nullptr, [&]() -> HANDLE {
    if (name == nullptr || *name == '\0') {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    KObjectPtr object;
    {
      std::lock_guard<std::mutex> lk(dispatcher().lock);
      auto it = dispatcher().names.find(name);
      if (it != dispatcher().names.end()) object = it->second.lock();
    }
    if (!object) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (object->kind() != kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return insert_handle(std::move(object));
  });
}

// Handles of this table that are no kernel objects (event sources) can be
// neither waited on, duplicated nor closed with CloseHandle, as on Windows:
// ERROR_INVALID_HANDLE. Takes what lookup_handle gave (null: already failed).
bool kernel_object(const KObjectPtr& o) {
  // lookup_handle has already set the last error in this case.
  if (!o) return false;
  if (o->kind() == KObject::Kind::other) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

// Null is taken as the current process as well as the pseudo handle; any other value is refused by
// DuplicateHandle.
bool is_current_process(HANDLE h) {
  return h == nullptr || reinterpret_cast<uintptr_t>(h) == kCurrentProcess;
}

}  // namespace

std::mutex& dispatcher_lock() { return dispatcher().lock; }

HANDLE insert_handle(KObjectPtr object) {
  auto& t = handle_table();
  std::lock_guard<std::mutex> lk(t.lock);
  uintptr_t value = t.next;
  // Values run 0x1000, 0x1004, 0x1008 and so on. As the counter only grows, a stale handle fails
  // its lookup instead of reaching a newer object.
  t.next += 4;
  t.handles.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

// Returns a counted reference, so the object outlives a CloseHandle made by another thread while
// the caller still works with it. The current-thread pseudo handle is resolved without the table.
KObjectPtr lookup_handle(HANDLE h) {
  uintptr_t value = reinterpret_cast<uintptr_t>(h);
  if (value == kCurrentThread) return current_thread_object();
  auto& t = handle_table();
  {
    std::lock_guard<std::mutex> lk(t.lock);
    auto it = t.handles.find(value);
    if (it != t.handles.end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Counts handles rather than objects: an event with one duplicate counts as two.
std::size_t handle_count() {
  auto& t = handle_table();
  std::lock_guard<std::mutex> lk(t.lock);
  return t.handles.size();
}

KObjectPtr remove_handle(HANDLE h) {
  auto& t = handle_table();
  std::lock_guard<std::mutex> lk(t.lock);
  auto it = t.handles.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.handles.end()) return nullptr;
  // Moved out so that the last reference, if this is it, is dropped by the caller after the table
  // lock is released.
  KObjectPtr o = std::move(it->second);
  t.handles.erase(it);
  return o;
}

// Gives a signalled object to its waiters in the order they registered; the caller holds the
// dispatcher lock. Each success consumes state, so the later ones are tested against what is left.
// After a semaphore release of 2 with single waits A, B and C, A and B are each removed at index 0
// and C stays.
void wake_waiters(KObject& object) {
  // Runs as a thread ends, where nothing may be allocated: a satisfied
  // waiter unregisters itself from this list, so the walk stays at its
  // place instead of walking a copy.
  for (std::size_t i = 0; i < object.waiters.size();) {
    Waiter* w = object.waiters[i];
    if (w->done || !try_satisfy(*w)) {
      ++i;
      continue;
    }
    w->done = true;
    unregister(*w);
    // Notified while the lock is held: the waiter lives on the other thread's stack and may vanish
    // as soon as that thread can take the lock and return.
    w->cv.notify_one();
  }
}

// Frees each mutex that thread tid still owns, whatever its recursion count, and marks it
// abandoned for the next owner. It takes no lock itself, so the dispatcher lock must already be
// held.
void abandon_mutexes(uint32_t tid) {
  auto& list = all_mutexes();
  for (auto it = list.begin(); it != list.end();) {
    auto m = it->lock();
    if (!m) {
      it = list.erase(it);
      continue;
    }
    ++it;
    if (m->owner != tid) continue;
    // Owner and count must be cleared before wake_waiters, which would otherwise find the mutex
    // still taken and leave every waiter asleep.
    m->owner = 0;
    m->count = 0;
    m->abandoned = true;
    wake_waiters(*m);
  }
}

// Ends an alertable wait of `thread` so that it runs its APCs (dispatcher lock
// held).
void alert_thread(KThread& thread) {
  Waiter* w = thread.alertable_wait;
  // A wait that an object has already satisfied keeps its result, since the object was acquired
  // for it; the APCs stay queued for the next alertable wait.
  if (w == nullptr || w->done) return;
  w->done = true;
  w->result = WAIT_IO_COMPLETION;
  unregister(*w);
  w->cv.notify_one();
}

// The core of all waits. The caller's vector holds the references that keep the raw pointers in
// the waiter valid, so it must live until this returns.
DWORD wait_objects(const std::vector<KObjectPtr>& objects, bool wait_all, DWORD milliseconds, bool alertable) {
  uint32_t tid = current_tid();
  std::shared_ptr<KThread> self = alertable ? current_thread_object() : nullptr;
  Waiter w;
  w.wait_all = wait_all;
  w.tid = tid;
  for (auto& o : objects) w.objects.push_back(o.get());

  std::unique_lock<std::mutex> lk(dispatcher().lock);
  // Pending APCs come before signalled objects: the wait ends without acquiring anything, and the
  // caller has to wait again to get an object.
  if (self && !self->apcs.empty()) {
    w.result = WAIT_IO_COMPLETION;
  } else if (!try_satisfy(w)) {
    if (milliseconds == 0) return WAIT_TIMEOUT;
    // Registered under the same lock hold as the failed attempt above, so no signal can slip in
    // between the test and the sleep.
    for (KObject* o : w.objects) o->waiters.push_back(&w);
    if (self) self->alertable_wait = &w;
    if (milliseconds == INFINITE) {
      w.cv.wait(lk, [&] { return w.done; });
    } else {
      // A fixed point on the steady clock, so spurious wake-ups do not lengthen the wait and
      // changes to the system time do not affect it.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
      if (!w.cv.wait_until(lk, deadline, [&] { return w.done; })) {
        // Reached only when done is still false under the lock. The entries must go before this
        // function returns, or the objects would keep pointers to a dead stack frame.
        unregister(w);
        w.result = WAIT_TIMEOUT;
      }
    }
    if (self) self->alertable_wait = nullptr;
  }
  // Past this point self is not null: WAIT_IO_COMPLETION comes from the queue test above or from
  // alert_thread, and both need an alertable wait.
  if (w.result != WAIT_IO_COMPLETION) return w.result;

  // Run the queued APCs on this thread, outside the lock.
  auto apcs = std::move(self->apcs);
  // The queue is emptied before the callbacks run, so an APC queued by one of them waits for the
  // next alertable wait instead of joining this batch.
  self->apcs.clear();
  // The callbacks may set events or wait themselves, which needs this non-recursive lock.
  lk.unlock();
  for (auto& [fn, data] : apcs) fn(data);
  return WAIT_IO_COMPLETION;
}

}  // namespace win::detail

using namespace win::detail;

// Drops one handle; the object lives on while other handles or running waits refer to it. The
// pseudo handles have no table entry, so closing them succeeds and does nothing.
BOOL CloseHandle(HANDLE h) {
  uintptr_t value = reinterpret_cast<uintptr_t>(h);
  if (value == kCurrentThread || value == kCurrentProcess) return TRUE;
  // An event source is closed by its own call only: closing it here would
  // let a caller that never deregisters it look tidy.
  if (!kernel_object(lookup_handle(h))) return FALSE;
  KObjectPtr o = remove_handle(h);
  // Lookup and removal lock the table separately, so another thread may have closed the handle in
  // between; only one of the two closes reports success.
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target, DWORD, BOOL,
                     DWORD options) {
  return win::NoMemoryFails<BOOL>(FALSE, [&]() -> BOOL {
    if (!is_current_process(source_process) || !is_current_process(target_process)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Looked up before the source may be closed, so the reference keeps the object alive even if
    // that was its last handle. The current-thread pseudo handle resolves to its object here, and
    // the duplicate is an ordinary handle.
    KObjectPtr o = lookup_handle(source);
    // Done before the checks below, so the source is closed even when the call then fails for a
    // null target.
    if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
    if (!kernel_object(o)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (target == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *target = insert_handle(std::move(o));
    return TRUE;
  });
}

// --- Events ------------------------------------------------------------------

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  return create_object(name, KObject::Kind::event, [&] {
    return std::make_shared<KEvent>(manual_reset != FALSE, initial_state != FALSE);
  });
}
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  return CreateEvent(sa, manual_reset, initial_state, name);
}
HANDLE OpenEvent(DWORD, BOOL, LPCSTR name) { return open_object(name, KObject::Kind::event); }

namespace {
// Resolves the handle before taking the dispatcher lock, then runs fn with it held, so a state
// change and the waking that follows are one step to other threads.
template <typename Fn>
BOOL with_event(HANDLE h, Fn fn) {
  auto e = lookup_as<KEvent>(h, KObject::Kind::event);
  if (!e) return FALSE;
  std::lock_guard<std::mutex> lk(dispatcher().lock);
  fn(*e);
  return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE event) {
  return with_event(event, [](KEvent& e) {
    // An auto-reset event nobody waits for stays set until one wait takes it; setting it twice
    // before that still lets just one wait through.
    e.state = true;
    wake_waiters(e);
  });
}

BOOL ResetEvent(HANDLE event) {
  return with_event(event, [](KEvent& e) { e.state = false; });
}

BOOL PulseEvent(HANDLE event) {
  return with_event(event, [](KEvent& e) {
    // Only threads already waiting can see the pulse: an auto-reset event is
    // consumed by the first waiter that takes it, the rest is cleared.
    e.state = true;
    // A wait-all benefits from the pulse only if its other objects are signalled at this very
    // moment.
    wake_waiters(e);
    e.state = false;
  });
}

// --- Mutexes -----------------------------------------------------------------

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  uint32_t tid = current_tid();
  return create_object(name, KObject::Kind::mutex, [&] {
    auto m = std::make_shared<KMutex>();
    // Runs only for a new mutex. Opening an existing name with initial_owner set does not give
    // ownership, so the caller must look for ERROR_ALREADY_EXISTS and wait.
    if (initial_owner) {
      m->owner = tid;
      m->count = 1;
    }
    all_mutexes().push_back(m);
    return m;
  });
}
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initial_owner, LPCSTR name) {
  return CreateMutex(sa, initial_owner, name);
}
HANDLE OpenMutex(DWORD, BOOL, LPCSTR name) { return open_object(name, KObject::Kind::mutex); }

BOOL ReleaseMutex(HANDLE mutex) {
  auto m = lookup_as<KMutex>(mutex, KObject::Kind::mutex);
  if (!m) return FALSE;
  uint32_t tid = current_tid();
  std::lock_guard<std::mutex> lk(dispatcher().lock);
  if (m->owner != tid) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // Only the release that matches the first acquisition frees the mutex; inner ones just lower the
  // count and wake nobody.
  if (--m->count == 0) {
    m->owner = 0;
    wake_waiters(*m);
  }
  return TRUE;
}

// --- Semaphores --------------------------------------------------------------

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCSTR name) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_object(name, KObject::Kind::semaphore,
                       [&] { return std::make_shared<KSemaphore>(initial_count, maximum_count); });
}
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initial_count, LONG maximum_count, LPCSTR name) {
  return CreateSemaphore(sa, initial_count, maximum_count, name);
}
HANDLE OpenSemaphore(DWORD, BOOL, LPCSTR name) { return open_object(name, KObject::Kind::semaphore); }

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count) {
  auto s = lookup_as<KSemaphore>(semaphore, KObject::Kind::semaphore);
  if (!s) return FALSE;
  if (release_count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(dispatcher().lock);
  // Written as a subtraction because count + release_count could overflow. With maximum 5 and
  // count 3, releasing 3 fails as 3 > 2, and neither the count nor previous_count is touched.
  if (release_count > s->maximum - s->count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  // Read before the count is raised and before wake_waiters lowers it again for the threads it
  // lets through.
  if (previous_count) *previous_count = s->count;
  s->count += release_count;
  wake_waiters(*s);
  return TRUE;
}

// --- Waits -------------------------------------------------------------------

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) { return WaitForSingleObjectEx(h, milliseconds, FALSE); }

DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL alertable) {
  return WaitForMultipleObjectsEx(1, &h, FALSE, milliseconds, alertable);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  return WaitForMultipleObjectsEx(count, handles, wait_all, milliseconds, FALSE);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                               BOOL alertable) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<KObjectPtr> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    KObjectPtr o = lookup_handle(handles[i]);
    // One bad handle fails the whole call before anything is waited on or acquired.
    if (!kernel_object(o)) return WAIT_FAILED;  // last error ERROR_INVALID_HANDLE
    // Compares objects, not handle values, so two handles to one object are caught as well. A
    // semaphore with count 1 listed twice would pass both signalled checks and then be taken down
    // to -1.
    if (wait_all && std::find(objects.begin(), objects.end(), o) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  return wait_objects(objects, wait_all != FALSE, milliseconds, alertable != FALSE);
}

// Signals by the rules of the object's kind, so a mutex must be owned by the caller and a
// semaphore must have room for one more. to_wait is resolved afterwards: if it is bad, the call
// returns WAIT_FAILED with the signal already given.
DWORD SignalObjectAndWait(HANDLE to_signal, HANDLE to_wait, DWORD milliseconds, BOOL alertable) {
  KObjectPtr o = lookup_handle(to_signal);
  if (!kernel_object(o)) return WAIT_FAILED;
  BOOL ok = FALSE;
  switch (o->kind()) {
    case KObject::Kind::event: ok = SetEvent(to_signal); break;
    case KObject::Kind::mutex: ok = ReleaseMutex(to_signal); break;
    case KObject::Kind::semaphore: ok = ReleaseSemaphore(to_signal, 1, nullptr); break;
    default: SetLastError(ERROR_INVALID_HANDLE); break;
  }
  if (!ok) return WAIT_FAILED;
  return WaitForSingleObjectEx(to_wait, milliseconds, alertable);
}

// --- Critical sections -------------------------------------------------------

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Lets the owning thread enter again without blocking itself, as critical sections allow; each
  // entry needs its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// The spin count is ignored, as the pthread mutex decides for itself how to wait.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->mutex); }

// pthread_mutex_trylock returns 0 when the lock was taken, hence the comparison; a thread already
// inside succeeds again because the mutex is recursive.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(&cs->mutex) == 0; }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { win::ReleaseHeldLock(&cs->mutex, "LeaveCriticalSection"); }

void DeleteCriticalSection(LPCRITICAL_SECTION cs) { win::DestroyFreeLock(&cs->mutex, "DeleteCriticalSection"); }
