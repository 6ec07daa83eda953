#include "zbaccess/ChildRun.h"

#include <csignal>

#include "foundation/TolvaExceptionHandler.h"

namespace {

bool StopBegun() { return TolvaExceptionHandler::Get()->IsShutdown(); }

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, win::SpawnOptions options, DWORD limitMillis,
                      DWORD* exitCode, std::string* output, std::size_t maxOutput) {
  // An agent killed outright (its launcher's stop wait ran out, the OOM
  // killer) can neither end its helper nor wait for it: the helper goes with
  // it instead of running on unowned beside the next agent.
  if (options.parent_death_signal == 0) options.parent_death_signal = SIGKILL;
  return win::RunChild(argv, options, limitMillis, StopBegun, exitCode, output, maxOutput);
}
