// Locale services against real ICU converters.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unicode/utypes.h>

#include "juv/nls2.h"

namespace {

// Passes the whole buffer but returns only the first n bytes the call reports. A failed call
// reports 0, so it comes back as an empty string and its reason is left in *status.
std::string Translate(int to, int from, const std::string& in, int* status, int dstLen = 64) {
  std::string out(dstLen, '\x7f');
  int n = NLS2_TranslateString(to, out.data(), dstLen, from, in.data(), static_cast<int>(in.size()), status);
  return out.substr(0, n);
}

struct CodePageCase {
  int ccsid;
  // Compared through std::string(const char*), so a row cannot hold a NUL byte.
  const char* bytes;  // "Aé[" in the code page
};

class Nls2CodePages : public ::testing::TestWithParam<CodePageCase> {};

// "[" is what tells the EBCDIC pages apart: 0xBA in 37, 0x63 in 273 and 0x4A in 500, while "A" and
// "é" are 0xC1 0x51 in all three.
TEST_P(Nls2CodePages, utf8_round_trips_through_code_page) {
  const CodePageCase& c = GetParam();
  const std::string utf8 = "A\xC3\xA9[";
  int status = -99;
  std::string native = Translate(c.ccsid, 1208, utf8, &status);
  ASSERT_EQ(status, NLS2_OK) << "CCSID " << c.ccsid;
  EXPECT_EQ(native, std::string(c.bytes)) << "CCSID " << c.ccsid;
  std::string back = Translate(1208, c.ccsid, native, &status);
  ASSERT_EQ(status, NLS2_OK);
  EXPECT_EQ(back, utf8);
}

// "é" becomes two bytes in 1392 and 5488, so these rows also cover output whose length differs
// from the character count.
INSTANTIATE_TEST_SUITE_P(RealConverters, Nls2CodePages,
                         ::testing::Values(CodePageCase{37, "\xC1\x51\xBA"}, CodePageCase{273, "\xC1\x51\x63"},
                                           CodePageCase{500, "\xC1\x51\x4A"}, CodePageCase{819, "A\xE9["},
                                           CodePageCase{850, "A\x82["}, CodePageCase{437, "A\x82["},
                                           CodePageCase{1208, "A\xC3\xA9["}, CodePageCase{1252, "A\xE9["},
                                           CodePageCase{1392, "A\xA8\xA6["}, CodePageCase{5488, "A\xA8\xA6["}));

// Each direction uses a different one of the two CCSIDs. The second call overwrites the first
// one's status, so the first is judged by its bytes alone.
TEST(Nls2Translate, gb18030_double_byte_character_converts_both_ways) {
  int status = -1;
  EXPECT_EQ(Translate(1392, 1208, "\xE4\xB8\xAD", &status), "\xD6\xD0");
  EXPECT_EQ(Translate(1208, 5488, "\xD6\xD0", &status), "\xE4\xB8\xAD");
  EXPECT_EQ(status, NLS2_OK);
}

TEST(Nls2Translate, too_small_destination_reports_overflow_and_zero_length) {
  int status = 0;
  char dst[2];
  // Two 0xE9 bytes become C3 A9 C3 A9, four bytes for a buffer of two. One whole character would
  // fit, yet the length must be 0, and the status is ICU's own error code.
  int n = NLS2_TranslateString(1208, dst, sizeof dst, 819, "\xE9\xE9", 2, &status);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(status, U_BUFFER_OVERFLOW_ERROR);
}

TEST(Nls2Translate, unknown_ccsid_and_bad_arguments_fail) {
  int status = 0;
  char dst[8];
  EXPECT_EQ(NLS2_TranslateString(1208, dst, sizeof dst, 99999, "a", 1, &status), 0);
  EXPECT_NE(status, NLS2_OK);
  // Cleared so that the failure above cannot pass for this call's result.
  status = 0;
  EXPECT_EQ(NLS2_TranslateString(1208, nullptr, 8, 819, "a", 1, &status), 0);
  EXPECT_EQ(status, NLS2_E_BADARG);
}

TEST(Nls2Translate, output_is_terminated_when_room_is_left) {
  int status = 0;
  char dst[8];
  // Filled with a non-zero byte, so the terminator EXPECT_STREQ relies on can only come from the
  // call. The returned 2 does not count it.
  std::memset(dst, 'x', sizeof dst);
  int n = NLS2_TranslateString(1208, dst, sizeof dst, 37, "\xC1\xC2", 2, &status);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(dst, "AB");
}

struct LocaleCase {
  const char* name;
  int ccsid;  // 0: lookup must fail
  int status;
};

class Nls2Locales : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(Nls2Locales, locale_name_gives_its_code_page) {
  const LocaleCase& c = GetParam();
  // Seeded with a junk value because the status must be written on success too.
  int status = 12345;
  NLS2_Locale* loc = NLS2_GetLocale(c.name, nullptr, NLS2_LC_ALL, &status);
  EXPECT_EQ(status, c.status) << c.name;
  if (c.ccsid == 0) {
    EXPECT_EQ(loc, nullptr);
    return;
  }
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(NLS2_GetLocaleNumInfo(loc, NLS2_CODEPAGE, &status), c.ccsid) << c.name;
  // The name comes back whole, with its code set and any "@" modifier.
  EXPECT_STREQ(NLS2_GetLocaleName(loc), c.name);
  NLS2_ReleaseLocale(loc);
}

// The made-up locale xx_YY succeeds when a known code set follows the dot, and "@euro" does not
// disturb it. An unknown code set and a missing one fail with different statuses.
INSTANTIATE_TEST_SUITE_P(Names, Nls2Locales,
                         ::testing::Values(LocaleCase{"C.UTF-8", 1208, NLS2_OK}, LocaleCase{"C", 367, NLS2_OK},
                                           LocaleCase{"xx_YY.ISO-8859-1", 819, NLS2_OK},
                                           LocaleCase{"xx_YY.GB18030@euro", 1392, NLS2_OK},
                                           LocaleCase{"xx_YY.NO-SUCH-SET", 0, NLS2_E_NOCODEPAGE},
                                           LocaleCase{"xx_YY", 0, NLS2_E_NOLOCALE}));

TEST(Nls2Locale, process_locale_follows_user_environment_while_program_runs_in_c) {
  // The program's own locale is pinned to "C", so 1208 can only come from the environment variable
  // set next.
  std::setlocale(LC_ALL, "C");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  int status = -1;
  NLS2_Locale* loc = NLS2_GetLocale(nullptr, nullptr, NLS2_LC_ALL, &status);
  ::unsetenv("LC_ALL");
  // The variable is removed before this check, since a failing ASSERT leaves the test at once and
  // would keep it set for later tests.
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(NLS2_GetLocaleNumInfo(loc, NLS2_CODEPAGE, &status), 1208);
  NLS2_ReleaseLocale(loc);
}

TEST(Nls2Locale, unknown_item_and_category_are_rejected) {
  int status = 0;
  NLS2_Locale* loc = NLS2_GetLocale("C.UTF-8", nullptr, NLS2_LC_ALL, &status);
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(NLS2_GetLocaleNumInfo(loc, 3, &status), 0);
  EXPECT_EQ(status, NLS2_E_BADITEM);
  NLS2_ReleaseLocale(loc);
  EXPECT_EQ(NLS2_GetLocale("C.UTF-8", nullptr, 42, &status), nullptr);
  EXPECT_EQ(status, NLS2_E_BADARG);
  EXPECT_EQ(NLS2_GetLocaleNumInfo(nullptr, NLS2_CODEPAGE, &status), 0);
}

// The name alone would give 1208; the second argument makes it 37.
TEST(Nls2Locale, code_set_argument_overrides_the_name) {
  int status = 0;
  NLS2_Locale* loc = NLS2_GetLocale("C.UTF-8", "IBM037", NLS2_LC_ALL, &status);
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(NLS2_GetLocaleNumInfo(loc, NLS2_CODEPAGE, &status), 37);
  NLS2_ReleaseLocale(loc);
}

}  // namespace
