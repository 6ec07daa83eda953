// Received PCF messages from queue managers of other platforms, copied out
// of the buffer a reader gets into, as the event and accounting readers do:
// integers of the other byte order and texts of every EBCDIC code page
// arrive as native numbers and their own characters.
#include <memory>
#include <string>

#include "pcf_support.h"
#include "zbaccess/PCFFormat.h"

using pcftest::Encode;
using pcftest::PcfTest;
using pcftest::Raw;

namespace {

// Every printable ASCII character.
std::string Printable() {
  std::string s;
  for (char c = 0x20; c < 0x7F; ++c) s += c;
  return s;
}

// A copy of a received message, the way the readers take each one.
std::unique_ptr<PCFMessage> CopyOfReceived(const Raw& raw, std::int32_t encoding, std::int32_t ccsid) {
  ZBMessage received(raw.bytes().data(), raw.size());
  received.SetEncoding(encoding);
  received.SetCodedCharSetId(ccsid);
  return std::make_unique<PCFMessage>(received);
}

TEST_F(PcfTest, copy_of_a_received_foreign_event_reads_in_native_form) {
  ConfigFacts::SetConnectionCCSID(819);
  Raw r(true);
  r.Header(7, 45, 3, 1, 2053)
      .Str(2016, Encode("PAY-IN.Q", "ibm-500"))
      .Group(8001, 1)
      .Int64(703, 0x0102030405060708LL)
      .Int(1, 0x0A0B0C0D);
  auto m = CopyOfReceived(r, 273, 500);
  EXPECT_TRUE(H()->NoException());
  EXPECT_TRUE(m->IsEvent());
  EXPECT_EQ(m->Reason(), 2053);
  EXPECT_EQ(m->NumberParameters(), 3);
  EXPECT_EQ(m->Encoding(), 546);
  EXPECT_EQ(m->CodedCharSetId(), 819);
  ASSERT_TRUE(m->IsWellFormed());
  PCFMessageIterator it(m.get());
  EXPECT_EQ(std::string(it.String(), it.StringLength()), "PAY-IN.Q");
  EXPECT_EQ(it.Next(), pcf::kGroup);
  PCFMessageIterator nested(it);
  nested.EnterGroup();
  EXPECT_EQ(nested.Integer64Value(), 0x0102030405060708LL);
  EXPECT_EQ(it.Next(), pcf::kInteger);
  EXPECT_EQ(it.IntegerValue(), 0x0A0B0C0D);
}

TEST_F(PcfTest, every_ascii_character_of_each_ebcdic_code_page_is_read_as_itself) {
  ConfigFacts::SetConnectionCCSID(1208);
  struct Page {
    std::int32_t ccsid;
    const char* name;
  } pages[] = {{37, "ibm-37"}, {500, "ibm-500"}, {273, "ibm-273"}, {297, "ibm-297"}, {871, "ibm-871"}};
  for (const Page& p : pages) {
    Raw r(true);
    r.Header(2, 13, 2).Str(2016, Encode(Printable(), p.name)).StrList(2011, {Encode("A-B", p.name)}, 4, p.ccsid);
    auto m = CopyOfReceived(r, 273, p.ccsid);
    EXPECT_TRUE(H()->NoException()) << p.ccsid;
    H()->Remove();
    PCFMessageIterator it(m.get());
    EXPECT_EQ(std::string(it.String(), it.StringLength()), Printable()) << p.ccsid;
    it.Next();
    EXPECT_EQ(std::string(it.String(), 3), "A-B") << p.ccsid;
  }
}

}  // namespace
