// A bounded pool of PZThread objects: starts threads up to a maximum, queues
// the rest first in first out, starts the oldest queued thread each time a
// running one ends, and lets its owner wait until all have ended.
//
// The manager owns every thread handed to it and deletes them when it is
// destroyed; its owner calls waitForAllThreads first. When its event or
// mutex cannot be made it logs message 24 and ignores every operation.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/PZEvent.h"
#include "foundation/PZMemoryManager.h"
#include "foundation/PZMutex.h"

class Log;
class PZThread;

class PZThreadManager : public PZMemoryManager {
 public:
  // `log` (may be null) must outlive the manager.
  PZThreadManager(Log* log, std::uint32_t maximum);
  virtual ~PZThreadManager();
  PZThreadManager(const PZThreadManager&) = delete;
  PZThreadManager& operator=(const PZThreadManager&) = delete;

  // Takes ownership of `thread` and starts it, or queues it when the
  // maximum already runs. On an invalid manager the thread stays the caller's;
  // so does one the manager has no memory to keep (not started; the
  // out-of-memory exception is registered): false then, and the caller
  // frees it. One handed over before or started by the caller is refused
  // too, but it is not the caller's to free: true, as for a thread taken.
  // A thread taken may have run and ended already.
  bool executeNewThread(PZThread* thread);
  // Blocks until no thread runs or waits; several threads may wait at once.
  void waitForAllThreads();
  // Called by a thread's own end or by kill(): posts its done event, moves it
  // to the finished list and starts the oldest queued thread.
  void ThreadIsDone(PZThread* thread);

  int isValid() const { return valid_; }
  Log* log() const { return log_; }
  // Counts of the three lists, for diagnosis and tests.
  std::size_t runningCount() const;
  std::size_t pendingCount() const;
  std::size_t finishedCount() const;

 private:
  // Starts `thread` from the running list; a thread that fails to start is
  // moved to the finished list. Caller holds mutex_.
  bool startLocked(PZThread* thread);
  // Starts queued threads while there is room; posts all-done when nothing
  // runs or waits. Caller holds mutex_.
  void advanceLocked();

  std::vector<PZThread*> finished_;  // owned
  std::vector<PZThread*> running_;   // owned
  std::vector<PZThread*> pending_;   // owned; oldest first
  PZEvent allDone_;
  mutable PZMutex mutex_;            // guards the lists and maximum_
  std::uint32_t maximum_;            // threads that may run at once
  Log* log_;                         // not owned
  int valid_;                        // 1 when allDone_ and mutex_ were made
};
