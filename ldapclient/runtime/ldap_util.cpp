/*
 * Builds strings and paths in malloc'd memory, splits text into words, converts time-outs and
 * connects a socket within a time limit. A time-out goes from timeval to capped microseconds, then
 * to milliseconds and last to the int that poll takes, with -1 standing for no limit at each
 * stage. The functions keep no state between calls.
 */
#include "runtime/ldap_util.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/ldap_file.h"
#include "runtime/noq_snprintf.h"
#include "win/sysinfo.h"

char* ldap_replace_suffix(const char* text, char separator, const char* suffix) {
  if (!text || !suffix) return nullptr;
  std::size_t cut = std::strlen(text);
  if (separator) {
    // Only the last separator counts: "a.b.c" with '.' and "x" gives "a.b.x", while "abc", having
    // none, is kept whole and gives "abc.x".
    if (const char* last = std::strrchr(text, separator)) cut = static_cast<std::size_t>(last - text);
  }
  std::size_t size = cut + std::strlen(suffix) + 2;
  char* out = static_cast<char*>(std::malloc(size));
  if (!out) return nullptr;
  int n = separator ? noq_snprintf(out, size, "%.*s%c%s", static_cast<int>(cut), text, separator, suffix)
                    : noq_snprintf(out, size, "%s%s", text, suffix);
  if (n < 0) {
    std::free(out);
    return nullptr;
  }
  return out;
}

const char* ldap_after_last(const char* text, char c) {
  if (!text) return nullptr;
  const char* last = std::strrchr(text, c);
  return last ? last + 1 : nullptr;
}

char* ldap_build_path(const char* base, const char* const* pieces, const char* file) {
  if (!base) return nullptr;
  // This 1 is for the closing NUL and each later 1 for a slash, so the strcat calls below fill the
  // buffer exactly.
  std::size_t size = std::strlen(base) + 1;
  if (pieces)
    for (const char* const* p = pieces; *p; ++p) size += std::strlen(*p) + 1;
  if (file) size += std::strlen(file) + 1;
  char* out = static_cast<char*>(std::malloc(size));
  if (!out) return nullptr;
  std::strcpy(out, base);
  if (pieces) {
    for (const char* const* p = pieces; *p; ++p) {
      std::strcat(out, "/");
      std::strcat(out, *p);
    }
  }
  if (file) {
    std::strcat(out, "/");
    std::strcat(out, file);
  }
  return out;
}

int ldap_file_exists(const char* path) {
  if (!path) return 0;
  FILE* f = nullptr;
  if (ldap_file_open_read(path, static_cast<std::size_t>(-1), &f) != 0) return 0;
  std::fclose(f);
  return 1;
}

int ldap_is_blank(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }

int ldap_split_args(const char* text, int max_words, int* count, char** vec) {
  if (!text) return 1;
  auto is_sep = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (*text && is_sep(*text)) ++text;
  int n = 0;
  if (*text) {
    char* copy = strdup(text);
    if (!copy) return 90;
    char* p = copy;
    while (*p) {
      // Words beyond max_words are cut off in the copy too, but get no entry in vec.
      if (n < max_words) vec[n] = p;
      ++n;
      while (*p && !is_sep(*p)) ++p;
      while (*p && is_sep(*p)) *p++ = 0;
    }
    // Without a slot for vec[0] the caller could never free the copy, so it is released here.
    if (n == 0 || max_words < 1) std::free(copy);
  }
  int stored = n < max_words ? n : (max_words > 0 ? max_words : 0);
  vec[stored] = nullptr;
  if (count) *count = stored;
  return 0;
}

long long ldap_timeout_us(const timeval* tv) {
  if (!tv) return -1;
  // Far beyond any wait, yet small enough that adding a clock's reading in
  // milliseconds cannot overflow.
  constexpr long long kMaxSeconds = 1000LL * 1000 * 1000 * 1000;
  if (tv->tv_sec < 0) return 0;
  long long secs = tv->tv_sec > kMaxSeconds ? kMaxSeconds : static_cast<long long>(tv->tv_sec);
  // Microseconds out of their range carry into the seconds before the cap,
  // so no value of either field can overflow the sum.
  const long long usec = static_cast<long long>(tv->tv_usec);
  // Negative microseconds borrow from the seconds: 1 s and -500000 us give secs 1 and rest
  // -500000, together 500000 us.
  secs += usec / 1000000;
  long long rest = usec % 1000000;
  if (secs > kMaxSeconds) {
    secs = kMaxSeconds;
    rest = 0;
  }
  const long long us = secs * 1000000 + rest;
  // A negative total must become 0, since -1 would be read as no time-out at all.
  return us < 0 ? 0 : us;
}

long long ldap_timeout_ms(const timeval* tv, bool round_up) {
  const long long us = ldap_timeout_us(tv);
  if (us < 0) return -1;
  // 1500 us gives 2 ms rounded up and 1 ms rounded down.
  return round_up ? us / 1000 + (us % 1000 != 0) : us / 1000;
}

int ldap_poll_ms(long long ms) {
  if (ms < 0) return -1;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

int ldap_connect_within(int s, const sockaddr* addr, socklen_t len, long long timeout_ms) {
  if (timeout_ms < 0) return connect(s, addr, len) == 0 ? 0 : errno;
  // Non-blocking mode makes connect return at once with EINPROGRESS, so that the wait can be
  // limited by poll.
  const int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return errno ? errno : EINVAL;
  int err = connect(s, addr, len) == 0 ? 0 : errno;
  if (err == EINPROGRESS) {
    using Clock = std::chrono::steady_clock;
    // A fixed end time lets a poll repeated after a signal wait only for what is left.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // Rounding up turns a remainder of 0.4 ms into 1; cut to 0, it would end the wait early as a
      // time-out.
      const long long left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{s, POLLOUT, 0};
      // A signal does not end the wait, nor stretch it past its end.
      const int n = left > 0 ? poll(&p, 1, ldap_poll_ms(left)) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        err = ETIMEDOUT;
      } else if (n < 0) {
        err = errno;
      } else {
        // A ready socket only means that the attempt has ended; SO_ERROR tells whether it
        // succeeded (0) or why it failed.
        socklen_t elen = sizeof(err);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &elen) != 0) err = errno;
      }
      break;
    }
  }
  if (err == 0 && fcntl(s, F_SETFL, flags) != 0) err = errno ? errno : EINVAL;
  return err;
}

void ldap_get_timestamp(LDAPTimestamp* ts) {
  if (!ts) return;
  ts->seconds = static_cast<std::uint32_t>(std::time(nullptr));
  // This is not the fraction belonging to seconds: the two fields come from separate clocks and
  // cannot be joined into one time.
  ts->millis = GetTickCount();
}
