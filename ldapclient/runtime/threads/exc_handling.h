// Error modes and the exception package of the threads layer.
//
// Every operation of the layer with a trailing error-mode argument reports
// failure either by returning an error number (mode 0) or by raising an
// exception (mode 1). Exceptions are exc_records raised as structured
// exceptions (win/seh.h) with code EXC_LAYER_CODE and the record's address
// as the one parameter; Windows errors met inside the layer travel as
// EXC_WIN32_CODE with the error code until an operation's filter turns them
// into its result. Cancellation always travels as the exc_cancel exception,
// in both modes. Error numbers are the Windows C runtime's.
#pragma once

#include <cerrno>
#include <cstdint>

#include "win/seh.h"
#include "win/types.h"

namespace hmvyxu1 {

inline constexpr int THR_ERRMODE_RETURN = 0;  // return the error number
inline constexpr int THR_ERRMODE_RAISE = 1;   // raise the exception

inline constexpr DWORD EXC_LAYER_CODE = 0xE0646365u;  // parameter: exc_record*
inline constexpr DWORD EXC_WIN32_CODE = 0xE0505448u;  // parameter: Windows error code

inline constexpr std::uint32_t EXC_KIND_STATUS = 0x02130456u;
inline constexpr std::uint32_t EXC_SENTINEL = 0x45586732u;

// Two records are the same exception when kind and status are equal.
struct exc_record {
  std::uint32_t kind;
  std::uint32_t status;
  std::uint32_t sentinel;
  std::uint32_t version;
  std::uint32_t extension;
  std::uint32_t arguments;
  std::uint32_t reserved[2];
};

// Predefined records (static, never freed).
extern const exc_record exc_bad_parameter;   // 0x177DB032, error 22
extern const exc_record exc_no_such_thread;  // 0x177DB035, error 3
extern const exc_record exc_in_use;          // 0x177DB036, error 17
extern const exc_record exc_use_error;       // 0x177DB037, error 22
extern const exc_record exc_unsupported;     // 0x177DB03D, error 40
extern const exc_record exc_no_memory;       // 0xC0000017, error 12
extern const exc_record exc_out_of_range;    // 0xC000008C, error 34
extern const exc_record exc_stack_overflow;  // 0xC00000FD, error 14
extern const exc_record exc_cancel;          // 0xC000013A, error 4
extern const exc_record exc_would_deadlock;  // 0x177DB042, error 36

// Raises the record (its address travels; it must outlive the handling).
[[noreturn]] void raise_exception_record(const exc_record* rec);
// Raises a status record with the given status word.
[[noreturn]] void raise_status_value(std::uint32_t status);
// Raises the Windows-error exception for `code`.
[[noreturn]] void raise_win32_error(DWORD code);
// Raises the thread's last Windows error when it is not 0; returns otherwise
// (the failure is then ignored, as the layer's rule wants).
void raise_last_error_if_set();
// As above, but raises `fallback` when the last error is 0: for failures
// after which the operation cannot go on.
[[noreturn]] void raise_last_error_or(DWORD fallback);

// Filter of every operation with an error-mode argument. Returns
// EXCEPTION_EXECUTE_HANDLER with *err (mode 0) or *rec (mode 1) filled, or
// EXCEPTION_CONTINUE_SEARCH to pass the exception on.
int api_error_filter(EXCEPTION_POINTERS* info, int errmode, int* err, const exc_record** rec);
// Catching conversion of the layer's own protected blocks: 1 with *rec, or
// 0 to pass on.
int match_caught_exception(EXCEPTION_POINTERS* info, const exc_record** rec);
void set_foreign_conversion(int value);
int get_foreign_conversion();
// 1 when the exception is the layer's exc_cancel.
int is_cancel_exception(EXCEPTION_POINTERS* info);
// The calling thread's errno (where status-style operations leave errors).
int thr_errno();
// The Windows code of the last win32_error_to_errno mapping on this thread.
DWORD thr_doserrno();

// Mapping tables.
const exc_record* win32_error_to_exception(DWORD code);  // null when unlisted
int exception_to_errno(const exc_record* rec);            // 14 when unlisted
int win32_error_to_errno(DWORD code);                     // also sets errno

// Runs `body` (returning int) as an operation with an error-mode argument.
template <class Body>
int thr_api_call(int errmode, Body&& body) {
  int err = 0;
  const exc_record* rec = nullptr;
  return SehTryExcept(
      [&]() -> int { return body(); },
      [&](EXCEPTION_POINTERS* ep) { return api_error_filter(ep, errmode, &err, &rec); },
      [&](EXCEPTION_POINTERS*) -> int {
        if (errmode == THR_ERRMODE_RAISE) raise_exception_record(rec);
        return err;
      });
}

// The same for status-style operations: in mode 0 a failure stores the
// error number in errno and returns -1; success returns body's value.
template <class Body>
int thr_status_call(int errmode, Body&& body) {
  int err = 0;
  const exc_record* rec = nullptr;
  return SehTryExcept(
      [&]() -> int { return body(); },
      [&](EXCEPTION_POINTERS* ep) { return api_error_filter(ep, errmode, &err, &rec); },
      [&](EXCEPTION_POINTERS*) -> int {
        if (errmode == THR_ERRMODE_RAISE) raise_exception_record(rec);
        errno = err;
        return -1;
      });
}

}  // namespace hmvyxu1
