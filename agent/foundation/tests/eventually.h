// Waiting in tests for what another thread does.
#pragma once

#include <chrono>
#include <thread>

// Polls `cond` every millisecond for up to five seconds; its last answer.
template <typename F>
bool eventually(F cond) {
  for (int i = 0; i < 5000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}
