// Signal services of the framework's base services.
//
// Handlers registered here never run inside an asynchronous signal handler.
// The catching handler only writes the signal number into a pipe; one
// delivery thread of the process reads it and calls the registered handler,
// so handlers may take locks, log and allocate. A signal raised on any thread
// (raise(), kill from outside) reaches its handler on the delivery thread.
// Several arrivals of one signal before the delivery thread runs may be seen
// as several calls; the handler must tolerate that.
#ifndef JUV_SIG1_H
#define JUV_SIG1_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Framework signal numbers. Only the interrupt exists on this platform; it
// is the POSIX SIGINT.
#define SIG1_SIGINTR 16

// Handler: called with the framework signal number (SIG1_Action/PFM1_Signal)
// or with the POSIX signal number (SIG1_Deliver).
typedef void (*SIG1_Handler)(int sig);

// Special handler values.
#define SIG1_DFL ((SIG1_Handler)0)  // restore the default action
#define SIG1_IGN ((SIG1_Handler)1)  // ignore the signal
#define SIG1_ERR ((SIG1_Handler)-1) // PFM1_Signal failure result

// Action flags.
#define SIG1_F_RESTART 0x8000u  // system calls interrupted by the signal restart

// Action record (16 bytes): the handler, the flags, and a reserved word that
// must be zero.
typedef struct SIG1_ActionRecord {
  SIG1_Handler handler;
  uint32_t flags;
  uint32_t reserved;
} SIG1_ActionRecord;

// Installs the action for framework signal `sig`; the previous action goes to
// *old when old is not null. Returns 0, or an errno value: EINVAL for an
// unknown signal, unknown flags or a non-zero reserved word, or the error of
// starting the delivery thread.
int SIG1_Action(int sig, const SIG1_ActionRecord* act, SIG1_ActionRecord* old);

// Installs `handler` for framework signal `sig` (the C library's signal() in
// the framework's numbering; interrupted system calls restart). Returns the
// previous handler, or SIG1_ERR.
SIG1_Handler PFM1_Signal(int sig, SIG1_Handler handler);

// Routes POSIX signal `posixSig` (an asynchronous one such as SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1) to `handler` on the delivery thread;
// SIG1_DFL and SIG1_IGN restore the default or ignore. Returns 0 or an errno
// value: EINVAL for SIGKILL, SIGSTOP and the synchronous signals (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT), which end the process
// as soon as their handler returns and so cannot wait for another thread.
// SIGINT is the framework interrupt: routing it here replaces the handler of
// SIG1_Action/PFM1_Signal, and the other way round.
int SIG1_Deliver(int posixSig, SIG1_Handler handler);

// True when called on the delivery thread.
int SIG1_OnDeliveryThread(void);

#ifdef __cplusplus
}
#endif

#endif  // JUV_SIG1_H
