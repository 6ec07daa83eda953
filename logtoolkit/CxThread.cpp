/*
 * Passes thread work to pthreads and turns its return codes into CxError values.
 */
#include "CxThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace fyrccl {

bool CxThreadInit() { return true; }

// The kernel's thread id, not the handle that CxThreadStart stores, so the two cannot be compared.
uint64_t CxThreadSelf() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

CxError CxThreadStart(CxThreadHandle* thread, size_t stackSize, CxThreadRoutine routine, void* argument) {
    if (thread == nullptr || routine == nullptr) return CxErrorRuntime(22);
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) return CxErrorRuntime(rc);
    if (stackSize != 0) rc = pthread_attr_setstacksize(&attr, stackSize);
    // Skipped when the stack size was refused, so that code is the one reported.
    if (rc == 0) rc = pthread_create(thread, &attr, routine, argument);
    pthread_attr_destroy(&attr);
    return rc == 0 ? CxErrorOk() : CxErrorRuntime(rc);
}

CxError CxThreadJoin(CxThreadHandle thread) {
    int rc = pthread_join(thread, nullptr);
    return rc == 0 ? CxErrorOk() : CxErrorSystem(rc);
}

void CxThreadExit() {}

void CxThreadSleep(unsigned milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time into ts, so the loop sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace fyrccl
