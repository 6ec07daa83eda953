// The translation hooks pass bytes through unchanged until the code-set
// layer converts for real; their ownership rules already hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ber/xlate_passthrough.h"

namespace {

TEST(XlatePassthrough, conversions_return_a_new_terminated_copy) {
  for (auto fn : {xlate_local_to_utf8, xlate_utf8_to_local}) {
    char* in = static_cast<char*>(std::malloc(3));
    std::memcpy(in, "a\0b", 3);
    char* buf = in;
    unsigned long len = 3;
    ASSERT_EQ(fn(&buf, &len, 1), 0);  // frees `in`
    EXPECT_NE(buf, in);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(std::memcmp(buf, "a\0b\0", 4), 0);
    std::free(buf);
  }
  char stack_text[] = "kept";
  char* buf = stack_text;
  unsigned long len = 4;
  ASSERT_EQ(xlate_local_to_utf8(&buf, &len, 0), 0);  // input not freed
  EXPECT_STREQ(buf, "kept");
  std::free(buf);
}

TEST(XlatePassthrough, local_copy_and_noop) {
  char text[] = "abc";
  char* buf = text;
  unsigned long len = 2;
  ASSERT_EQ(xlate_local_copy(&buf, &len, 1), 0);
  EXPECT_NE(buf, text);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(len, 2u);
  std::free(buf);
  char* none = nullptr;
  EXPECT_EQ(xlate_local_copy(&none, &len, 0), 1);
  buf = text;
  EXPECT_EQ(xlate_noop(&buf, &len, 1), 0);
  EXPECT_EQ(buf, text);
}

}  // namespace
