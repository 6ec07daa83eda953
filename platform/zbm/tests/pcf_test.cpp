// The queue manager's PCF codec: layouts, round trips and malformed input.
#include <gtest/gtest.h>

#include <cstring>

#include "zbm/pcf.h"

using zbm::pcf::Decode;
using zbm::pcf::Encode;
using zbm::pcf::Message;
using zbm::pcf::Param;

namespace {

// Copies the words out with memcpy because a byte offset need not be aligned for an int32_t. They
// are read in the host's byte order and nothing checks the range, so from + 4 * n must not exceed
// b.size().
std::vector<int32_t> Words(const std::vector<uint8_t>& b, std::size_t from, std::size_t n) {
  std::vector<int32_t> w(n);
  std::memcpy(w.data(), b.data() + from, 4 * n);
  return w;
}

TEST(Pcf, header_and_string_layout_with_blank_padding) {
  Message m;
  m.header.command = 13;
  m.params = {Param::Str(2016, "ABCDE"), Param::Bytes(7005, "\x01\x02\x03")};
  auto b = Encode(m);
  // The header takes 36 bytes. The string has 20 fixed bytes plus 5 characters padded to 8, which
  // makes 28; the byte string has 16 plus 3 bytes padded to 4, which makes 20.
  ASSERT_EQ(b.size(), 36u + 28u + 20u);
  EXPECT_EQ(Words(b, 0, 9), (std::vector<int32_t>{1, 36, 1, 13, 1, 1, 0, 0, 2}));
  // The structure length 28 counts the padding, while the last word keeps the real text length 5,
  // so a reader can tell text from padding.
  EXPECT_EQ(Words(b, 36, 5), (std::vector<int32_t>{4, 28, 2016, 0, 5}));
  EXPECT_EQ(std::string(b.begin() + 56, b.begin() + 64), "ABCDE   ");
  EXPECT_EQ(Words(b, 64, 4), (std::vector<int32_t>{9, 20, 7005, 3}));
  EXPECT_EQ(b[83], ' ');  // a byte string is padded with a blank, not a zero
}

TEST(Pcf, every_structure_type_survives_a_round_trip_in_both_byte_orders) {
  Message m;
  m.header.type = 2;
  m.header.command = 42;
  m.header.msgSeqNumber = 3;
  m.header.control = 0;
  m.header.compCode = 1;
  m.header.reason = 2101;
  Param f;
  f.type = zbm::pcf::kIntegerFilter, f.id = 1527, f.value = 2, f.filterValue = 3;
  Param sf;
  sf.type = zbm::pcf::kStringFilter, sf.id = 3501, sf.value = 4, sf.text = "CH*";
  Param l64;
  l64.type = zbm::pcf::kInteger64List, l64.id = 700, l64.ints64 = {-1, int64_t(1) << 40};
  m.params = {Param::Int(3, -7),
              Param::Str(2016, ""),
              Param::IntList(1226, {1, 2, 3}),
              Param::StrList(2020, {"A", "BBBBB"}),
              Param::Int64(701, int64_t(1) << 50),
              l64,
              f,
              sf,
              Param::Group(8000, {Param::Int(1, 2), Param::Group(8001, {Param::Str(2, "x")})})};
  for (bool big : {false, true}) {
    auto b = Encode(m, big);
    Message out;
    std::string err;
    ASSERT_TRUE(Decode(b.data(), b.size(), big, out, &err)) << err;
    EXPECT_EQ(out.header.reason, 2101);
    EXPECT_EQ(out.header.control, 0);
    ASSERT_EQ(out.params.size(), m.params.size());
    EXPECT_EQ(out.params[0].value, -7);
    EXPECT_EQ(out.params[1].text, "");
    EXPECT_EQ(out.params[2].ints, (std::vector<int32_t>{1, 2, 3}));
    // List items share one length: the longest has 5 characters, rounded up to a multiple of 4
    // that is 8. The items therefore come back with their blanks, unlike a single string, which
    // carries its own length.
    EXPECT_EQ(out.params[3].itemLength, 8);
    EXPECT_EQ(out.params[3].strings, (std::vector<std::string>{"A       ", "BBBBB   "}));
    EXPECT_EQ(out.params[4].value64, int64_t(1) << 50);
    EXPECT_EQ(out.params[5].ints64, l64.ints64);
    EXPECT_EQ(out.params[6].filterValue, 3);
    EXPECT_EQ(out.params[7].text, "CH*");
    ASSERT_EQ(out.params[8].group.size(), 2u);
    EXPECT_EQ(out.params[8].group[1].group[0].text, "x");
    // Encoding the decoded message again also covers what is not compared above, such as the
    // parameter ids and the sequence number.
    EXPECT_EQ(Encode(out, big), b);
  }
  // Big-endian puts the most significant byte first.
  auto b = Encode(m, true);
  EXPECT_EQ(b[3], 2);
  EXPECT_EQ(b[0], 0);
}

TEST(Pcf, malformed_messages_are_rejected_not_read_past_their_end) {
  Message good;
  // The offsets in the table follow from these parameters: the string starts at 36 and takes 20 +
  // 4 bytes, so the list starts at 60; that takes 16 + 8, so the group starts at 84. A change here
  // moves them.
  good.params = {Param::Str(2016, "ABCD"), Param::IntList(1002, {1, 2}), Param::Group(1, {Param::Int(2, 3)})};
  const auto base = Encode(good);
  struct Case {
    const char* what;
    std::size_t offset;  // of the 32-bit word to overwrite; SIZE_MAX: cut the message instead
    int32_t value;
    // Read only when offset is SIZE_MAX. A value above 8 and below the message size is the length
    // to keep; otherwise it is the number of bytes to drop from the end, so 20 keeps 20 bytes and
    // 4 drops the last 4.
    std::size_t cut;
  };
  const Case cases[] = {
      {"short header", SIZE_MAX, 0, 20},
      {"header length", 4, 40, 0},
      {"negative parameter count", 32, -1, 0},
      {"huge parameter count", 32, 0x7fffffff, 0},
      {"structure length past the end", 36 + 4, 4096, 0},
      {"structure length below the minimum", 36 + 4, 12, 0},
      {"structure length not a multiple of 4", 36 + 4, 26, 0},
      {"string length past its structure", 36 + 16, 9, 0},
      {"negative string length", 36 + 16, -4, 0},
      {"integer count past its structure", 60 + 12, 1000, 0},
      {"negative integer count", 60 + 12, -1, 0},
      {"group count past the message", 84 + 12, 5000, 0},
      {"unknown type", 36, 99, 0},
      {"truncated last structure", SIZE_MAX, 0, 4},
  };
  for (const auto& c : cases) {
    auto b = base;
    if (c.offset == SIZE_MAX)
      b.resize(c.cut < b.size() && c.cut > 8 ? c.cut : b.size() - c.cut);
    else
      std::memcpy(b.data() + c.offset, &c.value, 4);
    Message out;
    std::string err;
    EXPECT_FALSE(Decode(b.data(), b.size(), false, out, &err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
  // The unchanged message must decode, or the rejections above could come from a flaw in the base
  // message instead of the one altered word.
  Message out;
  EXPECT_TRUE(Decode(base.data(), base.size(), false, out));
}

TEST(Pcf, groups_nested_too_deep_are_rejected) {
  Param p = Param::Int(1, 1);
  // Each pass wraps the previous parameter, so the integer ends up inside 20 groups, with id 119
  // outermost. The round trip above shows that two levels are accepted.
  for (int i = 0; i < 20; ++i) p = Param::Group(100 + i, {p});
  Message m;
  m.params = {p};
  auto b = Encode(m);
  Message out;
  EXPECT_FALSE(Decode(b.data(), b.size(), false, out));
}

}  // namespace

namespace {

// The words are a 36-byte header and one 24-byte list structure with a count of 0x24000000, about
// 604 million, and item length 0. A decoder that trusted the count would try to build that many
// strings from a 60-byte message.
TEST(Pcf, a_huge_count_of_empty_list_items_is_rejected) {
  // Items of length 0 take no bytes, so only the structure's length bounds their count.
  const int32_t words[] = {1, 36, 1, 8, 1, 1, 0, 0, 1, 6, 24, 2020, 0, 0x24000000, 0};
  Message out;
  EXPECT_FALSE(Decode(reinterpret_cast<const uint8_t*>(words), sizeof words, false, out));
}

TEST(Pcf, a_list_of_many_empty_names_reads_back_as_written) {
  for (std::size_t count : {std::size_t(1), std::size_t(24), std::size_t(25), std::size_t(300)}) {
    Message m;
    m.params = {Param::StrList(2020, std::vector<std::string>(count))};
    for (bool big : {false, true}) {
      auto bytes = Encode(m, big);
      Message out;
      std::string err;
      ASSERT_TRUE(Decode(bytes.data(), bytes.size(), big, out, &err)) << count << ": " << err;
      ASSERT_EQ(out.params.size(), 1u);
      // An empty name takes four blanks in a list, not zero bytes, and is read back with them.
      // Encoding those blanks again must give the same bytes.
      EXPECT_EQ(out.params[0].strings, std::vector<std::string>(count, "    ")) << count;
      EXPECT_EQ(Encode(out, big), bytes) << count;
    }
  }
}

}  // namespace
