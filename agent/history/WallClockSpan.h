// Spans on the wall clock, which an administrator or a time service may set
// back or forward while the agent runs. What the agent keeps by age and what
// it holds back until a deadline measure their time here, so that a change
// of the clock neither throws away what a user still wants nor holds it
// back until the clock has caught up.
#pragma once

#include <cstdint>
#include <ctime>

namespace wallclock {

// Seconds from `then` to `now`; 0 when `then` lies ahead of `now` because
// the clock was set back since. A stamp from before a set-back counts as
// just taken, so kept data is not judged ancient and discarded at once; it
// ages again once the clock has passed its stamp.
inline std::uint64_t AgeSeconds(std::time_t now, std::time_t then) {
  return now > then ? static_cast<std::uint64_t>(now - then) : 0;
}

// True once `deadline`, set `pause` seconds after its start, has come at
// `now`. A clock set back behind that start moves the deadline to `pause`
// seconds from `now`: the wait keeps its length on the clock as it runs
// now, instead of lasting until the clock has caught up hours or days later.
inline bool DeadlineReached(std::time_t now, std::time_t& deadline, std::time_t pause) {
  if (now < deadline - pause) deadline = now + pause;
  return now >= deadline;
}

}  // namespace wallclock
