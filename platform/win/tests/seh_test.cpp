/*
 * Drives SehTryExcept and SehTryFinally with lambdas as the guarded body, the filter and the
 * handler, and checks which of them run, in what order and with what exception data. A raise in
 * the body goes to the filter, whose return value picks either the handler or the next
 * SehTryExcept further out; the handler's value then becomes the value of the whole call. Results
 * are collected in locals captured by reference, so the tests share no state.
 */
#include "win/seh.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

int filter_for(DWORD wanted, EXCEPTION_POINTERS* ep) {
  return ep->ExceptionRecord->ExceptionCode == wanted ? EXCEPTION_EXECUTE_HANDLER
                                                      : EXCEPTION_CONTINUE_SEARCH;
}

TEST(Seh, handler_sees_code_flags_and_parameters) {
  ULONG_PTR params[2] = {0x1234, 0xABCD};
  DWORD seen_code = 0;
  DWORD seen_n = 0;
  ULONG_PTR seen_p1 = 0;
  // The body ends in a raise and has no return statement, so its int result is spelled out;
  // otherwise the lambda would be void and not match the handler's 7.
  int r = SehTryExcept(
      [&]() -> int { RaiseException(0xE0505448u, 0, 2, params); },
      [&](EXCEPTION_POINTERS* ep) {
        seen_code = GetExceptionCode();
        return filter_for(0xE0505448u, ep);
      },
      [&](EXCEPTION_POINTERS* ep) {
        seen_n = ep->ExceptionRecord->NumberParameters;
        seen_p1 = ep->ExceptionRecord->ExceptionInformation[1];
        return 7;
      });
  EXPECT_EQ(r, 7);
  EXPECT_EQ(seen_code, 0xE0505448u);
  EXPECT_EQ(seen_n, 2u);
  EXPECT_EQ(seen_p1, 0xABCDu);
  EXPECT_EQ(GetExceptionCode(), 0u) << "no exception outside a filter or handler";
  EXPECT_EQ(GetExceptionInformation(), nullptr);
}

TEST(Seh, parameters_beyond_fifteen_are_cut) {
  ULONG_PTR params[20] = {};
  // Each slot holds its own index, so reading 14 from element 14 shows that the first fifteen
  // values stay in place and 15 to 19 are dropped.
  for (int i = 0; i < 20; ++i) params[i] = static_cast<ULONG_PTR>(i);
  try {
    RaiseException(1, EXCEPTION_NONCONTINUABLE, 20, params);
  } catch (const SehException& e) {
    EXPECT_EQ(e.record().NumberParameters, 15u);
    EXPECT_EQ(e.record().ExceptionInformation[14], 14u);
    EXPECT_EQ(e.record().ExceptionFlags, EXCEPTION_NONCONTINUABLE);
  }
}

// Raise 42 leaves the finally block first ("F!"), then the inner filter declines because it wants
// 43 ("i"), then the outer one accepts ("o") and its handler gives 2. Native Windows asks the
// filters before it runs the finally block; here the unwinding comes first.
TEST(Seh, continue_search_passes_to_the_outer_handler_and_finally_runs) {
  std::string order;
  int r = SehTryExcept(
      [&] {
        return SehTryExcept(
            [&]() -> int {
              SehTryFinally([&] { RaiseException(42, 0, 0, nullptr); },
                            [&](bool abnormal) { order += abnormal ? "F!" : "F"; });
              return 0;
            },
            [&](EXCEPTION_POINTERS* ep) {
              order += "i";
              return filter_for(43, ep);
            },
            [&](EXCEPTION_POINTERS*) { return 1; });
      },
      [&](EXCEPTION_POINTERS* ep) {
        order += "o";
        return filter_for(42, ep);
      },
      [&](EXCEPTION_POINTERS*) { return 2; });
  EXPECT_EQ(r, 2);
  EXPECT_EQ(order, "F!io");
}

TEST(Seh, finally_runs_once_on_normal_exit) {
  int runs = 0;
  // Starts as true so that the false seen at the end must come from the callback.
  bool abnormal_seen = true;
  int v = SehTryFinally([] { return 5; }, [&](bool abnormal) {
    ++runs;
    abnormal_seen = abnormal;
  });
  EXPECT_EQ(v, 5);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(abnormal_seen);
}

TEST(Seh, nested_handlers_restore_the_outer_current_exception) {
  DWORD inner = 0, outer_after = 0;
  SehTryExcept(
      [] { RaiseException(100, 0, 0, nullptr); },
      [](EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; },
      [&](EXCEPTION_POINTERS*) {
        SehTryExcept([] { RaiseException(200, 0, 0, nullptr); },
                     [](EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; },
                     [&](EXCEPTION_POINTERS*) { inner = GetExceptionCode(); });
        // The inner call made 200 the current exception; it has to put 100 back when its handler
        // ends, or the rest of this handler would read the wrong code.
        outer_after = GetExceptionCode();
      });
  EXPECT_EQ(inner, 200u);
  EXPECT_EQ(outer_after, 100u);
}

TEST(Seh, foreign_cpp_exceptions_get_codes_and_pass_on_unchanged) {
  DWORD code = 0;
  SehTryExcept([] { throw std::bad_alloc(); },
               [&](EXCEPTION_POINTERS* ep) {
                 code = ep->ExceptionRecord->ExceptionCode;
                 return EXCEPTION_EXECUTE_HANDLER;
               },
               [](EXCEPTION_POINTERS*) {});
  EXPECT_EQ(code, STATUS_NO_MEMORY);

  bool caught_original = false;
  try {
    SehTryExcept([] { throw std::runtime_error("boom"); },
                 [&](EXCEPTION_POINTERS* ep) {
                   code = ep->ExceptionRecord->ExceptionCode;
                   return EXCEPTION_CONTINUE_SEARCH;
                 },
                 [](EXCEPTION_POINTERS*) {});
  } catch (const std::runtime_error& e) {
    // Catching the original type with its text shows that the declined exception travels on as
    // itself, not wrapped in a SehException.
    caught_original = std::string(e.what()) == "boom";
  }
  EXPECT_EQ(code, SEH_CPP_EXCEPTION_CODE);
  EXPECT_TRUE(caught_original);
}

// The inner filter accepts everything, yet exception 2 goes to the outer filter: a handler is no
// longer guarded by its own SehTryExcept.
TEST(Seh, handler_may_raise_a_new_exception) {
  DWORD code = 0;
  SehTryExcept(
      [] {
        SehTryExcept([] { RaiseException(1, 0, 0, nullptr); },
                     [](EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; },
                     [](EXCEPTION_POINTERS*) { RaiseException(2, 0, 0, nullptr); });
      },
      [&](EXCEPTION_POINTERS* ep) {
        code = ep->ExceptionRecord->ExceptionCode;
        return EXCEPTION_EXECUTE_HANDLER;
      },
      [](EXCEPTION_POINTERS*) {});
  EXPECT_EQ(code, 2u);
}

// The raise has already unwound the body by the time the filter is asked, so there is no point
// left to resume at and the search goes on outward.
TEST(Seh, continue_execution_is_treated_as_continue_search) {
  bool outer = false;
  SehTryExcept(
      [] {
        SehTryExcept([] { RaiseException(9, 0, 0, nullptr); },
                     [](EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_EXECUTION; },
                     [](EXCEPTION_POINTERS*) { FAIL() << "handler must not run"; });
      },
      [](EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; },
      [&](EXCEPTION_POINTERS*) { outer = true; });
  EXPECT_TRUE(outer);
}

}  // namespace
