// The full identity of a queued message: queue name, MsgId, CorrelId and a
// 4-byte tag computed from the whole descriptor. Identifiers alone do not
// single out a message; the tag leaves out the fields that change while a
// message waits (Expiry, BackoutCount), so browsing it again gives the same
// tag. The tag values are shown to users and sent back in later requests:
// the computation must never change.
#ifndef ZBACCESS_ZBMESSAGEUNIQUEIFIER_H
#define ZBACCESS_ZBMESSAGEUNIQUEIFIER_H

#include <cstdint>

#include "foundation/PZMemoryManager.h"

class ZBMessage;
class MessageDescriptor;

class ZBMessageUniqueifier : public PZMemoryManager {
 public:
  // Nothing set: empty name, zero identifiers, tag 0.
  ZBMessageUniqueifier();

  // Computes the message's tag from its descriptor and stores it; the
  // message is not changed.
  void SetMessageTag(const ZBMessage& message);
  void SetMessageTag(const MessageDescriptor& descriptor);
  // The 4 tag bytes, least significant first.
  const unsigned char* Tag() const { return tag_; }
  // The tag as a number.
  std::uint32_t TagValue() const;

  // The tag of a 364-byte descriptor record (Expiry and BackoutCount are
  // taken as 0).
  static std::uint32_t ComputeTag(const void* descriptor364);

  char queueName[49];          // up to 48 characters, terminated
  unsigned char msgId[24];
  unsigned char correlId[24];

 private:
  unsigned char tag_[4];       // least significant byte first
};

#endif  // ZBACCESS_ZBMESSAGEUNIQUEIFIER_H
