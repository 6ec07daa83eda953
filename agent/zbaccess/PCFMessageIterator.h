// A cursor over the parameter structures of a PCF message, with one group
// bound. Readers of replies, events, accounting and statistics messages walk
// with it: read the typed fields of the current structure, Next, and for a
// group copy the cursor, EnterGroup on the copy and walk Count structures.
//
// Received data is outside input, so every structure is checked before any
// field of it is read: against its type's minimum length, its own length
// fields and the bytes left in the message (or in the entered group). A
// structure that fails is treated as the end: the typed readers give 0 or
// null there and Next does not move past it. Walks must still be bounded by
// the counts in the header or group (ParameterCount, Count).
//
// Positions are kept as offsets into the message's buffer, so a cursor stays
// valid while the message grows. The cursor does not own the message, which
// must outlive it. Copy freely; one thread at a time.
//
// The structure under the cursor is checked once, when the cursor arrives on
// it, and its type and length are kept for the readers; the check is made
// again when the message's buffer or data length has changed since. A caller
// that rewrites the bytes of the current structure in place through
// CurrentStructure must step the cursor (or copy a fresh one) before reading
// it again.
#ifndef ZBACCESS_PCFMESSAGEITERATOR_H
#define ZBACCESS_PCFMESSAGEITERATOR_H

#include <cstdint>

#include "foundation/PZMemoryManager.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/ZBMessage.h"

class PCFMessage;

class PCFMessageIterator : public PZMemoryManager {
 public:
  // Positions on the first structure behind the 36-byte header; with no
  // message or a message without header the cursor is at end at once.
  // Inline (defined in PCFMessage.h), like the step and the readers.
  inline explicit PCFMessageIterator(PCFMessage* message);
  PCFMessageIterator(const PCFMessageIterator& other) = default;
  PCFMessageIterator& operator=(const PCFMessageIterator& other) = default;

  // True when there is no (well-formed) structure under the cursor.
  bool AtEnd() const { return Length() == 0; }

  // Type of the current structure, 0 at end.
  std::int32_t Type() const {
    Look();
    return type_;
  }
  // Bytes to step over the current structure: its StrucLength, the whole
  // extent for a group (header and every nested structure), 0 at end.
  std::int32_t Length() const {
    Look();
    return extent_;
  }
  // Steps over the current structure; the new structure's Type, 0 when the
  // cursor is now at end. At end it stays where it is.
  std::int32_t Next() {
    std::int32_t step = Length();
    if (step == 0) return 0;
    current_ += step;
    // The next structure's address from the one left: a walk waits for each
    // step's length, and this adds it to an address already at hand.
    here_ += static_cast<std::uint32_t>(step);
    // A structure was found, so there is a message, and Length made sure the
    // kept view is the message as it is now. Taken again from the message:
    // the compiler then sees the view equal to the message in the next
    // reader's check, and a walk pays for that check once, not per step.
    if (buffer_ == nullptr) __builtin_unreachable();
    seenData_ = buffer_->Data();
    seenLength_ = buffer_->DataLength();
    // The structure just left was found whole in the data as it is now: the
    // data is there with its header, and the new offset lies at or before
    // the bound.
    Found f = ExamineAt(here_, seenData_, seenLength_, Bound(seenLength_), current_);
    type_ = f.type;
    extent_ = f.extent;
    return type_;
  }
  // Parameter of the current structure, 0 at end.
  std::int32_t Parameter() const { return Length() != 0 ? pcf::Load32(At() + pcf::kParameter) : 0; }
  // Count of an integer list, string list or 64-bit list; ParameterCount of
  // a group; 0 otherwise. The items of a list lie within the message; a
  // string list of zero-width items counts no more of them than the bytes
  // left in its bound, or is refused as malformed.
  std::int32_t Count() const;
  // Value of an integer (3); 0 for any other type.
  std::int32_t IntegerValue() const {
    return Type() == pcf::kInteger ? pcf::Load32(At() + pcf::kIntegerValue) : 0;
  }
  // Value of a 64-bit integer (23); 0 for any other type.
  std::int64_t Integer64Value() const;
  // Item i of an integer list (5) or 64-bit list (25); 0 when i is out of
  // range or the structure is neither.
  std::int64_t ListValue(std::int32_t i) const;
  // StringLength of a string (4), string list (6, the item width; 0 when it
  // holds no item) or byte string (9); 0 otherwise.
  std::int32_t StringLength() const {
    switch (Type()) {
      case pcf::kString: return pcf::Load32(At() + pcf::kStringLength);
      // An empty list has no first item to read, whatever width it claims.
      case pcf::kStringList:
        return pcf::Load32(At() + pcf::kStringListCount) > 0 ? pcf::Load32(At() + pcf::kStringListLength) : 0;
      case pcf::kByteString: return pcf::Load32(At() + pcf::kBytesLength);
      default: return 0;
    }
  }
  // CodedCharSetId of a string (4) or string list (6); 0 otherwise.
  std::int32_t CodedCharSetId() const;
  // The Values of an integer list (5), Count of them; null otherwise.
  // Aligned: well-formed structures start on 4-byte boundaries.
  const std::int32_t* IntegerList() const;
  // Characters of a string (4), the first item of a string list (6) or the
  // bytes of a byte string (9); null otherwise. Blank-padded and not
  // terminated: copy StringLength characters (CopyString).
  const char* String() const {
    switch (Type()) {
      case pcf::kString: return reinterpret_cast<const char*>(At() + pcf::kStringData);
      case pcf::kStringList: return reinterpret_cast<const char*>(At() + pcf::kStringListData);
      case pcf::kByteString: return reinterpret_cast<const char*>(At() + pcf::kBytesData);
      default: return nullptr;
    }
  }
  // The current structure as it stands in the buffer; null at end. Valid
  // until the message's buffer changes.
  unsigned char* CurrentStructure() const;
  // Offset of the current structure in the message data, -1 when none.
  std::int32_t Offset() const { return current_; }

  // On a group: makes it the bound and moves to its first nested structure.
  // An empty group leaves the cursor at end with no bound. Elsewhere nothing.
  // Only one bound is kept; a nested group replaces it.
  void EnterGroup();
  // Drops the group bound without moving.
  void LeaveGroup();

  // Converts the current structure in place from the message descriptor's
  // integer encoding and character set to native integers and the
  // connection's character set. A group is converted with every structure
  // nested in it. A text that cannot be converted leaves a
  // MessageTranException registered with the exception handler.
  void Translate();

 private:
  friend class PCFMessage;
  // On the top-level structure at `offset` (-1: at end).
  inline PCFMessageIterator(PCFMessage* message, std::int32_t offset);
  // End of the bytes the cursor may look at (message data or group end).
  std::int32_t Bound() const { return Bound(buffer_ != nullptr ? buffer_->DataLength() : 0); }
  // The same for message data of `dataLength` bytes.
  std::int32_t Bound(std::int32_t dataLength) const {
    std::int32_t end = dataLength;
    if (groupStart_ >= 0 && groupStart_ + groupLength_ < end) end = groupStart_ + groupLength_;
    return end;
  }
  // What a check of one structure found: its Type and the bytes to step
  // over it (its StrucLength, a group's whole extent); both 0 at end or when
  // it is malformed.
  struct Found {
    std::int32_t type;
    std::int32_t extent;
  };
  // Checks the structure at offset `at` of `data` (`length` valid bytes),
  // looking at no byte at or past `bound`. Integers and strings, most of
  // what replies hold, are checked here inline; every other case goes to
  // ExamineAny, which checks any structure. Static, so that a cursor that
  // lives in one function stays in registers.
  static Found Examine(const unsigned char* data, std::int32_t length, std::int32_t bound, std::int32_t at) {
    if (data != nullptr && length >= pcf::kHeaderLength && at >= 0) return ExamineWithin(data, length, bound, at);
    return ExamineAny(data, length, bound, at);
  }
  // Examine for data known to be there and to hold the header, at an offset
  // known to be >= 0: what a step off a structure found whole knows already.
  static Found ExamineWithin(const unsigned char* data, std::int32_t length, std::int32_t bound, std::int32_t at) {
    return ExamineAt(data + static_cast<std::uint32_t>(at), data, length, bound, at);
  }
  // ExamineWithin of the structure at `s`, which is data + at.
  static Found ExamineAt(const unsigned char* s, const unsigned char* data, std::int32_t length, std::int32_t bound,
                         std::int32_t at) {
    std::int32_t available = bound - at;
    if (available >= pcf::kMinUnknown) {
      std::int32_t type = pcf::Load32(s + pcf::kType);
      std::int32_t len = pcf::Load32(s + pcf::kStrucLength);
      // CheckedStrucLength's rules for these two types. The StringLength of
      // a string is read only once its StrucLength is known to lie within
      // the bound.
      if (len <= available && (len & 3) == 0 &&
          (type == pcf::kInteger ? len >= pcf::kIntegerLength
                                 : type == pcf::kString && len >= pcf::kStringData &&
                                       static_cast<std::uint32_t>(pcf::Load32(s + pcf::kStringLength)) <=
                                           static_cast<std::uint32_t>(len - pcf::kStringData)))
        return {type, len};
    }
    return ExamineAny(data, length, bound, at);
  }
  // Reads the data and nothing else, so a caller's view of the message
  // holds across it.
  [[gnu::pure]] static Found ExamineAny(const unsigned char* data, std::int32_t length, std::int32_t bound,
                                        std::int32_t at);
  // Checks the structure under the cursor and keeps what it found, for the
  // message as it is now.
  void Arrive() const {
    Keep(buffer_ != nullptr ? buffer_->Data() : nullptr, buffer_ != nullptr ? buffer_->DataLength() : 0, false);
  }
  // Keeps what a check of the current structure in `data` (`length` valid
  // bytes) finds; `anyKind` skips the inline cases.
  void Keep(const unsigned char* data, std::int32_t length, bool anyKind) const {
    seenData_ = data;
    seenLength_ = length;
    std::int32_t bound = Bound(length);
    Found f = anyKind ? ExamineAny(data, length, bound, current_) : Examine(data, length, bound, current_);
    type_ = f.type;
    extent_ = f.extent;
    // A structure found lies in the data, at an offset >= 0.
    here_ = f.extent != 0 ? data + static_cast<std::uint32_t>(current_) : nullptr;
  }
  // Checks again when the message changed since the last Arrive.
  void Look() const {
    if (buffer_ != nullptr && (buffer_->Data() != seenData_ || buffer_->DataLength() != seenLength_))
      Keep(buffer_->Data(), buffer_->DataLength(), true);
  }
  // The current structure; only after Look found one.
  const unsigned char* At() const { return here_; }

  PCFMessage* message_;       // walked, not owned
  const ZBMessage* buffer_;   // the same message as its buffer, null none
  std::int32_t groupStart_;   // offset of the entered group, -1 none
  std::int32_t groupLength_;  // its extent in bytes, 0 none
  std::int32_t current_;      // offset of the current structure, -1 none
  // Found by Arrive for the message as it was then (buffer and length).
  mutable const unsigned char* seenData_ = nullptr;
  mutable std::int32_t seenLength_ = 0;
  mutable std::int32_t type_ = 0;     // Type, 0 at end
  mutable std::int32_t extent_ = 0;   // bytes to step over, 0 at end
  // The current structure in the data, seenData_ + current_; set with
  // extent_ and read only while it is not 0.
  mutable const unsigned char* here_ = nullptr;
};

// Extent of the group structure at `group` (its 16-byte header and all the
// structures nested in it, to any depth) looking at no more than `available`
// bytes; 0 when it is not a group or its nested structures do not fit or are
// malformed.
std::int32_t GetPCFGroupLength(const unsigned char* group, std::int32_t available);

// The constructors need the message class whole.
#include "zbaccess/PCFMessage.h"

#endif  // ZBACCESS_PCFMESSAGEITERATOR_H
