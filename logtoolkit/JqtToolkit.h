// The toolkit's process-wide lock and its open/close life cycle.
//
// Every toolkit operation has a plain form, which assumes the caller holds
// the toolkit lock, and a locked form. Plain forms live in namespace fyrccl;
// the exported locked forms are the C functions of fyrccl.h, and the other
// locked forms are in fyrccl::locked or made with JqtWithLock.
#pragma once

#include <new>
#include <utility>

#include "CxError.h"

struct JqtObj;

namespace fyrccl {

// Takes the recursive toolkit lock, creating it on first use (safe against
// two first users at once). The lock is never destroyed, so a thread that
// uses the toolkit while another closes it only waits. False when the lock
// cannot be had.
bool JqtLockToolkit();
void JqtUnlockToolkit();

// Opens the toolkit once, reading the properties file at path (may be null).
// Takes the lock. See fyrccl.h for the error pair.
bool JqtOpenToolkit(const char* path, CxError* error);
// Tears down every object, the configuration tree and the class registry.
// Runs entirely under the lock, so an open cannot interleave with it.
// Objects still referenced from outside must not be used afterwards.
void JqtCloseToolkit();
bool JqtIsToolkitOpen();
// The toolkit's error logger ("ravlit.errorLogger") while the toolkit is
// open, else null. No reference is added.
JqtObj* JqtGetToolkitErrorLogger();

// Locked form of any plain operation: runs f under the lock, or returns
// neutral when the lock cannot be taken. Memory running out inside (a
// container that cannot grow) gives noMemory: the callers are C programs,
// and the lock must not stay with a call that never returned, or every
// other thread would wait for it for ever.
template <class R, class F>
R JqtWithLockOr(R neutral, R noMemory, F&& f) {
    if (!JqtLockToolkit()) return neutral;
    R r = neutral;
    try {
        r = f();
    } catch (const std::bad_alloc&) {
        r = noMemory;
    }
    JqtUnlockToolkit();
    return r;
}

// The same where running out of memory gives neutral too.
template <class R, class F>
R JqtWithLock(R neutral, F&& f) {
    return JqtWithLockOr(neutral, neutral, std::forward<F>(f));
}

template <class F>
void JqtWithLockVoid(F&& f) {
    JqtWithLock(0, [&] {
        f();
        return 0;
    });
}

}  // namespace fyrccl
