// A name that only one agent of this system (of this user) may use at a
// time: a file lock on "<private runtime directory>/<kind>-<hash>.lock".
// The lock goes with the process however it ends, so no stale lock stays;
// the file holds the holder's pid for whoever is refused.
#ifndef ENGINE_PROGRAM_AGENTNAMELOCK_H
#define ENGINE_PROGRAM_AGENTNAMELOCK_H

#include <cstdint>
#include <functional>
#include <string>

// 64-bit FNV-1a: a short file name for any name.
std::uint64_t AgentNameHash(const std::string& text);

// Results of TakeAgentNameLock besides a descriptor.
constexpr int kAgentNameLockNone = -1;     // no runtime directory or no locks: run without it
constexpr int kAgentNameLockBusy = -2;     // another process holds it
constexpr int kAgentNameLockStopped = -3;  // `stopAsked` said so while it waited

// Tries for the lock of `name` among the locks of `kind` (a plain word),
// for up to `waitMs` milliseconds in short slices, ending early once
// `stopAsked` (when given) answers true. A descriptor (>= 0) that holds it
// until closed; kAgentNameLockBusy with `holder` set ("pid N") when another
// holds it; kAgentNameLockNone when it cannot be had here, or, with
// `sameProcessFree`, when this process holds it already through another
// descriptor (an earlier agent run of the same process, still ending).
int TakeAgentNameLock(const char* kind, const std::string& name, std::string* holder, int waitMs = 0,
                      const std::function<bool()>& stopAsked = {}, bool sameProcessFree = true);

#endif  // ENGINE_PROGRAM_AGENTNAMELOCK_H
