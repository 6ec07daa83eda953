/*
 * Checks how a failure raised inside an operation reaches the caller: as an error number in mode
 * 0, as a raised exception record in mode 1. Two helpers run the same body in either mode, so the
 * tests can feed in Windows errors, status values, structured exceptions and C++ exceptions and
 * compare what comes out. Cancellation is the exception to conversion and has to pass through a
 * mode-0 operation untouched. One test switches off the conversion of foreign exceptions and must
 * switch it on again before it ends, because other tests depend on it.
 */
#include "runtime/threads/exc_handling.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/threads/threads.h"

namespace hmvyxu1 {
namespace {

// Runs a body that raises, as an operation with an error-mode argument, and
// returns the mode-0 error number.
template <class Body>
int errno_of(Body body) {
  // A body that raises nothing yields 0, so 0 from this helper means that no failure was seen.
  return thr_api_call(THR_ERRMODE_RETURN, [&]() -> int {
    body();
    return 0;
  });
}

// The record a mode-1 operation raises for the same body.
template <class Body>
const exc_record* record_of(Body body) {
  const exc_record* seen = nullptr;
  // In raise mode thr_api_call lets the failure out as an exception. The filter identifies its
  // record and stores it in seen, and the handler has nothing left to do. If nothing is raised or
  // matched, the result stays null, so callers check it before reading its fields.
  SehTryExcept([&] { thr_api_call(THR_ERRMODE_RAISE, [&]() -> int {
                   body();
                   return 0;
                 }); },
               [&](EXCEPTION_POINTERS* ep) { return match_caught_exception(ep, &seen); },
               [](EXCEPTION_POINTERS*) {});
  return seen;
}

TEST(ThrExc, windows_errors_map_to_error_numbers) {
  struct Case {
    // Several Windows errors may share one number: 5, 19 and 36 all give 13. The unlisted-looking
    // 9999 gives 22, the same as 87.
    DWORD win;
    int err;
  } cases[] = {{87, 22}, {5, 13},   {19, 13},  {36, 13},  {188, 8},  {202, 8},  {2, 2},   {10, 7},
               {6, 9},   {128, 10}, {215, 11}, {1816, 12}, {183, 17}, {17, 18}, {4, 24},  {112, 28},
               {109, 32}, {145, 41}, {1, 22},   {9999, 22}, {203, 22}};
  for (const Case& c : cases) {
    EXPECT_EQ(errno_of([&] { raise_win32_error(c.win); }), c.err) << "windows error " << c.win;
    EXPECT_EQ(thr_errno(), c.err);
    // The original Windows code is kept beside the converted number. Errors 188 and 202 both
    // become 8, and only this value still tells them apart.
    EXPECT_EQ(thr_doserrno(), c.win);
  }
}

TEST(ThrExc, windows_errors_map_to_records_in_raise_mode) {
  struct Case {
    DWORD win;
    std::uint32_t status;
  } cases[] = {{87, 0x177DB032u}, {5, 0x177DB008u}, {2, 0x177DB035u}, {183, 0x177DB036u},
               {33, 0x177DB037u}, {215, 0x177DB03Du}, {8, 0xC0000017u}, {1816, 0x102u},
               {9999, 0x177DB032u}};
  for (const Case& c : cases) {
    const exc_record* r = record_of([&] { raise_win32_error(c.win); });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, c.status) << "windows error " << c.win;
    EXPECT_EQ(r->kind, EXC_KIND_STATUS);
  }
}

TEST(ThrExc, layer_records_map_to_error_numbers) {
  // These numbers can differ from those for the Windows error that raises the same record. Windows
  // error 5 gives 13 in return mode and raises 0x177DB008 in raise mode, yet that status raised
  // directly gives 1. The two mappings therefore have to be maintained separately.
  struct Case {
    std::uint32_t status;
    int err;
  } cases[] = {{0x177DB042u, 36}, {0x177DB032u, 22}, {0x177DB035u, 3}, {0x177DB036u, 17}, {0x177DB03Du, 40},
               {0x177DB008u, 1},  {0xC000008Cu, 34}, {0xC0000008u, 9}, {0x177DB00Bu, 14}, {0x12345678u, 14},
               {0x102u, 11}};
  for (const Case& c : cases) EXPECT_EQ(errno_of([&] { raise_status_value(c.status); }), c.err) << std::hex << c.status;
}

TEST(ThrExc, foreign_exceptions_in_return_mode) {
  // An access violation becomes 14. The no-memory status and std::bad_alloc both become 12, so
  // running out of memory looks the same whichever way it was raised.
  EXPECT_EQ(errno_of([] { RaiseException(0xC0000005u, 0, 0, nullptr); }), 14);
  EXPECT_EQ(errno_of([] { RaiseException(0xC0000017u, 0, 0, nullptr); }), 12);
  EXPECT_EQ(errno_of([] { throw std::bad_alloc(); }), 12);
  // A structured code or C++ exception with no number of its own falls back to 4.
  EXPECT_EQ(errno_of([] { RaiseException(0xE1234567u, 0, 0, nullptr); }), 4);
  EXPECT_EQ(errno_of([] { throw std::runtime_error("x"); }), 4);
}

TEST(ThrExc, foreign_codes_convert_to_listed_or_new_records_in_raise_mode) {
  const exc_record* av = record_of([] { RaiseException(0xC0000005u, 0, 0, nullptr); });
  ASSERT_NE(av, nullptr);
  EXPECT_EQ(av->status, 0xC0000005u);
  const exc_record* a = record_of([] { RaiseException(0xE7654321u, 0, 0, nullptr); });
  const exc_record* b = record_of([] { RaiseException(0xE7654321u, 0, 0, nullptr); });
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->status, 0xE7654321u);
  // Addresses are compared, not contents: the second raise of the code has to find the record used
  // for the first, so that records can be matched by pointer.
  EXPECT_EQ(a, b) << "one record per foreign code";
}

TEST(ThrExc, cancel_passes_return_mode_operations_unconverted) {
  bool caught = false;
  // If errno_of converted the cancellation, it would return normally, the outer handler would not
  // run and caught would stay false.
  SehTryExcept([] { errno_of([] { raise_exception_record(&exc_cancel); }); },
               [](EXCEPTION_POINTERS* ep) { return is_cancel_exception(ep) ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH; },
               [&](EXCEPTION_POINTERS*) { caught = true; });
  EXPECT_TRUE(caught);
}

TEST(ThrExc, conversion_switch_off_lets_foreign_exceptions_pass_catching_blocks) {
  set_foreign_conversion(0);
  EXPECT_EQ(get_foreign_conversion(), 0);
  bool layer_caught = false, outer_caught = false;
  SehTryExcept(
      [&] {
        SehTryExcept([] { RaiseException(0xC0000094u, 0, 0, nullptr); },
                     [](EXCEPTION_POINTERS* ep) {
                       const exc_record* r = nullptr;
                       // With conversion off, this filter has to decline the divide-by-zero
                       // exception, so the search goes on to the outer block, which accepts
                       // anything.
                       return match_caught_exception(ep, &r);
                     },
                     [&](EXCEPTION_POINTERS*) { layer_caught = true; });
      },
      [](EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }, [&](EXCEPTION_POINTERS*) { outer_caught = true; });
  // Restored before the checks, so a failed expectation cannot leave conversion off for the tests
  // that follow.
  set_foreign_conversion(1);
  EXPECT_FALSE(layer_caught);
  EXPECT_TRUE(outer_caught);
  // The layer's own exceptions are still caught.
  EXPECT_EQ(record_of([] { raise_exception_record(&exc_in_use); }), &exc_in_use);
}

TEST(ThrExc, status_style_operations_set_errno_and_return_minus_one) {
  // Cleared so that the 34 read below cannot be left over from an earlier failure.
  errno = 0;
  EXPECT_EQ(thr_status_call(THR_ERRMODE_RETURN, []() -> int { raise_exception_record(&exc_out_of_range); }), -1);
  EXPECT_EQ(thr_errno(), 34);
  // A successful result passes through unchanged and is not reduced to 0.
  EXPECT_EQ(thr_status_call(THR_ERRMODE_RETURN, [] { return 5; }), 5);
}

// An error mode that is neither 0 nor 1 reports failures as mode 0 does; it
// never turns a failure into the result 0.
TEST(ThrExc, unknown_error_modes_report_failures_by_result) {
  pthread_mutex_t m{};
  ASSERT_EQ(pthread_mutex_init(&m, nullptr, THR_ERRMODE_RETURN), 0);
  ASSERT_EQ(pthread_mutex_lock(&m), 0);
  pthread_cond_t c{};
  const pthread_condattr_t shared{1};
  // Zeroed but not initialised, so destroying it is refused with 22, in contrast to the 17 for the
  // live mutex that is held.
  pthread_mutex_t never{};
  for (int mode : {2, -1, 1000}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(pthread_mutex_destroy(&m, mode), 17) << "a held mutex stays";
    // The refused destroy must leave the mutex intact, or the next mode in the loop would get 22
    // instead of 17.
    EXPECT_EQ(m.magic, THR_MUTEX_MAGIC);
    EXPECT_EQ(pthread_mutex_destroy(&never, mode), 22);
    EXPECT_EQ(pthread_cond_init(&c, &shared, mode), 40);
    EXPECT_EQ(pthread_setcancelstate(2, nullptr, mode), 22);
    errno = 0;
    EXPECT_EQ(thr_set_cancel(7, mode), -1);
    EXPECT_EQ(thr_errno(), 22);
  }
  EXPECT_EQ(pthread_mutex_unlock(&m), 0);
  EXPECT_EQ(pthread_mutex_destroy(&m, THR_ERRMODE_RETURN), 0);
}

}  // namespace
}  // namespace hmvyxu1
