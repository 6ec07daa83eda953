// Tests only, included by exactly one file of a test program: makes the
// system refuse new threads, as it does when the process or user limit is
// reached or memory is short. Tests run as root, which the process limit
// does not bind, so the refusal is brought about here instead: this
// program's pthread_create takes precedence over the C library's (and the
// sanitizer's, which it hands every start it lets through).
#pragma once

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace refused_threads {

// Thread starts still to be refused.
inline std::atomic<unsigned> g_left{0};

// The next `count` thread starts of this program fail with EAGAIN; 0 ends it.
inline void RefuseThreadStarts(unsigned count) { g_left.store(count); }

// Refusals not used up yet.
inline unsigned RefusalsLeft() { return g_left.load(); }

}  // namespace refused_threads

using ThreadStart = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The address sanitizer's own entry, when it is linked in: a thread started
// past it would be unknown to the sanitizer.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  unsigned left = refused_threads::g_left.load();
  while (left > 0 && !refused_threads::g_left.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) return EAGAIN;
  static const ThreadStart next = __interceptor_pthread_create != nullptr
                                      ? &__interceptor_pthread_create
                                      : reinterpret_cast<ThreadStart>(dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attr, start, arg);
}
