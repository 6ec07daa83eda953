/*
 * Supplies the reply machinery with time, from the monotonic clock unless another clock is
 * installed. The installed pointer is atomic and not owned, and null selects the built-in clock.
 */
#include "engine/QueueMessageProcessorClock.h"

#include <chrono>

namespace {

class SteadyClock : public QueueMessageProcessorClock {
 public:
  std::int64_t Now() override {
    // Offset by one so that the value is never the "no expiry" 0.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           1;
  }
};

SteadyClock g_steadyClock;
std::atomic<QueueMessageProcessorClock*> g_installed{nullptr};

}  // namespace

// A clock that overrides only Now still gets real stopwatch time from here.
double QueueMessageProcessorClock::StopwatchSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QueueMessageProcessorClock* QueueMessageProcessorClock::Current() {
  QueueMessageProcessorClock* c = g_installed.load();
  return c != nullptr ? c : &g_steadyClock;
}

void QueueMessageProcessorClock::Install(QueueMessageProcessorClock* clock) { g_installed.store(clock); }
