#include "foundation/PZThreadManager.h"

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/PZThread.h"
#include "juv/ras1.h"

RAS1_UNIT("PZThreadManager");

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
  mutex_.get();
  std::vector<PZThread*> all;
  all.swap(pending_);
  while (!running_.empty()) {
    mutex_.release();
    allDone_.waitWithTimeout(100);
    mutex_.get();
  }
  all.insert(all.end(), finished_.begin(), finished_.end());
  finished_.clear();
  mutex_.release();
  for (PZThread* t : all) delete t;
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

void PZThreadManager::executeNewThread(PZThread* thread) {
  if (!valid_ || thread == nullptr) return;
  // Handed over before (here or elsewhere) or started by its owner: listing
  // it again would free it twice and count a run that never happens.
  if (!thread->claim()) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("PZThreadManager::executeNewThread thread handed over twice, refused");
    return;
  }
  mutex_.get();
  allDone_.reset();
  if (running_.size() < maximum_) {
    running_.push_back(thread);
    if (!startLocked(thread) && running_.empty() && pending_.empty()) allDone_.post();
  } else {
    pending_.push_back(thread);
  }
  mutex_.release();
}

void PZThreadManager::waitForAllThreads() {
  if (!valid_) return;
  mutex_.get();
  if (!running_.empty() || !pending_.empty()) {
    mutex_.release();
    allDone_.wait();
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
