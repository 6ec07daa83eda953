// BSS1: the framework's base services: recursive locks, environment and time.
#pragma once

#include <pthread.h>

#include <ctime>
#include <string>

// A recursive lock. Initialise it statically with BSS1_LOCK_INITIALIZER (safe
// to use from any static initialiser, before or without BSS1_InitializeLock)
// or at run time with BSS1_InitializeLock.
struct BSS1_Lock {
  pthread_mutex_t mutex;
};

#define BSS1_LOCK_INITIALIZER {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}

// Makes `lock` a fresh unlocked recursive lock. Returns 0, or an errno value.
int BSS1_InitializeLock(BSS1_Lock* lock);
// Takes `lock`; the holder may take it again, each get needs its release.
void BSS1_GetLock(BSS1_Lock* lock);
// Releases one level of `lock`; the calling thread must hold it (one that
// does not stops the process with a message, win/lock_check.h).
void BSS1_ReleaseLock(BSS1_Lock* lock);
// Destroys `lock`; nobody may hold or wait for it (a held lock stops the
// process likewise). InitializeLock may reuse it.
void BSS1_DestroyLock(BSS1_Lock* lock);

// Value of environment variable `name`, or `dflt` when it is not set.
// The pointer stays valid until the variable is next changed; copy it when
// other threads may change the environment (BSS1_GetEnvString does).
const char* BSS1_GetEnv(const char* name, const char* dflt = nullptr);
// Copy of the value of `name` taken under the environment lock, or `dflt`.
std::string BSS1_GetEnvString(const char* name, const std::string& dflt = {});
// Sets (overwriting) or, with a null value, removes an environment variable.
// Uses setenv/unsetenv under the environment lock. Returns 0 or an errno.
int BSS1_SetEnv(const char* name, const char* value);

// Seconds since 1970 (UTC).
time_t BSS1_GetTime();

// Machine information. `what` 0: the machine's system name, written into
// buffer (size bytes, at most size - 1 characters, terminated). The setting
// JUV_SYSTEM_NAME stands in for the machine's own name when set (tests).
// Returns the buffer, or 0 (nothing written) when there is none or the
// arguments are unusable.
char* BSS1_Info(int what, char* buffer, int size);

// Local-time (hmvreltm) and UTC (hmvregtm) breakdown of `*seconds` into
// `*out`; thread-safe. Local time follows the zone TZ names at the time of
// the call, also when TZ changes while the process runs. Return `out`, or
// null when the time cannot be broken down.
struct tm* hmvreltm(const time_t* seconds, struct tm* out);
struct tm* hmvregtm(const time_t* seconds, struct tm* out);
// Seconds since the epoch of the local time `*local` (normalised in place,
// as mktime does), in the zone TZ names at the time of the call; -1 when it
// cannot be represented.
time_t hmvlocmk(struct tm* local);
