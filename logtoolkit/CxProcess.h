// The current process and child processes.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "CxError.h"

namespace fyrccl {

using CxProcessHandle = pid_t;

// Converts bytes to the platform character set in place; a no-op here.
void CxProcessToNative(char* buffer, size_t length);
// The variable's value (not a copy) or null.
const char* CxProcessGetEnv(const char* name);
int CxProcessGetPid();
// Current directory into buffer; on failure the buffer is emptied.
CxError CxProcessGetCwd(char* buffer, size_t size);
// Starts program with the null-terminated argument list, in the caller's
// environment and directory. The arguments reach the child as they are
// (no shell, no re-splitting). Failure 'w'; an empty program 'p' 22.
CxError CxProcessStart(CxProcessHandle* process, const char* program, const char* const* arguments);
// Reaps the child if it has ended and clears *process; null gives 'p' 22.
CxError CxProcessClose(CxProcessHandle* process);

}  // namespace fyrccl
