// Appending to the queue of a request server, under the server's lock.
#ifndef ENGINE_SERVERQUEUE_H
#define ENGINE_SERVERQUEUE_H

#include <deque>
#include <new>

// Appends `request`; false when memory ran out, the queue then as it was.
// Nothing is thrown with the server's lock held: the lock would stay taken
// and every later request and pass would wait on it for ever.
template <typename T>
bool AppendRequest(std::deque<T*>& queue, T* request) noexcept {
  try {
    queue.push_back(request);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

#endif  // ENGINE_SERVERQUEUE_H
