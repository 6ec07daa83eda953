// Internal to the win library: the kernel-object model behind HANDLE. Other
// headers of this folder (threads, later processes) build on it; callers
// outside platform/win use the public headers only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "win/types.h"

namespace win::detail {

struct Waiter;

// One waitable object. Every field and virtual call below is used only with
// the dispatcher lock held. Destructors must not take that lock: the last
// reference may drop while it is held.
class KObject {
 public:
  enum class Kind { event, mutex, semaphore, thread, process, other };
  explicit KObject(Kind kind) : kind_(kind) {}
  virtual ~KObject() = default;
  KObject(const KObject&) = delete;
  KObject& operator=(const KObject&) = delete;

  Kind kind() const { return kind_; }
  // Would a wait by thread `tid` be satisfied now?
  virtual bool signalled(uint32_t tid) const = 0;
  // Takes the object for thread `tid` after signalled() said yes; returns
  // true when the take reports abandonment (a mutex whose owner died).
  virtual bool acquire(uint32_t tid) {
    (void)tid;
    return false;
  }

  std::deque<Waiter*> waiters;  // blocked waits on this object, oldest first

 private:
  const Kind kind_;
};

using KObjectPtr = std::shared_ptr<KObject>;

// A thread as a waitable object (signalled once it has ended).
class KThread : public KObject {
 public:
  KThread() : KObject(Kind::thread) {}
  bool signalled(uint32_t) const override { return finished; }

  uint32_t tid = 0;
  bool finished = false;
  bool started = false;        // the routine has begun (or adopted thread)
  DWORD exit_code = STILL_ACTIVE;
  DWORD suspend_count = 0;     // the routine starts when this is 0
  int priority = 0;
  std::condition_variable resume_cv;                 // signalled when suspend_count hits 0
  std::deque<std::pair<void (*)(ULONG_PTR), ULONG_PTR>> apcs;  // queued APCs
  Waiter* alertable_wait = nullptr;  // the thread's alertable wait in progress
};

// The one lock of the wait machinery.
std::mutex& dispatcher_lock();

// Registers an object and returns its new handle.
HANDLE insert_handle(KObjectPtr object);
// Object behind a handle (GetCurrentThread pseudo-handle included), or null
// with ERROR_INVALID_HANDLE set.
KObjectPtr lookup_handle(HANDLE h);
// Removes a handle; returns its object or null when unknown.
KObjectPtr remove_handle(HANDLE h);
// Handles open now: what a long run must not pile up.
std::size_t handle_count();

// Re-examines the waiters of `object` after its state changed (dispatcher
// lock held) and satisfies those that now can be.
void wake_waiters(KObject& object);

// Calling thread's identifier and its KThread (made on first need for
// threads not started by CreateThread).
uint32_t current_tid();
std::shared_ptr<KThread> current_thread_object();

// Marks the thread ended with `code`, abandons the mutexes it still owns and
// wakes its waiters. Safe to call twice (the second call does nothing).
void finish_thread(const std::shared_ptr<KThread>& thread, DWORD code);

// Abandons every mutex that thread `tid` still owns and wakes their waiters
// (dispatcher lock held).
void abandon_mutexes(uint32_t tid);

// Ends the alertable wait `thread` is in, if any, so that it runs its queued
// APCs (dispatcher lock held).
void alert_thread(KThread& thread);

// Core wait over objects already resolved from handles.
DWORD wait_objects(const std::vector<KObjectPtr>& objects, bool wait_all, DWORD milliseconds, bool alertable);

}  // namespace win::detail
