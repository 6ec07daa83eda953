#include "zbaccess/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "foundation/TolvaExceptionHandler.h"
#include "win/error.h"
#include "win/sync.h"

namespace {

// How often a wait looks at the stop: well inside the launcher's patience.
constexpr int kSliceMillis = 100;

bool StopBegun() { return TolvaExceptionHandler::Get()->IsShutdown(); }

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, win::SpawnOptions options, DWORD limitMillis,
                      DWORD* exitCode, std::string* output, std::size_t maxOutput) {
  options.capture_stdout = output != nullptr;
  PROCESS_INFORMATION child{};
  int fd = -1;
  if (!win::SpawnProcess(argv, options, &child, output != nullptr ? &fd : nullptr)) return ChildOutcome::kNotStarted;
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      limitMillis == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(limitMillis);
  std::string collected;
  char buf[4096];
  auto keep = [&](ssize_t k) {
    const std::size_t room = maxOutput - std::min(maxOutput, collected.size());
    collected.append(buf, std::min(room, static_cast<std::size_t>(k)));
  };
  ChildOutcome outcome = ChildOutcome::kEnded;
  for (;;) {
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, kSliceMillis);
      if (ready > 0) {
        const ssize_t k = read(fd, buf, sizeof buf);
        if (k > 0) {
          keep(k);
        } else if (k == 0 || errno != EINTR) {
          // Its output closed: from now on only the child is waited for.
          close(fd);
          fd = -1;
        }
      } else if (ready < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) break;
    } else if (WaitForSingleObject(child.hProcess, kSliceMillis) == WAIT_OBJECT_0) {
      break;
    }
    if (StopBegun()) {
      outcome = ChildOutcome::kStopped;
      break;
    }
    if (Clock::now() >= deadline) {
      outcome = ChildOutcome::kTimedOut;
      break;
    }
  }
  if (fd >= 0) {
    // What it wrote just before it ended is still in the pipe: no more than
    // a pipe holds, whatever its own children go on writing.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t drained = 0;
    for (ssize_t k; drained < (1u << 20) && ((k = read(fd, buf, sizeof buf)) > 0 || (k < 0 && errno == EINTR));) {
      if (k < 0) continue;
      drained += static_cast<std::size_t>(k);
      keep(k);
    }
    close(fd);
  }
  if (outcome != ChildOutcome::kEnded) TerminateProcess(child.hProcess, 1);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  if (output != nullptr) *output = std::move(collected);
  if (outcome == ChildOutcome::kEnded && exitCode != nullptr) *exitCode = known ? code : static_cast<DWORD>(-1);
  return outcome;
}
