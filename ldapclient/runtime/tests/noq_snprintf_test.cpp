#include "runtime/noq_snprintf.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Runs the same format and arguments through noq_snprintf and the C
// library's snprintf, into buffers of the given size, and compares result
// and text.
template <class... Args>
void expect_same(std::size_t size, const char* fmt, Args... args) {
  char ours[256];
  char theirs[256];
  std::memset(ours, '#', sizeof ours);
  std::memset(theirs, '#', sizeof theirs);
  int a = noq_snprintf(ours, size, fmt, args...);
  int b = std::snprintf(theirs, size, fmt, args...);
  EXPECT_EQ(a, b) << "format " << fmt;
  if (size > 0) {
    EXPECT_STREQ(ours, theirs) << "format " << fmt;
  }
  EXPECT_EQ(ours[size], '#') << "wrote past the size, format " << fmt;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

TEST(NoqSnprintf, integers_match_the_c_library) {
  const char* formats[] = {"%d",   "%i",    "%5d",   "%-5d|", "%05d",  "%+d",   "% d",    "%.3d",  "%.0d",
                           "%8.3d", "%-8.3d|", "%+05d", "%u",   "%o",    "%#o",   "%x",     "%X",    "%#x",
                           "%#X",  "%#.0o", "%#8x",  "%-#8x|", "%'d",   "%010.4x", "%hd",  "%hu",   "%+.0d"};
  const int values[] = {0, 1, -1, 42, -42, 255, 65535, 70000, INT_MAX, INT_MIN};
  for (const char* f : formats)
    for (int v : values) expect_same(64, f, v);
}

TEST(NoqSnprintf, long_and_long_long_match_the_c_library) {
  const long lv[] = {0L, -1L, LONG_MAX, LONG_MIN, 1234567890123L};
  for (long v : lv) {
    expect_same(64, "%ld|%lx|%lo|%lu|%+20ld|%-20lX|", v, v, v, v, v, v);
  }
  const long long llv[] = {0LL, -5LL, LLONG_MAX, LLONG_MIN};
  for (long long v : llv) {
    expect_same(80, "%lld %llx %qd %Ld %#llo %.25lld", v, v, v, v, v, v);
  }
}

TEST(NoqSnprintf, strings_and_characters_match_the_c_library) {
  expect_same(64, "%s|%10s|%-10s|%.2s|%10.3s|%-6.1s|", "abc", "abc", "abc", "abc", "abcdef", "xyz");
  expect_same(64, "%c%c%5c%-3c|", 'a', 'Z', 'q', 'r');
  expect_same(64, "100%% %s %%", "done");
  expect_same(64, "%ls|%5ls|%.2ls", L"wide", L"w", L"wide");
  expect_same(64, "%lc|%C|%S", static_cast<wint_t>(L'W'), static_cast<wint_t>(L'x'), L"ws");
}

TEST(NoqSnprintf, floating_point_matches_the_c_library) {
  const double dv[] = {0.0, -0.0, 1.5, -2.25, 3.14159265358979, 1e300, 1e-300, 123456789.0};
  for (double v : dv) {
    expect_same(128, "%f|%e|%g|%E|%G|%F", v, v, v, v, v, v);
    expect_same(128, "%10.2f|%-12.3e|%+g|% .0f|%#g|%08.3f|%a", v, v, v, v, v, v, v);
  }
  expect_same(128, "%Lf|%.3Le|%Lg", 1.25L, -7.5L, 1e100L);
}

// Padding of floating-point numbers, which the formatter adds itself.
TEST(NoqSnprintf, padded_floating_point_matches_the_c_library) {
  const double dv[] = {1.5, -2.25, 0.0, 1e300, HUGE_VAL, -HUGE_VAL, NAN};
  for (double v : dv) {
    expect_same(128, "%012f|%-12e|%+012.2f|% 012g|%012a|%-+14.3E|%012G|", v, v, v, v, v, v, v);
    expect_same(128, "%*f|%0*.1e|%*g|", 14, v, -14, v, 3, v);
    expect_same(8, "%20f", v);
  }
  expect_same(128, "%020Lf|%-20.3Le|%020La", -1.25L, 7.5L, 3.0L);
}

// A width near INT_MAX is counted, not formatted into memory: the call
// neither takes gigabytes nor long, and says how long the text would be.
TEST(NoqSnprintf, extreme_floating_point_widths_are_counted_not_rendered) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  char buf[16];
  EXPECT_EQ(noq_snprintf(buf, sizeof buf, "%*f|", INT_MAX - 2, 1.5), INT_MAX - 1);
  EXPECT_STREQ(buf, "               ");
  EXPECT_EQ(noq_snprintf(buf, sizeof buf, "%0*e|", INT_MAX - 2, -1.5), INT_MAX - 1);
  EXPECT_STREQ(buf, "-00000000000000");
  EXPECT_EQ(noq_snprintf(buf, sizeof buf, "%-*Lg|", INT_MAX - 2, 2.5L), INT_MAX - 1);
  EXPECT_STREQ(buf, "2.5            ");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"  // the point of it
  EXPECT_EQ(noq_snprintf(buf, sizeof buf, "%*f%*f", INT_MAX - 2, 1.5, 8, 1.5), -1);
#pragma GCC diagnostic pop
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // Peak memory in kilobytes: a rendered width alone would add two million.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);
}

TEST(NoqSnprintf, star_width_and_precision_match_the_c_library) {
  expect_same(64, "%*d|%-*d|%.*d|%*.*s|", 6, 42, 6, 42, 4, 7, 8, 2, "abcdef");
  expect_same(64, "%*d|%.*s|", -6, 42, -1, "abc");
}

TEST(NoqSnprintf, positional_arguments_match_the_c_library) {
  expect_same(64, "%2$s-%1$s", "a", "b");
  expect_same(64, "%3$d %1$s %2$c %1$s", "x", 'y', 7);
  expect_same(64, "%1$*2$d|%1$-*3$d|%4$.*2$f", 5, 4, 6, 2.5);
  expect_same(64, "%2$lld %1$hd %3$Lf", 3, 40000000000LL, 0.5L);
}

TEST(NoqSnprintf, truncation_and_results_match_the_c_library) {
  for (std::size_t size : {0u, 1u, 2u, 5u, 9u, 10u}) {
    expect_same(size, "%s", "abcdefgh");
    expect_same(size, "%d-%d", 12345, -678);
    expect_same(size, "%08.3f", 3.14159);
  }
}

#pragma GCC diagnostic pop

TEST(NoqSnprintf, bounded_copy_edge_cases) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(noq_snprintf(buf, 5, "%s", "abcdefgh"), 8);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], '#');

  EXPECT_EQ(noq_snprintf(nullptr, 0, "%s%d", "abc", 12), 5);

  noq_snprintf(buf, sizeof buf, "%05d", 42);
  EXPECT_STREQ(buf, "00042");
  noq_snprintf(buf, sizeof buf, "%-4d|", 7);
  EXPECT_STREQ(buf, "7   |");
  noq_snprintf(buf, sizeof buf, "%x %X", 255, 255);
  EXPECT_STREQ(buf, "ff FF");
}

TEST(NoqSnprintf, null_string_prints_empty_and_pointer_prints_full_width_upper_hex) {
  char buf[64];
  // Read through a volatile so the compiler cannot see the null at the call.
  static const char* volatile null_holder = nullptr;
  const char* null_str = null_holder;
  EXPECT_EQ(noq_snprintf(buf, sizeof buf, "[%s]", null_str), 2);
  EXPECT_STREQ(buf, "[]");
  noq_snprintf(buf, sizeof buf, "%p", reinterpret_cast<void*>(0xABCDEFu));
  std::string expect(2 * sizeof(void*) - 6, '0');
  EXPECT_EQ(std::string(buf), expect + "ABCDEF");
}

TEST(NoqSnprintf, malformed_formats_fail_without_output) {
  // Through a variable, so that the compiler's format check stays quiet.
  const char* bad[] = {"%q", "abc%", "%n", "%5", "%y", "%1$d %d", "%d %2$d", "%2$d", "%hhd", "%zd"};
  for (const char* f : bad) {
    char buf[16] = "untouched";
    int n = 0;
    EXPECT_EQ(noq_snprintf(buf, sizeof buf, f, &n, 1, 2), -1) << f;
  }
}

// Argument positions a format cannot use (a gap below them) or uses as two
// types are refused before any argument is read or any table is made for
// them: "%2000000000$d" must not ask for a table of two thousand million
// argument slots, and a number must not be read as a string's address.
TEST(NoqSnprintf, unusable_or_conflicting_argument_positions_fail) {
  const char* bad[] = {"%2000000000$d", "%100000$d", "%4$d %1$d %2$d", "%1$d %1$s", "%2$*1$d %1$s", "%1$.*1$s"};
  for (const char* f : bad) {
    char buf[16] = "untouched";
    EXPECT_EQ(noq_snprintf(buf, sizeof buf, f, 5, 6, 7), -1) << f;
  }
  char buf[16];
  EXPECT_EQ(noq_snprintf(buf, sizeof buf, "%1$d %1$i %3$*2$d", 5, 3, 7), 7);
  EXPECT_STREQ(buf, "5 5   7");
}

// Widths and precisions near INT_MAX count as the C library counts them
// (-1 past INT_MAX), without wrapping, and cost time for what is written,
// not for what is only counted; so does a long wide string cut to a few
// characters. (The C library itself takes long over these, so the results
// are written out here.)
TEST(NoqSnprintf, extreme_widths_and_precisions_are_counted_not_rendered) {
  const auto start = std::chrono::steady_clock::now();
  struct Case {
    int result;
    const char* what;
    int n;
  };
  char buf[16];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"  // the point of the first two
  const Case cases[] = {
      {noq_snprintf(buf, sizeof buf, "%.*d", INT_MAX, -1), "sign and INT_MAX digits", -1},
      {noq_snprintf(buf, sizeof buf, "%#.*x", INT_MAX - 1, 255), "prefix and INT_MAX - 1 digits", -1},
      {noq_snprintf(buf, sizeof buf, "%.*d", INT_MAX - 1, 5), "precision", INT_MAX - 1},
      {noq_snprintf(buf, sizeof buf, "%*d|", INT_MAX - 2, 1), "width", INT_MAX - 1},
      {noq_snprintf(buf, sizeof buf, "%-*s|", INT_MAX - 2, "abc"), "string width", INT_MAX - 1},
      {noq_snprintf(buf, sizeof buf, "%*d", INT_MIN + 1, 7), "negative width", INT_MAX},
      {noq_snprintf(buf, sizeof buf, "%*ls|", INT_MAX - 2, L"ab"), "wide string width", INT_MAX - 1},
  };
#pragma GCC diagnostic pop
  for (const Case& c : cases) EXPECT_EQ(c.result, c.n) << c.what;
  EXPECT_EQ(noq_snprintf(buf, sizeof buf, "%-*ls|", INT_MAX - 2, L"ab"), INT_MAX - 1);
  EXPECT_STREQ(buf, "ab             ");
  std::wstring wide(150000, L'w');
  expect_same(16, "%.4ls|%ls", wide.c_str(), L"");
  // Seconds at most even on a loaded machine; rendering the counted bytes
  // one at a time took minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(NoqSnprintf, unconvertible_wide_character_fails) {
  char buf[16];
  // In the "C" locale only ASCII wide characters convert.
  EXPECT_EQ(noq_snprintf(buf, sizeof buf, "%ls", L"\u00e9t\u00e9"), -1);
}

// Cut at the bound, a wide text keeps whole characters only: the buffer
// never ends in the first bytes of a character.
TEST(NoqSnprintf, wide_text_cut_at_the_bound_keeps_whole_characters) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no UTF-8 locale";
  struct Case {
    std::size_t size;
    const char* fmt;
    const wchar_t* text;
    const char* expect;
    int result;
  } cases[] = {
      {3, "a%ls", L"\u00e9\u00e9", "a", 5},            // the second byte of the first character has no room
      {4, "a%ls", L"\u00e9\u00e9", "a\xC3\xA9", 5},  // the first one fits, the second not at all
      {4, "%ls|", L"\u20ac", "\xE2\x82\xAC", 4},      // exactly filled
      {5, "%.4ls|", L"x\u20ac\u20ac", "x\xE2\x82\xAC", 5},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(noq_snprintf(buf, c.size, c.fmt, c.text), c.result) << c.fmt << " size " << c.size;
    EXPECT_STREQ(buf, c.expect) << c.fmt << " size " << c.size;
    EXPECT_EQ(buf[c.size], '#') << c.fmt << " size " << c.size;
  }
  char buf[4];
  EXPECT_EQ(noq_snprintf(buf, sizeof buf - 1, "a%lc", static_cast<wint_t>(0x20AC)), 4);
  EXPECT_STREQ(buf, "a");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(NoqSnprintf, more_than_ten_conversions_and_arguments) {
  char ours[128], theirs[128];
  int a = noq_snprintf(ours, sizeof ours, "%d %d %d %d %d %d %d %d %d %d %d %d %s %d", 1, 2, 3, 4, 5, 6, 7, 8, 9,
                       10, 11, 12, "x", 14);
  int b = std::snprintf(theirs, sizeof theirs, "%d %d %d %d %d %d %d %d %d %d %d %d %s %d", 1, 2, 3, 4, 5, 6, 7, 8,
                        9, 10, 11, 12, "x", 14);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(ours, theirs);
  a = noq_snprintf(ours, sizeof ours, "%12$d %11$d %10$d %9$d %8$d %7$d %6$d %5$d %4$d %3$d %2$d %1$d", 1, 2, 3, 4,
                   5, 6, 7, 8, 9, 10, 11, 12);
  EXPECT_EQ(a, static_cast<int>(std::strlen("12 11 10 9 8 7 6 5 4 3 2 1")));
  EXPECT_STREQ(ours, "12 11 10 9 8 7 6 5 4 3 2 1");
}

}  // namespace
