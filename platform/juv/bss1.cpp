#include "juv/bss1.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/utsname.h>

#include "win/lock_check.h"
#include "win/sysinfo.h"

int BSS1_InitializeLock(BSS1_Lock* lock) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  rc = pthread_mutex_init(&lock->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return rc;
}

void BSS1_GetLock(BSS1_Lock* lock) { pthread_mutex_lock(&lock->mutex); }

void BSS1_ReleaseLock(BSS1_Lock* lock) { win::ReleaseHeldLock(&lock->mutex, "BSS1_ReleaseLock"); }

void BSS1_DestroyLock(BSS1_Lock* lock) { win::DestroyFreeLock(&lock->mutex, "BSS1_DestroyLock"); }

const char* BSS1_GetEnv(const char* name, const char* dflt) {
  if (name == nullptr) return dflt;
  const char* v = std::getenv(name);
  return v != nullptr ? v : dflt;
}

std::string BSS1_GetEnvString(const char* name, const std::string& dflt) {
  if (name == nullptr) return dflt;
  // Under the one environment lock of the process (the platform's), so that
  // no setenv anywhere moves the array while this copies from it.
  std::string value;
  return win::CopyEnvironmentVariable(name, &value) ? value : dflt;
}

int BSS1_SetEnv(const char* name, const char* value) {
  if (name == nullptr || *name == '\0') return EINVAL;
  win::EnvironmentLock lock;
  int rc = value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
  return rc == 0 ? 0 : errno;
}

time_t BSS1_GetTime() { return std::time(nullptr); }

char* BSS1_Info(int what, char* buffer, int size) {
  if (what != 0 || buffer == nullptr || size < 1) return nullptr;
  std::string name = BSS1_GetEnvString("JUV_SYSTEM_NAME");
  if (name.empty()) {
    struct utsname u;
    if (::uname(&u) != 0) return nullptr;
    name = u.nodename;
  }
  if (name.empty()) return nullptr;
  std::size_t n = name.size() < static_cast<std::size_t>(size - 1) ? name.size() : static_cast<std::size_t>(size - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return buffer;
}

// Brings the C library's zone in line with TZ; the caller holds the
// environment lock.
// localtime_r and mktime keep the zone they first loaded, but the zone must
// follow TZ as the registry environment or an operator sets it while the
// process runs. tzset reads TZ, so it runs under the lock that BSS1_SetEnv
// writes under, and only when TZ differs from what it last read: without TZ
// it looks at the system's zone file on every call, a system call per trace
// line and time stamp.
static void FollowZone() {
  // TZ at the last tzset, in a fixed buffer: this runs under the environment
  // lock, where an allocation that fails would run the program's handler,
  // whose own lock a tracing thread may hold while it waits for this one. A
  // TZ too long to keep is followed by a tzset on every call.
  static char loaded[256];
  static bool known = false;  // `loaded` holds what the last tzset read
  static bool loadedSet = false;
  const char* tz = std::getenv("TZ");
  if (!known || loadedSet != (tz != nullptr) || (tz != nullptr && std::strcmp(loaded, tz) != 0)) {
    ::tzset();
    const std::size_t length = tz != nullptr ? std::strlen(tz) : 0;
    known = length < sizeof loaded;
    if (known) {
      std::memcpy(loaded, tz != nullptr ? tz : "", length + 1);
      loadedSet = tz != nullptr;
    }
  }
}

struct tm* hmvreltm(const time_t* seconds, struct tm* out) {
  if (seconds == nullptr || out == nullptr) return nullptr;
  win::EnvironmentLock lock;
  FollowZone();
  return ::localtime_r(seconds, out);
}

time_t hmvlocmk(struct tm* local) {
  if (local == nullptr) return static_cast<time_t>(-1);
  win::EnvironmentLock lock;
  FollowZone();
  return ::mktime(local);
}

struct tm* hmvregtm(const time_t* seconds, struct tm* out) {
  if (seconds == nullptr || out == nullptr) return nullptr;
  return ::gmtime_r(seconds, out);
}
