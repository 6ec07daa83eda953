// An auto-reset event: a post releases one waiting thread, or stays pending
// for exactly one later wait. Never throws: when the event cannot be made
// the object is invalid, lastError() holds the platform error, and every
// operation returns at once.
#pragma once

#include <cstdint>

#include "win/types.h"

class PZEvent {
 public:
  PZEvent();
  ~PZEvent();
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

  int isValid() const { return valid_; }
  std::uint32_t lastError() const { return lastError_; }

 private:
  HANDLE handle_;             // auto-reset event, null when making it failed
  std::uint32_t lastError_;   // platform error when making the event failed
  int valid_;                 // 1 when the event was made
};
