// Environment, computer name, version and system information calls.
#pragma once

#include <string>

#include "win/error.h"
#include "win/types.h"

namespace win {

// setenv and unsetenv may move or free the array getenv walks, so every
// read and write of the process environment made by this module's code
// holds this lock: the calls below take it, and so must any other code of
// the module that reads or writes the environment. Recursive, so a caller
// can hold it across a read and the write that depends on it.
class EnvironmentLock {
 public:
  EnvironmentLock();
  ~EnvironmentLock();
  EnvironmentLock(const EnvironmentLock&) = delete;
  EnvironmentLock& operator=(const EnvironmentLock&) = delete;
};

// Copy of the variable `name` (matched exactly, as getenv does) taken under
// the environment lock. False, `value` untouched, when it is not set.
bool CopyEnvironmentVariable(const char* name, std::string* value);

}  // namespace win

// Copies `source` to `dest` with every %NAME% replaced by the environment
// variable's value (names compare case-insensitively when no exact match
// exists). Unknown names stay as written, "%" signs included. Returns the
// size needed in characters including the terminating NUL; when that is more
// than `size` nothing is guaranteed in `dest` (call again with a bigger
// buffer). 0 on a bad argument (ERROR_INVALID_PARAMETER).
DWORD ExpandEnvironmentStrings(LPCSTR source, LPSTR dest, DWORD size);
inline DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR dest, DWORD size) {
  return ExpandEnvironmentStrings(source, dest, size);
}

// The variable's value: returns its length without the NUL when it fits in
// `size` characters, else the size needed including the NUL (buffer
// untouched). Missing variable: 0 and ERROR_ENVVAR_NOT_FOUND.
DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size);
inline DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  return GetEnvironmentVariable(name, buffer, size);
}
// Sets (setenv, the process keeps its own copy) or, with value NULL, removes
// a variable. An empty name or one with "=" fails: ERROR_INVALID_PARAMETER.
BOOL SetEnvironmentVariable(LPCSTR name, LPCSTR value);
inline BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) { return SetEnvironmentVariable(name, value); }

#define MAX_COMPUTERNAME_LENGTH 15

// The host name up to its first ".", cut to 15 characters and upper-cased,
// as Windows reports its NetBIOS name. *size: in, the buffer in characters;
// out, the length without NUL. Too small: FALSE, ERROR_BUFFER_OVERFLOW and
// the size needed (with NUL) in *size.
BOOL GetComputerName(LPSTR buffer, LPDWORD size);
inline BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) { return GetComputerName(buffer, size); }

#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u
#define VER_NT_WORKSTATION 1
#define VER_NT_DOMAIN_CONTROLLER 2
#define VER_NT_SERVER 3

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;  // set by the caller to sizeof the structure
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
typedef OSVERSIONINFOA OSVERSIONINFO;
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;
typedef OSVERSIONINFOA* LPOSVERSIONINFO;
typedef OSVERSIONINFOEXA OSVERSIONINFOEX;
typedef OSVERSIONINFOEXA* LPOSVERSIONINFOEXA;

// Fills a Windows-like version record from uname():
//   dwMajorVersion 10, dwMinorVersion 0, dwPlatformId VER_PLATFORM_WIN32_NT
//   (a current NT release, so callers take their NT path);
//   dwBuildNumber = kernel major * 10000 + minor * 100 + patch (patch capped
//   at 99), e.g. 6.1.76 -> 60176;
//   szCSDVersion = "<sysname> <release>", e.g. "Linux 6.1.0-18-amd64";
//   in the EX form: service pack 0.0, suite mask 0, product VER_NT_SERVER.
// dwOSVersionInfoSize must be the size of either structure, else FALSE with
// ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionEx(LPOSVERSIONINFOA info);
inline BOOL GetVersionExA(LPOSVERSIONINFOA info) { return GetVersionEx(info); }

// With module NULL: the path of the running program (/proc/self/exe).
// Returns the length copied without the NUL; a short buffer gets the
// truncated path with a NUL, the result is `size` and the last error
// ERROR_INSUFFICIENT_BUFFER. Another module: 0, ERROR_MOD_NOT_FOUND.
DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size);
inline DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  return GetModuleFileName(module, buffer, size);
}

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;  // processors online
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
typedef SYSTEM_INFO* LPSYSTEM_INFO;
void GetSystemInfo(LPSYSTEM_INFO info);

// Milliseconds since an arbitrary start (monotonic); the 32-bit form wraps.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// The current UTC time in 100-ns units since 1601-01-01.
void GetSystemTimeAsFileTime(LPFILETIME time);

// Code pages of the user's default locale: the ANSI one (GetACP) and the OEM
// one (GetOEMCP). A POSIX process has no such setting; its locale environment
// decides: a locale whose character set is UTF-8 gives 65001 for both, any
// other gives 1252 and 437, the Western defaults.
UINT GetACP();
UINT GetOEMCP();
