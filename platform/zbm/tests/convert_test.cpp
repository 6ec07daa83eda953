// Data conversion on get (0x4000) against real ICU code pages.
#include "fixture.h"

namespace {

// Tests put bytes labelled with one character set through PutRaw and take them with GetAs in
// another. Both work on Q1, and messages come back in the order they were put.
class ConvertTest : public ZbmTest {
 public:
  void SetUp() override {
    ZbmTest::SetUp();
    in = Open("Q1", ZBOO_INPUT_SHARED | ZBOO_BROWSE);
  }
  // Exactly 8 bytes are copied from format, so a shorter name has to be padded with blanks, as in
  // "MYFMT   ".
  void PutRaw(const std::string& data, int32_t ccsid, const char* format = ZBFMT_STRING) {
    ZBMD md = zbm::NewMD();
    md.CodedCharSetId = ccsid;
    std::memcpy(md.Format, format, 8);
    ASSERT_EQ(zbm::PutRaw("QM1", "Q1", md, data), 0);
  }
  // CodedCharSetId goes in as the wanted character set and comes back as the one the data is
  // really in. The descriptor is made anew each time so that nothing from the previous message
  // carries over into the get.
  Result GetAs(int32_t ccsid, std::string* data, ZBMD* md) {
    *md = zbm::NewMD();
    md->CodedCharSetId = ccsid;
    return Get(in, ZBGMO_CONVERT, data, md);
  }
  ZBHOBJ in = 0;
};

TEST_F(ConvertTest, string_converts_between_real_code_pages) {
  // Some literals are split before "e" because a hex escape swallows the hex digits that follow
  // it. Lengths may change too: the 4 bytes of "caf\x82" become 5 in UTF-8.
  struct Row {
    std::string in;
    int32_t from, to;
    std::string out;
  } rows[] = {
      {"Gr\xFC\xDF" "e", 819, 1208, "Gr\xC3\xBC\xC3\x9F" "e"},     // Latin-1 to UTF-8
      {"HELLO", 1208, 37, "\xC8\xC5\xD3\xD3\xD6"},                 // to EBCDIC
      {"\xC8\xC5\xD3\xD3\xD6", 500, 819, "HELLO"},                 // from EBCDIC
      {"\xE4\xB8\xAD\xE6\x96\x87", 1208, 5488, "\xD6\xD0\xCE\xC4"}, // GB18030 through 1392
      {"\xD6\xD0\xCE\xC4", 1392, 1208, "\xE4\xB8\xAD\xE6\x96\x87"},
      {"caf\x82", 850, 1208, "caf\xC3\xA9"},
  };
  for (const Row& r : rows) {
    PutRaw(r.in, r.from);
    std::string data;
    ZBMD md;
    EXPECT_EQ(GetAs(r.to, &data, &md), (Result{0, 0})) << r.from << "->" << r.to;
    EXPECT_EQ(data, r.out) << r.from << "->" << r.to;
    EXPECT_EQ(md.CodedCharSetId, r.to);
  }
}

// Zero is resolved on both sides. As the source it makes "abc" count as 1208, and as the target it
// returns 1208 in the descriptor, not 0.
TEST_F(ConvertTest, zero_ccsids_mean_the_queue_managers) {
  PutRaw("abc", 0);
  std::string data;
  ZBMD md;
  EXPECT_EQ(GetAs(37, &data, &md), (Result{0, 0}));
  EXPECT_EQ(data, "\x81\x82\x83");
  PutRaw("\x81\x82\x83", 37);
  EXPECT_EQ(GetAs(0, &data, &md), (Result{0, 0}));
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(md.CodedCharSetId, 1208);
}

// The four gets below match these puts in order. The last message has an unknown format too, but
// source and target are both 37, so no conversion is tried.
TEST_F(ConvertTest, unconvertible_data_comes_back_unchanged_with_a_warning) {
  PutRaw("raw bytes", 819, "MYFMT   ");  // a format nobody converts
  PutRaw("text", 99999);                // a character set ICU does not know
  PutRaw("asked", 1208);                // ... asked for in one ICU does not know
  PutRaw("same", 37, "MYFMT   ");       // nothing to do: no warning
  std::string data;
  ZBMD md;
  EXPECT_EQ(GetAs(37, &data, &md), (Result{1, ZBRC_FORMAT_ERROR}));
  EXPECT_EQ(data, "raw bytes");
  EXPECT_EQ(md.CodedCharSetId, 819);
  EXPECT_EQ(GetAs(1208, &data, &md), (Result{1, ZBRC_SOURCE_CCSID_ERROR}));
  EXPECT_EQ(data, "text");
  EXPECT_EQ(md.CodedCharSetId, 99999);
  EXPECT_EQ(GetAs(99999, &data, &md), (Result{1, ZBRC_TARGET_CCSID_ERROR}));
  EXPECT_EQ(data, "asked");
  EXPECT_EQ(md.CodedCharSetId, 1208);
  EXPECT_EQ(GetAs(37, &data, &md), (Result{0, 0}));
  EXPECT_EQ(data, "same");
  EXPECT_EQ(Depth("Q1"), 0);  // the warning still takes the message
}

// Both conditions apply, an unknown format and a 10-byte buffer for 100 bytes, but a call has one
// reason to give. The length still reports the full message.
TEST_F(ConvertTest, conversion_warning_gives_way_to_truncation) {
  PutRaw(std::string(100, 'a'), 819, "MYFMT   ");
  ZBMD md = zbm::NewMD();
  md.CodedCharSetId = 37;
  ZBLONG len = 0;
  EXPECT_EQ(Get(in, ZBGMO_CONVERT | ZBGMO_ACCEPT_TRUNCATED_MSG, nullptr, &md, 10, 0, &len),
            (Result{1, ZBRC_TRUNCATED_MSG_ACCEPTED}));
  EXPECT_EQ(len, 100);
}

TEST_F(ConvertTest, registered_format_converter_is_used) {
  // The name is registered without padding and still matches the blank-padded "UPPER   " in the
  // message. The converter edits the bytes in place and returns true to report success.
  zbm::RegisterFormatConverter("UPPER", [](std::vector<uint8_t>& d, int32_t, int32_t, int32_t, int32_t) {
    for (auto& b : d) b = uint8_t(std::toupper(b));
    return true;
  });
  PutRaw("shout", 819, "UPPER   ");
  std::string data;
  ZBMD md;
  EXPECT_EQ(GetAs(1208, &data, &md), (Result{0, 0}));
  EXPECT_EQ(data, "SHOUT");
}

TEST(convert, convert_ccsid_reports_unknown_character_sets) {
  std::string out;
  EXPECT_TRUE(zbm::ConvertCcsid("A", 1208, 37, out));
  EXPECT_EQ(out, "\xC1");
  EXPECT_FALSE(zbm::ConvertCcsid("A", 1208, 424242, out));
  // Empty input counts as success and leaves out empty, with nothing kept from an earlier call.
  EXPECT_TRUE(zbm::ConvertCcsid("", 1208, 37, out));
  EXPECT_TRUE(out.empty());
  // Large enough to show that the output grows with the data; exactly 200000 bytes also means no
  // byte order mark is added.
  std::string big(100000, 'x');
  EXPECT_TRUE(zbm::ConvertCcsid(big, 819, 1200, out));  // UTF-16: twice the bytes
  EXPECT_EQ(out.size(), 200000u);
}

}  // namespace
