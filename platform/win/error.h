// The calling thread's last-error code.
#pragma once

#include "win/types.h"

// Returns the last error set on this thread (0 on a thread that never set one).
DWORD GetLastError();

// Sets this thread's last error; other threads are not affected.
void SetLastError(DWORD code);
