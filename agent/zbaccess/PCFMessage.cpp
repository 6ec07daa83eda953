/*
 * Builds command messages by appending typed structures behind a fixed header, and turns received
 * messages into native form so that they can be searched. Appends reserve room at the end of the
 * data, commit the new length and raised parameter count, then fill the structure in; the first
 * two steps share the data length and the thread's registered exception. Received data goes
 * through Translate before lookups, because every walk trusts the header's count and each
 * structure's length to be native integers. The resource-name lookups share one cached position,
 * which a takeover or Reset drops.
 */
#include "zbaccess/PCFMessage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/ConfigFacts.h"
#include "foundation/PCFOverflowException.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/ZBAccessHooks.h"
#include "zbm/zbm_records.h"

RAS1_UNIT("PCFMessage");

using namespace pcf;

namespace {

const std::int32_t kDefaultHeader[kHeaderWords] = {kTypeCommand, kHeaderLength, 1, 0, 1, 1, 0, 0, 0};

// Both setters do nothing on a reply without a header, so the codes are then silently dropped.
void SetReplyCodes(PCFMessage* reply, int compCode, int reason) {
  reply->SetCompCode(compCode);
  reply->SetReasonCode(reason);
}

// The exception handler writes completion code and reason into replies
// through the queue-manager layer's hooks; whoever holds a PCFMessage has
// this file linked, so the hooks are in place before any reply exists.
const bool kReplyHooksInstalled = [] {
  ZBAccessSetReplyCodes(&SetReplyCodes);
  ZBAccessInstallHooks();
  return true;
}();

}  // namespace

PCFMessage::PCFMessage(std::int32_t size, std::int32_t maximum)
    : ZBMessage(size > 0 ? size : 0), maximum_(maximum), cursor_(nullptr) {
  (void)kReplyHooksInstalled;
  // The capacity is tested as well as the requested size because the header is written straight
  // into the buffer.
  if (size >= kHeaderLength && Capacity() >= kHeaderLength) {
    WriteDefaultHeader();
    SetMsgType(ZBMT_REQUEST);
    SetFeedback(0);
    SetFormat1(ZBFMT_ADMIN);
    SetPersistence(ZBPER_NOT_PERSISTENT);
  }
}

// A cursor points at the message it was made for, so the copy starts without one and searches its
// own data on first use.
PCFMessage::PCFMessage(const PCFMessage& other)
    : ZBMessage(other), maximum_(other.maximum_), cursor_(nullptr), textsUnread_(other.textsUnread_) {}

PCFMessage::PCFMessage(const ZBMessage& other) : ZBMessage(other), maximum_(kMaximumSize), cursor_(nullptr) {
  // Readers copy each received message out of the buffer they get into, and
  // the queue manager leaves a message as it was put when it cannot convert
  // it (or is not asked to): another platform's integers and texts must not
  // reach them as they arrived.
  if (HasHeader()) Translate();
}

PCFMessage& PCFMessage::operator<<(ZBMessage& received) {
  // Dropped before the length test, so a message that is turned away as too short also clears the
  // cached position.
  DropCursor();
  if (&received == this || received.DataLength() < kHeaderLength) return *this;
  received.ReAssignMessage(*this);
  SetApplicationData(0, DataLength());
  Translate();
  return *this;
}

void PCFMessage::WriteDefaultHeader() {
  for (int i = 0; i < kHeaderWords; ++i) Store32(Data() + 4 * i, kDefaultHeader[i]);
  SetDataLength(kHeaderLength);
  SetApplicationData(0, kHeaderLength);
}

// Only the data goes back to its default; the descriptor keeps what it held, including anything
// copied from a received message.
void PCFMessage::Reset() {
  DropCursor();
  if (Data() == nullptr || Capacity() < kHeaderLength) return;
  WriteDefaultHeader();
}

void PCFMessage::SetHeaderField(std::int32_t offset, std::int32_t v) {
  if (HasHeader()) Store32(Data() + offset, v);
}

std::int32_t PCFMessage::StrucLength() const { return HeaderField(kHeaderStrucLength); }
std::int32_t PCFMessage::CompCode() const { return HeaderField(kHeaderCompCode); }
std::int32_t PCFMessage::Reason() const { return HeaderField(kHeaderReason); }
std::int32_t PCFMessage::Command() const { return HeaderField(kHeaderCommand); }
std::int32_t PCFMessage::Type() const { return HeaderField(kHeaderType); }
std::int32_t PCFMessage::SequenceNumber() const { return HeaderField(kHeaderMsgSeqNumber); }
std::int32_t PCFMessage::Control() const { return HeaderField(kHeaderControl); }

// A bare 36-byte header is not an event, even with the event type, since there would be no
// parameters to read.
bool PCFMessage::IsEvent() const { return Data() != nullptr && Type() == kTypeEvent && DataLength() > kHeaderLength; }

void PCFMessage::SetType(std::int32_t v) { SetHeaderField(kHeaderType, v); }
void PCFMessage::SetCommand(std::int32_t v) { SetHeaderField(kHeaderCommand, v); }
void PCFMessage::SetStrucLength(std::int32_t v) { SetHeaderField(kHeaderStrucLength, v); }
void PCFMessage::SetVersion(std::int32_t v) { SetHeaderField(kHeaderVersion, v); }
void PCFMessage::SetSeqNumber(std::int32_t v) { SetHeaderField(kHeaderMsgSeqNumber, v); }
void PCFMessage::SetControl(std::int32_t v) { SetHeaderField(kHeaderControl, v); }
void PCFMessage::SetCompCode(std::int32_t v) { SetHeaderField(kHeaderCompCode, v); }
void PCFMessage::SetReasonCode(std::int32_t v) { SetHeaderField(kHeaderReason, v); }

// The maximum is compared with the buffer size asked for, not with the data. ReserveGrowing asks
// for double, so with a maximum of 524288 an append that must grow the buffer to hold 262148 bytes
// asks for 524296 and registers the overflow.
unsigned char* PCFMessage::ReAllocate(std::int32_t newSize) {
  if (maximum_ != 0 && newSize > maximum_) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("PCF message %p overflow: %d bytes, maximum %d", this, newSize, maximum_);
    TolvaExceptionHandler::Get()->Create2(PCFOverflowException(this, newSize));
  }
  return ZBMessage::ReAllocate(newSize);
}

unsigned char* PCFMessage::ReserveGrowing(std::int64_t length) {
  // Appending to a message without header would overwrite whatever lies
  // where the ParameterCount should be.
  if (!HasHeader()) return nullptr;
  std::int64_t needed = static_cast<std::int64_t>(DataLength()) + length;
  // Keeps the doubling below within an int32: the limit is 1073741823, and twice that is
  // 2147483646.
  if (needed > kLargestData) {
    TolvaExceptionHandler::Get()->Create2(PCFOverflowException(this, INT_MAX));
    return nullptr;
  }
  if (Capacity() < needed) ReAllocate(static_cast<std::int32_t>(2 * needed));
  // Catches an exception registered before this append as well as the overflow ReAllocate may just
  // have registered; in the second case the buffer has grown but the append is still skipped.
  if (!TolvaExceptionHandler::Get()->NoException()) return nullptr;
  if (Capacity() < needed) return nullptr;
  return Data() + DataLength();
}

int PCFMessage::NewFilter3(std::int32_t id, std::int32_t value, std::int32_t op) {
  unsigned char* s = Reserve(kIntegerFilterLength);
  if (s == nullptr) return 1;
  Commit(kIntegerFilterLength);
  Store32(s + kType, kIntegerFilter);
  Store32(s + kStrucLength, kIntegerFilterLength);
  Store32(s + kParameter, id);
  Store32(s + kFilterOperator, op);
  Store32(s + kIntegerFilterValue, value);
  return 1;
}

// A null text still appends a structure, one with length 0, so the parameter is present but empty.
int PCFMessage::NewParameter2(std::int32_t id, const char* text) {
  return NewParameter3(id, text, text != nullptr ? static_cast<std::int32_t>(std::strlen(text)) : 0, 0);
}

int PCFMessage::NewFilter2(std::int32_t id, const char* text, std::int32_t op) {
  return NewFilter(id, text, text != nullptr ? static_cast<std::int32_t>(std::strlen(text)) : 0, op, 0);
}

int PCFMessage::NewFilter(std::int32_t id, const char* text, std::int32_t length, std::int32_t op,
                          std::int32_t ccsid) {
  return AppendText(kStringFilter, id, text, length, op, ccsid);
}

// The two trailing zeros are placeholders: AppendText writes neither operator nor CCSID for a
// plain byte string.
int PCFMessage::NewCFBSParameter(std::int32_t id, const void* bytes, std::int32_t length) {
  return AppendText(kByteString, id, bytes, length, 0, 0);
}

int PCFMessage::NewCFBSFilter(std::int32_t id, const void* bytes, std::int32_t length, std::int32_t op) {
  return AppendText(kByteStringFilter, id, bytes, length, op, 0);
}

int PCFMessage::NewParameterList1(std::int32_t id, std::int32_t count, const std::int32_t* values) {
  if (values == nullptr || count < 0) count = 0;
  // Computed in 64 bits because 4 * 1073741824 would wrap to 0 in 32 bits and pass as an empty
  // list. Reserve refuses totals that large, so the narrowing casts below lose nothing.
  std::int64_t total = kListValues + 4 * static_cast<std::int64_t>(count);
  unsigned char* s = Reserve(total);
  if (s == nullptr) return 1;
  Commit(static_cast<std::int32_t>(total));
  Store32(s + kType, kIntegerList);
  Store32(s + kStrucLength, static_cast<std::int32_t>(total));
  Store32(s + kParameter, id);
  Store32(s + kListCount, count);
  if (count > 0) std::memcpy(s + kListValues, values, 4 * static_cast<std::size_t>(count));
  return 1;
}

// The search ends at the first malformed structure, so a match lying behind one is reported as not
// found. The caller's cursor is left untouched on failure.
bool PCFMessage::FindStruc(std::int32_t type, std::int32_t id, PCFMessageIterator* cursor) {
  if (!HasHeader()) return false;
  std::int32_t at = FindTopLevel(Data(), DataLength(), NumberParameters(), type, id);
  if (at < 0) return false;
  if (cursor != nullptr) *cursor = PCFMessageIterator(this, at);
  return true;
}

std::int32_t PCFMessage::ResourceType() const {
  switch (Command()) {
    case kCmdInquireQMgr: return kQMgrName;
    case kCmdInquireQ:
    case kCmdResetQStats: return kQName;
    case kCmdInquireChannel:
    case kCmdInquireChannelStatus:
    case kCmdInquireClusterQMgr: return kChannelName;
    case kCmdInquireNamelist: return kNamelistName;
    default: return 0;
  }
}

bool PCFMessage::FindResourceNameStruc() {
  std::int32_t id = ResourceType();
  if (id == 0) return false;
  PCFMessageIterator found(this);
  // The byte string is tried only when no string matches, so a string wins even if it comes later
  // in the message.
  if (!FindStruc(kString, id, &found) && !FindStruc(kByteString, id, &found)) return false;
  cursor_ = found;
  hasCursor_ = true;
  return true;
}

std::int32_t PCFMessage::ResourceNameLength() {
  if (!HasHeader()) return 0;
  // Only a successful search is cached; a message without the name is walked again on each call.
  if (!hasCursor_ && !FindResourceNameStruc()) return 0;
  return cursor_.StringLength();
}

void PCFMessage::ResourceName(char* buffer, std::int32_t size) {
  if (!HasHeader() || buffer == nullptr) return;
  // Emptied before the search, so a missing parameter leaves a terminated empty text.
  buffer[0] = '\0';
  if (!hasCursor_ && !FindResourceNameStruc()) return;
  const char* text = cursor_.String();
  if (text != nullptr) CopyString(buffer, text, size, cursor_.StringLength());
}

// Null also comes back when the allocation fails, so it does not prove that the parameter is
// absent.
char* PCFMessage::EscapeText() {
  PCFMessageIterator it(this);
  if (!FindStruc(kString, kEscapeText, &it) && !FindStruc(kByteString, kEscapeText, &it)) return nullptr;
  std::int32_t length = it.StringLength();
  char* copy = new (std::nothrow) char[static_cast<std::size_t>(length) + 1];
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, it.String(), static_cast<std::size_t>(length));
  copy[length] = '\0';
  return copy;
}

// Converts the header, then walks the top-level structures, each call to TranslateStructure
// covering a group with all its nested structures. Conversion is in place, so lengths and
// positions stay the same.
bool PCFMessage::Translate() {
  std::int32_t encoding = Encoding();
  std::int32_t ccsid = CodedCharSetId();
  std::int32_t target = ConfigFacts::ConnectionCCSID();
  // 0 is "the queue manager's", which is the connection's: say so.
  if (ccsid == 0) {
    ccsid = target;
    SetCodedCharSetId(target);
  }
  if (encoding == kEncodingNative && ccsid == target) return true;
  if (!HasHeader()) return true;
  // The header comes first because the parameter count read below must already be native.
  if (encoding != kEncodingNative) {
    for (int i = 0; i < kHeaderWords; ++i) {
      std::int32_t v = Load32(Data() + 4 * i);
      Translate1(&v, encoding);
      Store32(Data() + 4 * i, v);
    }
  }
  // Integers of a foreign encoding must all be converted, also after a text
  // failed, or the walk of the rest of the message would read garbage.
  bool integersToDo = (encoding & 0x0F) != 0 && (encoding & 0x0F) != 2;
  bool convertText = true;
  bool ok = true;
  std::int32_t pos = kHeaderLength;
  std::int32_t count = NumberParameters();
  for (std::int32_t i = 0; i < count; ++i) {
    if (pos >= DataLength()) {
      if (RAS1_FLAGS() & RAS1_ERROR)
        RAS1_PRINTF("PCF message holds %d of its %d parameters, rest ignored", i, count);
      ok = false;
      break;
    }
    // TranslateStructure clears convertText when a text fails; comparing with the earlier value
    // finds the one step where that happened.
    bool textBefore = convertText;
    std::int32_t len = TranslateStructure(Data() + pos, DataLength() - pos, encoding, ccsid, convertText);
    if (textBefore && !convertText) {
      // Message 22, once; the texts that follow stay as they arrived.
      TolvaExceptionHandler::Get()->HandleAndRemove(0);
      textsUnread_ = true;
      // With native integers the remaining structures need no work. The result stays true, so
      // callers learn of the failed text from TextsUnread.
      if (!integersToDo) break;
    }
    if (len == 0) {
      if (RAS1_FLAGS() & RAS1_ERROR) {
        RAS1_PRINTF("Malformed PCF parameter %d at offset %d, rest of message ignored", i + 1, pos);
        RAS1_DUMP(Data() + pos, static_cast<std::size_t>(std::min(64, DataLength() - pos)), "Malformed structure");
      }
      ok = false;
      break;
    }
    pos += len;
  }
  // Set even after the walk stopped early: the header is already native, and a second Translate
  // under the old encoding would swap it back.
  SetEncoding(kEncodingNative);
  SetCodedCharSetId(target);
  return ok;
}

// The iterator gives length 0 for a broken structure and at the end of the data, so a count of 3
// over two structures fails on the third step. Bytes behind the last counted structure are not
// looked at.
bool PCFMessage::IsWellFormed() {
  if (!HasHeader()) return false;
  PCFMessageIterator it(this);
  std::int32_t count = NumberParameters();
  // A negative count would skip the loop and pass as well formed.
  if (count < 0) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    if (it.Length() == 0) return false;
    it.Next();
  }
  return true;
}
