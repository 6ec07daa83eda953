/*
 * Walks the descriptor and the located headers of a message and hands each field to a sink as
 * number, kind, pointer and length. The layout tables hold the offsets, so the walk itself is
 * mostly a loop over them. MessageDataView::Header decides whether a header may be read at all,
 * and both the walk and SegmentIndicator go through it. Sinks get pointers into the caller's
 * bytes, not copies, so they must use them while those bytes live. The two split functions stand
 * apart and only take bit values to pieces.
 */
#include "tables/common/MessageHeaders.h"

#include <cstddef>
#include <cstring>

#include "foundation/Conversions.h"
#include "zbaccess/ZBMessage.h"

namespace {

constexpr int T = VYD_ENUM_TEXT;
constexpr int E = VYD_ENUM_INT_NAMED;
constexpr int N = VYD_ENUM_INT;
constexpr int X = VYD_ENUM_TENTHS_NAMED;  // the expiry
constexpr int P = VYD_ENUM_BYTES;
constexpr int H = VYD_ENUM_HEXBYTES;

struct FieldLayout {
  int number;
  int offset;
  int length;
  int kind;
};

// Descriptor fields; 10 and 11 (the identifiers as texts) are inserted by
// the walk.
constexpr FieldLayout kDescriptor[] = {
    {1, 8, 4, E},     {2, 12, 4, E},    {3, 16, 4, X},    {4, 20, 4, E},    {5, 24, 4, E},
    {6, 28, 4, E},    {7, 32, 8, T},    {8, 40, 4, N},    {9, 44, 4, E},    {12, 96, 4, N},
    {13, 100, 48, T}, {14, 148, 48, T}, {15, 196, 12, T}, {16, 208, 32, P}, {17, 240, 32, T},
    {18, 272, 4, E},  {19, 276, 28, T}, {20, 304, 8, T},  {21, 312, 8, T},  {22, 320, 4, T},
};
// From field 44 on, the offsets are those of a descriptor embedded at 104: descriptor field 5 at
// 24 is field 44 here at 128, and field 18 at 272 is field 50 at 376.
constexpr FieldLayout kXmit[] = {
    {42, 8, 48, T},  {43, 56, 48, T},  {44, 128, 4, E}, {45, 132, 4, E}, {46, 136, 8, T},
    {47, 152, 24, H}, {48, 176, 24, H}, {49, 200, 4, N}, {50, 376, 4, E}, {51, 380, 28, T},
    {52, 408, 8, T}, {53, 416, 8, T},  {54, 424, 4, T},
};
constexpr FieldLayout kDeadLetter[] = {
    {23, 8, 4, E},    {24, 12, 48, T},  {25, 60, 48, T},  {26, 108, 4, E}, {27, 112, 4, E},
    {28, 116, 8, T},  {29, 124, 4, E},  {30, 128, 28, T}, {31, 156, 8, T}, {32, 164, 8, T},
};
constexpr FieldLayout kDistribution[] = {
    {55, 12, 4, E}, {56, 16, 4, E}, {57, 20, 8, T}, {58, 28, 4, E},
    {59, 32, 4, E}, {60, 36, 4, N}, {61, 40, 4, N}, {62, 44, 4, N},
};
constexpr FieldLayout kExtension[] = {
    {33, 12, 4, E}, {34, 16, 4, E}, {35, 20, 8, T}, {36, 28, 4, E}, {37, 32, 24, H},
    {38, 56, 4, N}, {39, 60, 4, N}, {40, 64, 4, E}, {41, 68, 4, N},
};
constexpr FieldLayout kReference[] = {
    {70, 12, 4, E}, {71, 16, 4, E}, {72, 20, 8, T},  {73, 28, 4, E},  {74, 32, 8, T},  {75, 40, 24, H},
    {76, 64, 4, N}, {77, 68, 4, N}, {78, 72, 4, N},  {79, 76, 4, N},  {80, 80, 4, N},  {81, 84, 4, N},
    {82, 88, 4, N}, {83, 92, 4, N}, {84, 96, 4, N},  {85, 100, 4, N}, {86, 104, 4, N},
};

// Fields of a put-message record, in the order they follow each other, with
// the bit of the put-message-record fields that says the field is present.
struct RecordField {
  int number;
  std::int32_t bit;
  int length;
  int kind;
};
// Absent fields take no room, so a field's place depends on the bits before it. With bits 0x1 and
// 0x8 set, a record is 28 bytes long: field 65 at 0 and field 68 at 24.
constexpr RecordField kPutMessageRecord[] = {
    {65, 0x1, 24, H}, {66, 0x2, 24, H}, {67, 0x4, 24, H}, {68, 0x8, 4, E}, {69, 0x10, 32, T},
};
// Two names of 48 bytes each, fields 63 and 64.
constexpr int kObjectRecordLength = 96;

// Copied rather than read through a cast pointer, since a header can start at any address within
// the data.
std::int32_t ReadInt(const unsigned char* at) {
  std::int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Does no range check of its own: `base` must come from a Header call whose size covers the
// largest offset and length in the table.
template <std::size_t K>
void Emit(const FieldLayout (&fields)[K], const unsigned char* base, const MessageFieldSink& sink) {
  for (const FieldLayout& f : fields) sink(MessageField{f.number, f.kind, base + f.offset, f.length});
}

// The records behind a distribution header at `header`, `available` bytes
// of data from its start on. Each record is read only when the whole of it
// lies inside; the first that does not ends the rows.
void EmitDistributionRecords(const unsigned char* header, std::int64_t available, const MessageFieldSink& sink) {
  const std::int32_t fields = ReadInt(header + offsetof(ZBDH, PutMsgRecFields));
  const std::int32_t records = ReadInt(header + offsetof(ZBDH, RecsPresent));
  // Held in 64 bits, so that neither a large record count times 96 nor an extreme offset overflows
  // before the range checks. The offsets count from the start of the header, not of the data.
  const std::int64_t objectOffset = ReadInt(header + offsetof(ZBDH, ObjectRecOffset));
  std::int64_t putRecord = ReadInt(header + offsetof(ZBDH, PutMsgRecOffset));
  std::int64_t putLength = 0;
  for (const RecordField& f : kPutMessageRecord)
    if (fields & f.bit) putLength += f.length;

  // A zero or negative count gives no rows.
  for (std::int64_t i = 0; i < records; ++i) {
    const std::int64_t object = objectOffset + kObjectRecordLength * i;
    if (object < 0 || object + kObjectRecordLength > available) return;
    // Without any put-message field the put record offset is not used, so a bad value there does
    // not end the rows. Both records are checked before the first sink call, so no half row is
    // handed out.
    if (putLength > 0 && (putRecord < 0 || putRecord + putLength > available)) return;
    sink(MessageField{63, T, header + object, 48});
    sink(MessageField{64, T, header + object + 48, 48});
    std::int64_t at = putRecord;
    for (const RecordField& f : kPutMessageRecord) {
      if (!(fields & f.bit)) continue;
      sink(MessageField{f.number, f.kind, header + at, f.length});
      at += f.length;
    }
    putRecord += putLength;
  }
}

}  // namespace

// The view borrows the message's buffer, so the message must outlive it. Null data gets length 0.
MessageDataView MessageDataView::Of(const ZBMessage& message) {
  MessageDataView view;
  view.data = message.Data();
  view.length = view.data != nullptr ? message.DataLength() : 0;
  // `located` has five entries, so it must grow along with kHeaderKinds.
  for (int k = 0; k < ZBMessage::kHeaderKinds; ++k)
    view.located[k] = message.LocatedOffset(static_cast<ZBMessage::HeaderKind>(k));
  return view;
}

// The end may touch the end of the data but not pass it: with 100 bytes of data, a header of 60
// fits at offset 40 and gives null at 41. The sum is formed in 64 bits and cannot wrap.
const unsigned char* MessageDataView::Header(int kind, std::int32_t size) const {
  if (kind < 0 || kind >= ZBMessage::kHeaderKinds || data == nullptr) return nullptr;
  const std::int64_t at = located[kind];
  if (at < 0 || at + size > length) return nullptr;
  return data + at;
}

void WalkMessageFields(const ZBMD& descriptor, const MessageDataView& view, const char* msgIdText,
                       const char* correlIdText, const MessageFieldSink& sink) {
  const auto* md = reinterpret_cast<const unsigned char*>(&descriptor);
  for (const FieldLayout& f : kDescriptor) {
    // The table has no rows for 10 and 11, so they are slipped in ahead of 12 to keep the numbers
    // ascending. Each text must have 48 readable bytes, as the length is fixed.
    if (f.number == 12) {
      sink(MessageField{10, T, reinterpret_cast<const unsigned char*>(msgIdText), 48});
      sink(MessageField{11, T, reinterpret_cast<const unsigned char*>(correlIdText), 48});
    }
    sink(MessageField{f.number, f.kind, md + f.offset, f.length});
  }
  if (const unsigned char* h = view.Header(ZBMessage::kXmitQueue, sizeof(ZBXQH))) Emit(kXmit, h, sink);
  if (const unsigned char* h = view.Header(ZBMessage::kDeadLetter, sizeof(ZBDLH))) Emit(kDeadLetter, h, sink);
  if (const unsigned char* h = view.Header(ZBMessage::kDistribution, sizeof(ZBDH))) {
    Emit(kDistribution, h, sink);
    // What counts is the data from the header on: 1000 bytes with the header at 200 leave 800.
    EmitDistributionRecords(h, static_cast<std::int64_t>(view.length) - view.located[ZBMessage::kDistribution],
                            sink);
  }
  if (const unsigned char* h = view.Header(ZBMessage::kExtension, sizeof(ZBMDE))) Emit(kExtension, h, sink);
  if (const unsigned char* h = view.Header(ZBMessage::kReference, sizeof(ZBRMH))) Emit(kReference, h, sink);
}

// The parts keep their bit positions: 0x301 gives 0x300, then 0x1. Bits outside the masks are
// dropped, and 0 gives no call.
void SplitReportOptions(std::int32_t value, const std::function<void(std::int32_t)>& each) {
  static constexpr std::uint32_t kMasks[] = {0x07000000, 0x00E00000, 0x00000700, 0x00003800, 0x00000080,
                                             0x00000040, 0x08000000, 0x00000001, 0x00000002};
  for (std::uint32_t mask : kMasks) {
    const std::uint32_t part = static_cast<std::uint32_t>(value) & mask;
    if (part != 0) each(static_cast<std::int32_t>(part));
  }
}

void SplitLowFlags(std::int32_t value, const std::function<void(std::int32_t)>& each) {
  // For example, 0x1A gives 0x2, 0x8 and 0x10 in three calls.
  for (std::int32_t mask = 0x1; mask <= 0x10; mask <<= 1)
    if (value & mask) each(value & mask);
}

std::int32_t SegmentIndicator(const MessageDataView& view) {
  const unsigned char* h = view.Header(ZBMessage::kExtension, sizeof(ZBMDE));
  if (h == nullptr) return 0;
  const std::int32_t flags = ReadInt(h + offsetof(ZBMDE, MsgFlags));
  // Either bit of a pair is enough: flags 0x0A set both and give 3, while 0x1 alone gives 0.
  const bool segment = (flags & (0x2 | 0x4)) != 0;
  const bool group = (flags & (0x8 | 0x10)) != 0;
  if (segment && group) return 3;
  if (segment) return 1;
  if (group) return 2;
  return 0;
}
