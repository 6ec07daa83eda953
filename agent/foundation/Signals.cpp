#include "foundation/Signals.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/TolvaQuiescing.h"
#include "juv/ras1.h"
#include "juv/sig1.h"

RAS1_UNIT("Signals");

std::atomic<int> _SigReason{0};

namespace {

// Quiesce reason of a signal, 0 for one without.
int ReasonOf(int sig) {
  switch (sig) {
    case SIGABRT: return kQuiesceAborted;
    case SIGBREAK: return kQuiesceCtrlBreak;
    case SIGFPE: return kQuiesceFloatingPoint;
    case SIGILL: return kQuiesceInvalidInstruction;
    case SIGINT: return kQuiesceCtrlC;
    case SIGSEGV: return kQuiesceAccessViolation;
    case SIGTERM: return kQuiesceTerminated;
    case SIGQUIT: return kQuiesceQuit;
    default: return 0;
  }
}

bool HandlerAlive(TolvaExceptionHandler* h) {
  // A signal may arrive while the process is tearing down static objects.
  return std::memcmp(h->EyeCatcher(), "TVEH", 4) == 0;
}

void WriteAll(const char* text) {
  std::size_t len = std::strlen(text);
  while (len > 0) {
    ssize_t n = write(STDERR_FILENO, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

// Signal context: only async-signal-safe calls. The process cannot go on
// after a fault, and abort() ends it as soon as this returns, so the line of
// message 4 is written directly and the default action finishes the job.
void FatalSignalHandler(int sig) {
  int reason = ReasonOf(sig);
  if (reason != 0) _SigReason.store(reason);
  WriteAll("VYDMI104I Monitoring ended because of event: ");
  WriteAll(TolvaQuiescing::ReasonText(reason));
  WriteAll("\r\n");
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // Re-raise so a signal sent by raise() or kill() ends the process too; a
  // real fault would also end it when the instruction runs again.
  raise(sig);
}

void InstallFatal(int sig) {
  struct sigaction sa {};
  sa.sa_handler = FatalSignalHandler;
  sigemptyset(&sa.sa_mask);
  // Unblocked inside the handler, so the re-raise acts at once.
  sa.sa_flags = SA_NODEFER;
  sigaction(sig, &sa, nullptr);
}

// Stop handlers running now, and whether they may still run. A handler
// counts itself in before it looks at the flag and EndSignalHandling sets
// the flag before it looks at the count, so one of the two always sees the
// other.
std::atomic<int> g_stopHandlersRunning{0};
std::atomic<bool> g_stopHandlingEnded{false};

// Held for the whole run of a stop handler.
class StopHandlerTurn {
 public:
  StopHandlerTurn() {
    g_stopHandlersRunning.fetch_add(1);
    taken_ = !g_stopHandlingEnded.load();
  }
  ~StopHandlerTurn() { g_stopHandlersRunning.fetch_sub(1); }
  StopHandlerTurn(const StopHandlerTurn&) = delete;
  StopHandlerTurn& operator=(const StopHandlerTurn&) = delete;
  // False once the agent has ended its signal handling: its objects go.
  bool Taken() const { return taken_; }

 private:
  bool taken_;
};

void NewHandlerThunk() {
  ZBNewHandler(0);
  throw std::bad_alloc();
}

}  // namespace

void CntlC_Handler(int) {
  StopHandlerTurn turn;
  if (!turn.Taken()) return;
  TolvaExceptionHandler* h = TolvaExceptionHandler::Get();
  std::printf("<Cntl-C> detected, program terminating\n");
  std::fflush(stdout);
  if (!HandlerAlive(h)) return;
  if (!h->NoException()) h->HandleAndRemove(0);
  h->SetShutdown();
  h->CallExits();
}

void SetSignalHandlers() {
  InstallFatal(SIGABRT);
  InstallFatal(SIGFPE);
  InstallFatal(SIGILL);
  InstallFatal(SIGSEGV);
  SIG1_Deliver(SIGBREAK, QuiesceHandler);
  SIG1_Deliver(SIGTERM, QuiesceHandler);
  // Ctrl-\ at the console reaches the launcher and the agent together; the
  // launcher takes it for a stop, so the agent stops as for SIGTERM rather
  // than dumping core with its history unwritten.
  SIG1_Deliver(SIGQUIT, QuiesceHandler);
  // A write to a pipe or socket nobody reads any more (the console's reader
  // gone, a server that closed) must fail as that write, not end the agent.
  SIG1_Deliver(SIGPIPE, SIG1_IGN);
}

void QuiesceHandler(int sig) {
  StopHandlerTurn turn;
  if (!turn.Taken()) return;
  if (sig == SIGABRT) std::signal(SIGABRT, SIG_IGN);
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("_SigReason = %d\n", sig);
  TolvaExceptionHandler* h = TolvaExceptionHandler::Get();
  if (!HandlerAlive(h)) return;
  if (sig == SIGBREAK) {
    // Ignored, so never shown to IsQuiescing, not even while the message is
    // written: a queue-manager call on another thread would be skipped
    // meanwhile and taken for done. A reason an earlier stop left stays.
    TolvaQuiescing(kQuiesceCtrlBreak, 1).LogError();
    return;
  }
  int reason = ReasonOf(sig);
  if (reason != 0) _SigReason.store(reason);
  h->Create2(TolvaQuiescing(_SigReason.load(), 0));
  h->Terminate(nullptr);
}

void EndSignalHandling() {
  g_stopHandlingEnded.store(true);
  // A handler already past its check finishes with the objects still there;
  // one on this thread would wait for itself.
  if (SIG1_OnDeliveryThread()) return;
  while (g_stopHandlersRunning.load() != 0) usleep(1000);
}

void TakeUpSignalHandling() { g_stopHandlingEnded.store(false); }

bool IsQuiescing() {
  TolvaExceptionHandler* h = TolvaExceptionHandler::Get();
  if (h->IsShutdown()) return true;
  TolvaExceptionFacts e = h->Facts();
  bool quiescing;
  if (e.Registered()) {
    quiescing = !(e.type == kZBQueueExceptionType && (e.reason == 2033 || e.reason == 2053 || e.reason == 0));
  } else {
    quiescing = _SigReason.load() != 0;
  }
  return quiescing;
}

int ZBNewHandler(std::size_t) {
  TolvaExceptionHandler* h = TolvaExceptionHandler::Get();
  h->Create2(h->OutOfMemory());
  return 0;
}

void InstallZBNewHandler() { std::set_new_handler(NewHandlerThunk); }
