#include "foundation/TolvaExceptionHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/EscapedText.h"
#include "foundation/MessageTranException.h"
#include "foundation/PCFOverflowException.h"
#include "foundation/Signals.h"
#include "foundation/TolvaQuiescing.h"
#include "foundation/ZBLayerHooks.h"
#include "foundation/ZBQueueException.h"
#include "foundation/ZBShutdown.h"
#include "juv/ras1.h"
#include "juv/sig1.h"

RAS1_UNIT("TolvaExceptionHandler");

struct TolvaExceptionHandler::ExitRecord : public PZMemoryManager {
  ExitFunction fn;
  ExitRecord* next;
};

// Only the calling thread changes its own registration, so NoException
// reads it without the lock.
constinit thread_local tolva_detail::ThreadRegistration tolva_detail::t_registration{nullptr, 0};

namespace {

// Queue results that callers expect in loops (no message, queue full, ok);
// they never block a later exception.
bool IsExpectedQueueResult(const TolvaException* e) {
  if (e == nullptr || e->Type() != kZBQueueExceptionType) return false;
  int reason = e->Reason();
  return reason == 2033 || reason == 2053 || reason == 0;
}

// Copy of `e` made in counted memory with its class's own size, or null.
TolvaException* CopyOf(const TolvaException& e) {
  switch (e.Type()) {
    case kTolvaExceptionType: return new TolvaException(e);
    case kZBQueueExceptionType: return new ZBQueueException(static_cast<const ZBQueueException&>(e));
    case kZBExceptionType: return new ZBException(static_cast<const ZBException&>(e));
    case kPCFOverflowExceptionType:
      return new PCFOverflowException(static_cast<const PCFOverflowException&>(e));
    case kMessageTranExceptionType:
      return new MessageTranException(static_cast<const MessageTranException&>(e));
    case kTolvaQuiescingType: return new TolvaQuiescing(static_cast<const TolvaQuiescing&>(e));
    case kZBShutdownType: return new ZBShutdown(static_cast<const ZBShutdown&>(e));
    default: return nullptr;
  }
}

bool Flow() { return (RAS1_FLAGS() & RAS1_FLOW) != 0; }

using tolva_detail::t_registration;

// Frees what a thread leaves registered when it ends.
struct RegistrationReaper {
  ~RegistrationReaper() {
    if (t_registration.exception != nullptr) TolvaExceptionHandler::Get()->Remove();
  }
};
thread_local RegistrationReaper t_reaper;

std::atomic<unsigned long long> g_nextSerial{1};

}  // namespace

// Made before main runs; code in static initialisers goes through Get().
TolvaExceptionHandler* g_exceptionHandler = TolvaExceptionHandler::Get();


TolvaExceptionHandler::TolvaExceptionHandler() {
  std::memcpy(eyeCatcher_, "TVEH", 5);
  BSS1_InitializeLock(&lock_);
}

TolvaExceptionHandler::~TolvaExceptionHandler() {
  // Each thread's registration is freed when that thread ends.
  BSS1_GetLock(&lock_);
  while (exitHead_ != nullptr) {
    ExitRecord* r = exitHead_;
    exitHead_ = r->next;
    delete r;
  }
  exitTail_ = nullptr;
  BSS1_ReleaseLock(&lock_);
  BSS1_DestroyLock(&lock_);
  std::memcpy(eyeCatcher_, "tveh", 5);
}

void TolvaExceptionHandler::DropRegistered() {
  TolvaException* e = t_registration.exception;
  // Cleared first: a destructor that registers again starts afresh.
  t_registration.exception = nullptr;
  t_registration.serial = 0;
  if (e != nullptr && e != &outOfMemory_) delete e;
}

void TolvaExceptionHandler::Register(TolvaException* e) {
  if (e == nullptr) return;
  // Dropping the old exception may have run clean-up that registered one of
  // its own; the newer registration wins, the other is freed, not leaked.
  if (t_registration.exception != nullptr && t_registration.exception != e) DropRegistered();
  if (e != &outOfMemory_) (void)&t_reaper;  // the thread frees it when it ends
  t_registration.exception = e;
  t_registration.serial = g_nextSerial.fetch_add(1);
}

TolvaException* TolvaExceptionHandler::Registered() const { return t_registration.exception; }

int TolvaExceptionHandler::InitSignals() {
  BSS1_GetLock(&lock_);
  // A leftover exception is freed rather than forgotten.
  DropRegistered();
  shutdown_.store(0);
  while (exitHead_ != nullptr) {
    ExitRecord* r = exitHead_;
    exitHead_ = r->next;
    delete r;
  }
  exitTail_ = nullptr;
  BSS1_ReleaseLock(&lock_);

  TakeUpSignalHandling();
  PFM1_Signal(SIG1_SIGINTR, CntlC_Handler);
  SIG1_ActionRecord action{};
  action.handler = CntlC_Handler;
  action.flags = SIG1_F_RESTART;
  int rc = SIG1_Action(SIG1_SIGINTR, &action, nullptr);
  if (rc != 0) {
    std::printf("Unable to catch Cntl-C, rc = %d\n", rc);
    std::fflush(stdout);
  }
  return 1;
}

int TolvaExceptionHandler::Create(int state) {
  BSS1_GetLock(&lock_);
  TolvaException* current = Registered();
  if (Flow()) RAS1_PRINTF("EXP STATE = %d\n", state);
  if (current != nullptr) {
    if (state == 1 && current->Type() == kZBShutdownType) {
      BSS1_ReleaseLock(&lock_);
      return 1;
    }
    std::printf("Multiple Exceptions thrown\n");
    std::fflush(stdout);
    current->Handle(0);
    BSS1_ReleaseLock(&lock_);
    std::abort();
  }
  Register(new TolvaException(state));
  BSS1_ReleaseLock(&lock_);
  return 1;
}

int TolvaExceptionHandler::Create2(const TolvaException& e) {
  BSS1_GetLock(&lock_);
  TolvaException* current = Registered();
  if (current != nullptr) {
    if (current == &e) {
      BSS1_ReleaseLock(&lock_);
      return 1;
    }
    int oldType = current->Type();
    int newType = e.Type();
    if ((oldType == kZBShutdownType && newType == kZBShutdownType) ||
        (oldType == kTolvaQuiescingType && newType == kZBQueueExceptionType)) {
      BSS1_ReleaseLock(&lock_);
      return 1;
    }
    if (IsExpectedQueueResult(current)) {
      Remove();
    } else {
      RAS1_PRINTF("curExp: %d, rclExp: %d\n", oldType, newType);
      HandleAndRemove(0);
    }
  }
  int type = e.Type();
  if (Flow()) RAS1_PRINTF("EXP STATE = %d\n", type);
  if (type == kZBNewExceptionType) {
    Register(&outOfMemory_);
  } else if (type == 8 || type < kTolvaExceptionType || type > kZBShutdownType) {
    std::printf("Warning:Unable to Throw Exception Type = %d\n", type);
    std::fflush(stdout);
  } else {
    // A copy that cannot be allocated leaves the out-of-memory exception
    // registered by the allocator.
    Register(CopyOf(e));
  }
  BSS1_ReleaseLock(&lock_);
  return 1;
}

int TolvaExceptionHandler::HandleAndRemove(int arg) {
  BSS1_GetLock(&lock_);
  TolvaException* current = Registered();
  if (current != nullptr) {
    current->Handle(arg);
    DropRegistered();
    if (Flow()) RAS1_PRINTF("EXP STATE TURNED OFF!\n");
  }
  BSS1_ReleaseLock(&lock_);
  return 1;
}

int TolvaExceptionHandler::Remove() {
  BSS1_GetLock(&lock_);
  TolvaException* current = Registered();
  if (current != nullptr) {
    DropRegistered();
    if (Flow()) RAS1_PRINTF("EXP STATE TURNED OFF!\n");
  }
  BSS1_ReleaseLock(&lock_);
  return 1;
}

int TolvaExceptionHandler::HandleAndKeep(int arg) {
  BSS1_GetLock(&lock_);
  TolvaException* current = Registered();
  if (current != nullptr) current->Handle(arg);
  BSS1_ReleaseLock(&lock_);
  return 1;
}

int TolvaExceptionHandler::HandleQueueExp(int flags, PCFMessage* reply, ZBInterface* connection) {
  BSS1_GetLock(&lock_);
  TolvaException* current = Registered();
  if (current != nullptr) {
    const ZBLayerHooks* hooks = GetZBLayerHooks();
    if (reply != nullptr && hooks != nullptr && hooks->replySetCodes != nullptr) {
      hooks->replySetCodes(reply, current->CompCode(), current->Reason());
    }
    if (connection != nullptr && hooks != nullptr && hooks->connectionBackout != nullptr) {
      hooks->connectionBackout(connection);
      // A failed back-out registers its own exception in place of this one.
      current = Registered();
    }
    if ((flags & 1) && current != nullptr) current->LogError();
    if (flags & 2) {
      DropRegistered();
      if (Flow()) RAS1_PRINTF("EXP STATE TURNED OFF!\n");
    }
  }
  BSS1_ReleaseLock(&lock_);
  return 1;
}

int TolvaExceptionHandler::Terminate(const char* text) {
  if (Flow()) RAS1_PRINTF("Message insert text = \"%s\"", text != nullptr ? text : "");
  int savedErrno = errno;
  SetShutdown();
  CallExits();
  if (Flow() && savedErrno != 0) RAS1_PRINTF("errno=%d", savedErrno);
  BSS1_GetLock(&lock_);
  if (Registered() != nullptr) Registered()->SetInsertText(text);
  HandleAndRemove(0);
  BSS1_ReleaseLock(&lock_);
  // The text may carry outside names (a queue, a node): it stays inside its
  // line. Threads that stop at the same time each print one whole line, and
  // the escape allocates nothing, since this stop is often the one for a
  // failed allocation.
  flockfile(stdout);
  std::fputs("Fatal Error, Program terminated", stdout);
  if (text != nullptr) {
    std::fputs(" (", stdout);
    VYD_WriteEscaped(stdout, text);
    std::fputs(")", stdout);
  }
  std::fputs(".\n", stdout);
  std::fflush(stdout);
  funlockfile(stdout);
  return 1;
}

int TolvaExceptionHandler::TerminateOnNoMemory(const char* text) { return Terminate(text); }

int TolvaExceptionHandler::RegisterExit(ExitFunction fn) {
  ExitRecord* r = new ExitRecord;
  if (r == nullptr) return TerminateOnNoMemory("Exception Exit");
  r->fn = fn;
  r->next = nullptr;
  BSS1_GetLock(&lock_);
  if (exitTail_ != nullptr) {
    exitTail_->next = r;
  } else {
    exitHead_ = r;
  }
  exitTail_ = r;
  BSS1_ReleaseLock(&lock_);
  return 1;
}

int TolvaExceptionHandler::CallExits() {
  for (;;) {
    BSS1_GetLock(&lock_);
    ExitRecord* r = exitHead_;
    if (r != nullptr) {
      exitHead_ = r->next;
      if (exitHead_ == nullptr) exitTail_ = nullptr;
      // Still told as pending while it runs: a stop on another thread must
      // not take it as done.
      r->next = exitRunning_;
      exitRunning_ = r;
    }
    BSS1_ReleaseLock(&lock_);
    if (r == nullptr) return 1;
    // Run outside the lock: a callback may wait for a thread that is about
    // to register an exception.
    if (r->fn != nullptr) r->fn();
    BSS1_GetLock(&lock_);
    for (ExitRecord** link = &exitRunning_; *link != nullptr; link = &(*link)->next) {
      if (*link != r) continue;
      *link = r->next;
      break;
    }
    BSS1_ReleaseLock(&lock_);
    delete r;
  }
}

bool TolvaExceptionHandler::IsExitPending(ExitFunction fn) {
  BSS1_GetLock(&lock_);
  bool pending = false;
  for (const ExitRecord* r = exitHead_; r != nullptr && !pending; r = r->next) pending = r->fn == fn;
  for (const ExitRecord* r = exitRunning_; r != nullptr && !pending; r = r->next) pending = r->fn == fn;
  BSS1_ReleaseLock(&lock_);
  return pending;
}

bool TolvaExceptionHandler::IsOKShutdown() {
  BSS1_GetLock(&lock_);
  TolvaException* current = Registered();
  bool ok = current == nullptr ||
            (current->Type() == kZBShutdownType &&
             (current->Reason() == 2059 || current->Reason() == 2543));
  BSS1_ReleaseLock(&lock_);
  return ok;
}


int TolvaExceptionHandler::ExceptionType() {
  BSS1_GetLock(&lock_);
  TolvaException* current = Registered();
  int type = current != nullptr ? current->Type() : 0;
  BSS1_ReleaseLock(&lock_);
  return type;
}

TolvaExceptionFacts TolvaExceptionHandler::Facts() {
  TolvaExceptionFacts facts;
  BSS1_GetLock(&lock_);
  const TolvaException* e = Registered();
  if (e != nullptr) {
    facts.type = e->Type();
    facts.state = e->State();
    facts.compCode = e->CompCode();
    facts.reason = e->Reason();
    if (facts.type == kZBExceptionType || facts.type == kZBQueueExceptionType || facts.type == kZBShutdownType) {
      facts.operation = static_cast<const ZBException*>(e)->OperationCode();
    }
    facts.serial = t_registration.serial;
  }
  BSS1_ReleaseLock(&lock_);
  return facts;
}

void TolvaExceptionHandler::Lock(const char* file, const char* func, int line) {
  if (RAS1_FLAGS() & RAS1_DETAIL) {
    RAS1_PRINTF("Lock called from %.*s %.*s %d", 64, file != nullptr ? file : "", 64,
                func != nullptr ? func : "", line);
  }
  BSS1_GetLock(&lock_);
}

void TolvaExceptionHandler::Unlock(const char* file, int line) {
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Unlock called from %.*s %d", 64, file != nullptr ? file : "", line);
  BSS1_ReleaseLock(&lock_);
}
