// One message as the agent gets or puts it: a growable data buffer, its
// descriptor and descriptor extension, and where the header walk found the
// queue manager's headers and the application data.
//
// Two lengths are kept apart. MessageLength is the length the queue manager
// reported for the message; after an accepted truncation it exceeds the
// buffer. DataLength is the number of valid bytes in the buffer (never more
// than its capacity); everything that copies, walks or parses the data uses
// DataLength only.
//
// Positions of headers and application data are offsets into this message's
// own buffer, so they stay valid when the buffer grows and in copies.
// Derived classes (the PCF message) add no virtual operations; a message is
// made and released through the counted memory manager with its own size.
#ifndef ZBACCESS_ZBMESSAGE_H
#define ZBACCESS_ZBMESSAGE_H

#include <cstdint>

#include "zbaccess/MessageDescriptor.h"
#include "zbaccess/MessageDescriptorExtension.h"
#include "zbaccess/ZBBuffer.h"

class ZBMessage : public ZBBuffer, public MessageDescriptor, public MessageDescriptorExtension {
 public:
  // Kinds of located header.
  enum HeaderKind { kExtension = 0, kXmitQueue = 1, kDeadLetter = 2, kDistribution = 3, kReference = 4 };
  static constexpr int kHeaderKinds = 5;

  // A buffer of `capacity` bytes (none for 0), new descriptor and extension,
  // no data, application data at the start with length 0 and an empty
  // description.
  explicit ZBMessage(std::int32_t capacity = 0);
  // A copy of `count` bytes as its data (no buffer for 0); the whole data is
  // application data described by the new descriptor.
  ZBMessage(const void* bytes, std::int32_t count);
  // Deep copy: descriptor, extension, a buffer of the other's capacity with
  // its valid bytes, headers and application data at the same offsets.
  ZBMessage(const ZBMessage& other);
  // Deep copy into this message (its buffer is replaced by one of the
  // other's capacity). When no buffer can be had this message ends empty.
  ZBMessage& operator=(const ZBMessage& other);
  ~ZBMessage() = default;

  // Appends the other's valid data (the buffer grows to twice the new length
  // when too small); the application data grows by as much. When the buffer
  // cannot grow nothing is appended.
  ZBMessage& operator+=(const ZBMessage& other);

  // Grows or replaces the buffer: with data held, its valid bytes are kept;
  // without, the old contents are discarded. Gives the new block, null when
  // none could be had (with data held the old block then stays).
  unsigned char* ReAllocate(std::int32_t capacity);

  // Moves the buffer into `other`, with this data length and a copy of this
  // descriptor; this message is left with no buffer and no data. The other's
  // extension, located headers and application data are not touched.
  void ReAssignMessage(ZBMessage& other);

  // The descriptor's GroupId when its first byte is not 0, else the GroupId
  // of the located extension header, else null. 24 bytes.
  const unsigned char* GroupId() const;

  // Valid bytes in the buffer.
  std::int32_t DataLength() const { return dataLength_; }
  // The message's length as the queue manager reported it (>= DataLength).
  std::int32_t MessageLength() const { return messageLength_; }
  // Records a message of `length` bytes: the valid length is the part of it
  // that fits in the buffer. Builders that write into Data() call this.
  void SetDataLength(std::int32_t length) {
    if (length < 0) length = 0;
    messageLength_ = length;
    dataLength_ = length < Capacity() ? length : Capacity();
  }

  // Keeps only the first `bytes` valid bytes (the headers in front of the
  // application data, say) and clears the rest of the buffer; the reported
  // message length stays.
  void KeepLeading(std::int32_t bytes);

  // Location of a located header in the buffer, or null.
  unsigned char* LocatedHeader(HeaderKind kind);
  const unsigned char* LocatedHeader(HeaderKind kind) const;
  // Offset of a located header, -1 when none.
  std::int32_t LocatedOffset(HeaderKind kind) const { return located_[kind]; }
  void SetLocatedHeader(HeaderKind kind, std::int32_t offset);
  void ClearExtensionHeader() { located_[kExtension] = -1; }
  void ClearLocatedHeaders();

  // Application data: location (null when none), offset (-1 when none),
  // length, and the Format (8 characters), Encoding and CodedCharSetId that
  // describe it.
  unsigned char* ApplicationData();
  const unsigned char* ApplicationData() const;
  std::int32_t ApplicationOffset() const { return appOffset_; }
  std::int32_t ApplicationLength() const { return appLength_; }
  const char* ApplicationFormat() const { return appFormat_; }
  std::int32_t ApplicationEncoding() const { return appEncoding_; }
  std::int32_t ApplicationCCSID() const { return appCcsid_; }
  // Sets where the application data lies; an offset of -1 means none. The
  // span is cut to the valid data.
  void SetApplicationData(std::int32_t offset, std::int32_t length) {
    if (offset < 0) {
      appOffset_ = -1;
      appLength_ = 0;
      return;
    }
    appOffset_ = offset;
    std::int32_t fits = dataLength_ - offset;
    appLength_ = length < fits ? length : fits;
    if (appLength_ < 0) appLength_ = 0;
  }
  void SetApplicationDescription(const char* format8, std::int32_t encoding, std::int32_t ccsid);

  // True while the headers in the buffer have been converted by the header
  // walk since the last get filled it.
  bool HeadersConverted() const { return headersConverted_; }
  void SetHeadersConverted(bool converted) { headersConverted_ = converted; }

 private:
  // Takes `other`'s valid data and bookkeeping into this buffer (sized to
  // `other`'s capacity, or none); with no data to take, or no buffer, starts
  // empty with the application data described by this descriptor.
  void CopyContent(const ZBMessage& other);

  std::int32_t dataLength_ = 0;            // valid bytes in the buffer
  std::int32_t messageLength_ = 0;         // full length as reported
  std::int32_t located_[kHeaderKinds];     // offsets of located headers, -1 none
  std::int32_t appOffset_ = 0;             // offset of application data, -1 none
  std::int32_t appLength_ = 0;             // bytes of application data
  char appFormat_[8];                      // format of the application data
  std::int32_t appEncoding_ = 0;
  std::int32_t appCcsid_ = 0;
  bool headersConverted_ = false;          // set by the walk, cleared by a get
};

#endif  // ZBACCESS_ZBMESSAGE_H
