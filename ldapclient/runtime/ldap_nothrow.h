// Calls made from C must never end in a C++ exception: a caller written in C
// cannot catch one, and the process would end. Memory running out inside
// the C++ containers a call works with is answered with the call's own
// "no memory" result instead.
#pragma once

#include <new>
#include <stdexcept>

// Runs `work` and answers its result, or `no_memory` when a container or
// text inside it could not get memory (or grow past its largest size).
// Anything else, such as the unwinding of a cancelled thread, passes.
template <class R, class F>
R ldap_no_throw(R no_memory, F&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return no_memory;
  } catch (const std::length_error&) {
    return no_memory;
  }
}
