/*
 * A topic string is tied to a 20-byte id, which is either computed from the string by SHA-1 or
 * read from hexadecimal text. The string is copied first, and the entry then owns that copy.
 * Because the hash is taken over the id text, an entry made from an id alone lands in the same
 * bucket as the one made from the string.
 */
#include "requests/VYD_TopicString.h"

#include <openssl/evp.h>

#include <cstring>

#include "foundation/Conversions.h"
#include "juv/ras1.h"

RAS1_UNIT("VYD_TopicString");

char* VYD_TopicString::CopyTopicString(const char* text, std::size_t length) {
  // The topic string is text: a zero byte ends it. The copy holds only what
  // the entry will hash, hand back and release, so the topic allocator's
  // count of a released entry is what it counted when the copy was made.
  length = text != nullptr ? strnlen(text, length) : 0;
  char* copy = static_cast<char*>(PZMemoryManager_Topic::operator new(length + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

VYD_TopicString::VYD_TopicString(char* topicString, const char* idText, std::int64_t now)
    : topicString_(topicString),
      topicLength_(topicString != nullptr ? std::strlen(topicString) : 0),
      referenceTime_(now) {
  // Zeros come first because a failed digest writes nothing, which leaves the id all zero.
  std::memset(id_, 0, sizeof id_);
  if (idText != nullptr)
    VYD_CharsToHex(id_, idText, kIdBytes, static_cast<int>(strnlen(idText, kIdTextLength)));
  else
    setUUID();
}

VYD_TopicString::~VYD_TopicString() {
  // The size must equal the length + 1 that was allocated, or the allocator's in-use count drifts.
  if (topicString_ != nullptr) PZMemoryManager_Topic::operator delete(topicString_, topicLength_ + 1);
}

bool VYD_Sha1Digest(const char* text, std::size_t length, unsigned char* digest) {
  unsigned int digestLength = 0;
  // The digest goes to a buffer of the library's maximum size and is copied only when it is
  // exactly 20 bytes long.
  unsigned char full[EVP_MAX_MD_SIZE];
  if (EVP_Digest(text, length, full, &digestLength, EVP_sha1(), nullptr) != 1 ||
      digestLength != VYD_TopicString::kIdBytes)
    return false;
  std::memcpy(digest, full, VYD_TopicString::kIdBytes);
  return true;
}

int VYD_TopicString::setUUID() {
  const char* text = topicString_ != nullptr ? topicString_ : "";
  if (!VYD_Sha1Digest(text, topicLength_, id_)) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Failed to generate UUID for topicstr [%s].\n", text);
    return 1;
  }
  return 0;
}

void VYD_TopicString::getUUID(char* buffer, int length) const {
  if (buffer == nullptr || length <= 0) return;
  VYD_HexToChars(buffer, id_, length - 1, kIdBytes, 1);
  buffer[length - 1] = '\0';
}

bool VYD_TopicString::isEqual(const VYD_TopicString* other) const {
  return other != nullptr && other->classId() == kClassId && std::memcmp(id_, other->id_, kIdBytes) == 0;
}

std::int64_t VYD_TopicString::compareTo(const VYD_TopicString* other) const {
  return other != nullptr ? referenceTime_ - other->referenceTime_ : 0;
}

std::uint32_t VYD_TopicString::hash() const {
  char text[kIdTextLength + 1];
  getUUID(text, sizeof text);
  // Each step multiplies by 33 and adds the character: a first '0' (48) gives 5381 * 33 + 48 =
  // 177621.
  std::uint32_t h = 5381;
  for (int i = 0; i < kIdTextLength; ++i) h = h * 33 + static_cast<unsigned char>(text[i]);
  return h;
}
