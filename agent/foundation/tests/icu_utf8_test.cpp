// UTF-8 columns and code-page conversion against real ICU converters.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/UTF8Helpers.h"
#include "juv/ras1.h"

namespace {

struct CodePage {
  int ccsid;
  std::string native;  // "Aé[" in the code page
};

class ConvertCodePages : public ::testing::TestWithParam<CodePage> {};

const std::string kUtf8 = "A\xC3\xA9[";

TEST_P(ConvertCodePages, into_and_out_of_utf8) {
  const CodePage& c = GetParam();
  char dst[32];
  int n = ConvertStringToUTF8(0, dst, sizeof dst, c.native.data(), static_cast<int>(c.native.size()), c.ccsid, 0);
  EXPECT_EQ(std::string(dst, n), kUtf8) << c.ccsid;
  // The way back goes through a destination at least as long as the source.
  n = ConvertStringToUTF8(1, dst, sizeof dst, kUtf8.data(), static_cast<int>(kUtf8.size()), c.ccsid, 0);
  EXPECT_EQ(std::string(dst, n), c.native) << c.ccsid;
}

INSTANTIATE_TEST_SUITE_P(RealConverters, ConvertCodePages,
                         ::testing::Values(CodePage{37, "\xC1\x51\xBA"}, CodePage{273, "\xC1\x51\x63"},
                                           CodePage{500, "\xC1\x51\x4A"}, CodePage{819, "A\xE9["},
                                           CodePage{850, "A\x82["}, CodePage{437, "A\x82["},
                                           CodePage{1208, "A\xC3\xA9["}, CodePage{1252, "A\xE9["},
                                           CodePage{1392, "A\xA8\xA6["}, CodePage{5488, "A\xA8\xA6["}));

TEST(ConvertStringToUTF8, plain_ascii_is_copied_without_the_locale_services) {
  char dst[16];
  // An unknown CCSID would fail if the text were translated.
  EXPECT_EQ(ConvertStringToUTF8(0, dst, sizeof dst, "HELLO", 5, 99999, 0), 5);
  EXPECT_STREQ(dst, "HELLO");
  // The text ends at its terminator unless terminators are kept.
  EXPECT_EQ(ConvertStringToUTF8(0, dst, sizeof dst, "AB\0\xE9", 4, 819, 0), 4);
  EXPECT_EQ(std::string(dst, 4), std::string("AB\0\0", 4));
  EXPECT_EQ(ConvertStringToUTF8(0, dst, sizeof dst, "AB\0\xE9", 4, 819, 1), 5);
  EXPECT_EQ(std::string(dst, 5), std::string("AB\0\xC3\xA9", 5));
}

// Bytes below 0x80 are ASCII only in ASCII-based code pages: in EBCDIC a
// blank is 0x40 ("@"), in UTF-16 every other byte of a Latin letter is 0.
TEST(ConvertStringToUTF8, text_below_0x80_in_other_code_pages_is_translated) {
  struct Case {
    int ccsid;
    std::string source;
    std::string utf8;
  } cases[] = {
      {500, "\x4D\x4B\x40\x5D", "(. )"},
      {1047, std::string(4, '\x40'), "    "},
      {1200, std::string("\0A\0B", 4), "AB"},
      {819, "(. )", "(. )"},
  };
  for (const Case& c : cases) {
    char dst[16];
    const int n = ConvertStringToUTF8(0, dst, sizeof dst, c.source.data(), static_cast<int>(c.source.size()),
                                      c.ccsid, 1);
    EXPECT_EQ(std::string(dst, n), c.utf8) << c.ccsid;
    // And back into the code page.
    const int back = ConvertStringToUTF8(1, dst, sizeof dst, c.utf8.data(), static_cast<int>(c.utf8.size()),
                                         c.ccsid, 1);
    EXPECT_EQ(std::string(dst, back), c.source) << c.ccsid;
  }
}

TEST(ConvertStringToUTF8, text_after_the_terminator_is_not_converted) {
  char dst[8];
  std::string src("\xE9\0\xE9\xE9\xE9\xE9\xE9\xE9", 8);  // would need 15 bytes in full
  EXPECT_EQ(ConvertStringToUTF8(0, dst, sizeof dst, src.data(), 8, 819, 0), 2);
  EXPECT_STREQ(dst, "\xC3\xA9");
}

TEST(ConvertStringToUTF8, source_longer_than_destination_gives_empty_result) {
  RAS1_CaptureReset();
  RAS1_CaptureStart();
  char dst[4];
  std::memset(dst, '#', sizeof dst);
  EXPECT_EQ(ConvertStringToUTF8(0, dst, sizeof dst, "ABCDEFGH", 8, 819, 0), 0);
  EXPECT_EQ(std::string(dst, 4), std::string(4, '\0'));
  EXPECT_NE(RAS1_CaptureText().find("Convert Error, srcBufSize is larger than dstBufSize, srcBufSize is [8], "
                                    "dstBufSize is [4],"),
            std::string::npos);
  RAS1_CaptureStop();
  RAS1_CaptureReset();
}

TEST(ConvertStringToUTF8, failed_translation_leaves_destination_zeroed) {
  char dst[4];
  std::memset(dst, '#', sizeof dst);
  // Expands past the destination.
  EXPECT_EQ(ConvertStringToUTF8(0, dst, sizeof dst, "\xE9\xE9\xE9", 3, 819, 0), 0);
  EXPECT_EQ(std::string(dst, 4), std::string(4, '\0'));
  char big[8];
  EXPECT_EQ(ConvertStringToUTF8(0, big, sizeof big, "\xE9", 1, 99999, 0), 0);
  EXPECT_EQ(big[0], '\0');
}

TEST(ConvertStringToUTF8, ccsid_0_is_the_locale_code_page) {
  std::setlocale(LC_ALL, "C");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(UTF8GetLocaleDefaultCodePageID(), 1208);
  ::unsetenv("LC_ALL");
  EXPECT_EQ(UTF8GetLocaleDefaultCodePageID(), 1208) << "cached after the first lookup";
  char dst[8];
  EXPECT_EQ(ConvertStringToUTF8(0, dst, sizeof dst, "\xC3\xA9", 2, 0, 0), 2);
  EXPECT_STREQ(dst, "\xC3\xA9");
}

TEST(Utf8Length, find_len_and_continuation_counts) {
  const char text[] = "ab\xC3\xA9" "c\xE4\xB8\xAD" "d";  // a b é c 中 d
  struct Case {
    int width, want;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {6, 5}, {7, 5}, {8, 8}, {9, 9}};
  for (const Case& c : cases) EXPECT_EQ(findUTF8Len(text, c.width), c.want) << c.width;
  EXPECT_EQ(findUTF8Len(nullptr, 5), 0);
  EXPECT_EQ(findUTF8Len("\x80\x80\x80", 2), 0);
  EXPECT_EQ(countUTF8ContinuationBytes("\xB8\xAD" "d", 3), 2);
  EXPECT_EQ(countUTF8ContinuationBytes("abc", 3), 0);
  EXPECT_EQ(countUTF8ContinuationBytes("\x80\x80", 1), 2);
}

TEST(Utf8Column, character_straddling_the_width_is_left_out_whole) {
  // 263 'a', 'é' (two UTF-8 bytes at 263 and 264), 35 'b': 300 bytes in UTF-8.
  std::string src = std::string(263, 'a') + "\xE9" + std::string(35, 'b');
  char column[264 + 1];
  column[264] = '#';
  char work[792];
  setUTF8Column(src.data(), static_cast<int>(src.size()), column, 264, 819, work, sizeof work);
  EXPECT_EQ(std::string(column, 263), std::string(263, 'a'));
  EXPECT_EQ(column[263], ' ');
  EXPECT_EQ(column[264], '#');
}

TEST(Utf8Column, short_text_is_blank_padded) {
  char column[10];
  char work[30];
  setUTF8Column("\xE9t\xE9", 3, column, 10, 819, work, sizeof work);
  EXPECT_EQ(std::string(column, 10), "\xC3\xA9t\xC3\xA9     ");
  setUTF8Column("plain\0junk", 10, column, 10, 819, work, sizeof work);
  EXPECT_EQ(std::string(column, 10), "plain     ");
}

TEST(Utf8Column, small_work_buffer_is_never_overrun) {
  char column[8];
  char work[4];
  setUTF8Column("ABCDEFG", 7, column, 8, 819, work, sizeof work);
  EXPECT_EQ(std::string(column, 8), "ABC     ");
}

// A text longer than the work buffer is cut before it is converted, and the
// UTF-8 form of the part kept may not fit the work buffer (a cut inside a
// character adds a three-byte substitute). The column still shows the
// beginning of the text.
TEST(Utf8Column, long_text_fills_the_column_from_its_beginning) {
  struct Case {
    const char* what;
    std::string text;
    int ccsid;
    std::string want;
  };
  std::string utf8 = "a";
  for (int i = 0; i < 20; ++i) utf8 += "\xC3\xA9";
  const Case cases[] = {
      {"UTF-8 cut inside a character", utf8, 1208, "a\xC3\xA9\xC3\xA9\xC3\xA9 "},
      {"single-byte text that doubles in UTF-8", std::string(30, '\xE9'), 819,
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"EBCDIC text that doubles in UTF-8", "\xC1" + std::string(30, '\x51'), 500, "A\xC3\xA9\xC3\xA9\xC3\xA9 "},
  };
  for (const Case& c : cases) {
    char column[8];
    char work[24];
    setUTF8Column(c.text.data(), static_cast<int>(c.text.size()), column, 8, c.ccsid, work, sizeof work);
    EXPECT_EQ(std::string(column, 8), c.want) << c.what;
  }
}

TEST(Utf8Column, missing_arguments_are_traced_and_change_nothing) {
  RAS1_CaptureReset();
  RAS1_CaptureStart();
  char column[4] = {'#', '#', '#', '#'};
  char work[12];
  setUTF8Column(nullptr, 3, column, 4, 819, work, sizeof work);
  setUTF8Column("abc", 3, column, 4, 819, nullptr, 12);
  EXPECT_EQ(std::string(column, 4), "####");
  EXPECT_NE(RAS1_CaptureText().find("Error Parameter Passed:0x00,3,"), std::string::npos) << RAS1_CaptureText();
  RAS1_CaptureStop();
  RAS1_CaptureReset();
}

}  // namespace
