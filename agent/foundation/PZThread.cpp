#include "foundation/PZThread.h"

#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "foundation/Log.h"
#include "foundation/PZThreadManager.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "win/error.h"
#include "win/sync.h"
#include "win/thread.h"

RAS1_UNIT("PZThread");

namespace {

// A managed thread that cannot start is registered with the exception
// handler as a plain exception with state 0. Through Create2, so that an
// exception the caller already holds is logged and replaced rather than
// taken for a programming error that ends the process.
void registerStartFailure() { TolvaExceptionHandler::Get()->Create2(TolvaException(0)); }

}  // namespace

DWORD ThreadDispatcher(void* thread) {
  static_cast<PZThread*>(thread)->run();
  return 0;
}

PZThread::PZThread(PZThreadRoutine routine, void* argument, int argumentLength)
    : routine_(routine),
      result_(0),
      argument_(argument),
      argumentLength_(0),
      ownsArgument_(0),
      running_(0),
      endReported_(false),
      startRefused_(false),
      claimed_(false),
      waiters_(0),
      handle_(nullptr),
      manager_(nullptr) {
  if (argumentLength > 0) {
    argument_ = PZMemoryManager::operator new(static_cast<std::size_t>(argumentLength));
    if (argument_ != nullptr) {
      std::memcpy(argument_, argument, static_cast<std::size_t>(argumentLength));
      argumentLength_ = argumentLength;
      ownsArgument_ = 1;
    } else {
      // The counted size was added by the failed allocation; take it back.
      PZMemoryManager::operator delete(nullptr, static_cast<std::size_t>(argumentLength));
      startRefused_ = true;
    }
  }
}

PZThread::~PZThread() {
  waitForEnd();
  // A thread that was waiting too may have woken after this one, and still
  // be passing the post on: nothing is freed before it has left.
  while (waiters_.load() != 0) std::this_thread::yield();
  // The done event only says the routine returned (or was killed); wait for
  // the platform thread itself so nothing is freed while it still runs.
  if (handle_ != nullptr) {
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }
  if (ownsArgument_) PZMemoryManager::operator delete(argument_, static_cast<std::size_t>(argumentLength_));
}

int PZThread::start(PZThreadManager* manager) {
  DWORD error = ERROR_NOT_ENOUGH_MEMORY;
  HANDLE h = nullptr;
  if (handle_ != nullptr || routine_ == nullptr) {
    // Started before (perhaps still running) or nothing to run: refused
    // without touching what a running thread reports its end with.
    error = ERROR_INVALID_PARAMETER;
  } else if (!startRefused_) {
    claimed_ = true;  // a lone start too: no manager may take it afterwards
    manager_ = manager;
    doneEvent_.reset();
    endReported_ = false;
    // Running is set before the thread exists, so a routine that ends at once
    // cannot have its end overwritten by the start.
    running_ = 1;
    h = CreateThread(nullptr, 0, ThreadDispatcher, this, 0, nullptr);
    if (h == nullptr) {
      error = GetLastError();
      running_ = 0;
    }
  }
  if (h == nullptr) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("PZThread::start failed, error %u", static_cast<unsigned>(error));
    if (manager != nullptr && manager->log() != nullptr) manager->log()->LogError(69, "PZThread::start");
    if (manager != nullptr) registerStartFailure();
    return 0;
  }
  handle_ = h;
  return 1;
}

void PZThread::run() {
  try {
    result_ = routine_(argument_);
  } catch (const std::bad_alloc&) {
    // A plain allocation of the routine failed (the allocation-failure
    // handler registered the out-of-memory exception and gave up): the
    // program stops as for any allocation that fails, logged and in order,
    // instead of ending at once on the stray exception.
    TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
    handler->Create2(handler->OutOfMemory());
    handler->TerminateOnNoMemory("PZThread");
    result_ = -1;
  } catch (...) {
    // A thread ended from inside its routine (ExitThread) unwinds through
    // here, not a C++ exception (those can be held): its end is reported,
    // or whoever waits for it (its owner, the manager's all-done wait, this
    // object's destructor) waits for ever. A stray C++ exception goes on and
    // ends the process, as it would on the platform.
    if (!std::current_exception()) {
      result_ = -1;
      reportEnd();
    }
    throw;
  }
  reportEnd();
  // From here on the object may be gone: touch nothing of it.
}

void PZThread::reportEnd() {
  if (endReported_.exchange(true)) return;
  running_ = 0;
  if (manager_ != nullptr)
    manager_->ThreadIsDone(this);
  else
    postDone();
}

int PZThread::kill() {
  if (!running_) return 0;
  reportEnd();
  return 1;
}

void PZThread::waitForThreadToFinish() {
  ++waiters_;
  waitForEnd();
  // The last touch of the object: a destructor waits for it.
  --waiters_;
}

void PZThread::waitForEnd() {
  if (!running_) return;
  // The end posts the auto-reset event once, which releases one waiter:
  // each waiter passes the post on, so that every thread waiting for this
  // end returns (the owner, and a destructor running meanwhile).
  while (running_) doneEvent_.wait();
  doneEvent_.post();
}

void PZThread::suspend() {
  if (handle_ != nullptr) SuspendThread(handle_);
}

void PZThread::resume() {
  if (handle_ != nullptr) ResumeThread(handle_);
}

void PZThread::postDone() { doneEvent_.post(); }
