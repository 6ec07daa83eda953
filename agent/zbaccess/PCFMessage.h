// One PCF message (programmable command format): a 36-byte header followed
// by typed parameter structures (layout in PCFFormat.h). Commands are built
// here (header, then parameters appended one by one); replies, events and
// statistics messages are taken over from a received ZBMessage, translated
// to native form, and read through the header accessors, FindStruc and a
// PCFMessageIterator.
//
// Appending never reports failure through its result: an overflow past the
// maximum size or a failed allocation is registered with the process-wide
// exception handler, the append is skipped, and the builder tests the
// handler before sending. While any exception is registered nothing is
// appended.
//
// Objects are made and released through the counted memory manager (the
// ZBMessage base). One thread at a time; no locking.
#ifndef ZBACCESS_PCFMESSAGE_H
#define ZBACCESS_PCFMESSAGE_H

#include <cstdint>
#include <cstring>

#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbaccess/ZBMessage.h"

class PCFMessage : public ZBMessage {
 public:
  // Buffer size and maximum most builders use.
  static constexpr std::int32_t kCommandSize = 1024;
  static constexpr std::int32_t kMaximumSize = 0x80000;  // 524288

  // A message with a buffer of `size` bytes. With size >= 36 it holds the
  // default header {1, 36, 1, 0, 1, 1, 0, 0, 0} and its descriptor is that of
  // a command (request, no feedback, format "ZBADMIN ", not persistent);
  // smaller sizes give an empty message that waits for operator<<.
  // `maximum` bounds buffer growth (0: no limit).
  explicit PCFMessage(std::int32_t size, std::int32_t maximum = kMaximumSize);
  // Deep copy of data, descriptor and extension with the same maximum; the
  // copy has no cached resource-name position.
  PCFMessage(const PCFMessage& other);
  // Deep copy of a plain message, such as one just received, brought into
  // native form like a message taken over by operator<< (Translate);
  // maximum 524288.
  explicit PCFMessage(const ZBMessage& other);
  PCFMessage& operator=(const PCFMessage&) = delete;
  ~PCFMessage() = default;

  // Takes over a received message of at least 36 bytes: its buffer moves
  // here (the received message is left empty), its descriptor is copied,
  // and the data is translated to native form (Translate). A shorter message
  // changes nothing here. The cached resource-name position is dropped in
  // every case.
  PCFMessage& operator<<(ZBMessage& received);

  // Back to the bare default header (data length 36), keeping the buffer;
  // drops the cached resource-name position. Needs a buffer of 36 bytes.
  void Reset();

  // True when the data holds the 36-byte header.
  bool HasHeader() const { return Data() != nullptr && DataLength() >= 36; }

  // Header fields; 0 when the message has no header.
  // Inline: walks read the count before their loop, and a call there would
  // make the compiler check the message again on every step.
  std::int32_t NumberParameters() const { return HeaderField(pcf::kHeaderParameterCount); }
  std::int32_t StrucLength() const;
  std::int32_t CompCode() const;
  std::int32_t Reason() const;
  std::int32_t Command() const;
  std::int32_t Type() const;
  std::int32_t SequenceNumber() const;
  std::int32_t Control() const;
  // A message of type 7 with at least one byte of parameters.
  bool IsEvent() const;

  // Header setters; nothing happens when the message has no header.
  void SetType(std::int32_t v);
  void SetCommand(std::int32_t v);
  void SetStrucLength(std::int32_t v);
  void SetVersion(std::int32_t v);
  void SetSeqNumber(std::int32_t v);
  void SetControl(std::int32_t v);
  void SetCompCode(std::int32_t v);
  void SetReasonCode(std::int32_t v);

  // Appenders: each appends one top-level structure and raises the header's
  // ParameterCount, and returns 1 whatever happened (test the handler).
  // Texts and bytes are copied; padding is blanks. Negative lengths and
  // counts count as 0. A message without header is left alone.
  // Integer (3).
  int NewParameter1(std::int32_t id, std::int32_t value);
  // String (4) of the terminated text, CCSID 0.
  int NewParameter2(std::int32_t id, const char* text);
  // String (4) of `length` characters of `text` with that CCSID.
  int NewParameter3(std::int32_t id, const char* text, std::int32_t length, std::int32_t ccsid);
  // String filter (14) of the terminated text, CCSID 0.
  int NewFilter2(std::int32_t id, const char* text, std::int32_t op);
  // String filter (14) of `length` characters.
  int NewFilter(std::int32_t id, const char* text, std::int32_t length, std::int32_t op, std::int32_t ccsid);
  // Integer filter (13).
  int NewFilter3(std::int32_t id, std::int32_t value, std::int32_t op);
  // Byte string (9) of `length` bytes.
  int NewCFBSParameter(std::int32_t id, const void* bytes, std::int32_t length);
  // Byte-string filter (15) of `length` bytes.
  int NewCFBSFilter(std::int32_t id, const void* bytes, std::int32_t length, std::int32_t op);
  // Integer list (5) of `count` values.
  int NewParameterList1(std::int32_t id, std::int32_t count, const std::int32_t* values);

  // Looks through the top-level structures (each group skipped whole) for
  // the first of that type and parameter id; `cursor`, when given, is left
  // on it. False when there is none.
  bool FindStruc(std::int32_t type, std::int32_t id, PCFMessageIterator* cursor = nullptr);
  // Parameter id naming the object a reply of this command describes
  // (2015, 2016, 3501 or 2010); 0 for other commands or without header.
  std::int32_t ResourceType() const;
  // Locates the resource-name parameter as a string, else as a byte string,
  // and caches its position. True when found.
  bool FindResourceNameStruc();
  // StringLength of the resource-name parameter; 0 when there is none.
  std::int32_t ResourceNameLength();
  // Copies the resource name by CopyString's rules with limit `size`:
  // `buffer` must hold size + 1 bytes. Empty when there is no such
  // parameter; untouched when the message has no header.
  void ResourceName(char* buffer, std::int32_t size);
  // A terminated copy of the escape text (parameter 3014, string or byte
  // string) allocated with new[]; the caller delete[]s it. Null when absent.
  char* EscapeText();

  // Grows the buffer to `newSize`, keeping the data. Past a non-zero
  // maximum a PCFOverflowException is registered first (the buffer still
  // grows). Gives the new block, null when none could be had.
  unsigned char* ReAllocate(std::int32_t newSize);
  std::int32_t MaximumSize() const { return maximum_; }

  // Converts a received message to native integers and the connection's
  // character set, unless it already is in both; afterwards the descriptor
  // says encoding 546 and the connection's CCSID. A text in a character set
  // that cannot be converted is reported once (message 22) and the remaining
  // texts are left as they are. False when a malformed structure or a
  // ParameterCount larger than the data stopped the walk (reported to the
  // trace); the structures before it are converted.
  bool Translate();
  // True when the last Translate left texts unconverted (message 22): the
  // message's texts cannot be read as the connection's character set.
  bool TextsUnread() const { return textsUnread_; }

  // True when the header is there and the ParameterCount top-level
  // structures, with everything nested in groups, are all well formed and
  // lie within the data.
  bool IsWellFormed();

 private:
  // Room for one structure of `length` bytes at the end of the data: null
  // when the append must be skipped (no header, overflow, registered
  // exception, no memory).
  // Appends mostly fit the buffer: that case is decided here, inline.
  unsigned char* Reserve(std::int64_t length) {
    std::int64_t needed = static_cast<std::int64_t>(DataLength()) + length;
    // The data length never exceeds the buffer, so 36 valid bytes mean a
    // buffer with the header. The calling thread's registration is read
    // directly (it is what NoException reads), sparing the check that the
    // handler is made on every append.
    if (DataLength() >= pcf::kHeaderLength && needed <= Capacity() && needed <= kLargestData &&
        tolva_detail::t_registration.exception == nullptr)
      return Data() + DataLength();
    return ReserveGrowing(length);
  }
  // Reserve when the buffer must grow or the append must be skipped.
  unsigned char* ReserveGrowing(std::int64_t length);
  // Records a structure of `length` bytes appended in the room Reserve gave.
  // Called before the structure is written: the writes go through byte
  // pointers, which could alias this object's fields, so everything read
  // from them is read first.
  void Commit(std::int32_t length) {
    std::int32_t now = DataLength() + length;
    // Reserve found the room: the old and the new length cover the header.
    // Said to the compiler, so that the setters' clamps against negative
    // lengths fold away.
    if (now < pcf::kHeaderLength) __builtin_unreachable();
    SetDataLength(now);
    std::int32_t valid = DataLength();
    if (valid < pcf::kHeaderLength) __builtin_unreachable();
    SetApplicationData(0, valid);
    unsigned char* count = Data() + pcf::kHeaderParameterCount;
    // A received reply's count is what its sender wrote: at its largest it
    // stays there (every walk also stops at the data's end) instead of
    // overflowing into a negative count that hides every parameter.
    const std::int32_t counted = pcf::Load32(count);
    if (counted < INT32_MAX) pcf::Store32(count, counted + 1);
  }
  // Largest structure or message we will ever try to build: the buffer is
  // asked for twice the needed length and must stay within an int32.
  static constexpr std::int64_t kLargestData = INT32_MAX / 2;
  int AppendText(std::int32_t type, std::int32_t id, const void* text, std::int32_t length, std::int32_t op,
                 std::int32_t ccsid);
  std::int32_t HeaderField(std::int32_t offset) const { return HasHeader() ? pcf::Load32(Data() + offset) : 0; }
  void SetHeaderField(std::int32_t offset, std::int32_t v);
  void WriteDefaultHeader();
  void DropCursor() { hasCursor_ = false; }

  std::int32_t maximum_;       // largest buffer without overflow, 0 no limit
  PCFMessageIterator cursor_;  // cached resource-name position
  bool hasCursor_ = false;     // cursor_ is set
  bool textsUnread_ = false;   // see TextsUnread
};

// The appenders most builders call are inline: an append that fits the
// buffer then costs no call of its own.
inline int PCFMessage::NewParameter1(std::int32_t id, std::int32_t value) {
  unsigned char* s = Reserve(pcf::kIntegerLength);
  if (s == nullptr) return 1;
  Commit(pcf::kIntegerLength);
  pcf::Store32(s + pcf::kType, pcf::kInteger);
  pcf::Store32(s + pcf::kStrucLength, pcf::kIntegerLength);
  pcf::Store32(s + pcf::kParameter, id);
  pcf::Store32(s + pcf::kIntegerValue, value);
  return 1;
}

// Inlined into each text appender, where the type is a constant and the
// switches fold away.
[[gnu::always_inline]] inline int PCFMessage::AppendText(std::int32_t type, std::int32_t id, const void* text,
                                                         std::int32_t length, std::int32_t op, std::int32_t ccsid) {
  if (text == nullptr || length < 0) length = 0;
  std::int32_t fixed;
  std::int32_t lengthField;
  switch (type) {
    case pcf::kString: fixed = pcf::kStringData; lengthField = pcf::kStringLength; break;
    case pcf::kByteString: fixed = pcf::kBytesData; lengthField = pcf::kBytesLength; break;
    case pcf::kStringFilter: fixed = pcf::kStringFilterData; lengthField = pcf::kStringFilterLength; break;
    default: fixed = pcf::kBytesFilterData; lengthField = pcf::kBytesFilterLength; break;
  }
  std::int64_t total = fixed + ((static_cast<std::int64_t>(length) + 3) & ~std::int64_t{3});
  unsigned char* s = Reserve(total);
  if (s == nullptr) return 1;
  Commit(static_cast<std::int32_t>(total));
  pcf::Store32(s + pcf::kType, type);
  pcf::Store32(s + pcf::kStrucLength, static_cast<std::int32_t>(total));
  pcf::Store32(s + pcf::kParameter, id);
  switch (type) {
    case pcf::kString: pcf::Store32(s + pcf::kStringCcsid, ccsid); break;
    case pcf::kStringFilter:
      pcf::Store32(s + pcf::kFilterOperator, op);
      pcf::Store32(s + pcf::kStringFilterCcsid, ccsid);
      break;
    case pcf::kByteStringFilter: pcf::Store32(s + pcf::kFilterOperator, op); break;
    default: break;
  }
  pcf::Store32(s + lengthField, length);
  // At most three bytes of padding: the last word is blanked whole and the
  // text copied over its start (over all of it when there is no padding).
  if (length > 0) {
    pcf::Store32(s + total - 4, pcf::kBlankWord);
    std::memcpy(s + fixed, text, static_cast<std::size_t>(length));
  }
  return 1;
}

inline int PCFMessage::NewParameter3(std::int32_t id, const char* text, std::int32_t length, std::int32_t ccsid) {
  return AppendText(pcf::kString, id, text, length, 0, ccsid);
}

inline PCFMessageIterator::PCFMessageIterator(PCFMessage* message)
    : PCFMessageIterator(message, message != nullptr && message->HasHeader() ? pcf::kHeaderLength : -1) {}

inline PCFMessageIterator::PCFMessageIterator(PCFMessage* message, std::int32_t offset)
    : message_(message), buffer_(message), groupStart_(-1), groupLength_(0), current_(offset) {
  Arrive();
}

namespace pcf {

// CopyString's copy of `n` characters, less trailing blanks and NULs.
[[gnu::always_inline]] inline void CopyPadded(char* destination, const char* source, int n) {
  // The padding is found in the source, and before the copy: reading back
  // bytes just copied waits for the copy's wide stores to land.
  int kept = n;
  while (kept > 0 && (source[kept - 1] == ' ' || source[kept - 1] == '\0')) --kept;
  // Inlined where the destination is a local buffer, the size has a known
  // bound, and the compiler would copy with a string instruction that is
  // slow to start; the library's copy of an unknown size is several times
  // faster for texts of this length.
  std::size_t size = static_cast<std::size_t>(n);
  asm("" : "+r"(size));
  std::memcpy(destination, source, size);
  destination[kept] = '\0';
}

}  // namespace pcf

// Copies a blank-padded PCF text into a terminated text: min(length, limit)
// characters (length 999: the source's terminated length), less trailing
// blanks and NULs. `destination` must hold limit + 1 bytes.
// Inline: reply parsers copy out every text they read, and at the call the
// limit is mostly a constant and the destination a local buffer, so the
// checks fold and the message's fields stay known across the copy.
inline void CopyString(char* destination, const char* source, int limit, int length) {
  if (destination == nullptr) return;
  if (source == nullptr || limit <= 0) {
    if (limit >= 0) destination[0] = '\0';
    return;
  }
  // Only the first `limit` characters can matter, so look no further.
  int n = length == 999 ? static_cast<int>(strnlen(source, static_cast<std::size_t>(limit)))
                        : length < 0 ? 0 : length < limit ? length : limit;
  pcf::CopyPadded(destination, source, n);
}

#endif  // ZBACCESS_PCFMESSAGE_H
