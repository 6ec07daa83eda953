// The calling thread's last-error code.
#pragma once

#include <new>
#include <stdexcept>

#include "win/types.h"

// Returns the last error set on this thread (0 on a thread that never set one).
DWORD GetLastError();

// Sets this thread's last error; other threads are not affected.
void SetLastError(DWORD code);

namespace win {

// A Windows call reports failure through its result and the thread's last
// error, never by an exception: a caller written in C cannot catch one, and
// one thrown through a caller's lock leaves that lock held. Runs `work` and
// answers its result; when memory runs out inside it (a container or text
// that could not grow), sets ERROR_NOT_ENOUGH_MEMORY and answers `failure`.
// Anything else (a cancelled thread's unwinding) passes.
template <class R, class F>
R NoMemoryFails(R failure, F&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return failure;
}

}  // namespace win
