// A get with conversion (0x4000) of PCF messages put by queue managers of
// other platforms: the queue manager converts commands, replies, events and
// statistics messages into the encoding and character set the getter asks
// for, structure by structure and into nested groups.
#include "admin_client.h"
#include "fixture.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Message;
using zbm::pcf::Param;

// `text` in code page `ccsid`, through the conversion library, so the
// fixture's foreign bytes do not come from the converter under test.
std::string In(int32_t ccsid, const std::string& text) {
  std::string out;
  EXPECT_TRUE(zbm::ConvertCcsid(text, 1208, ccsid, out)) << ccsid;
  return out;
}

Param StrList(int32_t id, std::vector<std::string> items, int32_t width) {
  return Param::StrList(id, std::move(items), width);
}

Param Filter(int32_t id, int32_t op, const std::string& text, int32_t ccsid) {
  Param p = Param::Str(id, text, ccsid);
  p.type = zbm::pcf::kStringFilter;
  p.value = op;
  return p;
}

// A queue-full event as an EBCDIC queue manager on a big-endian machine
// sends it, with texts in its own set, in the sets they name, and nested.
Message ForeignEvent(int32_t ccsid) {
  Message m;
  m.header = {zbm::pcf::kEvent, 36, 1, 45, 1, 1, 1, 2053, 0};
  m.params = {
      Param::Str(2015, In(ccsid, "QM.ZOS1")),
      Param::Str(2016, In(ccsid, "PAY.IN-[2]")),
      Param::Str(3024, In(1200, "Gr\xC3\xBC\xC3\x9F"), 1200),  // names its own set: UTF-16
      Param::Str(3025, "\x01\x02\x03", -1000),                    // embedded: not text to convert
      Param::IntList(1001, {7, -2}),
      Param::Bytes(7006, std::string("\x00\xC1\xFF", 3)),
      Param::Group(8001, {Param::Int(1, 0x01020304),
                          Param::Group(8002, {Param::Str(3501, In(ccsid, "TO.{QMB}")), Param::Int64(703, -5)}),
                          StrList(3502, {In(ccsid, "AB  "), In(ccsid, "C^D ")}, 4)}),
      Filter(2016, 2, In(ccsid, "Q*"), 0),
  };
  Param list64;
  list64.type = zbm::pcf::kInteger64List;
  list64.id = 745;
  list64.ints64 = {1, int64_t(1) << 40, -1};
  m.params.push_back(list64);
  return m;
}

// What a reader in encoding 546 and CCSID 1208 must see of that event.
Message EventAsRead() {
  Message m = ForeignEvent(1208);
  m.params[2].text = "Gr\xC3\xBC\xC3\x9F";
  m.params[2].ccsid = 1208;
  return m;
}

class PcfConvertTest : public ZbmTest {
 public:
  void SetUp() override {
    ZbmTest::SetUp();
    in = Open("Q1", ZBOO_INPUT_SHARED);
  }
  void PutPcf(const std::vector<uint8_t>& bytes, int32_t encoding, int32_t ccsid, const char* format) {
    ZBMD md = zbm::NewMD();
    md.Encoding = encoding;
    md.CodedCharSetId = ccsid;
    std::memcpy(md.Format, format, 8);
    ASSERT_EQ(zbm::PutRaw("QM1", "Q1", md, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
              0);
  }
  ZBHOBJ in = 0;
};

// The decoded structures, written out to compare them whole.
std::string Show(const std::vector<Param>& params) {
  std::string s;
  for (const Param& p : params) {
    s += std::to_string(p.type) + ":" + std::to_string(p.id) + ":" + std::to_string(p.ccsid) + ":" +
         std::to_string(p.value) + ":" + std::to_string(p.value64) + "[" + p.text + "]";
    for (int32_t v : p.ints) s += "," + std::to_string(v);
    for (int64_t v : p.ints64) s += "," + std::to_string(v);
    for (const std::string& t : p.strings) s += "|" + t;
    if (!p.group.empty()) s += "{" + Show(p.group) + "}";
    s += "\n";
  }
  return s;
}

TEST_F(PcfConvertTest, foreign_pcf_messages_arrive_in_the_asked_encoding_and_character_set) {
  struct Case {
    const char* label;
    int32_t encoding, ccsid;
    const char* format;
  } cases[] = {
      {"big-endian EBCDIC 500 event", 273, 500, ZBFMT_EVENT},
      {"big-endian EBCDIC 1047 statistics", 273, 1047, ZBFMT_ADMIN},
      {"big-endian EBCDIC 37 event", 273, 37, ZBFMT_EVENT},
      {"little-endian Latin-1 event", 546, 819, ZBFMT_EVENT},
  };
  for (const Case& c : cases) {
    const Message sent = ForeignEvent(c.ccsid);
    PutPcf(zbm::pcf::Encode(sent, zbm::pcf::IsBigEndian(c.encoding)), c.encoding, c.ccsid, c.format);
    ZBMD md = zbm::NewMD();
    md.Encoding = 546;
    md.CodedCharSetId = 1208;
    std::string data;
    ASSERT_EQ(Get(in, ZBGMO_CONVERT, &data, &md, 4096), (Result{0, 0})) << c.label;
    EXPECT_EQ(md.Encoding, 546) << c.label;
    EXPECT_EQ(md.CodedCharSetId, 1208) << c.label;
    Message got;
    std::string error;
    ASSERT_TRUE(zbm::pcf::Decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), false, got, &error))
        << c.label << ": " << error;
    EXPECT_EQ(got.header.type, zbm::pcf::kEvent) << c.label;
    EXPECT_EQ(got.header.reason, 2053) << c.label;
    EXPECT_EQ(Show(got.params), Show(EventAsRead().params)) << c.label;
  }
}

TEST_F(PcfConvertTest, a_reply_is_converted_for_an_ebcdic_big_endian_reader) {
  Message reply;
  reply.header = {zbm::pcf::kResponse, 36, 1, 13, 1, 1, 0, 0, 0};
  reply.params = {Param::Str(2016, "PAY.IN-1   "), Param::Int(3, 5000)};
  PutPcf(zbm::pcf::Encode(reply), 546, 1208, ZBFMT_ADMIN);
  ZBMD md = zbm::NewMD();
  md.Encoding = 273;
  md.CodedCharSetId = 500;
  std::string data;
  ASSERT_EQ(Get(in, ZBGMO_CONVERT, &data, &md), (Result{0, 0}));
  EXPECT_EQ(md.Encoding, 273);
  EXPECT_EQ(md.CodedCharSetId, 500);
  Message got;
  ASSERT_TRUE(zbm::pcf::Decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), true, got));
  ASSERT_EQ(got.params.size(), 2u);
  EXPECT_EQ(got.header.command, 13);
  EXPECT_EQ(got.params[0].text, In(500, "PAY.IN-1   "));
  EXPECT_EQ(got.params[1].value, 5000);
}

TEST_F(PcfConvertTest, a_message_that_cannot_be_converted_comes_as_it_was_put_with_a_warning) {
  // A count past the data, a text in a set nobody knows, a type nobody knows.
  Message unknownSet;
  unknownSet.params = {Param::Str(2016, "Q", 99999)};
  std::vector<uint8_t> countPastData = zbm::pcf::Encode(ForeignEvent(500), true);
  countPastData[35] = 99;
  std::vector<uint8_t> unknownType = zbm::pcf::Encode(unknownSet, true);
  unknownType[39] = 99;
  const std::vector<uint8_t> puts[] = {countPastData, zbm::pcf::Encode(unknownSet, true), unknownType};
  for (const auto& bytes : puts) {
    PutPcf(bytes, 273, 500, ZBFMT_EVENT);
    ZBMD md = zbm::NewMD();
    std::string data;
    EXPECT_EQ(Get(in, ZBGMO_CONVERT, &data, &md), (Result{1, ZBRC_FORMAT_ERROR}));
    EXPECT_EQ(data, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(md.Encoding, 273);
    EXPECT_EQ(md.CodedCharSetId, 500);
  }
  EXPECT_EQ(Depth("Q1"), 0);
}

// The command server answers in the requester's character set: the names
// of a list grow in a set of wider characters and must stay whole, padded
// with that set's blanks.
TEST(PcfReplyFormTest, list_items_in_a_wider_character_set_stay_whole) {
  zbm::Reset();
  zbm::QueueManagerOptions options;
  options.commandServer = true;
  ASSERT_EQ(zbm::CreateQueueManager("QMW", options), 0);
  const std::vector<std::string> names = {"Q1", "A.NAME.OF.FORTY.CHARACTERS.FOR.ONE.LIST"};
  ASSERT_EQ(zbm::DefineObject("QMW", zbm::ObjectKind::Namelist, "NL.WIDE", {{2020, names}}), 0);
  ASSERT_EQ(zbm::SetCommandReplyForm("QMW", 546, 1200), 0);
  {
    AdminClient client("QMW");
    Message inquire;
    inquire.header.command = 36;
    inquire.params = {Param::Str(2010, "NL.WIDE")};
    auto replies = client.Ask(inquire);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].md.CodedCharSetId, 1200);
    const Param* list = replies[0].msg.Find(2020);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->strings.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string back;
      ASSERT_TRUE(zbm::ConvertCcsid(list->strings[i], 1200, 1208, back)) << i;
      while (!back.empty() && back.back() == ' ') back.pop_back();
      EXPECT_EQ(back, names[i]);
    }
  }
  zbm::Reset();
}

}  // namespace
