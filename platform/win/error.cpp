/*
 * One thread-local variable backs both calls, so neither needs a lock.
 */
#include "win/error.h"

namespace {
thread_local DWORD t_last_error = 0;
}  // namespace

// Reading leaves the code set.
DWORD GetLastError() { return t_last_error; }

void SetLastError(DWORD code) { t_last_error = code; }
