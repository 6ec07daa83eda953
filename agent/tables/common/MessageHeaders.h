// The fields of one message as the message tables show them: the message
// descriptor and the queue manager's headers that lie in front of its data
// (transmission-queue, dead-letter, distribution, descriptor extension and
// reference-message header), each field with its number, how its value turns
// into text, and where its bytes lie.
//
// Message data comes from any application that can put to a queue, so every
// header is read only when the data holds it whole, and the records of a
// distribution header only as far as the data reaches, whatever its counts
// and offsets claim.
#pragma once

#include <cstdint>
#include <functional>

#include "zbm/zbm_records.h"

class ZBMessage;

// One field: its number, the VYD_Enumerate kind of its value (text,
// enumerated, number, enumerated expiry, printable or hex), and its bytes.
struct MessageField {
  int number;
  int kind;
  const unsigned char* at;
  int length;
};

// Where the data of a message and its located headers lie.
struct MessageDataView {
  const unsigned char* data = nullptr;  // the valid bytes
  std::int32_t length = 0;
  // Offsets of the located headers by ZBMessage::HeaderKind, -1 when none.
  std::int32_t located[5] = {-1, -1, -1, -1, -1};

  // The view of a message's buffer.
  static MessageDataView Of(const ZBMessage& message);
  // The located header of `kind` when `size` bytes of it lie inside the
  // data, else null.
  const unsigned char* Header(int kind, std::int32_t size) const;
};

using MessageFieldSink = std::function<void(const MessageField&)>;

// Hands every field to `sink` in the order the detail rows show them:
// descriptor fields 1 to 22 (10 and 11 take the 48-character message id and
// correlation id texts given), then transmission-queue header 42 to 54,
// dead-letter header 23 to 32, distribution header 55 to 62 followed by 63 to
// 69 for each record, descriptor extension 33 to 41, reference-message
// header 70 to 86.
void WalkMessageFields(const ZBMD& descriptor, const MessageDataView& view, const char* msgIdText,
                       const char* correlIdText, const MessageFieldSink& sink);

// The bit groups a field value splits into, in display order; each call of
// `each` gets the value ANDed with one group's mask, for the groups present.
// Report options: exception, expiration, confirm on arrival, confirm on
// delivery, pass message id, pass correlation id, discard, positive and
// negative action notification.
void SplitReportOptions(std::int32_t value, const std::function<void(std::int32_t)>& each);
// Message flags and put-message-record fields: the bits 0x1 to 0x10.
void SplitLowFlags(std::int32_t value, const std::function<void(std::int32_t)>& each);

// The segment and group indicator of a summary row from the message flags
// of a located descriptor extension: 3 segment and group, 1 segment, 2
// group, 0 neither (and for a message without a located extension).
std::int32_t SegmentIndicator(const MessageDataView& view);
