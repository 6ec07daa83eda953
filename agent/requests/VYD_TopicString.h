// One cached topic string with its 20-byte id, the SHA-1 digest of the
// string's characters. Entries live in the topic-string collection, which
// finds them by the djb2 hash of the 40-character id text and keeps them on
// its least-recently-used list; the link fields below belong to it.
//
// The object and its topic string are both allocated through
// PZMemoryManager_Topic, so that allocator's in-use counter tells the
// recycler how much memory the whole cache takes.
#ifndef REQUESTS_VYD_TOPICSTRING_H
#define REQUESTS_VYD_TOPICSTRING_H

#include <cstddef>
#include <cstdint>

#include "foundation/PZMemoryManager.h"

// The SHA-1 digest of `length` bytes of `text` into `digest` (20 bytes).
// False when the digest routine fails.
bool VYD_Sha1Digest(const char* text, std::size_t length, unsigned char* digest);

class VYD_TopicString : public PZMemoryManager_Topic {
 public:
  static constexpr int kClassId = 0x7FE7;
  static constexpr int kIdBytes = 20;
  // Characters of the id text (two per byte), without terminator.
  static constexpr int kIdTextLength = 2 * kIdBytes;

  // A copy of `length` characters of `text` (up to a zero byte among them,
  // which ends the text), terminated, allocated through
  // PZMemoryManager_Topic as a topic string for the constructor or insert;
  // null when no memory is left.
  static char* CopyTopicString(const char* text, std::size_t length);

  // Takes over `topicString` (from CopyTopicString, or null) and releases it
  // when destroyed. With `idText` the id is read from its hexadecimal digits;
  // without it the id is the SHA-1 of the topic string. `now` (seconds) is
  // the reference time.
  VYD_TopicString(char* topicString, const char* idText, std::int64_t now);
  ~VYD_TopicString();
  VYD_TopicString(const VYD_TopicString&) = delete;
  VYD_TopicString& operator=(const VYD_TopicString&) = delete;

  int classId() const { return kClassId; }

  // id := SHA-1 of the topic string. 0, or the digest routine's error code
  // (the error trace then names the topic string).
  int setUUID();
  // The id as upper-case hexadecimal text: at most length - 1 characters,
  // terminated at position length - 1 (length 41 gives all 40).
  void getUUID(char* buffer, int length) const;
  const unsigned char* id() const { return id_; }

  void updateRefDateTime(std::int64_t now) { referenceTime_ = now; }
  std::int64_t referenceTime() const { return referenceTime_; }
  // True when `other` is a topic string with the same 20 id bytes.
  bool isEqual(const VYD_TopicString* other) const;
  // This entry's reference time minus the other's, in seconds.
  std::int64_t compareTo(const VYD_TopicString* other) const;
  // djb2 of the 40-character id text (32-bit, wrapping).
  std::uint32_t hash() const;

  // The topic string (null when none) and its length.
  const char* topicString() const { return topicString_; }
  std::size_t topicLength() const { return topicLength_; }

 private:
  friend class VYD_TopicStringCollection;

  unsigned char id_[kIdBytes];   // SHA-1 of the topic string
  char* topicString_;            // owned, topicLength_ + 1 bytes
  std::size_t topicLength_;      // characters without terminator
  std::int64_t referenceTime_;   // seconds: created or last used
  VYD_TopicString* bucketNext_ = nullptr;  // next entry of the same bucket
  VYD_TopicString* older_ = nullptr;       // toward the least recently used end
  VYD_TopicString* newer_ = nullptr;       // toward the most recently used end
};

#endif  // REQUESTS_VYD_TOPICSTRING_H
