// Runs a helper program (the archiver, the status display) to its end while
// the agent may be stopping. A stop must not wait for a child: the launcher
// kills the agent outright when the stop takes too long, so the wait goes in
// short slices and a child still running when the stop begins is ended.
#ifndef ZBACCESS_CHILDRUN_H
#define ZBACCESS_CHILDRUN_H

#include <cstddef>
#include <string>
#include <vector>

#include "win/process.h"

using win::ChildOutcome;

// Starts argv with `options` and waits for it, for at most `limitMillis`
// (INFINITE: no limit). With `output` its standard output is collected (at
// most `maxOutput` bytes kept, the rest read and dropped so that it never
// blocks), and what a child it started writes after it ended is not waited
// for. `*exitCode` is set for kEnded. A child that did not end by itself has
// been ended and waited for when this returns. The stop looked for is the
// agent's (the exception handler's shutdown flag). Unless `options` names
// another, the child is killed (SIGKILL) when the agent dies.
ChildOutcome RunChild(const std::vector<std::string>& argv, win::SpawnOptions options, DWORD limitMillis,
                      DWORD* exitCode, std::string* output = nullptr, std::size_t maxOutput = 1 << 20);

#endif  // ZBACCESS_CHILDRUN_H
