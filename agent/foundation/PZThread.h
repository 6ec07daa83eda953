// One routine run on its own thread, with a done event posted when the
// routine has returned.
//
// A thread object is started once. Its destructor waits for the routine to
// end and for the platform thread to be gone before it frees anything, so
// the object may be deleted as soon as waitForThreadToFinish returns. It
// must not be deleted from its own routine.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/PZEvent.h"
#include "foundation/PZMemoryManager.h"
#include "win/types.h"

class PZThreadManager;

typedef std::int32_t (*PZThreadRoutine)(void* argument);

class PZThread : public PZMemoryManager {
 public:
  // With argumentLength 0 the routine receives `argument` itself, which must
  // outlive the thread; otherwise argumentLength bytes at `argument` are
  // copied into a block of the thread's own, freed with the thread. When the
  // copy cannot be made, argument() is null and start() refuses to run.
  PZThread(PZThreadRoutine routine, void* argument, int argumentLength);
  virtual ~PZThread();
  PZThread(const PZThread&) = delete;
  PZThread& operator=(const PZThread&) = delete;

  // Starts the thread, reporting its end to `manager` when given. 1 when the
  // platform thread was created, 0 otherwise (with a manager: message 69 and
  // a registered exception). A second start is refused and leaves the first
  // run as it was.
  int start(PZThreadManager* manager);

  // Runs the routine on the calling thread, then reports the end (see kill).
  // A routine that ends its thread (ExitThread) is reported ended too, with
  // result -1; so is one left by std::bad_alloc, after the out-of-memory
  // stop (TolvaExceptionHandler::TerminateOnNoMemory).
  void run();

  // Reports a running thread as finished without stopping it (the routine
  // must end by itself; deleting the object still waits for that): 0 when
  // it was not running, else 1.
  int kill();

  // Waits for the done event while the thread runs; any number of threads
  // may wait for one end, and the object may be deleted (its destructor
  // waits too) while they do.
  void waitForThreadToFinish();
  void suspend();
  void resume();
  void postDone();

  // Takes the object for a manager: true the first time, false once it was
  // taken or started before, so that it is never listed (and freed) twice.
  bool claim() { return !claimed_.exchange(true); }

  int isRunning() const { return running_.load(); }
  // Threads inside waitForThreadToFinish now.
  int waiting() const { return waiters_.load(); }
  int result() const { return result_; }
  void* argument() const { return argument_; }
  int ownsArgument() const { return ownsArgument_; }

 private:
  // Reports the end once, whether from run() or from kill().
  void reportEnd();
  // waitForThreadToFinish's wait, uncounted (the destructor's).
  void waitForEnd();
  PZThreadRoutine routine_;
  std::int32_t result_;              // routine's result once it returned
  void* argument_;                   // caller's pointer or private copy
  int argumentLength_;               // bytes of the copy, 0 for the caller's pointer
  int ownsArgument_;                 // 1 when argument_ is a private copy
  std::atomic<int> running_;         // 1 from a good start until the end is reported
  std::atomic<bool> endReported_;    // run's end or kill already reported
  std::atomic<bool> startRefused_;   // argument copy failed: never starts
  std::atomic<bool> claimed_;        // handed to a manager or started (claim)
  std::atomic<int> waiters_;         // threads inside waitForThreadToFinish
  PZEvent doneEvent_;
  HANDLE handle_;                    // platform thread, null before a start
  PZThreadManager* manager_;         // not owned
};

// Entry routine of the platform thread: runs PZThread::run on `thread` (a
// PZThread) and returns 0.
DWORD ThreadDispatcher(void* thread);
