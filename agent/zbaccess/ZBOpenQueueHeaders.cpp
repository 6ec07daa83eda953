// The header walk: recognising, converting and locating the queue manager's
// headers in front of a message's application data.
#include <cstring>

#include "foundation/ConfigFacts.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBOpenQueue.h"

namespace {

// Fields marked kBytes match neither branch of the conversion loop, so identifiers and other
// binary data keep their bytes. They are listed all the same, to keep the tables complete and the
// extent correct.
enum FieldKind : unsigned char { kBytes = 1, kText = 2, kInt = 3 };

// Offsets count from the start of the structure, and a kInt field must be 4 bytes long, because
// the conversion reads and writes a whole 32-bit integer whatever the length says.
struct Field {
  short offset;
  short length;
  FieldKind kind;
};

// One convertible layout. Id and version together select it, so a new version of a structure needs
// a row of its own.
struct Row {
  char id[5];
  std::int32_t version;
  const Field* fields;
  int count;
};

constexpr Field kDH[] = {{0, 4, kText},  {4, 4, kInt},  {8, 4, kInt},  {12, 4, kInt}, {16, 4, kInt}, {20, 8, kText},
                         {28, 4, kInt},  {32, 4, kInt}, {36, 4, kInt}, {40, 4, kInt}, {44, 4, kInt}};
constexpr Field kDLH[] = {{0, 4, kText},    {4, 4, kInt},     {8, 4, kInt},     {12, 48, kText},
                          {60, 48, kText},  {108, 4, kInt},   {112, 4, kInt},   {116, 8, kText},
                          {124, 4, kInt},   {128, 28, kText}, {156, 8, kText},  {164, 8, kText}};
// Shared by both descriptor layouts, so that version 2 is version 1 with fields added from offset
// 324 on.
#define MD_V1_FIELDS                                                                                          \
  {0, 4, kText}, {4, 4, kInt}, {8, 4, kInt}, {12, 4, kInt}, {16, 4, kInt}, {20, 4, kInt}, {24, 4, kInt},      \
      {28, 4, kInt}, {32, 8, kText}, {40, 4, kInt}, {44, 4, kInt}, {48, 24, kBytes}, {72, 24, kBytes},        \
      {96, 4, kInt}, {100, 48, kText}, {148, 48, kText}, {196, 12, kText}, {208, 32, kBytes}, {240, 32, kText}, \
      {272, 4, kInt}, {276, 28, kText}, {304, 8, kText}, {312, 8, kText}, {320, 4, kText}
constexpr Field kMD1[] = {MD_V1_FIELDS};
constexpr Field kMD2[] = {MD_V1_FIELDS,   {324, 24, kBytes}, {348, 4, kInt},
                          {352, 4, kInt}, {356, 4, kInt},    {360, 4, kInt}};
#undef MD_V1_FIELDS
constexpr Field kMDE[] = {{0, 4, kText}, {4, 4, kInt},  {8, 4, kInt},      {12, 4, kInt}, {16, 4, kInt},
                          {20, 8, kText}, {28, 4, kInt}, {32, 24, kBytes}, {56, 4, kInt}, {60, 4, kInt},
                          {64, 4, kInt},  {68, 4, kInt}};
// The fields need not be in offset order: Extent takes the greatest end, here 104 + 4 = 108.
constexpr Field kRMH[] = {{0, 4, kText},  {4, 4, kInt},   {8, 4, kInt},   {12, 4, kInt},  {16, 4, kInt},
                          {20, 8, kText}, {32, 8, kText}, {40, 24, kText}, {28, 4, kInt},  {64, 4, kInt},
                          {68, 4, kInt},  {72, 4, kInt},  {76, 4, kInt},  {80, 4, kInt},  {84, 4, kInt},
                          {88, 4, kInt},  {92, 4, kInt},  {96, 4, kInt},  {100, 4, kInt}, {104, 4, kInt}};
// Ends at byte 104, where the embedded message descriptor begins. LocateHeaders converts that
// descriptor with a second call.
constexpr Field kXQH[] = {{0, 4, kText}, {4, 4, kInt}, {8, 48, kText}, {56, 48, kText}};

// Takes the field count from the array itself, so it cannot disagree with the table. The id must
// be four characters, blanks included.
template <std::size_t N>
constexpr Row MakeRow(const char (&id)[5], std::int32_t version, const Field (&fields)[N]) {
  return Row{{id[0], id[1], id[2], id[3], '\0'}, version, fields, static_cast<int>(N)};
}

constexpr Row kRows[] = {MakeRow("DH  ", 1, kDH),  MakeRow("DLH ", 1, kDLH), MakeRow("MD  ", 1, kMD1),
                         MakeRow("MD  ", 2, kMD2), MakeRow("MDE ", 2, kMDE), MakeRow("RMH ", 1, kRMH),
                         MakeRow("XQH ", 1, kXQH)};

// Gives the number of bytes a conversion with this row may touch: 172 for the dead-letter header,
// whose last field is 8 bytes at 164.
std::int32_t Extent(const Row& row) {
  std::int32_t end = 0;
  for (int i = 0; i < row.count; ++i) {
    std::int32_t e = row.fields[i].offset + row.fields[i].length;
    if (e > end) end = e;
  }
  return end;
}

// Copies instead of casting the pointer because a header can start at an odd offset: an extension
// may state a length of 73, which moves the next header to byte 73.
std::int32_t ReadInt(const unsigned char* at) {
  std::int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Converts text and reports whether that registered a new exception.
bool TextFailed(char* text, int length, std::int32_t ccsid) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  // An exception may already be registered from earlier work. Comparing serials tells a new one
  // from that one, which a plain test for presence could not.
  const unsigned long long before = handler->Facts().serial;
  Translate2(text, length, ccsid);
  const unsigned long long after = handler->Facts().serial;
  return after != 0 && after != before;
}

bool IdIs(const unsigned char* header, const char* id) { return std::memcmp(header, id, 4) == 0; }

}  // namespace

// Converts a header in place to native integers and the connection's character set. Returns 1 when
// converted or when nothing needed converting, and 0 when no row fits or the row reaches past the
// available bytes. In the nothing-to-convert case neither id, version nor length is looked at, so
// callers must check size and id themselves.
int ZBOpenQueue::TranslateZBHeader(void* header, std::int32_t available, std::int32_t encoding, std::int32_t ccsid) {
  auto* h = static_cast<unsigned char*>(header);
  // The low hexadecimal digit gives the integer byte order: 546 is 0x222 and needs no swap, 273 is
  // 0x111 and does.
  bool ints = (encoding & 0xF) != 2;
  bool text = !(ccsid == 0 || ccsid == ConfigFacts::ConnectionCCSID());
  if (!ints && !text) return 1;
  if (h == nullptr || available < 8) return 0;

  const Row* found = nullptr;
  for (const Row& row : kRows) {
    char id[4];
    // Works on a fresh copy for each row, because the id is converted in place. The header itself
    // stays untouched until a row has been accepted.
    std::memcpy(id, h, 4);
    if (text && TextFailed(id, 4, ccsid)) return 0;
    if (std::memcmp(id, row.id, 4) != 0) continue;
    std::int32_t version = ReadInt(h + 4);
    if (ints) Translate1(&version, encoding);
    if (version == row.version) {
      found = &row;
      break;
    }
  }
  // A header that would run past the data is not converted at all.
  if (found == nullptr || Extent(*found) > available) return 0;

  for (int i = 0; i < found->count; ++i) {
    const Field& f = found->fields[i];
    if (f.kind == kText && text) {
      Translate2(reinterpret_cast<char*>(h + f.offset), f.length, ccsid);
    } else if (f.kind == kInt && ints) {
      std::int32_t v = ReadInt(h + f.offset);
      Translate1(&v, encoding);
      std::memcpy(h + f.offset, &v, sizeof v);
    }
  }
  return 1;
}

void ZBOpenQueue::LocateHeaders(ZBMessage* message) {
  if (message == nullptr) return;
  // A buffer serves message after message: what an earlier one held must
  // not stand for a header of this one.
  message->ClearLocatedHeaders();
  char format[8];
  // Eight characters without a terminator, so formats are compared with memcmp over the full
  // blank-padded width.
  std::memcpy(format, message->Format(), sizeof format);
  std::int32_t encoding = message->Encoding();
  std::int32_t ccsid = message->CodedCharSetId();
  unsigned char* base = message->Data();
  // Only the bytes actually in the buffer are walked, never the full length
  // of a truncated message.
  const std::int32_t end = base != nullptr ? message->DataLength() : 0;
  std::int32_t pos = 0;

  // Each step either advances by a length checked against what remains, or
  // ends the walk, so the loop always ends.
  while (pos < end) {
    unsigned char* h = base + pos;
    const std::int32_t remain = end - pos;
    if (std::memcmp(format, ZBFMT_MD_EXTENSION, 8) == 0) {
      if (remain < static_cast<std::int32_t>(sizeof(ZBMDE))) break;
      if (TranslateZBHeader(h, remain, encoding, ccsid) == 0 || !IdIs(h, "MDE ")) break;
      // Read only after the conversion, when the length is in native byte order. The lower bound
      // keeps a length of 0 from stalling the walk, the upper one keeps the next header inside the
      // data.
      std::int32_t length = ReadInt(h + offsetof(ZBMDE, StrucLength));
      if (length < static_cast<std::int32_t>(sizeof(ZBMDE)) || length > remain) break;
      message->SetLocatedHeader(ZBMessage::kExtension, pos);
      message->SetZBMDE(h);
      // Format, encoding and character set stored in a header describe what follows it, so they
      // replace the current values for the next step.
      std::memcpy(format, h + offsetof(ZBMDE, Format), 8);
      encoding = ReadInt(h + offsetof(ZBMDE, Encoding));
      ccsid = ReadInt(h + offsetof(ZBMDE, CodedCharSetId));
      pos += length;
    } else if (std::memcmp(format, ZBFMT_XMIT_Q_HEADER, 8) == 0) {
      if (remain < static_cast<std::int32_t>(sizeof(ZBXQH))) break;
      if (TranslateZBHeader(h, remain, encoding, ccsid) == 0 || !IdIs(h, "XQH ")) break;
      unsigned char* md = h + offsetof(ZBXQH, MsgDesc);
      // Offering only the version 1 length means that a descriptor needing conversion must be
      // version 1: the version 2 row reaches to byte 364 and is refused.
      if (TranslateZBHeader(md, ZBMD_V1_LENGTH, encoding, ccsid) == 0 || !IdIs(md, "MD  ")) break;
      message->SetLocatedHeader(ZBMessage::kXmitQueue, pos);
      std::memcpy(format, md + offsetof(ZBMD, Format), 8);
      encoding = ReadInt(md + offsetof(ZBMD, Encoding));
      ccsid = ReadInt(md + offsetof(ZBMD, CodedCharSetId));
      pos += static_cast<std::int32_t>(sizeof(ZBXQH));
    } else if (std::memcmp(format, ZBFMT_DEAD_LETTER_HEADER, 8) == 0) {
      if (remain < static_cast<std::int32_t>(sizeof(ZBDLH))) break;
      if (TranslateZBHeader(h, remain, encoding, ccsid) == 0 || !IdIs(h, "DLH ")) break;
      message->SetLocatedHeader(ZBMessage::kDeadLetter, pos);
      std::memcpy(format, h + offsetof(ZBDLH, Format), 8);
      encoding = ReadInt(h + offsetof(ZBDLH, Encoding));
      ccsid = ReadInt(h + offsetof(ZBDLH, CodedCharSetId));
      pos += static_cast<std::int32_t>(sizeof(ZBDLH));
    } else if (std::memcmp(format, ZBFMT_DIST_HEADER, 8) == 0) {
      if (remain < static_cast<std::int32_t>(sizeof(ZBDH))) break;
      if (TranslateZBHeader(h, remain, encoding, ccsid) == 0 || !IdIs(h, "DH  ")) break;
      std::int32_t length = ReadInt(h + offsetof(ZBDH, StrucLength));
      if (length < static_cast<std::int32_t>(sizeof(ZBDH)) || length > remain) break;
      message->SetLocatedHeader(ZBMessage::kDistribution, pos);
      std::memcpy(format, h + offsetof(ZBDH, Format), 8);
      encoding = ReadInt(h + offsetof(ZBDH, Encoding));
      ccsid = ReadInt(h + offsetof(ZBDH, CodedCharSetId));
      pos += length;
    } else if (std::memcmp(format, ZBFMT_REF_MSG_HEADER, 8) == 0) {
      if (remain >= static_cast<std::int32_t>(sizeof(ZBRMH)) && TranslateZBHeader(h, remain, encoding, ccsid) == 1 &&
          IdIs(h, "RMH ")) {
        message->SetLocatedHeader(ZBMessage::kReference, pos);
      }
      // The position is not moved, so a reference header is recorded and still counts as the start
      // of the application data.
      break;
    } else {
      break;
    }
  }

  if (pos >= end) {
    message->SetApplicationData(-1, 0);
  } else {
    // At this point the three values come from the last header accepted, or from the message
    // descriptor if there was none.
    if (TolvaExceptionHandler::Get()->NoException()) message->SetApplicationDescription(format, encoding, ccsid);
    message->SetApplicationData(pos, end - pos);
  }
  // Set also when the walk stopped at a bad header; the located offsets tell how far it came.
  message->SetHeadersConverted(true);
}
