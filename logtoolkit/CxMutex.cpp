/*
 * Keeps pthread mutexes on the heap behind a handle and reports failures as error pairs. A handle
 * must be created before it is locked, and destroying it frees the memory and nulls the caller's
 * handle.
 */
#include "CxMutex.h"

#include <cerrno>
#include <new>

namespace fyrccl {

CxError CxMutexCreate(CxMutexHandle* handle) {
    if (handle == nullptr) return CxErrorRuntime(EINVAL);
    auto* m = new (std::nothrow) pthread_mutex_t;
    if (m == nullptr) return CxErrorSystem(ENOMEM);
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    // Recursive, so a thread that holds the mutex can lock it again; it must then unlock once for
    // each lock.
    if (rc == 0) rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete m;
        return CxErrorSystem(rc);
    }
    *handle = m;
    return CxErrorOk();
}

CxError CxMutexLock(CxMutexHandle handle) {
    if (handle == nullptr) return CxErrorSystem(EINVAL);
    int rc = pthread_mutex_lock(handle);
    return rc == 0 ? CxErrorOk() : CxErrorSystem(rc);
}

CxError CxMutexUnlock(CxMutexHandle handle) {
    if (handle == nullptr) return CxErrorSystem(EINVAL);
    int rc = pthread_mutex_unlock(handle);
    return rc == 0 ? CxErrorOk() : CxErrorSystem(rc);
}

CxError CxMutexDestroy(CxMutexHandle* handle) {
    if (handle == nullptr || *handle == nullptr) return CxErrorRuntime(EINVAL);
    int rc = pthread_mutex_destroy(*handle);
    // When pthread refuses, the memory and the caller's handle are left as they were.
    if (rc != 0) return CxErrorSystem(rc);
    delete *handle;
    *handle = nullptr;
    return CxErrorOk();
}

}  // namespace fyrccl
