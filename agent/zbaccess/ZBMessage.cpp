/*
 * Keeps a message's buffer, valid length and header offsets in step while the message is built,
 * copied, grown, cut or handed over. The copy operations bring the descriptor and extension over
 * first, then CopyContent takes the bytes and bookkeeping. The accessors turn offsets into
 * addresses at the moment of the call, checked against the current valid length, so a pointer they
 * gave must be fetched again after the buffer is replaced.
 */
#include "zbaccess/ZBMessage.h"

#include <algorithm>
#include <climits>
#include <cstring>

ZBMessage::ZBMessage(std::int32_t capacity) : ZBBuffer(capacity) {
  std::fill(std::begin(located_), std::end(located_), -1);
  std::memset(appFormat_, ' ', sizeof appFormat_);
}

ZBMessage::ZBMessage(const void* bytes, std::int32_t count) : ZBBuffer(count > 0 ? count : 0) {
  std::fill(std::begin(located_), std::end(located_), -1);
  // The base classes are already constructed here, so these values come from the new descriptor.
  std::memcpy(appFormat_, Format(), sizeof appFormat_);
  appEncoding_ = Encoding();
  appCcsid_ = CodedCharSetId();
  if (count > 0 && Data() != nullptr && bytes != nullptr) {
    std::memcpy(Data(), bytes, static_cast<std::size_t>(count));
    SetDataLength(count);
    appOffset_ = 0;
    appLength_ = count;
  } else {
    appOffset_ = -1;
    appLength_ = 0;
  }
}

ZBMessage::ZBMessage(const ZBMessage& other)
    : ZBBuffer(other.Capacity()), MessageDescriptor(other), MessageDescriptorExtension(other) {
  CopyContent(other);
}

ZBMessage& ZBMessage::operator=(const ZBMessage& other) {
  if (&other == this) return *this;
  // Must precede CopyContent, whose empty case reads Format, Encoding and CodedCharSetId from this
  // message's own descriptor.
  static_cast<MessageDescriptor&>(*this) = other;
  static_cast<MessageDescriptorExtension&>(*this) = other;
  ReAllocate1(other.Capacity());
  CopyContent(other);
  return *this;
}

void ZBMessage::CopyContent(const ZBMessage& other) {
  // Cleared up front so that the empty case below leaves no offsets from the former content.
  std::fill(std::begin(located_), std::end(located_), -1);
  if (other.dataLength_ > 0 && Data() != nullptr) {
    std::memcpy(Data(), other.Data(), static_cast<std::size_t>(other.dataLength_));
    dataLength_ = other.dataLength_;
    messageLength_ = other.messageLength_;
    std::copy(std::begin(other.located_), std::end(other.located_), std::begin(located_));
    appOffset_ = other.appOffset_;
    appLength_ = other.appLength_;
    std::memcpy(appFormat_, other.appFormat_, sizeof appFormat_);
    appEncoding_ = other.appEncoding_;
    appCcsid_ = other.appCcsid_;
    headersConverted_ = other.headersConverted_;
  } else {
    dataLength_ = 0;
    messageLength_ = 0;
    appOffset_ = 0;
    appLength_ = 0;
    std::memcpy(appFormat_, Format(), sizeof appFormat_);
    appEncoding_ = Encoding();
    appCcsid_ = CodedCharSetId();
    headersConverted_ = false;
  }
}

ZBMessage& ZBMessage::operator+=(const ZBMessage& other) {
  std::int32_t add = other.dataLength_;
  if (add <= 0 || other.Data() == nullptr) return *this;
  std::int64_t wanted = static_cast<std::int64_t>(dataLength_) + add;
  // The growth below doubles newLength, which would overflow an int above this limit.
  if (wanted > INT_MAX / 2) return *this;
  std::int32_t newLength = static_cast<std::int32_t>(wanted);
  // With 60 bytes held, 50 to add and a capacity of 100, the new length 110 does not fit and 220
  // bytes are requested. Nothing has been changed yet if that fails.
  if (Capacity() < newLength && ReAllocate(newLength * 2) == nullptr) return *this;
  // Appending a message to itself: the source bytes are the old valid part.
  std::memmove(Data() + dataLength_, other.Data(), static_cast<std::size_t>(add));
  dataLength_ = newLength;
  messageLength_ = newLength;
  appLength_ += add;
  return *this;
}

unsigned char* ZBMessage::ReAllocate(std::int32_t capacity) {
  unsigned char* block;
  if (dataLength_ != 0) {
    block = ReAllocate2(capacity, dataLength_);
    if (block == nullptr) return nullptr;
  } else {
    block = ReAllocate1(capacity);
  }
  // A smaller buffer cuts the spans too: 100 valid bytes with application data at 40 for 60,
  // reduced to a capacity of 80, leave 80 valid bytes and an application length of 40.
  dataLength_ = std::min(dataLength_, Capacity());
  if (appOffset_ >= 0) appLength_ = std::max(0, std::min(appLength_, dataLength_ - appOffset_));
  return block;
}

void ZBMessage::KeepLeading(std::int32_t bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes >= dataLength_) return;
  // Clears up to the capacity, not just to the old valid length.
  if (Data() != nullptr) std::memset(Data() + bytes, 0, static_cast<std::size_t>(Capacity() - bytes));
  dataLength_ = bytes;
  for (std::int32_t& offset : located_)
    if (offset >= bytes) offset = -1;
  if (appOffset_ > bytes) {
    appOffset_ = -1;
    appLength_ = 0;
  } else if (appOffset_ >= 0) {
    appLength_ = std::min(appLength_, bytes - appOffset_);
  }
}

void ZBMessage::ReAssignMessage(ZBMessage& other) {
  // Without this test the last two lines would zero the lengths of a message that still has its
  // data.
  if (&other == this) return;
  ReAssignBuffer(other);
  other.dataLength_ = dataLength_;
  other.messageLength_ = messageLength_;
  static_cast<MessageDescriptor&>(other) = static_cast<const MessageDescriptor&>(*this);
  dataLength_ = 0;
  messageLength_ = 0;
}

const unsigned char* ZBMessage::GroupId() const {
  const unsigned char* own = MessageDescriptor::GroupId();
  if (!NoGroupId(own)) return own;
  const unsigned char* mde = LocatedHeader(kExtension);
  if (mde != nullptr) return mde + offsetof(ZBMDE, GroupId);
  return nullptr;
}

unsigned char* ZBMessage::LocatedHeader(HeaderKind kind) {
  std::int32_t off = located_[kind];
  return off >= 0 && off < dataLength_ && Data() != nullptr ? Data() + off : nullptr;
}

const unsigned char* ZBMessage::LocatedHeader(HeaderKind kind) const {
  std::int32_t off = located_[kind];
  return off >= 0 && off < dataLength_ && Data() != nullptr ? Data() + off : nullptr;
}

void ZBMessage::SetLocatedHeader(HeaderKind kind, std::int32_t offset) { located_[kind] = offset; }

void ZBMessage::ClearLocatedHeaders() { std::fill(std::begin(located_), std::end(located_), -1); }

unsigned char* ZBMessage::ApplicationData() {
  // An offset equal to the valid length is accepted, so empty application data behind the headers
  // still has a location, unlike a located header, which needs at least one valid byte.
  return appOffset_ >= 0 && Data() != nullptr && appOffset_ <= dataLength_ ? Data() + appOffset_ : nullptr;
}

const unsigned char* ZBMessage::ApplicationData() const {
  return appOffset_ >= 0 && Data() != nullptr && appOffset_ <= dataLength_ ? Data() + appOffset_ : nullptr;
}

void ZBMessage::SetApplicationDescription(const char* format8, std::int32_t encoding, std::int32_t ccsid) {
  // A null format keeps the former one, while encoding and CCSID are replaced regardless. Eight
  // bytes are read, with no terminator expected.
  if (format8 != nullptr) std::memcpy(appFormat_, format8, sizeof appFormat_);
  appEncoding_ = encoding;
  appCcsid_ = ccsid;
}
