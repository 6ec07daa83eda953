// Helpers shared by the threads-layer tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "runtime/threads/threads.h"
#include "win/thread.h"

namespace hmvyxu1::test {

// Polls until pred() holds or about five seconds pass.
inline bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 5000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// Number of threads queued on a condition.
inline int waiters(pthread_cond_t* c) {
  EnterCriticalSection(&c->list_lock);
  int n = 0;
  for (thread_record* r = c->head; r; r = r->waiter_link) ++n;
  LeaveCriticalSection(&c->list_lock);
  return n;
}

// Starts fn on a layer thread; returns its id.
inline pthread_t spawn(std::function<void*()>* fn, std::uint8_t self_releasing = 1) {
  pthread_t id = 0;
  pthread_create(
      &id, nullptr, [](void* a) { return (*static_cast<std::function<void*()>*>(a))(); }, fn, self_releasing,
      THR_ERRMODE_RAISE);
  return id;
}

inline long exit_value(void* v) { return static_cast<long>(reinterpret_cast<std::uintptr_t>(v)); }

}  // namespace hmvyxu1::test
