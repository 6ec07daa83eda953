// An auto-reset event over the platform's mutex and condition variable: a
// post releases one waiting thread, or stays pending for the next wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class PZEvent {
 public:
  PZEvent();
  ~PZEvent() = default;
  PZEvent(const PZEvent&) = delete;
  PZEvent& operator=(const PZEvent&) = delete;

  // Blocks until the event is signalled; returns at once when invalid.
  void wait();
  // 1 when the event was signalled within `milliseconds` (and is now reset),
  // 0 on time-out, on any other wait outcome or when invalid.
  int waitWithTimeout(std::uint32_t milliseconds);
  // Signals the event.
  void post();
  // Clears a pending signal.
  void reset();

  // Threads inside a wait at the moment of the look; for diagnosis and
  // tests.
  int waitingCount();

  int isValid() const { return valid_; }
  std::uint32_t lastError() const { return lastError_; }

 private:
  std::mutex mutex_;              // guards the three counts below
  std::condition_variable cv_;
  bool signalled_;                // a post no waiter has taken yet
  int waiting_;                   // threads inside a wait
  int handedOver_;                // posts given to waiting threads, not yet taken
  std::uint32_t lastError_;       // kept for callers that report it; always 0
  int valid_;                     // 1: nothing can fail in making it
};
