// The agent's single error state. Failing code registers an exception object
// here instead of throwing; callers test NoException/ExceptionType and then
// handle-and-remove, remove, handle-and-keep, hand the codes to a reply, or
// terminate. The handler also holds the process-wide shutdown flag and the
// callbacks run at shutdown.
//
// Each thread has its own registration: an exception registered by one
// thread is seen, handled and removed only by that thread, so a framework
// thread parsing a reply never fails or misreads the collection thread's
// next command, and no thread can free what another is reading. Within one
// thread everything behaves as a single process-wide error state.
//
// Callers never get the registered object itself: Facts() copies what they
// may test (type, completion code, reason, operation) while the lock is
// held. Registration calls are serialised by a recursive lock, so a thread
// may call back into the handler from inside it (Create2 drops the old
// exception while holding the lock). The shutdown flag and the exit
// callbacks are process-wide; the flag is a single word read without the
// lock.
#ifndef FOUNDATION_TOLVAEXCEPTIONHANDLER_H
#define FOUNDATION_TOLVAEXCEPTIONHANDLER_H

#include <atomic>

#include "foundation/PZMemoryManager.h"
#include "foundation/ZBNewException.h"
#include "juv/bss1.h"

class TolvaException;
class PCFMessage;
class ZBInterface;

// What a caller may know of the calling thread's registered exception, read
// under the handler lock. A copy: it stays valid whatever is registered or
// removed afterwards.
struct TolvaExceptionFacts {
  int type = 0;      // type code; 0 when nothing is registered
  int state = 0;     // state code (TolvaException::StateName)
  int compCode = 0;  // completion code (ZB exceptions), else 0
  int reason = 0;    // reason code, else 0
  int operation = 0; // failed operation ZBOP_* of a ZBException or ZBQueueException, else 0
  // Number of this registration, unique in the process; 0 when nothing is
  // registered. Two reads with equal serials saw the same registration.
  unsigned long long serial = 0;

  bool Registered() const { return type != 0; }
};

namespace tolva_detail {
// The calling thread's registration. Trivially destructible, so a call made
// while the thread's other objects are being destroyed still finds it. Only
// the handler changes it; it is here so that NoException, asked by builders
// before every append, is one read.
struct ThreadRegistration {
  TolvaException* exception;  // owned unless it is the out-of-memory exception
  unsigned long long serial;  // number of the registration, 0 when none
};
extern constinit thread_local ThreadRegistration t_registration;
}  // namespace tolva_detail

class TolvaExceptionHandler : public PZMemoryManager {
 public:
  using ExitFunction = void (*)();

  // The one handler of the process; it exists before main runs and lives
  // until after main returns.
  static TolvaExceptionHandler* Get() {
    // Inline: builders ask for the handler on every append.
    static TolvaExceptionHandler handler;
    return &handler;
  }

  TolvaExceptionHandler(const TolvaExceptionHandler&) = delete;
  TolvaExceptionHandler& operator=(const TolvaExceptionHandler&) = delete;

  // Back to the start state (nothing registered on the calling thread,
  // shutdown flag 0, no exit callbacks, stop signals handled again after an
  // EndSignalHandling), then routes the framework's interrupt (Ctrl-C, SIGINT) to
  // CntlC_Handler, which runs on the signal-delivery thread. A failed
  // registration prints "Unable to catch Cntl-C, rc = %d\n" and the program
  // runs on without it.
  int InitSignals();

  // Registration calls below act on the calling thread's registration.
  //
  // Registers a plain TolvaException with `state`. With one registered
  // already: state 1 over a ZBShutdown changes nothing; anything else is a
  // programming error that logs the old one and aborts the process.
  int Create(int state);

  // Registers a copy of `e` (the handler's own out-of-memory exception for
  // type 2). With one registered already: a ZBShutdown over a ZBShutdown and
  // a ZBQueueException over a TolvaQuiescing keep the old one; an old
  // ZBQueueException with reason 2033, 2053 or 0 is dropped silently; any
  // other old one is logged and dropped. A copy that cannot be allocated
  // leaves the out-of-memory exception registered.
  int Create2(const TolvaException& e);

  // Logs the registered exception once (Handle(arg)), frees it and clears
  // the registration. Nothing registered: nothing happens.
  int HandleAndRemove(int arg);
  // Drops the registered exception without logging.
  int Remove();
  // Logs the registered exception once and keeps it registered.
  int HandleAndKeep(int arg);
  // Copies the registered exception's completion code and reason into the
  // reply header (when a reply is given), backs out the connection's unit of
  // work (when given); flag 1 logs the exception, flag 2 removes it.
  int HandleQueueExp(int flags, PCFMessage* reply, ZBInterface* connection);

  // The controlled stop: sets the shutdown flag, runs the exit callbacks,
  // logs and drops the registered exception and prints "Fatal Error, Program
  // terminated" with the text (control characters escaped) as one line. Returns; the program ends because its threads
  // see the shutdown flag. `text` may be null; it must outlive the call.
  int Terminate(const char* text);
  // Terminate with the name of the class whose allocation failed.
  int TerminateOnNoMemory(const char* text);

  // Appends a callback run once at shutdown, in registration order.
  int RegisterExit(ExitFunction fn);
  // Takes the callbacks off the list one at a time, oldest first, and runs
  // each outside the lock; the list ends empty. Each callback runs once even
  // when two threads stop at the same time.
  int CallExits();
  // True while `fn` waits in the list of exit callbacks or runs.
  bool IsExitPending(ExitFunction fn);

  // True when nothing is registered or a ZBShutdown with reason 2059 or
  // 2543 is (the queue manager went away in an orderly way).
  bool IsOKShutdown();

  void SetShutdown() { shutdown_.store(1); }
  bool IsShutdown() const { return shutdown_.load() != 0; }

  // The calling thread's registration: none, its type code (0 when none),
  // and a copy of what callers test.
  bool NoException() const { return tolva_detail::t_registration.exception == nullptr; }
  int ExceptionType();
  TolvaExceptionFacts Facts();
  // Calls fn(const TolvaException*) with the calling thread's registered
  // exception (null when none) while the handler lock is held, and returns
  // what fn returns. For what Facts() does not carry (a queue-manager name,
  // a CCSID): the pointer is valid only inside fn, which must not keep it.
  template <class Fn>
  auto Inspect(Fn&& fn) {
    struct Hold {
      TolvaExceptionHandler* h;
      ~Hold() { h->Unlock(__FILE__, __LINE__); }
    };
    Lock(__FILE__, "Inspect", __LINE__);
    Hold hold{this};
    return fn(static_cast<const TolvaException*>(Registered()));
  }

  // The process's one out-of-memory exception.
  ZBNewException& OutOfMemory() { return outOfMemory_; }

  // Take and release the handler lock; the holder may take it again.
  void Lock(const char* file, const char* func, int line);
  void Unlock(const char* file, int line);

  // "TVEH" while the handler lives, "tveh" once destroyed.
  const char* EyeCatcher() const { return eyeCatcher_; }

 private:
  struct ExitRecord;

  TolvaExceptionHandler();
  ~TolvaExceptionHandler();

  // Frees the calling thread's registered exception unless it is the
  // out-of-memory one and clears the registration. Lock held.
  void DropRegistered();
  // Makes `e` the calling thread's registration (owned unless it is
  // &outOfMemory_); anything still registered is freed first. Lock held.
  void Register(TolvaException* e);
  // The calling thread's registered exception, or null. Lock held; the
  // object never leaves the handler.
  TolvaException* Registered() const;

  char eyeCatcher_[5];                    // "TVEH" / "tveh"
  BSS1_Lock lock_;                        // recursive handler lock
  ZBNewException outOfMemory_;            // never copied or freed
  std::atomic<int> shutdown_{0};          // 1 once a stop began
  ExitRecord* exitHead_ = nullptr;        // oldest callback first
  ExitRecord* exitTail_ = nullptr;
  ExitRecord* exitRunning_ = nullptr;     // taken off the list and running
};

// The process-wide reference to the handler, set before main runs (equal to
// TolvaExceptionHandler::Get()). Static initialisers call Get() instead.
extern TolvaExceptionHandler* g_exceptionHandler;

#endif  // FOUNDATION_TOLVAEXCEPTIONHANDLER_H
