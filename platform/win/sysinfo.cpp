#include "win/sysinfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "win/error.h"

extern char** environ;

namespace {

// Serialises our own reads and writes of the process environment; never
// destroyed, so threads still running at exit can take it, and made in
// place, so that a first use with no memory left (a local time stamp on the
// way to an out-of-memory stop) allocates nothing.
std::recursive_mutex& env_lock() {
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static auto* m = new (storage) std::recursive_mutex;
  return *m;
}

// The value of the variable whose name is the `len` characters at `name`,
// or null. Exact match first; Windows names are case-insensitive, so fall
// back to a case-insensitive scan. Nothing is copied or allocated: a Windows
// call reports running out of memory through its result, never by an
// exception, and none is needed to find a value. Caller holds env_lock; the
// value is valid while it does.
const char* find_env(const char* name, size_t len) {
  const char* folded = nullptr;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || static_cast<size_t>(eq - *e) != len) continue;
    if (std::strncmp(*e, name, len) == 0) return eq + 1;
    if (!folded && strncasecmp(*e, name, len) == 0) folded = eq + 1;
  }
  return folded;
}

// Writes src with every %NAME% replaced into dest when it fits in `size`
// characters and dest is given; returns the size the result needs with its
// NUL (0 when that does not fit a DWORD). Unknown names are kept as
// "%NAME" and the closing "%" opens the next name. Two passes over one state
// of the environment, so nothing is allocated: caller holds env_lock.
DWORD expand(const char* src, LPSTR dest, DWORD size) {
  for (int pass = 0; pass < 2; ++pass) {
    size_t need = 0;
    auto put = [&](const char* text, size_t n) {
      if (pass == 1) std::memcpy(dest + need, text, n);
      need += n;
    };
    const char* p = src;
    while (*p) {
      if (*p != '%') {
        const char* next = std::strchr(p, '%');
        size_t n = next ? static_cast<size_t>(next - p) : std::strlen(p);
        put(p, n);
        p += n;
        continue;
      }
      const char* close = std::strchr(p + 1, '%');
      if (!close) {
        put(p, std::strlen(p));
        break;
      }
      size_t len = static_cast<size_t>(close - p - 1);
      const char* value = len ? find_env(p + 1, len) : nullptr;
      if (value) {
        put(value, std::strlen(value));
        p = close + 1;
      } else {
        put(p, static_cast<size_t>(close - p));
        p = close;
      }
    }
    if (need >= 0xFFFFFFFFu) return 0;
    if (pass == 1) {
      dest[need] = '\0';
      return static_cast<DWORD>(need + 1);
    }
    if (dest == nullptr || need + 1 > size) return static_cast<DWORD>(need + 1);
  }
  return 0;
}

}  // namespace

win::EnvironmentLock::EnvironmentLock() { env_lock().lock(); }
win::EnvironmentLock::~EnvironmentLock() { env_lock().unlock(); }

bool win::CopyEnvironmentVariable(const char* name, std::string* value) {
  if (name == nullptr || value == nullptr) return false;
  // Copied with malloc under the lock and made a string after it: a failed
  // operator new runs the program's allocation-failure handler, which takes
  // its own lock and traces, and a trace line's time stamp takes this lock.
  char* copy = nullptr;
  {
    EnvironmentLock lk;
    const char* v = std::getenv(name);
    if (v == nullptr) return false;
    copy = ::strdup(v);
  }
  if (copy == nullptr) return false;
  try {
    value->assign(copy);
  } catch (...) {
    std::free(copy);
    throw;
  }
  std::free(copy);
  return true;
}

DWORD ExpandEnvironmentStrings(LPCSTR source, LPSTR dest, DWORD size) {
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  win::EnvironmentLock lk;
  DWORD needed = expand(source, dest, size);
  if (needed == 0) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return needed;
}

DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  win::EnvironmentLock lk;
  const char* value = find_env(name, std::strlen(name));
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  size_t len = std::strlen(value);
  if (buffer == nullptr || len + 1 > size) return static_cast<DWORD>(len + 1);
  std::memcpy(buffer, value, len + 1);
  return static_cast<DWORD>(len);
}

BOOL SetEnvironmentVariable(LPCSTR name, LPCSTR value) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win::EnvironmentLock lk;
  int rc = value ? setenv(name, value, 1) : unsetenv(name);
  if (rc != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

BOOL GetComputerName(LPSTR buffer, LPDWORD size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  size_t len = std::strcspn(host, ".");
  if (len > MAX_COMPUTERNAME_LENGTH) len = MAX_COMPUTERNAME_LENGTH;
  host[len] = '\0';
  for (size_t i = 0; i < len; ++i) host[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(host[i])));
  if (buffer == nullptr || len + 1 > *size) {
    *size = static_cast<DWORD>(len + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, host, len + 1);
  *size = static_cast<DWORD>(len);
  return TRUE;
}

BOOL GetVersionEx(LPOSVERSIONINFOA info) {
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                          info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  struct utsname u {};
  uname(&u);
  unsigned major = 0, minor = 0, patch = 0;
  std::sscanf(u.release, "%u.%u.%u", &major, &minor, &patch);
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = major * 10000 + (minor > 99 ? 99 : minor) * 100 + (patch > 99 ? 99 : patch);
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  // Cut at the field's size: the field holds what fits.
  if (std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s %s", u.sysname, u.release) < 0)
    info->szCSDVersion[0] = '\0';
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(info);
    ex->wServicePackMajor = 0;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    ex->wProductType = VER_NT_SERVER;
    ex->wReserved = 0;
  }
  return TRUE;
}

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
  if (module != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (static_cast<DWORD>(n) + 1 > size) {
    std::memcpy(buffer, path, size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path, n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  std::memset(info, 0, sizeof *info);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  long page = sysconf(_SC_PAGESIZE);
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0}
                                                                 : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->wProcessorArchitecture = 9;  // x64
}

ULONGLONG GetTickCount64() {
  using namespace std::chrono;
  return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void GetSystemTimeAsFileTime(LPFILETIME time) {
  using namespace std::chrono;
  auto units = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  uint64_t v = static_cast<uint64_t>(units) + 116444736000000000ull;
  time->dwLowDateTime = static_cast<DWORD>(v);
  time->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

namespace {

// The first of LC_ALL, LC_CTYPE and LANG that is set names the locale; it is
// UTF-8 when the name, read without case and dashes, holds "UTF8". Read in
// place under the environment lock: nothing to allocate, nothing to fail.
bool locale_is_utf8() {
  win::EnvironmentLock lk;
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(var);
    if (name && *name) break;
    name = nullptr;
  }
  if (name == nullptr) return false;
  static const char kUtf8[] = "UTF8";
  for (const char* start = name; *start; ++start) {
    const char* p = start;
    size_t matched = 0;
    for (; *p && matched < 4; ++p) {
      if (*p == '-') continue;
      if (std::toupper(static_cast<unsigned char>(*p)) != kUtf8[matched]) break;
      ++matched;
    }
    if (matched == 4) return true;
  }
  return false;
}

}  // namespace

UINT GetACP() { return locale_is_utf8() ? 65001u : 1252u; }
UINT GetOEMCP() { return locale_is_utf8() ? 65001u : 437u; }
