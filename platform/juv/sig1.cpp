#include "juv/sig1.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

// All state is trivially destructible: the delivery thread lives until the
// process ends and may still read it during static destruction.
std::atomic<SIG1_Handler> g_handler[NSIG];  // what the delivery thread calls
std::atomic<int> g_number[NSIG];             // signal number passed to it
std::atomic<uint32_t> g_flags[NSIG];         // flags given at installation
int g_pipe[2] = {-1, -1};                    // catching handler -> delivery thread
std::mutex g_installLock;                    // serialises installations
std::once_flag g_started;
int g_startError = 0;
thread_local bool t_onDeliveryThread = false;

bool IsSynchronous(int sig) {
  switch (sig) {
    case SIGSEGV: case SIGBUS: case SIGILL: case SIGFPE: case SIGTRAP: case SIGSYS: case SIGABRT:
    case SIGKILL: case SIGSTOP:
      return true;
    default:
      return false;
  }
}

// Runs in signal context: only async-signal-safe calls.
void CatchSignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  // A full pipe loses the arrival; the signal is already pending delivery.
  ssize_t rc = write(g_pipe[1], &b, 1);
  (void)rc;
  errno = saved;
}

void* DeliveryThread(void*) {
  t_onDeliveryThread = true;
  for (;;) {
    unsigned char b = 0;
    ssize_t n = read(g_pipe[0], &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    int sig = b;
    if (sig <= 0 || sig >= NSIG) continue;
    SIG1_Handler h = g_handler[sig].load();
    if (h != SIG1_DFL && h != SIG1_IGN && h != SIG1_ERR) h(g_number[sig].load());
  }
}

void StartDelivery() {
  if (pipe2(g_pipe, O_CLOEXEC) != 0) {
    g_startError = errno;
    return;
  }
  // Writers must never block inside a signal handler.
  fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
  // The delivery thread itself takes no asynchronous signals, so handler
  // code running on it is never interrupted by one.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, DeliveryThread, nullptr);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) g_startError = rc;
}

int MapFrameworkSignal(int sig) {
  return sig == SIG1_SIGINTR ? SIGINT : 0;
}

// Installs the route for one POSIX signal. `number` is what the handler gets.
int Install(int posixSig, SIG1_Handler handler, uint32_t flags, int number, SIG1_Handler* oldHandler,
            uint32_t* oldFlags) {
  bool real = handler != SIG1_DFL && handler != SIG1_IGN;
  if (real) {
    std::call_once(g_started, StartDelivery);
    if (g_startError != 0) return g_startError;
  }
  std::lock_guard<std::mutex> guard(g_installLock);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  if (handler == SIG1_DFL) {
    sa.sa_handler = SIG_DFL;
  } else if (handler == SIG1_IGN) {
    sa.sa_handler = SIG_IGN;
  } else {
    sa.sa_handler = CatchSignal;
    sa.sa_flags = (flags & SIG1_F_RESTART) != 0 ? SA_RESTART : 0;
  }
  if (oldHandler != nullptr) *oldHandler = g_handler[posixSig].load();
  if (oldFlags != nullptr) *oldFlags = g_flags[posixSig].load();
  // Publish the handler before the catching handler can fire.
  g_number[posixSig].store(number);
  g_flags[posixSig].store(flags);
  g_handler[posixSig].store(handler);
  if (sigaction(posixSig, &sa, nullptr) != 0) return errno;
  return 0;
}

}  // namespace

extern "C" int SIG1_Action(int sig, const SIG1_ActionRecord* act, SIG1_ActionRecord* old) {
  int posixSig = MapFrameworkSignal(sig);
  if (posixSig == 0) return EINVAL;
  if (act == nullptr) {
    if (old != nullptr) {
      old->handler = g_handler[posixSig].load();
      old->flags = g_flags[posixSig].load();
      old->reserved = 0;
    }
    return 0;
  }
  if ((act->flags & ~SIG1_F_RESTART) != 0 || act->reserved != 0 || act->handler == SIG1_ERR) return EINVAL;
  SIG1_Handler prevHandler = SIG1_DFL;
  uint32_t prevFlags = 0;
  int rc = Install(posixSig, act->handler, act->flags, sig, &prevHandler, &prevFlags);
  if (rc == 0 && old != nullptr) {
    old->handler = prevHandler;
    old->flags = prevFlags;
    old->reserved = 0;
  }
  return rc;
}

extern "C" SIG1_Handler PFM1_Signal(int sig, SIG1_Handler handler) {
  int posixSig = MapFrameworkSignal(sig);
  if (posixSig == 0 || handler == SIG1_ERR) {
    errno = EINVAL;
    return SIG1_ERR;
  }
  SIG1_Handler prev = SIG1_DFL;
  int rc = Install(posixSig, handler, SIG1_F_RESTART, sig, &prev, nullptr);
  if (rc != 0) {
    errno = rc;
    return SIG1_ERR;
  }
  return prev;
}

extern "C" int SIG1_Deliver(int posixSig, SIG1_Handler handler) {
  if (posixSig <= 0 || posixSig >= NSIG || IsSynchronous(posixSig) || handler == SIG1_ERR) return EINVAL;
  return Install(posixSig, handler, SIG1_F_RESTART, posixSig, nullptr, nullptr);
}

extern "C" int SIG1_OnDeliveryThread(void) {
  return t_onDeliveryThread ? 1 : 0;
}
