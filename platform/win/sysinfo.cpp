#include "win/sysinfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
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

// Exact match first; Windows names are case-insensitive, so fall back to a
// case-insensitive scan. Caller holds env_lock.
bool find_env(const std::string& name, std::string& value) {
  if (const char* v = std::getenv(name.c_str())) {
    value = v;
    return true;
  }
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || static_cast<size_t>(eq - *e) != name.size()) continue;
    if (strncasecmp(*e, name.c_str(), name.size()) == 0) {
      value = eq + 1;
      return true;
    }
  }
  return false;
}

std::string expand(const std::string& src) {
  std::string out;
  size_t i = 0;
  while (i < src.size()) {
    if (src[i] != '%') {
      out += src[i++];
      continue;
    }
    size_t close = src.find('%', i + 1);
    if (close == std::string::npos) {
      out.append(src, i, std::string::npos);
      break;
    }
    std::string name = src.substr(i + 1, close - i - 1);
    std::string value;
    if (!name.empty() && find_env(name, value)) {
      out += value;
      i = close + 1;
    } else {
      // Unknown: keep "%NAME" and let the closing "%" open the next name.
      out.append(src, i, close - i);
      i = close;
    }
  }
  return out;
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
  std::string result;
  {
    win::EnvironmentLock lk;
    result = expand(source);
  }
  DWORD needed = static_cast<DWORD>(result.size() + 1);
  if (dest != nullptr && needed <= size) std::memcpy(dest, result.c_str(), needed);
  return needed;
}

DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string value;
  {
    win::EnvironmentLock lk;
    if (!find_env(name, value)) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
  }
  if (buffer == nullptr || value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return static_cast<DWORD>(value.size());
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
  std::string name(host);
  name = name.substr(0, name.find('.'));
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (buffer == nullptr || name.size() + 1 > *size) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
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
  std::string csd = std::string(u.sysname) + " " + u.release;
  csd.resize(std::min(csd.size(), sizeof info->szCSDVersion - 1));
  std::memcpy(info->szCSDVersion, csd.c_str(), csd.size() + 1);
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

// The first of LC_ALL, LC_CTYPE and LANG that is set names the locale.
bool locale_is_utf8() {
  std::string name;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (win::CopyEnvironmentVariable(var, &name) && !name.empty()) break;
    name.clear();
  }
  if (name.empty()) return false;
  std::string upper;
  for (char c : name)
    if (c != '-') upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("UTF8") != std::string::npos;
}

}  // namespace

UINT GetACP() { return locale_is_utf8() ? 65001u : 1252u; }
UINT GetOEMCP() { return locale_is_utf8() ? 65001u : 437u; }
