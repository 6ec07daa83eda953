// Structured exceptions: RaiseException with a code and parameters, and
// __try/__except/__finally in the form of function templates.
//
// A raised exception travels as a C++ exception (SehException) that carries
// the EXCEPTION_RECORD. SehTryExcept runs its body; when an exception leaves
// the body, the filter sees it through EXCEPTION_POINTERS (and through
// GetExceptionCode/GetExceptionInformation) and returns
// EXCEPTION_EXECUTE_HANDLER to run the handler or EXCEPTION_CONTINUE_SEARCH
// to let it pass on unchanged:
//
//     int rc = SehTryExcept(
//         [&] { return risky(); },
//         [](EXCEPTION_POINTERS* ep) {
//           return ep->ExceptionRecord->ExceptionCode == 0xE0505448u
//                      ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
//         },
//         [](EXCEPTION_POINTERS*) { return -1; });
//
// C++ exceptions of other kinds are presented to filters too: std::bad_alloc
// as STATUS_NO_MEMORY, anything else as SEH_CPP_EXCEPTION_CODE (the code the
// Windows C++ runtime raises); when the filter passes them on, the original
// C++ exception continues unchanged.
//
// Differences from Windows, for lack of a counterpart here:
// - Filters run after the frames between the raise and the SehTryExcept have
//   been unwound, not before; a filter that answers
//   EXCEPTION_CONTINUE_EXECUTION cannot resume the raiser and is treated as
//   EXCEPTION_CONTINUE_SEARCH. RaiseException never returns.
// - Hardware faults (access violation, division by zero, stack overflow)
//   are signals on this platform and are never turned into exceptions; their
//   status codes exist so that code can raise and test them.
// - An exception that no handler takes ends the process (std::terminate).
#pragma once

#include <cxxabi.h>

#include <exception>
#include <new>
#include <type_traits>

#include "win/types.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1u

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

// System exception codes.
#define STATUS_WAIT_TIMEOUT 0x00000102u
#define STATUS_GUARD_PAGE_VIOLATION 0x80000001u
#define STATUS_DATATYPE_MISALIGNMENT 0x80000002u
#define STATUS_BREAKPOINT 0x80000003u
#define STATUS_SINGLE_STEP 0x80000004u
#define STATUS_ACCESS_VIOLATION 0xC0000005u
#define STATUS_IN_PAGE_ERROR 0xC0000006u
#define STATUS_INVALID_HANDLE 0xC0000008u
#define STATUS_NO_MEMORY 0xC0000017u
#define STATUS_ILLEGAL_INSTRUCTION 0xC000001Du
#define STATUS_NONCONTINUABLE_EXCEPTION 0xC0000025u
#define STATUS_INVALID_DISPOSITION 0xC0000026u
#define STATUS_ARRAY_BOUNDS_EXCEEDED 0xC000008Cu
#define STATUS_FLOAT_DENORMAL_OPERAND 0xC000008Du
#define STATUS_FLOAT_DIVIDE_BY_ZERO 0xC000008Eu
#define STATUS_FLOAT_INEXACT_RESULT 0xC000008Fu
#define STATUS_FLOAT_INVALID_OPERATION 0xC0000090u
#define STATUS_FLOAT_OVERFLOW 0xC0000091u
#define STATUS_FLOAT_STACK_CHECK 0xC0000092u
#define STATUS_FLOAT_UNDERFLOW 0xC0000093u
#define STATUS_INTEGER_DIVIDE_BY_ZERO 0xC0000094u
#define STATUS_INTEGER_OVERFLOW 0xC0000095u
#define STATUS_PRIVILEGED_INSTRUCTION 0xC0000096u
#define STATUS_STACK_OVERFLOW 0xC00000FDu
#define STATUS_CONTROL_C_EXIT 0xC000013Au

// Code under which C++ exceptions of other kinds are shown to filters.
#define SEH_CPP_EXCEPTION_CODE 0xE06D7363u

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;  // always null here (no chained records)
  PVOID ExceptionAddress;             // return address of the raiser, or null
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTION_RECORD* PEXCEPTION_RECORD;

struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PVOID ContextRecord;  // always null: there is no processor context
};
typedef EXCEPTION_POINTERS* PEXCEPTION_POINTERS;
typedef EXCEPTION_POINTERS* LPEXCEPTION_POINTERS;

// The C++ object a raised exception travels in; it owns a copy of the record.
class SehException : public std::exception {
 public:
  explicit SehException(const EXCEPTION_RECORD& rec) : record_(rec) {}
  const EXCEPTION_RECORD& record() const { return record_; }
  DWORD code() const { return record_.ExceptionCode; }
  const char* what() const noexcept override { return "structured exception"; }

 private:
  EXCEPTION_RECORD record_;
};

// Raises an exception with the code, flags and up to 15 parameters (more are
// cut to 15, as Windows does; params may be null when nparams is 0).
[[noreturn]] void RaiseException(DWORD code, DWORD flags, DWORD nparams, const ULONG_PTR* params);

// Inside a filter or handler of SehTryExcept: the exception being handled.
// Elsewhere GetExceptionCode returns 0 and GetExceptionInformation null.
DWORD GetExceptionCode();
EXCEPTION_POINTERS* GetExceptionInformation();

namespace seh_detail {

// Makes an exception visible to GetExceptionCode while a filter or handler
// runs; scopes nest.
class CurrentScope {
 public:
  explicit CurrentScope(EXCEPTION_RECORD* rec);
  ~CurrentScope();
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;
  EXCEPTION_POINTERS* pointers() { return &ptrs_; }

 private:
  EXCEPTION_POINTERS ptrs_;
  EXCEPTION_POINTERS* saved_;
};

// A record for a C++ exception of another kind (the one being caught).
EXCEPTION_RECORD foreign_record();

}  // namespace seh_detail

// __try { body } __except (filter) { handler }. The body and the handler
// return the same type. A handler may raise again.
template <class Body, class Filter, class Handler>
auto SehTryExcept(Body&& body, Filter&& filter, Handler&& handler) -> decltype(body()) {
  try {
    return body();
  } catch (const SehException& e) {
    EXCEPTION_RECORD rec = e.record();
    seh_detail::CurrentScope scope(&rec);
    if (filter(scope.pointers()) != EXCEPTION_EXECUTE_HANDLER) throw;
    return handler(scope.pointers());
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation of the C library is never handled
  } catch (...) {
    EXCEPTION_RECORD rec = seh_detail::foreign_record();
    seh_detail::CurrentScope scope(&rec);
    if (filter(scope.pointers()) != EXCEPTION_EXECUTE_HANDLER) throw;
    return handler(scope.pointers());
  }
}

// __try { body } __finally { fin(abnormal) }: fin runs once after the body,
// with abnormal = true when the body was left by an exception, which then
// passes on. fin must not raise while an exception passes through.
template <class Body, class Finally>
auto SehTryFinally(Body&& body, Finally&& fin) -> decltype(body()) {
  if constexpr (std::is_void_v<decltype(body())>) {
    try {
      body();
    } catch (...) {
      fin(true);
      throw;
    }
    fin(false);
  } else {
    auto run = [&] {
      try {
        return body();
      } catch (...) {
        fin(true);
        throw;
      }
    };
    auto r = run();
    fin(false);
    return r;
  }
}
