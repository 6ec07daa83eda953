#include "zbaccess/ChildRun.h"

#include "foundation/TolvaExceptionHandler.h"

namespace {

bool StopBegun() { return TolvaExceptionHandler::Get()->IsShutdown(); }

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, win::SpawnOptions options, DWORD limitMillis,
                      DWORD* exitCode, std::string* output, std::size_t maxOutput) {
  return win::RunChild(argv, options, limitMillis, StopBegun, exitCode, output, maxOutput);
}
