// Signals, quiescing and the allocation-failure handler.
//
// Stop signals (SIGTERM, SIGQUIT, and SIGHUP in the role of the Windows Ctrl-Break
// signal) and the interrupt (SIGINT) are handed to an ordinary thread, the
// base services' signal-delivery thread, because the stop they start takes
// locks, logs, allocates and runs the exit callbacks. The synchronous fault
// signals (SIGSEGV, SIGILL, SIGFPE) and SIGABRT end the process: their handler
// writes one line to standard error with async-signal-safe calls and lets the
// signal's default action run, so a fault never returns into the faulting
// instruction.
#ifndef FOUNDATION_SIGNALS_H
#define FOUNDATION_SIGNALS_H

#include <atomic>
#include <csignal>
#include <cstddef>

// The Windows Ctrl-Break signal has no POSIX form; SIGHUP takes its role.
#ifndef SIGBREAK
#define SIGBREAK SIGHUP
#endif

// 0, or the quiesce reason (TolvaQuiescing reason table) of the last stop or
// fault signal that reached QuiesceHandler or the fault handler; an ignored
// Ctrl-Break never sets it.
extern std::atomic<int> _SigReason;

// The framework interrupt (Ctrl-C): prints "<Cntl-C> detected, program
// terminating", logs and drops a registered exception, sets the shutdown
// flag and runs the exit callbacks. Installed by
// TolvaExceptionHandler::InitSignals; runs on the signal-delivery thread.
void CntlC_Handler(int sig);

// Installs the handlers for SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGBREAK,
// SIGTERM and SIGQUIT. Dispositions are process-wide; calling it again (each daemon
// thread does when it starts) is harmless.
void SetSignalHandlers();

// The quiesce action of a signal: SIGBREAK logs message 14 and the program
// goes on (it leaves _SigReason as it was); every other signal registers a
// TolvaQuiescing and calls TolvaExceptionHandler::Terminate. Runs on an ordinary thread (the delivery
// thread for SIGTERM, SIGQUIT and SIGBREAK).
void QuiesceHandler(int sig);

// Ends the agent's handling of stop signals (CntlC_Handler, QuiesceHandler)
// before the objects those handlers reach are deleted (the message log, the
// monitored queue manager that the exit callbacks wake): waits until no such
// handler runs, and from then on a stop signal finds the stop under way and
// does nothing. Must not be called from a handler. TakeUpSignalHandling
// (called by TolvaExceptionHandler::InitSignals) undoes it.
void EndSignalHandling();
void TakeUpSignalHandling();

// True when the queue-manager wrappers should stop issuing calls: a stop
// began, an exception other than an expected queue result (reason 2033,
// 2053 or 0 of a ZBQueueException) is registered, or a signal was seen.
bool IsQuiescing();

// The allocation-failure handler: registers the handler's out-of-memory
// exception and returns 0 (give up).
int ZBNewHandler(std::size_t size);

// Makes ZBNewHandler the C++ new-handler. A plain `new` that fails then
// registers the out-of-memory exception and throws std::bad_alloc (C++ has
// no other way to give up); `new (std::nothrow)` returns null.
void InstallZBNewHandler();

#endif  // FOUNDATION_SIGNALS_H
