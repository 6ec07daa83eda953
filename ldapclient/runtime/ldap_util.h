// Small string, path and time helpers shared by the LDAP client. Strings
// returned as "new" are malloc'd; the caller releases them with free().
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

// text cut at its last `separator` (when it has one; 0 = no cutting) joined
// with separator and suffix ("%s%c%s"), or text + suffix without a
// separator. Null when an argument is null or memory is short.
char* ldap_replace_suffix(const char* text, char separator, const char* suffix);
// Pointer into text just behind the last c; null when text is null or c
// does not occur.
const char* ldap_after_last(const char* text, char c);
// base, then "/" + each piece of the null-terminated array (may be null),
// then "/" + file when given: the form the file calls here take. Null when
// base is null or memory is short.
char* ldap_build_path(const char* base, const char* const* pieces, const char* file);
// 1 when the file can be opened for reading as a regular file, else 0.
int ldap_file_exists(const char* path);
// Splits text at blanks, tabs and newlines into at most max_words words of
// one new copy. vec needs room for max_words + 1 entries and ends with a
// null; *count is the number of words stored. vec[0] is the start of the
// copy: free(vec[0]) releases every word (nothing is kept when there is no
// word). 0, 1 when text is null, 90 when memory is short.
int ldap_split_args(const char* text, int max_words, int* count, char** vec);
// 1 for tab, line feed, carriage return and blank.
int ldap_is_blank(int c);

// Seconds since 1970 and milliseconds since the system started.
struct LDAPTimestamp {
  std::uint32_t seconds;
  std::uint32_t millis;
};
void ldap_get_timestamp(LDAPTimestamp* ts);

// A caller's time-out in microseconds, as every wait of the library counts
// it: -1 for none (null); 0 when no time is left (negative seconds or a
// negative total); a time-out too long for any clock is capped, never
// wrapped, whatever either field holds.
long long ldap_timeout_us(const timeval* tv);
// The same in milliseconds; microseconds round up when round_up is set,
// else down.
long long ldap_timeout_ms(const timeval* tv, bool round_up = false);

// What is left of a caller's time-out, counted from when the call began,
// in microseconds as the caller gives it: in whole milliseconds, the
// clock's and the time-out's cuts could end a wait up to one early.
class LDAPCallTime {
  using Clock = std::chrono::steady_clock;

 public:
  explicit LDAPCallTime(const timeval* timeout) : limited_(timeout != nullptr) {
    if (!timeout) return;
    // Far beyond any wait, yet well inside what the clock can add in its
    // nanoseconds.
    constexpr long long kLongestWait = 1000LL * 1000 * 1000 * 1000 * 1000;
    const long long us = ldap_timeout_us(timeout);
    deadline_ = Clock::now() + std::chrono::microseconds(us < kLongestWait ? us : kLongestWait);
  }
  bool limited() const { return limited_; }
  bool up() const { return limited_ && Clock::now() >= deadline_; }
  // What is left, never below zero; a part of a microsecond counts whole.
  timeval left() const {
    long long us = std::chrono::ceil<std::chrono::microseconds>(deadline_ - Clock::now()).count();
    if (us < 0) us = 0;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
  }

 private:
  bool limited_;
  Clock::time_point deadline_{};
};

// A wait of ms milliseconds as poll() takes it: no limit (-1) for a negative
// value, and at most INT_MAX.
int ldap_poll_ms(long long ms);

// Connects socket s to addr, waiting at most timeout_ms (negative: as long
// as the system's own connect takes). 0, or the error number; ETIMEDOUT
// when the time ran out. The socket is left in the blocking mode it came
// in.
int ldap_connect_within(int s, const sockaddr* addr, socklen_t len, long long timeout_ms);

// 1 when any control of the null-terminated array (may be null) is
// critical. Works with any control record that has ldctl_iscritical.
template <class Control>
int ldap_controls_have_critical(Control* const* controls) {
  if (!controls) return 0;
  for (; *controls; ++controls)
    if ((*controls)->ldctl_iscritical) return 1;
  return 0;
}
