#include "foundation/PZThreadManager.h"

#include <algorithm>
#include <new>

#include "foundation/Log.h"
#include "foundation/PZThread.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"

RAS1_UNIT("PZThreadManager");

namespace {

// Makes room in `list` for `count` threads, grown by doubling so that
// handing over many threads stays linear. False when memory has run out
// (the list is then as it was).
bool RoomFor(std::vector<PZThread*>& list, std::size_t count) {
  if (list.capacity() >= count) return true;
  try {
    list.reserve(std::max(count, 2 * list.capacity()));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

PZThreadManager::PZThreadManager(Log* log, std::uint32_t maximum)
    : maximum_(0), log_(nullptr), valid_(0) {
  if (allDone_.isValid() && mutex_.isValid()) {
    log_ = log;
    maximum_ = maximum;
    valid_ = 1;
    return;
  }
  if (log != nullptr) {
    if (!allDone_.isValid())
      log->LogError(24, "PZThreadManager Constructor", static_cast<unsigned>(allDone_.lastError()));
    if (!mutex_.isValid())
      log->LogError(24, "PZThreadManager Constructor", static_cast<unsigned>(mutex_.lastError()));
  }
}

PZThreadManager::~PZThreadManager() {
  // Queued threads never started: they go at once. Threads still running
  // (the owner should have waited) are waited for until they have moved
  // themselves to the finished list. Each delete then waits until its
  // platform thread is gone, so the mutex outlives the last ThreadIsDone.
  // The lists are taken over whole, which allocates nothing.
  mutex_.get();
  std::vector<PZThread*> pending;
  pending.swap(pending_);
  while (!running_.empty()) {
    mutex_.release();
    allDone_.waitWithTimeout(100);
    mutex_.get();
  }
  std::vector<PZThread*> finished;
  finished.swap(finished_);
  mutex_.release();
  for (PZThread* t : pending) delete t;
  for (PZThread* t : finished) delete t;
}

bool PZThreadManager::startLocked(PZThread* thread) {
  if (thread->start(this) == 1) return true;
  // A thread that never started would keep the all-done wait from returning.
  running_.erase(std::find(running_.begin(), running_.end(), thread));
  finished_.push_back(thread);
  return false;
}

void PZThreadManager::advanceLocked() {
  while (!pending_.empty() && running_.size() < maximum_) {
    PZThread* next = pending_.front();
    pending_.erase(pending_.begin());
    running_.push_back(next);
    startLocked(next);
  }
  if (pending_.empty() && running_.empty()) allDone_.post();
}

bool PZThreadManager::executeNewThread(PZThread* thread) {
  if (!valid_ || thread == nullptr) return false;
  mutex_.get();
  // Every list gets room for every thread the manager owns before it takes
  // this one: a thread then moves between the lists, here, at its start and
  // at its end (on its own thread), without allocating, so no failure there
  // can leave the mutex held or end the program. Without that room the
  // thread stays the caller's, not started.
  const std::size_t owned = running_.size() + pending_.size() + finished_.size() + 1;
  if (!RoomFor(running_, owned) || !RoomFor(pending_, owned) || !RoomFor(finished_, owned)) {
    mutex_.release();
    RAS1_PRINTF("PZThreadManager::executeNewThread no memory to keep the thread, not started");
    TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
    handler->Create2(handler->OutOfMemory());
    return false;
  }
  // Handed over before (here or elsewhere) or started by its owner: listing
  // it again would free it twice and count a run that never happens.
  if (!thread->claim()) {
    mutex_.release();
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("PZThreadManager::executeNewThread thread handed over twice, refused");
    return true;
  }
  allDone_.reset();
  if (running_.size() < maximum_) {
    running_.push_back(thread);
    if (!startLocked(thread) && running_.empty() && pending_.empty()) allDone_.post();
  } else {
    pending_.push_back(thread);
  }
  mutex_.release();
  return true;
}

void PZThreadManager::waitForAllThreads() {
  if (!valid_) return;
  mutex_.get();
  if (!running_.empty() || !pending_.empty()) {
    // One post of the auto-reset event releases one waiter: each waiter
    // that finds all done passes the post on, so a second thread waiting
    // for the same end is not left waiting for ever. A post passed on after
    // the lists filled again is only looked at, never taken for the end.
    while (!running_.empty() || !pending_.empty()) {
      mutex_.release();
      allDone_.wait();
      mutex_.get();
    }
    allDone_.post();
    mutex_.release();
  } else {
    allDone_.reset();
    mutex_.release();
  }
}

void PZThreadManager::ThreadIsDone(PZThread* thread) {
  if (!valid_) {
    thread->postDone();
    return;
  }
  mutex_.get();
  auto it = std::find(running_.begin(), running_.end(), thread);
  if (it != running_.end()) {
    running_.erase(it);
    finished_.push_back(thread);
  }
  // Posted only once the lists no longer need the thread's entry.
  thread->postDone();
  advanceLocked();
  mutex_.release();
}

std::size_t PZThreadManager::runningCount() const {
  mutex_.get();
  std::size_t n = running_.size();
  mutex_.release();
  return n;
}

std::size_t PZThreadManager::pendingCount() const {
  mutex_.get();
  std::size_t n = pending_.size();
  mutex_.release();
  return n;
}

std::size_t PZThreadManager::finishedCount() const {
  mutex_.get();
  std::size_t n = finished_.size();
  mutex_.release();
  return n;
}
