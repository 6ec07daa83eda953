// The header walk and header conversion over hand-built messages.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/ConfigFacts.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBOpenQueue.h"
#include "zbm/control.h"
#include "zbm/defaults.h"

namespace {

// Swapping twice restores the value, so the same helper makes foreign integers and would undo
// them.
std::int32_t Swap(std::int32_t v) { return static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(v))); }

std::string Bytes(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// A valid version 1 header in native form. Its encoding 546 and CCSID 1208 describe the data
// behind it, not the header; the header's own form is given by the descriptor that Got fills in.
ZBDLH NativeDlh(const char* format) {
  ZBDLH d;
  std::memset(&d, 0, sizeof d);
  std::memcpy(d.StrucId, "DLH ", 4);
  d.Version = 1;
  d.Reason = 2053;
  zbm::SetField(d.DestQName, "APP.IN");
  zbm::SetField(d.DestQMgrName, "QM1");
  d.Encoding = 546;
  d.CodedCharSetId = 1208;
  zbm::SetField(d.Format, format);
  d.PutApplType = 11;
  zbm::SetField(d.PutApplName, "sender.exe");
  zbm::SetField(d.PutDate, "20240305");
  zbm::SetField(d.PutTime, "07080900");
  return d;
}

// Exceptions and the connection CCSID are process-wide state, so they are reset on both sides of a
// test.
class HeaderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A leftover exception would keep LocateHeaders from setting the application description, and
    // a test would fail for another test's error.
    TolvaExceptionHandler::Get()->Remove();
    // Makes 1208 the character set that needs no text conversion, so Got's defaults describe a
    // fully native message.
    ConfigFacts::SetConnectionCCSID(1208);
  }
  void TearDown() override {
    TolvaExceptionHandler::Get()->Remove();
    ConfigFacts::Reset();
  }

  // A message as a get leaves it: descriptor format and the data.
  static ZBMessage* Got(const char* format, const std::string& data, std::int32_t encoding = 546,
                        std::int32_t ccsid = 1208) {
    // The caller owns the message; the tests put it straight into a unique_ptr.
    auto* m = new ZBMessage(static_cast<std::int32_t>(data.size()));
    if (!data.empty()) std::memcpy(m->Data(), data.data(), data.size());
    m->SetDataLength(static_cast<std::int32_t>(data.size()));
    m->SetFormat1(format);
    m->SetEncoding(encoding);
    m->SetCodedCharSetId(ccsid);
    return m;
  }
};

TEST_F(HeaderWalkTest, dead_letter_message_locates_header_and_data) {
  ZBDLH dlh = NativeDlh("ZBSTR");
  // 172 header bytes and 50 data bytes. The walk accepts the header, moves to 172 and stops there
  // because ZBSTR names no header.
  std::unique_ptr<ZBMessage> m(Got("ZBDEAD", Bytes(&dlh, sizeof dlh) + std::string(50, 'x')));
  ZBOpenQueue::LocateHeaders(m.get());
  EXPECT_EQ(m->LocatedOffset(ZBMessage::kDeadLetter), 0);
  EXPECT_EQ(m->ApplicationOffset(), 172);
  EXPECT_EQ(m->ApplicationLength(), 50);
  EXPECT_EQ(Bytes(m->ApplicationFormat(), 8), "ZBSTR   ");
  EXPECT_EQ(m->ApplicationEncoding(), 546);
  EXPECT_EQ(m->ApplicationCCSID(), 1208);
}

TEST_F(HeaderWalkTest, transmission_header_with_extension_gives_two_headers) {
  ZBXQH xqh;
  std::memset(&xqh, 0, sizeof xqh);
  std::memcpy(xqh.StrucId, "XQH ", 4);
  xqh.Version = 1;
  zbm::SetField(xqh.RemoteQName, "IN");
  zbm::SetField(xqh.RemoteQMgrName, "QM2");
  ZBMD inner = zbm::NewMD();
  // The walk finds the extension through this inner format; the outer format only leads it to the
  // transmission header.
  zbm::SetField(inner.Format, "ZBHMDE");
  inner.CodedCharSetId = 1208;
  // Only the version 1 part of the descriptor fits in the header, so the version 2 fields of the
  // inner record are left out.
  std::memcpy(xqh.MsgDesc, &inner, ZBMD_V1_LENGTH);
  ZBMDE mde = zbm::NewMDE();
  zbm::SetField(mde.Format, "ZBSTR");
  mde.CodedCharSetId = 1208;
  std::memset(mde.GroupId, 0x42, sizeof mde.GroupId);
  std::unique_ptr<ZBMessage> m(Got("ZBXMIT", Bytes(&xqh, sizeof xqh) + Bytes(&mde, sizeof mde) + "hello"));
  ZBOpenQueue::LocateHeaders(m.get());
  EXPECT_EQ(m->LocatedOffset(ZBMessage::kXmitQueue), 0);
  EXPECT_EQ(m->LocatedOffset(ZBMessage::kExtension), 428);
  // The transmission header takes 428 bytes and the extension 72, which puts the data at 500.
  EXPECT_EQ(m->ApplicationOffset(), 500);
  EXPECT_EQ(m->ApplicationLength(), 5);
  EXPECT_EQ(Bytes(m->ApplicationFormat(), 8), "ZBSTR   ");
  ASSERT_NE(m->GroupId(), nullptr);
  EXPECT_EQ(m->GroupId()[0], 0x42);
  EXPECT_EQ(m->GetZBMDE()->GroupId[23], 0x42);  // copied into the extension
}

TEST_F(HeaderWalkTest, big_endian_ebcdic_dead_letter_header_is_converted_in_place) {
  ZBDLH dlh = NativeDlh("ZBSTR");
  // An ASSERT that fails in here leaves only the lambda, not the test. The size check matters
  // because the converted text must fill the same fixed field.
  auto toEbcdic = [](char* field, std::size_t n) {
    std::string out;
    ASSERT_TRUE(zbm::ConvertCcsid(std::string(field, n), 1208, 500, out));
    ASSERT_EQ(out.size(), n);
    std::memcpy(field, out.data(), n);
  };
  toEbcdic(dlh.StrucId, 4);
  toEbcdic(dlh.DestQName, 48);
  toEbcdic(dlh.Format, 8);
  toEbcdic(dlh.PutApplName, 28);
  // Together with the text above, this makes a header that matches encoding 273 and CCSID 500, so
  // both kinds of conversion have to run.
  for (ZBLONG* v : {&dlh.Version, &dlh.Reason, &dlh.Encoding, &dlh.CodedCharSetId, &dlh.PutApplType}) *v = Swap(*v);
  std::unique_ptr<ZBMessage> m(Got("ZBDEAD", Bytes(&dlh, sizeof dlh) + "abc", 273, 500));
  ZBOpenQueue::LocateHeaders(m.get());
  ASSERT_TRUE(TolvaExceptionHandler::Get()->NoException());
  ASSERT_EQ(m->LocatedOffset(ZBMessage::kDeadLetter), 0);
  ZBDLH back;
  // Reads the header back from the message's own buffer, which shows that the conversion was done
  // there and not on a copy.
  std::memcpy(&back, m->Data(), sizeof back);
  EXPECT_EQ(Bytes(back.StrucId, 4), "DLH ");
  EXPECT_EQ(back.Reason, 2053);
  EXPECT_EQ(Bytes(back.DestQName, 6), "APP.IN");
  EXPECT_EQ(Bytes(back.PutApplName, 10), "sender.exe");
  EXPECT_EQ(Bytes(m->ApplicationFormat(), 8), "ZBSTR   ");
  EXPECT_EQ(m->ApplicationOffset(), 172);
}

TEST_F(HeaderWalkTest, native_header_is_taken_without_looking_at_its_version) {
  ZBDLH dlh = NativeDlh("ZBSTR");
  dlh.Version = 2;
  std::string before = Bytes(&dlh, sizeof dlh);
  // CCSID 0 switches text conversion off and 546 is the native byte order, so the call returns 1
  // before it reads the header.
  EXPECT_EQ(ZBOpenQueue::TranslateZBHeader(&dlh, sizeof dlh, 546, 0), 1);
  EXPECT_EQ(Bytes(&dlh, sizeof dlh), before);
  EXPECT_EQ(ZBOpenQueue::TranslateZBHeader(&dlh, sizeof dlh, 546, 1208), 1);
  // Needing conversion, version 2 is not in the table.
  EXPECT_EQ(ZBOpenQueue::TranslateZBHeader(&dlh, sizeof dlh, 273, 1208), 0);
  // A refused header keeps its bytes: id and version are converted in copies, and fields are
  // changed only once a row is found.
  EXPECT_EQ(Bytes(&dlh, sizeof dlh), before);
}

TEST_F(HeaderWalkTest, unknown_version_ends_walk_at_that_header) {
  ZBDLH dlh = NativeDlh("ZBSTR");
  // Stored swapped so that it reads as 2 after conversion. The id matches a row but the version
  // does not, and the walk stops at offset 0.
  dlh.Version = Swap(2);
  std::unique_ptr<ZBMessage> m(Got("ZBDEAD", Bytes(&dlh, sizeof dlh) + "abc", 273, 1208));
  ZBOpenQueue::LocateHeaders(m.get());
  EXPECT_EQ(m->LocatedOffset(ZBMessage::kDeadLetter), -1);
  EXPECT_EQ(m->ApplicationOffset(), 0);
  // The refused header counts as data: 172 + 3 = 175 bytes.
  EXPECT_EQ(m->ApplicationLength(), 175);
}

// Malformed chains: each ends the walk at the bad header, inside the data.
struct BadCase {
  const char* name;
  const char* format;
  std::string data;
  // Where the walk must stop. The expected length follows from it, as everything from there to the
  // end of the data.
  std::int32_t appOffset;
};

// Only the stated length varies; the result holds a full 72-byte structure whatever it says.
std::string MdeWithLength(std::int32_t length, const char* next = "ZBSTR") {
  ZBMDE mde = zbm::NewMDE();
  mde.StrucLength = length;
  zbm::SetField(mde.Format, next);
  return Bytes(&mde, sizeof mde);
}

// The structure is 48 bytes, so with one byte added a stated length of 60 runs past the 49 there
// are.
std::string DhWithLength(std::int32_t length) {
  ZBDH dh;
  std::memset(&dh, 0, sizeof dh);
  std::memcpy(dh.StrucId, "DH  ", 4);
  dh.Version = 1;
  dh.StrucLength = length;
  zbm::SetField(dh.Format, "ZBSTR");
  return Bytes(&dh, sizeof dh);
}

TEST_F(HeaderWalkTest, bad_or_truncated_headers_end_the_walk_safely) {
  ZBDLH dlh = NativeDlh("ZBSTR");
  ZBDLH wrongId = dlh;
  wrongId.StrucId[1] = 'X';  // agrees in the first character only
  // All cases are native, so TranslateZBHeader accepts them unseen and the checks in LocateHeaders
  // must catch the error. In the second-extension case the first is accepted, then only 71 of the
  // 72 bytes needed remain, so the walk stops at 72.
  const BadCase cases[] = {
      {"truncated dead letter", "ZBDEAD", Bytes(&dlh, 100), 0},
      {"structure id mismatch", "ZBDEAD", Bytes(&wrongId, sizeof wrongId) + "abc", 0},
      {"extension length zero", "ZBHMDE", MdeWithLength(0) + "abc", 0},
      {"extension length short", "ZBHMDE", MdeWithLength(8) + "abc", 0},
      {"extension length past end", "ZBHMDE", MdeWithLength(100000) + "abc", 0},
      {"extension truncated", "ZBHMDE", MdeWithLength(72).substr(0, 40), 0},
      {"distribution length zero", "ZBHDIST", DhWithLength(0) + "abc", 0},
      {"distribution length past end", "ZBHDIST", DhWithLength(60) + "a", 0},
      {"second extension truncated", "ZBHMDE", MdeWithLength(72, "ZBHMDE") + MdeWithLength(72).substr(0, 71), 72},
      {"transmission header truncated", "ZBXMIT", std::string("XQH ") + std::string(300, '\0'), 0},
  };
  for (const BadCase& c : cases) {
    std::unique_ptr<ZBMessage> m(Got(c.format, c.data));
    ZBOpenQueue::LocateHeaders(m.get());
    EXPECT_EQ(m->ApplicationOffset(), c.appOffset) << c.name;
    EXPECT_EQ(m->ApplicationLength(), static_cast<std::int32_t>(c.data.size()) - c.appOffset) << c.name;
  }
}

TEST_F(HeaderWalkTest, header_past_valid_bytes_of_truncated_message_is_not_read) {
  ZBDLH dlh = NativeDlh("ZBSTR");
  std::string data = Bytes(&dlh, sizeof dlh) + std::string(50, 'x');
  // Only 100 bytes arrived although the message is longer.
  auto m = std::make_unique<ZBMessage>(100);
  std::memcpy(m->Data(), data.data(), 100);
  // Claims 222 bytes for a buffer of 100. The walk uses the length the message reports back, which
  // the last check expects to be 100, too short for a 172-byte header.
  m->SetDataLength(static_cast<std::int32_t>(data.size()));
  m->SetFormat1("ZBDEAD");
  ZBOpenQueue::LocateHeaders(m.get());
  EXPECT_EQ(m->LocatedOffset(ZBMessage::kDeadLetter), -1);
  EXPECT_EQ(m->ApplicationOffset(), 0);
  EXPECT_EQ(m->ApplicationLength(), 100);
}

TEST_F(HeaderWalkTest, blank_format_means_all_application_data_and_empty_means_none) {
  std::unique_ptr<ZBMessage> m(Got("", "plain text"));
  ZBOpenQueue::LocateHeaders(m.get());
  EXPECT_EQ(m->ApplicationOffset(), 0);
  EXPECT_EQ(m->ApplicationLength(), 10);
  ZBDLH dlh = NativeDlh("ZBSTR");
  // Nothing follows the header, so the walk ends exactly at the end of the data. This gives a null
  // data pointer, unlike the case above, where the data starts at 0.
  std::unique_ptr<ZBMessage> h(Got("ZBDEAD", Bytes(&dlh, sizeof dlh)));
  ZBOpenQueue::LocateHeaders(h.get());
  EXPECT_EQ(h->ApplicationData(), nullptr);
  EXPECT_EQ(h->ApplicationLength(), 0);
}

TEST_F(HeaderWalkTest, reference_header_is_recorded_and_ends_the_walk) {
  ZBRMH rmh;
  std::memset(&rmh, 0, sizeof rmh);
  std::memcpy(rmh.StrucId, "RMH ", 4);
  rmh.Version = 1;
  rmh.StrucLength = 108;
  std::unique_ptr<ZBMessage> m(Got("ZBHREF", Bytes(&rmh, sizeof rmh) + "tail"));
  ZBOpenQueue::LocateHeaders(m.get());
  EXPECT_EQ(m->LocatedOffset(ZBMessage::kReference), 0);
  // The header stays part of the application data, because the walk records it without moving past
  // it.
  EXPECT_EQ(m->ApplicationOffset(), 0);
}

TEST_F(HeaderWalkTest, random_chains_never_read_outside_the_data) {
  const char* formats[] = {"ZBHMDE", "ZBXMIT", "ZBDEAD", "ZBHDIST", "ZBHREF", "ZBSTR"};
  const char* ids[] = {"MDE ", "XQH ", "DLH ", "DH  ", "RMH ", "MD  "};
  // The fixed seed repeats the same 3000 messages in each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    std::size_t n = rng() % 700;
    std::string data(n, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    // Plant plausible structure ids and small lengths so the walk goes deep.
    for (std::size_t at = 0; at + 12 <= n; at += 4 + 4 * (rng() % 30)) {
      std::memcpy(&data[at], ids[rng() % 6], 4);
      // About a third of the values are 1 or 2, which pass as versions. The rest, up to 599, are
      // there to serve as structure lengths, some of them fitting and some not.
      std::int32_t v = static_cast<std::int32_t>(rng() % 3 == 0 ? 1 + rng() % 2 : rng() % 600);
      std::memcpy(&data[at + 4], &v, 4);
      std::memcpy(&data[at + 8], &v, 4);
    }
    std::int32_t enc = rng() % 2 ? 546 : 273;
    std::unique_ptr<ZBMessage> m(Got(formats[rng() % 6], data, enc, 1208));
    ZBOpenQueue::LocateHeaders(m.get());
    // Holds for a message without application data too, where offset and length are -1 and 0.
    ASSERT_LE(m->ApplicationOffset() + m->ApplicationLength(), static_cast<std::int32_t>(n));
  }
}

}  // namespace
