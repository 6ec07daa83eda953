// Bringing received PCF messages into local form: byte order and EBCDIC
// texts, groups and 64-bit values, texts that must not be converted, and
// character sets the agent cannot convert.
#include <memory>

#include "pcf_support.h"
#include "zbaccess/PCFFormat.h"

using pcftest::CapturedLog;
using pcftest::DataOf;
using pcftest::Encode;
using pcftest::PcfTest;
using pcftest::Raw;
using pcftest::Receive;
using pcftest::Wrap;

namespace {

using Msg = std::unique_ptr<PCFMessage>;

// All eight bytes differ, so an incomplete reordering shows up: swapping the bytes within each
// 32-bit half but not the halves themselves would give 0x5566778811223344.
constexpr std::int64_t kBig = 0x1122334455667788LL;

// A reply as a big-endian queue manager in EBCDIC (CCSID 500) sends it.
Raw BigEndianEbcdicReply() {
  Raw r(true);
  // The parameter count of 8 covers the top level only: the group counts as one, and its two
  // members, 3501 and 703, are announced by the group's own count. Texts without a CCSID of their
  // own take the message's 500. The one marked 37 can still be encoded with ibm-500 because
  // "CHL.A" has the same bytes in both code pages.
  r.Header(2, 13, 8, 0, 0, 3, 1)
      .Str(2016, Encode("QUEUE.ONE", "ibm-500"))
      .Int(20, 1)
      .IntList(1002, {1, -2, 70000})
      .StrList(2011, {Encode("Q1", "ibm-500"), Encode("Q.TWO", "ibm-500")}, 8, 500)
      .Bytes(7001, "\x01\x02\xC1")
      .Group(8001, 2)
      .Str(3501, Encode("CHL.A", "ibm-500"), 37)
      .Int64(703, kBig)
      .Int64List(704, {-1, kBig})
      .Str(2013, "\xC1\xC2", pcf::kCcsidEmbedded);
  return r;
}

TEST_F(PcfTest, big_endian_ebcdic_reply_is_translated_whole) {
  ConfigFacts::SetConnectionCCSID(819);
  Msg m(Receive(BigEndianEbcdicReply().bytes(), 273, 500));
  EXPECT_TRUE(H()->NoException());
  EXPECT_EQ(m->Encoding(), 546);
  EXPECT_EQ(m->CodedCharSetId(), 819);
  EXPECT_EQ(m->Type(), 2);
  EXPECT_EQ(m->Command(), 13);
  EXPECT_EQ(m->SequenceNumber(), 3);
  EXPECT_EQ(m->NumberParameters(), 8);
  // The walk below reads values without checking for the end, so a malformed result has to stop
  // the test here.
  ASSERT_TRUE(m->IsWellFormed());

  PCFMessageIterator it(m.get());
  EXPECT_EQ(it.Parameter(), 2016);
  EXPECT_EQ(std::string(it.String(), it.StringLength()), "QUEUE.ONE");
  EXPECT_EQ(it.CodedCharSetId(), 0);
  EXPECT_EQ(it.Next(), 3);
  EXPECT_EQ(it.IntegerValue(), 1);
  EXPECT_EQ(it.Next(), 5);
  EXPECT_EQ(it.ListValue(0), 1);
  EXPECT_EQ(it.ListValue(1), -2);
  EXPECT_EQ(it.ListValue(2), 70000);
  EXPECT_EQ(it.Next(), 6);
  EXPECT_EQ(std::string(it.String(), 16), "Q1      Q.TWO   ");
  // The list arrived marked 500; once converted it is marked 0, meaning the message's own CCSID,
  // now 819.
  EXPECT_EQ(it.CodedCharSetId(), 0);
  EXPECT_EQ(it.Next(), 9);
  EXPECT_EQ(std::string(it.String(), 3), "\x01\x02\xC1");  // bytes stay bytes
  EXPECT_EQ(it.Next(), 20);
  {
    // Entering the group on a copy leaves the outer iterator on the group itself. The copy ends
    // after the two members although the message goes on, and the outer Next() then steps over
    // them to the 64-bit list.
    PCFMessageIterator g = it;
    g.EnterGroup();
    EXPECT_EQ(g.Parameter(), 3501);
    EXPECT_EQ(std::string(g.String(), 5), "CHL.A");
    EXPECT_EQ(g.Next(), 23);
    EXPECT_EQ(g.Integer64Value(), kBig);
    EXPECT_EQ(g.Next(), 0);
  }
  EXPECT_EQ(it.Next(), 25);
  EXPECT_EQ(it.ListValue(0), -1);
  EXPECT_EQ(it.ListValue(1), kBig);
  EXPECT_EQ(it.Next(), 4);
  EXPECT_EQ(it.CodedCharSetId(), -1000);  // embedded text keeps bytes and CCSID
  EXPECT_EQ(std::string(it.String(), 2), "\xC1\xC2");
  char name[49];
  m->ResourceName(name, 48);
  EXPECT_STREQ(name, "QUEUE.ONE");
}

TEST_F(PcfTest, native_reply_in_the_connection_ccsid_is_left_alone) {
  ConfigFacts::SetConnectionCCSID(500);
  Raw raw = Raw().Header(2, 13, 1).Str(2016, Encode("Q", "ibm-500"));
  Msg m(Receive(raw.bytes(), 546, 500));
  // Comparing the whole data also covers the header and each structure's CCSID field, not just the
  // text.
  EXPECT_EQ(DataOf(*m), raw.bytes());
}

// CCSID 0 in a descriptor is "the queue manager's": the connection's own,
// nothing to convert and nothing to report.
TEST_F(PcfTest, ccsid_0_is_the_connections_ccsid) {
  CapturedLog log;
  ConfigFacts::SetConnectionCCSID(819);
  Raw raw = Raw().Header(2, 13, 2).Str(2016, "APP.IN", 0).Str(3501, "CH.A");
  Msg m(Receive(raw.bytes(), 546, 0));
  EXPECT_TRUE(H()->NoException());
  EXPECT_EQ(log.Errors(), "");
  EXPECT_EQ(m->CodedCharSetId(), 819);
  PCFMessageIterator it(m.get());
  EXPECT_EQ(std::string(it.String(), 6), "APP.IN");
}

TEST_F(PcfTest, native_reply_in_another_ccsid_gets_texts_converted_and_integers_kept) {
  ConfigFacts::SetConnectionCCSID(819);
  // The integer is not a byte palindrome: swapped by mistake, it would read 0x04030201.
  Msg m(Receive(Raw().Header(2, 13, 2).Int(20, 0x01020304).Str(2016, Encode("ABC", "ibm-037")).bytes(), 546, 37));
  EXPECT_EQ(m->CodedCharSetId(), 819);
  PCFMessageIterator it(m.get());
  EXPECT_EQ(it.IntegerValue(), 0x01020304);
  it.Next();
  EXPECT_EQ(std::string(it.String(), 3), "ABC");
}

TEST_F(PcfTest, unsupported_ccsid_is_reported_once_and_the_rest_still_walks) {
  CapturedLog log;
  ConfigFacts::SetConnectionCCSID(819);
  Raw r(true);
  r.Header(2, 13, 4).Str(2016, "\xC1", 9999).Str(2013, "\xC2", 9999).Int(20, 7).Str(3501, Encode("X", "ibm-500"));
  Msg m(Receive(r.bytes(), 273, 500));
  EXPECT_TRUE(H()->NoException());
  std::string errors = log.Errors();
  EXPECT_NE(errors.find("VYDMI122E Message received with unsupported CCSID=9999, ignored"), std::string::npos)
      << errors;
  // The second search starts one character past the first hit, so finding nothing means the
  // message was logged exactly once although two texts carry 9999.
  EXPECT_EQ(errors.find("VYDMI122E", errors.find("VYDMI122E") + 1), std::string::npos);
  EXPECT_EQ(m->Encoding(), 546);
  EXPECT_EQ(m->CodedCharSetId(), 819);
  // Integers were converted to the end; texts after the failure keep their
  // bytes and their CCSID.
  ASSERT_TRUE(m->IsWellFormed());
  PCFMessageIterator it(m.get());
  EXPECT_EQ(it.CodedCharSetId(), 9999);
  it.Next();
  EXPECT_EQ(it.CodedCharSetId(), 9999);
  EXPECT_EQ(it.Next(), 3);
  EXPECT_EQ(it.IntegerValue(), 7);
  EXPECT_EQ(it.Next(), 4);
  // This text is in the message's CCSID 500, which could be converted, yet it stays EBCDIC because
  // an earlier text failed.
  EXPECT_EQ(std::string(it.String(), 1), Encode("X", "ibm-500"));
}

TEST_F(PcfTest, malformed_foreign_message_is_translated_up_to_the_break) {
  Raw r(true);
  // The text structure claims 400 bytes but only 24 follow, so it runs past the end of the data.
  // The integer before it is intact and must come out converted.
  r.Header(2, 13, 3).Int(20, 5).I32(4).I32(400).I32(2016).I32(0).I32(4).Chars("ABCD", 4);
  // Wrap leaves the bytes foreign, so the test can call Translate() itself and see its result.
  Msg m(Wrap(r.bytes(), 273, 500));
  EXPECT_FALSE(m->Translate());
  PCFMessageIterator it(m.get());
  EXPECT_EQ(it.IntegerValue(), 5);
  EXPECT_EQ(it.Next(), 0);
  EXPECT_FALSE(m->IsWellFormed());
}

TEST_F(PcfTest, iterator_translates_one_structure_in_place) {
  Raw r(true);
  r.Header(2, 13, 2).Int(20, 9).Group(1, 1).Int(21, 10);
  Msg m(Wrap(r.bytes(), 273, 500));
  // The header is native here; only the structures are foreign.
  auto* d = m->Data();
  // Nine 32-bit fields make up the 36-byte header. Swapping them gives the iterator a readable
  // count of 2, so the foreign first structure is what stops it below.
  for (int i = 0; i < 9; ++i) {
    std::int32_t v = pcf::Load32(d + 4 * i);
    pcf::Store32(d + 4 * i, static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(v))));
  }
  PCFMessageIterator it(m.get());
  EXPECT_TRUE(it.AtEnd());  // foreign bytes do not pass the checks
  it.Translate();
  EXPECT_EQ(it.IntegerValue(), 9);
  EXPECT_EQ(it.Next(), 0);  // the group is still foreign
  // Next() returned 0 but still moved to the group, so the copy starts there and can translate it.
  PCFMessageIterator g = it;
  g.Translate();
  EXPECT_EQ(g.Type(), 20);
  // The group's own 16 bytes plus its 16-byte member; the length field in the structure holds just
  // 16.
  EXPECT_EQ(g.Length(), 32);
  g.EnterGroup();
  // The member needs no Translate() of its own: translating the group converted it too.
  EXPECT_EQ(g.IntegerValue(), 10);
}

}  // namespace
