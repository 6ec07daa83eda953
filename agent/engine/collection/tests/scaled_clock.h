// A clock for tests that run the collection thread faster than real time
// (Scale agent seconds a real second), the reply machinery on the same
// clock, a wait for a condition in real time, and the build tree the test
// runs from.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/QueueMessageProcessorClock.h"
#include "engine/collection/GOZZBManagerResource.h"

namespace cycletest {

inline double RealSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

template <int Scale>
double ScaledNowAt() {
  return RealSeconds() * Scale;
}

template <int Scale>
class ScaledClockAt : public QueueMessageProcessorClock {
 public:
  std::int64_t Now() override { return static_cast<std::int64_t>(ScaledNowAt<Scale>()) + 1; }
  std::int32_t GetWait(std::int32_t askedMs) override {
    std::int32_t ms = static_cast<std::int32_t>(askedMs / static_cast<double>(Scale));
    return ms < 1 ? 1 : ms;
  }
  double StopwatchSeconds() override { return ScaledNowAt<Scale>(); }
};

// Puts the reply machinery and the collection thread's waits on the clock,
// the next pass counting as the first.
template <int Scale>
void InstallScaledTiming(ScaledClockAt<Scale>& clock) {
  QueueMessageProcessorClock::Install(&clock);
  EngineTiming& t = GOZZBManagerResource::Timing();
  t.now = &ScaledNowAt<Scale>;
  t.sliceMs = static_cast<std::uint32_t>(1000 / Scale);
  t.connectSliceMs = static_cast<std::uint32_t>(5000 / Scale);
  t.pauseMs = static_cast<std::uint32_t>(60000 / Scale);
  GOZZBManagerResource::FirstCycle().store(1);
}

// True once pred holds, false when it still does not after `seconds`.
inline bool WaitUntil(const std::function<bool()>& pred, double seconds) {
  const double end = RealSeconds() + seconds;
  while (RealSeconds() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

// Directory of the build tree the test runs from (holds CMakeCache.txt).
inline std::filesystem::path BuildRoot() {
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  while (!p.empty() && p != p.root_path() && !std::filesystem::exists(p / "CMakeCache.txt")) p = p.parent_path();
  return p;
}

}  // namespace cycletest
