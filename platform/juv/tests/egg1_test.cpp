/*
 * Checks that scrambling in place is undone by unscrambling with the same length and mode, that
 * printable input stays printable, and that bad arguments return -1.
 */
#include "juv/egg1.h"

#include <gtest/gtest.h>

#include <string>

TEST(Egg1, scramble_then_unscramble_gives_the_text_back) {
  // A value far longer than any id (a requester may send one) must not
  // overflow the position key.
  const std::string texts[] = {"ops1", "Administrator", "a b~c", std::string("x\0y\x80", 4),
                               std::string(16, 'z'), std::string(100000, 'q')};
  // The fourth text is built with an explicit length, so its embedded zero and its 0x80 byte take
  // part in the round trip.
  for (const std::string& text : texts) {
    std::string work = text;
    ASSERT_EQ(EGG1_Scramble(work.data(), static_cast<int>(work.size()), EGG1_MODE_TEXT), 0);
    if (text.size() >= 4) {
      EXPECT_NE(work, text);
    }
    ASSERT_EQ(EGG1_UnScramble(work.data(), static_cast<int>(work.size()), EGG1_MODE_TEXT), 0);
    EXPECT_EQ(work, text);
  }
}

TEST(Egg1, scrambled_printable_text_stays_printable) {
  std::string work = "user id with ~ and !";
  EGG1_Scramble(work.data(), static_cast<int>(work.size()), EGG1_MODE_TEXT);
  // Where char is signed, a byte above 0x7F is negative and fails the lower bound; where it is
  // unsigned, it fails the upper one.
  for (char c : work) {
    EXPECT_GE(c, 0x20);
    EXPECT_LE(c, 0x7E);
  }
}

TEST(Egg1, touches_only_the_given_length_and_rejects_bad_arguments) {
  char buf[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  ASSERT_EQ(EGG1_Scramble(buf, 3, EGG1_MODE_TEXT), 0);
  EXPECT_EQ(std::string(buf + 3, 5), "defgh");
  EXPECT_EQ(EGG1_UnScramble(nullptr, 3, EGG1_MODE_TEXT), -1);
  EXPECT_EQ(EGG1_UnScramble(buf, -1, EGG1_MODE_TEXT), -1);
  char before[8];
  // The first three bytes are already scrambled here, so the rejected mode is compared with this
  // snapshot, not the original letters.
  std::copy(buf, buf + 8, before);
  EXPECT_EQ(EGG1_UnScramble(buf, 3, 2), -1);
  EXPECT_EQ(std::string(buf, 8), std::string(before, 8));
}
