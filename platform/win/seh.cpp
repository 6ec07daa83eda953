/*
 * Raising throws a C++ exception carrying a filled-in record; a per-thread pointer, set and
 * restored by nested scopes, lets the getters find the current one.
 */
#include "win/seh.h"

#include <typeinfo>

namespace {

// Innermost exception shown to a filter or handler on this thread.
thread_local EXCEPTION_POINTERS* t_current = nullptr;

}  // namespace

void RaiseException(DWORD code, DWORD flags, DWORD nparams, const ULONG_PTR* params) {
  EXCEPTION_RECORD rec{};
  rec.ExceptionCode = code;
  // Other bits are dropped: flags of 0x3 are stored as 0x1.
  rec.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
  rec.ExceptionRecord = nullptr;
  rec.ExceptionAddress = __builtin_return_address(0);
  if (nparams > EXCEPTION_MAXIMUM_PARAMETERS) nparams = EXCEPTION_MAXIMUM_PARAMETERS;
  // Keeps the loop from reading through null when the caller passed a count anyway.
  if (!params) nparams = 0;
  rec.NumberParameters = nparams;
  for (DWORD i = 0; i < nparams; ++i) rec.ExceptionInformation[i] = params[i];
  throw SehException(rec);
}

DWORD GetExceptionCode() {
  return t_current ? t_current->ExceptionRecord->ExceptionCode : 0;
}

EXCEPTION_POINTERS* GetExceptionInformation() { return t_current; }

namespace seh_detail {

CurrentScope::CurrentScope(EXCEPTION_RECORD* rec) : ptrs_{rec, nullptr}, saved_(t_current) {
  t_current = &ptrs_;
}

CurrentScope::~CurrentScope() { t_current = saved_; }

EXCEPTION_RECORD foreign_record() {
  EXCEPTION_RECORD rec{};
  rec.ExceptionCode = SEH_CPP_EXCEPTION_CODE;
  rec.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  try {
    // Rethrows the exception in flight to learn its type, so a catch block must be active;
    // otherwise this calls std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    rec.ExceptionCode = STATUS_NO_MEMORY;
  } catch (...) {
  }
  return rec;
}

}  // namespace seh_detail
