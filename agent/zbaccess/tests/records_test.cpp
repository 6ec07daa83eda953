// Message buffers, descriptors, option records and message identity.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "foundation/PZMemoryManager.h"
#include "zbaccess/MessageDescriptor.h"
#include "zbaccess/MessageDescriptorExtension.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbaccess/ZBObjectDescriptor.h"
#include "zbaccess/ZBPutMessageOptions.h"

namespace {

// Takes exactly n bytes and doesn't stop at a NUL, so blank fill and zero bytes in a fixed-width
// field both count in the comparison.
std::string Field(const char* p, std::size_t n) { return std::string(p, n); }

// Reads a field by its byte offset, for places checked by position instead of by member name.
// memcpy avoids any alignment demand on the address; offset + 4 must stay within the record.
std::int32_t IntAt(const void* record, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, static_cast<const unsigned char*>(record) + offset, 4);
  return v;
}

TEST(MessageDescriptorTest, new_descriptor_has_agent_defaults) {
  MessageDescriptor md;
  EXPECT_EQ(Field(md.GetZBMD()->StrucId, 4), "MD  ");
  EXPECT_EQ(md.Version(), 1);
  EXPECT_EQ(md.MsgType(), 8);
  EXPECT_EQ(md.Expiry(), -1);
  EXPECT_EQ(md.Encoding(), 546);
  EXPECT_EQ(md.CodedCharSetId(), 0);
  EXPECT_EQ(Field(md.Format(), 8), "        ");
  EXPECT_EQ(md.Priority(), -1);
  EXPECT_EQ(md.Persistence(), 0);
  EXPECT_EQ(md.MsgSeqNumber(), 1);
  EXPECT_EQ(md.OriginalLength(), -1);
  // An unset name starts with a NUL, unlike Format above, which starts as eight blanks.
  EXPECT_EQ(md.ReplyToQ()[0], '\0');
}

TEST(MessageDescriptorTest, setters_blank_fill_and_cut_to_the_field) {
  MessageDescriptor md;
  md.SetFormat1("ABC");
  EXPECT_EQ(Field(md.Format(), 8), "ABC     ");
  md.SetFormat1("ABCDEFGHIJ");
  EXPECT_EQ(Field(md.Format(), 8), "ABCDEFGH");
  // The count limits what is taken from the text, and the rest of the field is blanked again, so
  // nothing of "ABCDEFGH" remains after "XY".
  md.SetFormat2("XYZ123", 2);
  EXPECT_EQ(Field(md.Format(), 8), "XY      ");
  // 21 characters for a 12-byte field: the first 12 fill it completely, leaving no room for a
  // terminator.
  md.SetUserIdentifier("averyveryverylonguser");
  EXPECT_EQ(Field(md.UserIdentifier(), 12), "averyveryver");
  EXPECT_EQ(md.AccountingToken()[0], 0);  // the next field is untouched
  md.SetReplyToQ("REPLY.Q");
  EXPECT_EQ(Field(md.ReplyToQ(), 48), "REPLY.Q" + std::string(41, ' '));
  md.SetPutApplName2("prog.exe and more", 8);
  EXPECT_EQ(Field(md.PutApplName(), 28), "prog.exe" + std::string(20, ' '));
  // Identifiers are binary, so all 24 bytes are set and compared without regard to text. Checking
  // byte 23 after the clear shows that it reaches the end of the field.
  unsigned char id[24];
  std::memset(id, 0xAB, sizeof id);
  md.SetMsgId(id);
  EXPECT_EQ(std::memcmp(md.MsgId(), id, 24), 0);
  md.ClearMsgId();
  EXPECT_EQ(md.MsgId()[23], 0);
}

TEST(MessageDescriptorTest, put_date_time_is_utc_with_zero_hundredths) {
  MessageDescriptor md;
  std::tm t{};
  // tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  // timegm reads the fields as UTC, which keeps the expected text the same in whatever time zone
  // the test runs.
  md.SetPutDateTime(std::chrono::system_clock::from_time_t(timegm(&t)));
  EXPECT_EQ(Field(md.PutDate(), 8), "20240305");
  EXPECT_EQ(Field(md.PutTime(), 8), "07080900");
}

TEST(MessageDescriptorTest, compare_put_date_time_uses_date_then_time_only) {
  MessageDescriptor a, b;
  a.SetPutDate1("20240305");
  a.SetPutTime1("07080900");
  b = a;
  a.SetApplOriginData1("XX");
  EXPECT_EQ(a.ComparePutDateTime(b), 0);
  // The later date comes with an earlier time, so the result holds only if the date is compared
  // first.
  b.SetPutDate1("20240306");
  b.SetPutTime1("00000000");
  EXPECT_LT(a.ComparePutDateTime(b), 0);
  EXPECT_GT(b.ComparePutDateTime(a), 0);
  a.SetPutTime1("07081000");
  // The copy brings b back to the same date as a; only the times then differ, 07:08:10 against
  // 07:08:09.
  b = a;
  b.SetPutTime1("07080900");
  EXPECT_GT(a.ComparePutDateTime(b), 0);
}

TEST(OptionRecordsTest, new_records_hold_their_documented_contents) {
  ZBGetMessageOptions gmo(0x24, -1);
  const ZBGMO* g = gmo.GetZBGMO();
  EXPECT_EQ(Field(g->StrucId, 4), "GMO ");
  EXPECT_EQ(g->Version, 1);
  EXPECT_EQ(g->Options, 0x24);
  EXPECT_EQ(g->WaitInterval, -1);
  EXPECT_EQ(g->MatchOptions, 3);
  EXPECT_EQ(Field(g->ResolvedQName, 1), std::string(1, '\0'));
  EXPECT_EQ(Field(reinterpret_cast<const char*>(g) + 76, 4), "    ");
  EXPECT_EQ(g->ReturnedLength, -1);
  // 0x24 and 0x40 share no bits, so the options already set survive and the result is 0x64.
  gmo.AddOptions(0x40);
  EXPECT_EQ(gmo.Options(), 0x64);

  ZBPutMessageOptions pmo(2, 77);
  EXPECT_EQ(Field(pmo.GetZBPMO()->StrucId, 4), "PMO ");
  EXPECT_EQ(IntAt(pmo.GetZBPMO(), 12), -1);
  EXPECT_EQ(IntAt(pmo.GetZBPMO(), 16), 77);
  EXPECT_EQ(IntAt(pmo.GetZBPMO(), 172), 9);

  ZBObjectDescriptor od(1, "APP.IN");
  const ZBOD* o = od.GetZBOD();
  EXPECT_EQ(Field(o->StrucId, 4), "OD  ");
  EXPECT_EQ(o->ObjectType, 1);
  EXPECT_EQ(Field(o->ObjectName, 48), "APP.IN" + std::string(42, ' '));
  EXPECT_EQ(o->ObjectQMgrName[0], '\0');
  // The explicit count of 6 makes the expected string include the NUL after "AZB.*"; without it
  // the literal would end before that byte.
  EXPECT_EQ(Field(o->DynamicQName, 6), std::string("AZB.*\0", 6));
  EXPECT_EQ(IntAt(o, 352), -3);
  EXPECT_EQ(IntAt(o, 372), -3);
  EXPECT_EQ(IntAt(o, 392), -3);
}

TEST(OptionRecordsTest, object_descriptor_names_and_alternate_user) {
  ZBObjectDescriptor od(1, "SYSTEM.DEFAULT.MODEL.QUEUE", "QM1", "MY.DYN.*", "bob");
  EXPECT_EQ(Field(od.GetZBOD()->DynamicQName, 9), "MY.DYN.* ");
  EXPECT_EQ(Field(od.GetZBOD()->AlternateUserId, 12), std::string("bob ") + std::string(8, ' '));
  // The constructor blank-fills this field, but the setter fills with zero bytes: "al" is followed
  // by ten NULs and nothing of "bob" is left.
  od.SetAlternateUserId("al");
  EXPECT_EQ(Field(od.GetZBOD()->AlternateUserId, 12), std::string("al") + std::string(10, '\0'));

  // 48 characters, the longest name, plus the terminator.
  char name[49];
  ZBObjectDescriptor twenty(1, "ABCDEFGHIJKLMNOPQRST");
  twenty.ReturnQueueName(name, sizeof name);
  EXPECT_STREQ(name, "ABCDEFGHIJKLMNOPQRST");
  std::string full(48, 'Q');
  ZBObjectDescriptor fortyEight(1, full.c_str());
  fortyEight.ReturnQueueName(name, sizeof name);
  EXPECT_EQ(std::string(name), full);
  // A short buffer gets a cut but terminated name: four characters and the NUL.
  char small[5];
  fortyEight.ReturnQueueName(small, sizeof small);
  EXPECT_STREQ(small, "QQQQ");
}

TEST(MessageDescriptorExtensionTest, new_extension_and_copies) {
  MessageDescriptorExtension mde;
  EXPECT_EQ(Field(mde.GetZBMDE()->StrucId, 4), "MDE ");
  EXPECT_EQ(mde.GetZBMDE()->Version, 2);
  EXPECT_EQ(mde.GetZBMDE()->StrucLength, 72);
  EXPECT_EQ(mde.GetZBMDE()->Encoding, 546);
  EXPECT_EQ(mde.GetZBMDE()->OriginalLength, -1);
  mde.SetMDEFormat1("ZBSTR");
  EXPECT_EQ(Field(mde.GetZBMDE()->Format, 8), "ZBSTR   ");
}

// 80 bytes held plus 50 appended make 130, more than the capacity of 100, so the buffer grows to 2
// * 130 = 260. The application length afterwards is that of the appended part, 50.
TEST(ZBMessageTest, append_grows_to_twice_the_new_length) {
  ZBMessage m(100);
  std::memset(m.Data(), 'a', 80);
  m.SetDataLength(80);
  std::string tail(50, 'b');
  ZBMessage other(tail.data(), 50);
  m += other;
  EXPECT_EQ(m.Capacity(), 260);
  EXPECT_EQ(m.DataLength(), 130);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Data()), 130), std::string(80, 'a') + tail);
  EXPECT_EQ(m.ApplicationLength(), 50);
}

TEST(ZBMessageTest, reallocate_keeps_data_only_when_held) {
  ZBMessage empty(16);
  // Writing through Data() leaves the data length at 0, so these bytes don't count as held when
  // the buffer is replaced.
  std::memcpy(empty.Data(), "stale", 5);
  ASSERT_NE(empty.ReAllocate(64), nullptr);
  EXPECT_EQ(empty.Capacity(), 64);
  EXPECT_EQ(empty.DataLength(), 0);

  ZBMessage held("keep me", 7);
  ASSERT_NE(held.ReAllocate(64), nullptr);
  EXPECT_EQ(held.DataLength(), 7);
  EXPECT_EQ(std::memcmp(held.Data(), "keep me", 7), 0);
}

TEST(ZBMessageTest, zero_count_gives_no_buffer_and_no_application_data) {
  ZBMessage m(nullptr, 0);
  EXPECT_EQ(m.Data(), nullptr);
  EXPECT_EQ(m.DataLength(), 0);
  EXPECT_EQ(m.ApplicationData(), nullptr);
  EXPECT_EQ(m.ApplicationLength(), 0);
}

// With neither source there is no group id. An extension at a located offset supplies one, and an
// id set in the descriptor then takes precedence although the extension is still in the buffer.
TEST(ZBMessageTest, group_id_from_descriptor_else_located_extension) {
  ZBMessage m(200);
  EXPECT_EQ(m.GroupId(), nullptr);
  MessageDescriptorExtension mde;
  unsigned char group[24];
  std::memset(group, 0x5A, sizeof group);
  mde.SetZBEGroupId(group);
  std::memcpy(m.Data(), mde.GetZBMDE(), 72);
  m.SetDataLength(72);
  m.SetLocatedHeader(ZBMessage::kExtension, 0);
  ASSERT_NE(m.GroupId(), nullptr);
  EXPECT_EQ(std::memcmp(m.GroupId(), group, 24), 0);
  unsigned char own[24];
  std::memset(own, 0x11, sizeof own);
  m.SetGroupId(own);
  EXPECT_EQ(std::memcmp(m.GroupId(), own, 24), 0);
}

TEST(ZBMessageTest, copy_keeps_positions_in_its_own_buffer) {
  ZBMessage m(64);
  std::memcpy(m.Data(), "HEADERdata", 10);
  m.SetDataLength(10);
  m.SetApplicationData(6, 4);
  m.SetApplicationDescription("ZBSTR   ", 546, 1208);
  ZBMessage copy(m);
  EXPECT_NE(copy.Data(), m.Data());
  EXPECT_EQ(copy.Capacity(), 64);
  // The position must be rebased onto the copy's buffer; a pointer into the original's would
  // dangle once that message is gone.
  EXPECT_EQ(copy.ApplicationData(), copy.Data() + 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.ApplicationData()), 4), "data");
  EXPECT_EQ(copy.ApplicationCCSID(), 1208);
}

TEST(ZBMessageTest, assignment_replaces_buffer_descriptor_and_positions) {
  ZBMessage held("HEADERdata", 10);
  held.SetApplicationData(6, 4);
  held.SetFormat1("ZBSTR");
  // Starts smaller than the 10 bytes it is assigned, so the assignment has to replace the buffer.
  ZBMessage target(2);
  target = held;
  EXPECT_EQ(target.Capacity(), 10);
  EXPECT_EQ(target.DataLength(), 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.ApplicationData()), 4), "data");
  EXPECT_EQ(Field(target.Format(), 8), "ZBSTR   ");
  ZBMessage empty(0);
  target = empty;
  EXPECT_EQ(target.DataLength(), 0);
  EXPECT_EQ(target.Data(), nullptr);
}

TEST(ZBMessageTest, reassign_moves_buffer_and_descriptor) {
  ZBMessage from("payload", 7);
  from.SetFormat1("ZBADMIN");
  ZBMessage to(0);
  // Ownership passes to the target: the source is left with no buffer and length 0, and the format
  // travels with the data.
  from.ReAssignMessage(to);
  EXPECT_EQ(from.Data(), nullptr);
  EXPECT_EQ(from.DataLength(), 0);
  EXPECT_EQ(to.DataLength(), 7);
  EXPECT_EQ(std::memcmp(to.Data(), "payload", 7), 0);
  EXPECT_EQ(Field(to.Format(), 8), "ZBADMIN ");
}

TEST(ZBMessageTest, truncated_length_never_exceeds_the_buffer) {
  ZBMessage m(10);
  // The full length of 300 is still reported by MessageLength, while DataLength is held to the 10
  // bytes present. Copying and appending must go by the latter or they would read past the buffer.
  m.SetDataLength(300);
  EXPECT_EQ(m.MessageLength(), 300);
  EXPECT_EQ(m.DataLength(), 10);
  ZBMessage copy(m);  // copies only the valid bytes
  EXPECT_EQ(copy.DataLength(), 10);
  ZBMessage sum(0);
  sum += m;
  EXPECT_EQ(sum.DataLength(), 10);
}

TEST(ZBMessageTest, counted_memory_is_returned) {
  // Read outside the block below, so that both messages are destroyed before the count is
  // compared.
  std::uint32_t before = PZMemoryManager::inUse();
  {
    auto* m = new ZBMessage(1024);
    ASSERT_NE(m, nullptr);
    ZBMessage big(4000);
    *m += big;
    delete m;
  }
  EXPECT_EQ(PZMemoryManager::inUse(), before);
}

TEST(MessageUniqueifierTest, new_descriptor_tag_is_fixed) {
  MessageDescriptor md;
  ZBMessageUniqueifier id;
  id.SetMessageTag(md);
  EXPECT_EQ(id.TagValue(), 0xDA10FA7Eu);
  // The tag's bytes are stored lowest first: 0xDA10FA7E becomes 7E FA 10 DA.
  const unsigned char expected[4] = {0x7E, 0xFA, 0x10, 0xDA};
  EXPECT_EQ(std::memcmp(id.Tag(), expected, 4), 0);
  // A message without a buffer gives the same tag as a new descriptor, since the tag is computed
  // from the descriptor.
  ZBMessage m(0);
  ZBMessageUniqueifier fromMessage;
  fromMessage.SetMessageTag(m);
  EXPECT_EQ(fromMessage.TagValue(), 0xDA10FA7Eu);
}

TEST(MessageUniqueifierTest, zero_descriptor_gives_zero) {
  unsigned char zeros[364] = {};
  EXPECT_EQ(ZBMessageUniqueifier::ComputeTag(zeros), 0u);
}

TEST(MessageUniqueifierTest, expiry_and_backout_count_do_not_count_but_other_bytes_do) {
  ZBMD md;
  // The temporary descriptor lives until the end of this statement, long enough for its record to
  // be copied out.
  std::memcpy(&md, MessageDescriptor().GetZBMD(), sizeof md);
  std::uint32_t base = ZBMessageUniqueifier::ComputeTag(&md);
  ZBMD changed = md;
  changed.Expiry = 1234;
  changed.BackoutCount = 3;
  EXPECT_EQ(ZBMessageUniqueifier::ComputeTag(&changed), base);
  // The two ignored fields must be left out without being cleared in the caller's record.
  EXPECT_EQ(changed.Expiry, 1234);  // input untouched
  // Each round flips one bit in a fresh copy, so a changed tag can be due to that byte alone. 363
  // is the last byte of the 364-byte record.
  for (std::size_t offset : {8u, 48u, 330u, 363u}) {
    ZBMD other = md;
    reinterpret_cast<unsigned char*>(&other)[offset] ^= 0x01;
    EXPECT_NE(ZBMessageUniqueifier::ComputeTag(&other), base) << offset;
  }
}

}  // namespace
