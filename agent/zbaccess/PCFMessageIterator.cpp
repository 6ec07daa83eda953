#include "zbaccess/PCFMessageIterator.h"

#include <iterator>

#include "foundation/TextHelpers.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

namespace pcf {

namespace {

// Smallest StrucLength of each type by type code; unknown types need Type,
// StrucLength and Parameter.
constexpr std::int8_t kMinimumLength[] = {
    kMinUnknown, kMinUnknown, kMinUnknown, kIntegerLength, kStringData, kListValues, kStringListData,
    kMinUnknown, kMinUnknown, kBytesData, kMinUnknown, kMinUnknown, kMinUnknown, kIntegerFilterLength,
    kStringFilterData, kBytesFilterData, kMinUnknown, kMinUnknown, kMinUnknown, kMinUnknown, kGroupHeaderLength,
    kMinUnknown, kMinUnknown, kInteger64Length, kMinUnknown, kListValues};

std::int32_t MinimumLength(std::int32_t type) {
  return static_cast<std::uint32_t>(type) < std::size(kMinimumLength) ? kMinimumLength[type] : kMinUnknown;
}

// Variable part of `length` bytes fits behind a fixed part of `fixed` bytes.
bool Fits(std::int64_t fixed, std::int64_t length, std::int32_t strucLength) {
  return length >= 0 && fixed + length <= strucLength;
}

// CheckedStrucLength's work, inlined into the cursor's step.
[[gnu::always_inline]] inline std::int32_t Check(const unsigned char* s, std::int32_t available) {
  if (s == nullptr || available < kMinUnknown) return 0;
  std::int32_t type = Load32(s + kType);
  std::int32_t len = Load32(s + kStrucLength);
  std::int32_t min = MinimumLength(type);
  // Every structure is a whole number of 4-byte words; that also keeps the
  // next one aligned for the typed readers.
  if (len < min || len > available || (len & 3) != 0) return 0;
  switch (type) {
    case kString:
      return Fits(kStringData, Load32(s + kStringLength), len) ? len : 0;
    case kIntegerList: {
      std::int64_t n = Load32(s + kListCount);
      return n >= 0 && Fits(kListValues, 4 * n, len) ? len : 0;
    }
    case kStringList: {
      std::int64_t n = Load32(s + kStringListCount);
      std::int64_t width = Load32(s + kStringListLength);
      // Items of width 0 take no room, so the count alone could claim
      // billions of them and every reader loops over the count: such a
      // list holds at most as many items as there are bytes left.
      if (width == 0 && n > available) return 0;
      return n >= 0 && width >= 0 && Fits(kStringListData, n * width, len) ? len : 0;
    }
    case kByteString:
      return Fits(kBytesData, Load32(s + kBytesLength), len) ? len : 0;
    case kStringFilter:
      return Fits(kStringFilterData, Load32(s + kStringFilterLength), len) ? len : 0;
    case kByteStringFilter:
      return Fits(kBytesFilterData, Load32(s + kBytesFilterLength), len) ? len : 0;
    case kGroup:
      return len == kGroupHeaderLength && Load32(s + kGroupCount) >= 0 ? len : 0;
    case kInteger64List: {
      std::int64_t n = Load32(s + kListCount);
      return n >= 0 && Fits(kListValues, 8 * n, len) ? len : 0;
    }
    default:
      return len;
  }
}

struct Extent {
  std::int32_t type;
  std::int32_t bytes;  // 0: broken
};

// The structure at `s` with everything nested in it, when a group: its type
// and the bytes it covers. A group whose nested structures do not fit is as
// broken as any other structure: walking into it would leave the data.
[[gnu::always_inline]] inline Extent Measure(const unsigned char* s, std::int32_t available) {
  std::int32_t len = Check(s, available);
  if (len == 0) return {0, 0};
  std::int32_t type = Load32(s + kType);
  if (type == kGroup) len = GetPCFGroupLength(s, available);
  return {len == 0 ? 0 : type, len};
}

}  // namespace

std::int32_t CheckedStrucLength(const unsigned char* s, std::int32_t available) { return Check(s, available); }

std::int32_t FindTopLevel(const unsigned char* data, std::int32_t length, std::int32_t count, std::int32_t type,
                          std::int32_t id) {
  std::int32_t pos = kHeaderLength;
  for (std::int32_t i = 0; i < count && pos < length; ++i) {
    const unsigned char* s = data + pos;
    const Extent e = Measure(s, length - pos);
    if (e.bytes == 0) return -1;
    if (e.type == type && Load32(s + kParameter) == id) return pos;
    pos += e.bytes;
  }
  return -1;
}

namespace {

// Integers of this encoding are not in our order.
bool Foreign(std::int32_t encoding) {
  std::int32_t bits = encoding & 0x0F;
  return bits != 0 && bits != 2;
}

void Convert32(unsigned char* at, std::int32_t encoding) {
  std::int32_t v = Load32(at);
  Translate1(&v, encoding);
  Store32(at, v);
}

void Convert64(unsigned char* at, std::int32_t encoding) {
  if (!Foreign(encoding)) return;
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = at[7 - i];
  std::memcpy(at, b, 8);
}

// Converts `length` characters in place; a text whose CCSID field says
// "embedded" is left alone, a converted one gets CCSID 0 (the descriptor's,
// which becomes the connection's).
void ConvertText(unsigned char* ccsidField, unsigned char* text, std::int64_t length, std::int32_t ccsid,
                 bool& convertText) {
  std::int32_t own = Load32(ccsidField);
  if (!convertText || own == kCcsidEmbedded) return;
  if (length > 0) Translate2(reinterpret_cast<char*>(text), static_cast<int>(length), own == 0 ? ccsid : own);
  if (TolvaExceptionHandler::Get()->ExceptionType() == kMessageTranExceptionType) {
    convertText = false;
    return;
  }
  Store32(ccsidField, 0);
}

// Converts one structure; a group only by its header, with its
// ParameterCount handed back in *nested. Gives its StrucLength, 0 when it
// is malformed (its fixed words may then be converted already).
std::int32_t TranslateOne(unsigned char* s, std::int32_t available, std::int32_t encoding, std::int32_t ccsid,
                          bool& convertText, std::int64_t* nested) {
  if (available < kMinUnknown) return 0;
  Convert32(s + kType, encoding);
  std::int32_t type = Load32(s + kType);
  std::int32_t min = MinimumLength(type);
  if (available < min) return 0;
  // Every fixed word of the type lies within its minimum length.
  for (std::int32_t off = kStrucLength; off < min; off += 4) {
    if (type == kInteger64 && off >= kInteger64Value) break;
    Convert32(s + off, encoding);
  }
  std::int32_t len = CheckedStrucLength(s, available);
  if (len == 0) return 0;
  switch (type) {
    case kString:
      ConvertText(s + kStringCcsid, s + kStringData, Load32(s + kStringLength), ccsid, convertText);
      break;
    case kStringList:
      ConvertText(s + kStringListCcsid, s + kStringListData,
                  static_cast<std::int64_t>(Load32(s + kStringListCount)) * Load32(s + kStringListLength), ccsid,
                  convertText);
      break;
    case kStringFilter:
      ConvertText(s + kStringFilterCcsid, s + kStringFilterData, Load32(s + kStringFilterLength), ccsid,
                  convertText);
      break;
    case kIntegerList:
      for (std::int32_t i = 0, n = Load32(s + kListCount); i < n; ++i) Convert32(s + kListValues + 4 * i, encoding);
      break;
    case kInteger64:
      Convert64(s + kInteger64Value, encoding);
      break;
    case kInteger64List:
      for (std::int32_t i = 0, n = Load32(s + kListCount); i < n; ++i) Convert64(s + kListValues + 8 * i, encoding);
      break;
    case kGroup:
      *nested = Load32(s + kGroupCount);
      break;
    default:
      break;
  }
  return len;
}

}  // namespace

std::int32_t TranslateStructure(unsigned char* s, std::int32_t available, std::int32_t encoding,
                                std::int32_t ccsid, bool& convertText) {
  std::int64_t remaining = 0;
  std::int32_t pos = TranslateOne(s, available, encoding, ccsid, convertText, &remaining);
  if (pos == 0 || Load32(s + kType) != kGroup) return pos;
  // Nested structures follow the group header in order, nested groups
  // included, so one flat walk with a running count covers any depth.
  while (remaining > 0) {
    if (pos >= available) return 0;
    std::int64_t more = 0;
    std::int32_t len = TranslateOne(s + pos, available - pos, encoding, ccsid, convertText, &more);
    if (len == 0) return 0;
    remaining += more - 1;
    pos += len;
  }
  return pos;
}

}  // namespace pcf

using namespace pcf;

std::int32_t GetPCFGroupLength(const unsigned char* group, std::int32_t available) {
  if (CheckedStrucLength(group, available) == 0 || Load32(group + kType) != kGroup) return 0;
  std::int64_t remaining = Load32(group + kGroupCount);
  std::int32_t extent = kGroupHeaderLength;
  // Each step consumes at least 12 bytes of `available`, so this ends.
  while (remaining > 0) {
    if (extent >= available) return 0;
    const unsigned char* s = group + extent;
    std::int32_t len = CheckedStrucLength(s, available - extent);
    if (len == 0) return 0;
    if (Load32(s + kType) == kGroup) remaining += Load32(s + kGroupCount);
    --remaining;
    extent += len;
  }
  return extent;
}

PCFMessageIterator::Found PCFMessageIterator::ExamineAny(const unsigned char* data, std::int32_t length,
                                                        std::int32_t bound, std::int32_t at) {
  // Without the header there are no structures.
  if (at < 0 || data == nullptr || length < kHeaderLength || at >= bound) return {0, 0};
  const Extent e = Measure(data + at, bound - at);
  return {e.type, e.bytes};
}

std::int32_t PCFMessageIterator::Count() const {
  switch (Type()) {
    case kIntegerList:
    case kInteger64List: return Load32(At() + kListCount);
    case kStringList: return Load32(At() + kStringListCount);
    case kGroup: return Load32(At() + kGroupCount);
    default: return 0;
  }
}

std::int64_t PCFMessageIterator::Integer64Value() const {
  return Type() == kInteger64 ? Load64(At() + kInteger64Value) : 0;
}

std::int64_t PCFMessageIterator::ListValue(std::int32_t i) const {
  std::int32_t type = Type();
  if ((type != kIntegerList && type != kInteger64List) || i < 0 || i >= Load32(At() + kListCount)) return 0;
  return type == kIntegerList ? Load32(At() + kListValues + 4 * i) : Load64(At() + kListValues + 8 * i);
}

std::int32_t PCFMessageIterator::CodedCharSetId() const {
  switch (Type()) {
    case kString: return Load32(At() + kStringCcsid);
    case kStringList: return Load32(At() + kStringListCcsid);
    default: return 0;
  }
}

const std::int32_t* PCFMessageIterator::IntegerList() const {
  if (Type() != kIntegerList) return nullptr;
  return reinterpret_cast<const std::int32_t*>(At() + kListValues);
}

unsigned char* PCFMessageIterator::CurrentStructure() const {
  return Length() != 0 ? message_->Data() + current_ : nullptr;
}

void PCFMessageIterator::EnterGroup() {
  if (Type() != kGroup) return;
  std::int32_t extent = Length();
  if (extent == 0) return;  // its nested structures do not fit
  groupStart_ = current_;
  groupLength_ = extent;
  current_ += kGroupHeaderLength;
  if (current_ >= groupStart_ + groupLength_) {
    groupStart_ = -1;
    groupLength_ = 0;
    current_ = -1;
  }
  Arrive();
}

void PCFMessageIterator::LeaveGroup() {
  groupStart_ = -1;
  groupLength_ = 0;
  Arrive();
}

void PCFMessageIterator::Translate() {
  if (current_ < 0 || message_ == nullptr || !message_->HasHeader()) return;
  std::int32_t bound = Bound();
  if (current_ >= bound) return;
  bool convertText = true;
  TranslateStructure(message_->Data() + current_, bound - current_, message_->Encoding(),
                     message_->CodedCharSetId(), convertText);
  // The structure's words may read differently now.
  Arrive();
}
