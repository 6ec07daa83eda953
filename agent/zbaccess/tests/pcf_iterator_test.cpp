// Walking PCF messages: round trip with the builder, groups to any depth,
// 64-bit values, and malformed structures that must stop the walk instead of
// being read past their end.
#include <memory>

#include "pcf_support.h"
#include "zbaccess/PCFFormat.h"

using pcftest::PcfTest;
using pcftest::Raw;
using pcftest::Receive;
using pcftest::Wrap;

namespace {

using Msg = std::unique_ptr<PCFMessage>;

TEST_F(PcfTest, header_only_message_is_at_end_at_once) {
  Msg m(Receive(Raw().Header(2, 13, 0).bytes()));
  PCFMessageIterator it(m.get());
  EXPECT_TRUE(it.AtEnd());
  EXPECT_EQ(it.Type(), 0);
  EXPECT_EQ(it.Parameter(), 0);
  EXPECT_EQ(it.Length(), 0);
  EXPECT_EQ(it.Next(), 0);
  EXPECT_EQ(it.String(), nullptr);
  EXPECT_EQ(it.CurrentStructure(), nullptr);
  EXPECT_TRUE(m->IsWellFormed());
  PCFMessage empty(0);
  PCFMessageIterator none(&empty);
  EXPECT_TRUE(none.AtEnd());
  EXPECT_FALSE(empty.IsWellFormed());
}

TEST_F(PcfTest, builder_and_iterator_round_trip) {
  PCFMessage m(36);
  const std::int32_t values[] = {1, -2, 2147483647};
  m.NewParameter1(1, -7);
  m.NewParameter2(2016, "SYSTEM.ADMIN.COMMAND.QUEUE");
  m.NewParameter3(2013, "desc", 4, 1208);
  m.NewParameterList1(1002, 3, values);
  m.NewCFBSParameter(7001, "\x00\x01\x02\x03\x04", 5);
  m.NewFilter3(3, 5, 4);
  m.NewFilter2(2013, "A*", 18);
  m.NewCFBSFilter(7001, "ab", 2, 2);
  ASSERT_TRUE(m.IsWellFormed());
  PCFMessageIterator it(&m);
  EXPECT_EQ(it.Type(), 3);
  EXPECT_EQ(it.IntegerValue(), -7);
  EXPECT_EQ(it.Count(), 0);
  EXPECT_EQ(it.Next(), 4);
  EXPECT_EQ(it.Parameter(), 2016);
  EXPECT_EQ(it.StringLength(), 26);
  EXPECT_EQ(it.Length(), 20 + 28);
  char text[49];
  CopyString(text, it.String(), 48, it.StringLength());
  EXPECT_STREQ(text, "SYSTEM.ADMIN.COMMAND.QUEUE");
  EXPECT_EQ(it.IntegerValue(), 0);
  EXPECT_EQ(it.Next(), 4);
  EXPECT_EQ(it.CodedCharSetId(), 1208);
  EXPECT_EQ(std::string(it.String(), 4), "desc");
  EXPECT_EQ(it.Next(), 5);
  ASSERT_EQ(it.Count(), 3);
  ASSERT_NE(it.IntegerList(), nullptr);
  EXPECT_EQ(it.IntegerList()[2], 2147483647);
  EXPECT_EQ(it.ListValue(1), -2);
  EXPECT_EQ(it.ListValue(3), 0);
  EXPECT_EQ(it.Next(), 9);
  EXPECT_EQ(it.StringLength(), 5);
  EXPECT_EQ(std::string(it.String(), 5), std::string("\x00\x01\x02\x03\x04", 5));
  EXPECT_EQ(it.Next(), 13);
  EXPECT_EQ(it.Next(), 14);
  EXPECT_EQ(it.Next(), 15);
  EXPECT_EQ(it.Next(), 0);
  EXPECT_TRUE(it.AtEnd());
}

// Group 1 (count 2): group 2 (count 1): string; then integer. Then a string
// outside every group.
Raw NestedFixture() {
  return Raw().Header(2, 41, 2).Group(8001, 2).Group(8002, 1).Str(2016, "INNER").Int(1, 42).Str(2016, "AFTER");
}

TEST_F(PcfTest, group_extent_covers_nested_groups) {
  Msg m(Receive(NestedFixture().bytes()));
  ASSERT_TRUE(m->IsWellFormed());
  PCFMessageIterator it(m.get());
  ASSERT_EQ(it.Type(), 20);
  EXPECT_EQ(it.Count(), 2);
  // 16 + nested group's 16 + its string (20 + 8) + the integer (16).
  EXPECT_EQ(it.Length(), 16 + 16 + 28 + 16);
  EXPECT_EQ(GetPCFGroupLength(it.CurrentStructure(), 1000), 76);
  // The outer cursor skips the whole group.
  PCFMessageIterator after = it;
  EXPECT_EQ(after.Next(), 4);
  EXPECT_EQ(std::string(after.String(), 5), "AFTER");

  // Walk level by level with one cursor copy per level.
  PCFMessageIterator level1 = it;
  level1.EnterGroup();
  ASSERT_EQ(level1.Type(), 20);
  EXPECT_EQ(level1.Parameter(), 8002);
  PCFMessageIterator level2 = level1;
  level2.EnterGroup();
  EXPECT_EQ(level2.Type(), 4);
  EXPECT_EQ(std::string(level2.String(), 5), "INNER");
  EXPECT_EQ(level2.Next(), 0);  // end of the inner group, though more follows
  EXPECT_TRUE(level2.AtEnd());
  EXPECT_EQ(level1.Next(), 3);
  EXPECT_EQ(level1.IntegerValue(), 42);
  EXPECT_EQ(level1.Next(), 0);  // at the outer group's extent
  level1.LeaveGroup();
  EXPECT_EQ(level1.Type(), 4);  // without the bound the cursor sees the rest
}

TEST_F(PcfTest, empty_group_leaves_the_cursor_at_end) {
  Msg m(Receive(Raw().Header(2, 41, 2).Group(8001, 0).Int(1, 1).bytes()));
  PCFMessageIterator it(m.get());
  EXPECT_EQ(it.Length(), 16);
  PCFMessageIterator inside = it;
  inside.EnterGroup();
  EXPECT_TRUE(inside.AtEnd());
  EXPECT_EQ(it.Next(), 3);
}

TEST_F(PcfTest, entering_a_non_group_does_nothing) {
  Msg m(Receive(Raw().Header(2, 13, 1).Int(1, 9).bytes()));
  PCFMessageIterator it(m.get());
  it.EnterGroup();
  EXPECT_EQ(it.IntegerValue(), 9);
}

TEST_F(PcfTest, sixty_four_bit_values_are_read_whole) {
  const std::int64_t big = 0x0123456789abcdefLL;
  Msg m(Receive(Raw().Header(7, 164, 2).Int64(703, big).Int64List(704, {-1, big, 5}).bytes()));
  PCFMessageIterator it(m.get());
  ASSERT_EQ(it.Type(), 23);
  EXPECT_EQ(it.Length(), 24);
  EXPECT_EQ(it.IntegerValue(), 0);  // not a 32-bit integer
  EXPECT_EQ(it.Integer64Value(), big);
  std::int64_t fromStructure;
  std::memcpy(&fromStructure, it.CurrentStructure() + 16, 8);
  EXPECT_EQ(fromStructure, big);
  ASSERT_EQ(it.Next(), 25);
  EXPECT_EQ(it.Count(), 3);
  EXPECT_EQ(it.Length(), 16 + 24);
  EXPECT_EQ(it.ListValue(0), -1);
  EXPECT_EQ(it.ListValue(1), big);
  EXPECT_EQ(it.ListValue(2), 5);
  EXPECT_EQ(it.IntegerList(), nullptr);
  EXPECT_EQ(it.Next(), 0);
}

TEST_F(PcfTest, string_list_items_are_padded_to_their_width) {
  Msg m(Receive(Raw().Header(2, 36, 1).StrList(2011, {"Q1", "QUEUE.TWO"}, 12).bytes()));
  PCFMessageIterator it(m.get());
  ASSERT_EQ(it.Type(), 6);
  EXPECT_EQ(it.Count(), 2);
  EXPECT_EQ(it.StringLength(), 12);
  EXPECT_EQ(std::string(it.String(), 24), "Q1          QUEUE.TWO   ");
}

// Empty names take no room: a list of them is read while its count stays
// within the bytes that are left, and the structures behind it still are.
TEST_F(PcfTest, zero_width_string_list_counts_at_most_the_bytes_left) {
  Msg m(Receive(Raw().Header(2, 36, 2).I32(6).I32(24).I32(2011).I32(0).I32(40).I32(0).Int(7, 5).bytes()));
  PCFMessageIterator it(m.get());
  ASSERT_EQ(it.Type(), 6);
  EXPECT_EQ(it.Count(), 40);
  EXPECT_EQ(it.StringLength(), 0);
  EXPECT_EQ(it.Next(), 3);
  EXPECT_EQ(it.IntegerValue(), 5);
  EXPECT_TRUE(m->IsWellFormed());
}

// An empty list claiming a wide item has no first item to read: a reader
// that copies StringLength characters from String() must copy none.
TEST_F(PcfTest, empty_string_list_has_no_item_to_read) {
  Msg m(Receive(Raw().Header(2, 36, 2).I32(6).I32(24).I32(2016).I32(0).I32(0).I32(3061).Int(7, 5).bytes()));
  PCFMessageIterator it(m.get());
  ASSERT_EQ(it.Type(), 6);
  EXPECT_EQ(it.Count(), 0);
  EXPECT_EQ(it.StringLength(), 0);
  EXPECT_EQ(it.Next(), 3);
  EXPECT_EQ(it.IntegerValue(), 5);
}

// The cursor keeps what it found where it stands, but sees the message
// change under it: an append behind the end, a reset to the bare header.
TEST_F(PcfTest, cursor_sees_the_message_change_under_it) {
  PCFMessage m(36);
  PCFMessageIterator it(&m);
  EXPECT_TRUE(it.AtEnd());
  m.NewParameter1(7, 5);
  EXPECT_EQ(it.Type(), 3);
  EXPECT_EQ(it.IntegerValue(), 5);
  EXPECT_EQ(it.Next(), 0);
  m.NewParameter2(2016, "Q");
  EXPECT_EQ(it.Type(), 4);
  m.Reset();
  EXPECT_TRUE(it.AtEnd());
  EXPECT_EQ(it.Parameter(), 0);
}

// A named structure that no walk may read.
struct BrokenStructure {
  const char* name;
  Raw structure;
};

// Each fixture is a header claiming one parameter and one broken structure;
// the walk must stop on it and nothing may be read past the data (ASan).
TEST_F(PcfTest, malformed_structures_stop_the_walk) {
  const BrokenStructure cases[] = {
      {"length past the data", Raw().I32(3).I32(64).I32(1).I32(2)},
      {"length below the minimum", Raw().I32(4).I32(16).I32(1).I32(0)},
      {"length not a multiple of 4", Raw().I32(3).I32(18).I32(1).I32(2).I32(0)},
      {"negative length", Raw().I32(3).I32(-16).I32(1).I32(2)},
      {"zero length", Raw().I32(3).I32(0).I32(1).I32(2)},
      {"string longer than its structure", Raw().I32(4).I32(24).I32(1).I32(0).I32(5).Chars("ABCD", 4)},
      {"negative string length", Raw().I32(4).I32(24).I32(1).I32(0).I32(-1).Chars("ABCD", 4)},
      {"list count past the structure", Raw().I32(5).I32(20).I32(1).I32(2).I32(7)},
      {"huge list count", Raw().I32(5).I32(20).I32(1).I32(0x40000001).I32(7)},
      {"string list overflowing count times width", Raw().I32(6).I32(28).I32(1).I32(0).I32(0x10000).I32(0x10000).I32(0)},
      {"zero-width string list claiming 2^31-1 items", Raw().I32(6).I32(24).I32(1).I32(0).I32(0x7fffffff).I32(0)},
      {"zero-width string list with more items than bytes left",
       Raw().I32(6).I32(24).I32(1).I32(0).I32(25).I32(0)},
      {"byte string longer than its structure", Raw().I32(9).I32(20).I32(1).I32(8).I32(0)},
      {"64-bit list count past the structure", Raw().I32(25).I32(24).I32(1).I32(2).I64(1)},
      {"short 64-bit integer", Raw().I32(23).I32(16).I32(1).I32(0)},
      {"group with missing children", Raw().Group(1, 3).Int(1, 1)},
      {"group with a huge count", Raw().Group(1, 0x7fffffff).Int(1, 1)},
      {"group header longer than 16", Raw().I32(20).I32(20).I32(1).I32(0).I32(0)},
      {"group with negative count", Raw().Group(1, -1)},
      {"nested groups adding up past the data", Raw().Group(1, 1).Group(2, 0x7fffffff).Group(3, 0x7fffffff)},
      {"truncated structure", Raw().I32(3).I32(16)},
      {"unknown type shorter than 12", Raw().I32(99).I32(8)},
  };
  for (const BrokenStructure& c : cases) {
    Raw raw = Raw().Header(2, 13, 1);
    raw.bytes().insert(raw.bytes().end(), c.structure.bytes().begin(), c.structure.bytes().end());
    Msg m(Wrap(raw.bytes()));
    PCFMessageIterator it(m.get());
    EXPECT_TRUE(it.AtEnd()) << c.name;
    EXPECT_EQ(it.Type(), 0) << c.name;
    EXPECT_EQ(it.Length(), 0) << c.name;
    EXPECT_EQ(it.Next(), 0) << c.name;
    EXPECT_EQ(it.Count(), 0) << c.name;
    EXPECT_EQ(it.String(), nullptr) << c.name;
    it.EnterGroup();
    EXPECT_TRUE(it.AtEnd()) << c.name;
    EXPECT_FALSE(m->IsWellFormed()) << c.name;
    EXPECT_FALSE(m->FindStruc(3, 1)) << c.name;
    // Received in a foreign byte order the same bytes must not be read past
    // their end either.
    Msg swapped(Receive(raw.bytes(), 273, 500));
    EXPECT_TRUE(H()->NoException()) << c.name;
  }
}

// The step checks the structure it arrives on as the first look does: a
// broken integer or string behind a good one, at the top or inside a group
// whose extent ends before the data does, is the end of the walk.
TEST_F(PcfTest, step_onto_a_broken_structure_stops_there) {
  const BrokenStructure cases[] = {
      {"integer past the data", Raw().I32(3).I32(64).I32(1).I32(2)},
      {"integer shorter than 16", Raw().I32(3).I32(12).I32(1)},
      {"integer length not a multiple of 4", Raw().I32(3).I32(18).I32(1).I32(2).I32(0)},
      {"string longer than its structure", Raw().I32(4).I32(24).I32(1).I32(0).I32(5).Chars("ABCD", 4)},
      {"negative string length", Raw().I32(4).I32(24).I32(1).I32(0).I32(-1).Chars("ABCD", 4)},
      {"string past the data", Raw().I32(4).I32(44).I32(1).I32(0).I32(4).Chars("ABCD", 4)},
      {"string shorter than its fixed part", Raw().I32(4).I32(16).I32(1).I32(0)},
  };
  for (const BrokenStructure& c : cases) {
    Raw top = Raw().Header(2, 13, 2).Int(1, 1);
    top.bytes().insert(top.bytes().end(), c.structure.bytes().begin(), c.structure.bytes().end());
    Msg m(Wrap(top.bytes()));
    PCFMessageIterator it(m.get());
    EXPECT_EQ(it.Type(), 3) << c.name;
    EXPECT_EQ(it.Next(), 0) << c.name;
    EXPECT_TRUE(it.AtEnd()) << c.name;
    EXPECT_EQ(it.Parameter(), 0) << c.name;
    EXPECT_EQ(it.StringLength(), 0) << c.name;
    EXPECT_EQ(it.String(), nullptr) << c.name;
    EXPECT_EQ(it.Next(), 0) << c.name;

    // In a group the broken structure lies past the group's end, where the
    // data goes on: the step must stop at the group bound.
    Raw grouped = Raw().Header(2, 13, 2).Group(7, 1).Int(1, 1);
    grouped.bytes().insert(grouped.bytes().end(), c.structure.bytes().begin(), c.structure.bytes().end());
    Msg g(Wrap(grouped.bytes()));
    PCFMessageIterator inner(g.get());
    inner.EnterGroup();
    EXPECT_EQ(inner.Type(), 3) << c.name;
    EXPECT_EQ(inner.Next(), 0) << c.name;
    EXPECT_EQ(inner.String(), nullptr) << c.name;
  }
}

TEST_F(PcfTest, unknown_types_are_stepped_over_by_their_length) {
  Msg m(Receive(Raw().Header(2, 13, 2).I32(99).I32(16).I32(5).I32(0).Int(1, 3).bytes()));
  PCFMessageIterator it(m.get());
  EXPECT_EQ(it.Type(), 99);
  EXPECT_EQ(it.Parameter(), 5);
  EXPECT_EQ(it.Next(), 3);
  EXPECT_TRUE(m->IsWellFormed());
}

TEST_F(PcfTest, parameter_count_larger_than_the_data_ends_the_walk) {
  Msg m(Wrap(Raw().Header(2, 13, 0x7fffffff).Int(2016, 1).bytes()));
  EXPECT_FALSE(m->FindStruc(4, 2016));  // bounded by the data, not the count
  EXPECT_FALSE(m->IsWellFormed());
  char name[49];
  m->ResourceName(name, 48);
  EXPECT_STREQ(name, "");
}

}  // namespace
