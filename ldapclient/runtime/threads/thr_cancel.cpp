/*
 * A cancel request is an event in the target's thread record, and waits here include that event
 * beside whatever else they wait for, so a request ends a sleep by raising exc_cancel in the
 * sleeper itself. wait_any serves up to 63 handles with one call of wait_small. wait_large cuts a
 * longer array into groups, whose helper threads run wait_small too and share one stop event with
 * the caller. thr_delay sleeps on the cancel event alone, and thr_expiration turns an interval
 * into an absolute time from the same clock the other time functions read.
 */
#include "runtime/threads/thr_cancel.h"

#include <cstdint>
#include <ctime>
#include <new>
#include <vector>

#include "runtime/threads/thr_internal.h"
#include "runtime/threads/thr_thread.h"
#include "win/sysinfo.h"
#include "win/thread.h"

namespace hmvyxu1 {

using namespace thr_detail;

namespace {

// 62 handles, the stop event and the helper's own cancel event make 64, the most one Windows wait
// accepts.
constexpr int kGroup = 62;  // handles per helper thread (plus the stop event)

// Consumes a pending request and raises exc_cancel.
[[noreturn]] void deliver_cancel(thread_record* rec) {
  SetLastError(0);
  // Reset before the raise, or the next cancellation point would raise again for the same request.
  if (!ResetEvent(rec->cancel_event)) raise_last_error_if_set();
  raise_exception_record(&exc_cancel);
}

int wait_small(const HANDLE* handles, int count, DWORD ms) {
  thread_record* rec = current_record();
  HANDLE all[MAXIMUM_WAIT_OBJECTS];
  for (int i = 0; i < count; ++i) all[i] = handles[i];
  int n = count;
  bool cancellable = rec->cancel_state == 1;
  // Last place keeps the caller's indices unchanged and, as the lowest signalled index is
  // reported, lets a ready handle win over a pending cancel. With 3 handles, result 3 means
  // cancelled.
  if (cancellable) all[n++] = rec->cancel_event;
  SetLastError(0);
  DWORD r = WaitForMultipleObjectsEx(static_cast<DWORD>(n), all, FALSE, ms, TRUE);
  if (cancellable && r == WAIT_OBJECT_0 + static_cast<DWORD>(count)) deliver_cancel(rec);
  if (r == WAIT_TIMEOUT) return -2;
  if (r == WAIT_FAILED) {
    raise_last_error_if_set();
    return -1;
  }
  // The wait is alertable, so WAIT_IO_COMPLETION (192) can also come back here; it lies above any
  // index.
  return static_cast<int>(r);
}

// Helper thread of a large wait: its block holds 62 handles and the stop
// event. Returns the index found, or -1 when stopped.
void* wait_group_thread(void* arg) {
  auto* block = static_cast<HANDLE*>(arg);
  int result = SehTryExcept(
      [&] {
        int r = wait_small(block, kGroup + 1, INFINITE);
        if (r == kGroup) return -1;
        // Wakes the caller and the other helpers, which all wait on this same event.
        SetEvent(block[kGroup]);
        return r;
      },
      [](EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }, [](EXCEPTION_POINTERS*) { return -1; });
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

// Joins every helper without letting a new cancel request interrupt.
void join_all(const std::vector<pthread_t>& ids, std::size_t from, std::vector<int>* values) {
  int old = 1;
  // pthread_join is a cancellation point: an exception out of it would let wait_large free the
  // blocks while helpers still read them.
  pthread_setcancelstate(0, &old, THR_ERRMODE_RETURN);
  for (std::size_t j = from; j < ids.size(); ++j) {
    void* v = nullptr;
    pthread_join(ids[j], values ? &v : nullptr, THR_ERRMODE_RETURN);
    if (values) values->push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(v)));
  }
  pthread_setcancelstate(old, nullptr, THR_ERRMODE_RETURN);
}

int wait_large(const HANDLE* handles, int count, DWORD ms) {
  // For 130 handles, two helpers take 0..61 and 62..123 and the caller waits on the remaining
  // 124..129 itself. Local index 5 in the second group becomes 1 * 62 + 5 = 67.
  int groups = count / kGroup;
  int remainder = count % kGroup;
  SetLastError(0);
  // Manual-reset, so that one SetEvent releases every waiter and those that start waiting later.
  HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  if (!stop) raise_exception_record(&exc_no_memory);
  // The blocks live on the heap here: there is no stack-overflow exception
  // to fall back from.
  std::vector<HANDLE> blocks;
  std::vector<pthread_t> ids;
  std::vector<HANDLE> tail;
  try {
    blocks.resize(static_cast<std::size_t>(groups) * (kGroup + 1));
    // Reserved up front so that push_back cannot throw once a helper runs, which would leave that
    // helper out of the joins.
    ids.reserve(static_cast<std::size_t>(groups));
    tail.resize(static_cast<std::size_t>(remainder) + 1);
  } catch (const std::bad_alloc&) {
    CloseHandle(stop);
    raise_exception_record(&exc_no_memory);
  }
  int result = SehTryFinally(
      [&] {
        for (int g = 0; g < groups; ++g) {
          HANDLE* block = &blocks[static_cast<std::size_t>(g) * (kGroup + 1)];
          for (int i = 0; i < kGroup; ++i) block[i] = handles[g * kGroup + i];
          block[kGroup] = stop;
          pthread_t id = 0;
          pthread_create(&id, nullptr, wait_group_thread, block, 1, THR_ERRMODE_RAISE);
          ids.push_back(id);
        }
        for (int i = 0; i < remainder; ++i) tail[static_cast<std::size_t>(i)] = handles[groups * kGroup + i];
        tail[static_cast<std::size_t>(remainder)] = stop;
        // Only this wait carries the time-out and sees the caller's cancellation; the helpers wait
        // without limit until the stop event ends them.
        int r = wait_small(tail.data(), remainder + 1, ms);
        if (r == remainder) {
          // A helper found a handle: the lowest group with one wins.
          std::vector<int> values;
          join_all(ids, 0, &values);
          ids.clear();
          for (std::size_t j = 0; j < values.size(); ++j)
            if (values[j] != -1) return static_cast<int>(j) * kGroup + values[j];
          return -1;
        }
        // Reached on a hit in the tail, a time-out or another wait result: the helpers are stopped
        // and their results dropped.
        SetEvent(stop);
        join_all(ids, 0, nullptr);
        ids.clear();
        if (r >= 0 && r < remainder) return groups * kGroup + r;
        return r;
      },
      [&](bool abnormal) {
        // A cancellation or a failed pthread_create arrives here with helpers possibly running;
        // they must end before the blocks go and the stop event is closed.
        if (abnormal) {
          SetEvent(stop);
          join_all(ids, 0, nullptr);
        }
        CloseHandle(stop);
      });
  return result;
}

}  // namespace

std::int64_t unix_nanoseconds_now() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  std::uint64_t t = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns steps from 1601; the constant is the distance to 1970 in those steps.
  return static_cast<std::int64_t>(t - 116444736000000000ULL) * 100;
}

std::int32_t unix_seconds_now() { return static_cast<std::int32_t>(unix_nanoseconds_now() / 1000000000); }

int pthread_setcancelstate(int state, int* old_state, int errmode) {
  return thr_api_call(errmode, [&] {
    if (state != 0 && state != 1) raise_exception_record(&exc_bad_parameter);
    thread_record* rec = current_record();
    if (old_state) *old_state = rec->cancel_state;
    // Disabling does not drop a pending request: the event stays set and is acted on at a
    // cancellation point after the state is 1 again.
    rec->cancel_state = state;
    return 0;
  });
}

int pthread_setcanceltype(int type, int* old_type, int errmode) {
  return thr_api_call(errmode, [&] {
    if (type == 1) raise_exception_record(&exc_unsupported);
    if (type != 0) raise_exception_record(&exc_bad_parameter);
    if (old_type) *old_type = 0;
    return 0;
  });
}

int thr_set_cancel(int state, int errmode) {
  return thr_status_call(errmode, [&] {
    int old = 0;
    // Raising mode carries a bad state to the outer call; a returned code would be lost and 0
    // reported as the old state.
    pthread_setcancelstate(state, &old, THR_ERRMODE_RAISE);
    return old;
  });
}

int pthread_cancel(pthread_t thread, int errmode) {
  return thr_api_call(errmode, [&] {
    ensure_started();
    // Held across the lookup and SetEvent, since dropping a record's last reference takes this
    // lock too and could otherwise free it in between.
    TableLock lock;
    thread_record* rec = find_record(thread);
    if (!rec) raise_exception_record(&exc_no_such_thread);
    SetEvent(rec->cancel_event);
    return 0;
  });
}

DWORD cancel_wait(DWORD milliseconds) {
  thread_record* rec = current_record();
  SetLastError(0);
  // The cancel state is not looked at here, so callers check it first.
  DWORD r = WaitForSingleObjectEx(rec->cancel_event, milliseconds, TRUE);
  if (r == WAIT_OBJECT_0) deliver_cancel(rec);
  if (r == WAIT_FAILED) raise_last_error_if_set();
  return r;
}

void pthread_testcancel() {
  thread_record* rec = current_record();
  if (rec->cancel_state == 1) cancel_wait(0);
}

int thr_delay(const timespec* interval, int errmode) {
  return thr_api_call(errmode, [&] {
    if (!interval) raise_exception_record(&exc_bad_parameter);
    thread_record* rec = current_record();
    // A negative interval is no delay.
    std::uint64_t s = interval->tv_sec > 0 ? static_cast<std::uint64_t>(interval->tv_sec) : 0;
    std::uint64_t n = interval->tv_nsec > 0 ? static_cast<std::uint64_t>(interval->tv_nsec) : 0;
    if (n > 1000000000ULL) {
      s += n / 1000000000ULL;
      n %= 1000000000ULL;
    }
    // Runs at least once, so even a zero interval is a cancellation point.
    do {
      DWORD chunk;
      // Keeps the milliseconds within a DWORD and below INFINITE. 5,000,000 s becomes a chunk of
      // 4,294,966 s and a second one of 705,034 s, which also takes the nanoseconds.
      if (s > 4294966ULL) {
        chunk = 4294966000u;
        s -= 4294966ULL;
      } else {
        chunk = static_cast<DWORD>(s * 1000 + n / 1000000ULL);
        s = 0;
        n = 0;
      }
      if (rec->cancel_state == 1) cancel_wait(chunk);
      else Sleep(chunk);
    } while (s > 0 || n > 0);
    return 0;
  });
}

int thr_expiration(const timespec* interval, timespec* abs, int errmode) {
  return thr_status_call(errmode, [&] {
    if (!interval || !abs) raise_exception_record(&exc_bad_parameter);
    // The fraction of the current second counts: a deadline a tenth of a
    // second away must not land up to a second later.
    const std::int64_t at = unix_nanoseconds_now() + static_cast<std::int64_t>(interval->tv_sec) * 1000000000 +
                            interval->tv_nsec;
    // A point beyond what the 32-bit seconds hold is the last one they
    // hold: wrapped round, a wait of decades would end at once. Before 1970
    // the nanoseconds still count forward from their second, so that a
    // timed wait sees a deadline long past, not a malformed one.
    constexpr std::int64_t kLast = static_cast<std::int64_t>(INT32_MAX) * 1000000000 + 999999999;
    constexpr std::int64_t kFirst = static_cast<std::int64_t>(INT32_MIN) * 1000000000;
    const std::int64_t clamped = at > kLast ? kLast : at < kFirst ? kFirst : at;
    std::int64_t sec = clamped / 1000000000, nsec = clamped % 1000000000;
    // Division rounds toward zero, so -1.5 s gives -1 and -500,000,000, turned here into -2 and
    // 500,000,000. kFirst has no remainder, so the seconds cannot drop below INT32_MIN.
    if (nsec < 0) {
      --sec;
      nsec += 1000000000;
    }
    abs->tv_sec = static_cast<std::int32_t>(sec);
    abs->tv_nsec = static_cast<std::int32_t>(nsec);
    return 0;
  });
}

int wait_any(const HANDLE* handles, int count, int milliseconds) {
  if (count < 1 || !handles) raise_exception_record(&exc_bad_parameter);
  DWORD ms = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
  // 63 leaves the last of the 64 places for the caller's cancel event.
  if (count <= MAXIMUM_WAIT_OBJECTS - 1) return wait_small(handles, count, ms);
  return wait_large(handles, count, ms);
}

}  // namespace hmvyxu1
