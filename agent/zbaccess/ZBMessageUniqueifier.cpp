/*
 * Derives a 32-bit tag from a message descriptor, leaving out two of its fields, and keeps it as
 * four bytes in a fixed order. The message data does not enter the tag, so messages with equal
 * descriptors get equal tags.
 */
#include "zbaccess/ZBMessageUniqueifier.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "zbaccess/MessageDescriptor.h"
#include "zbaccess/ZBMessage.h"

namespace {

// The reflected CRC-32 table (polynomial 0xEDB88320). The update below runs
// it the other way round on purpose: tags already shown and stored depend on
// exactly this mix.
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Entry 128 is shifted down to 1 in seven rounds, and the eighth gives the polynomial itself,
    // as asserted below.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u && kTable[128] == 0xEDB88320u && kTable[255] == 0x2D02EF8Du);

}  // namespace

ZBMessageUniqueifier::ZBMessageUniqueifier() {
  std::memset(queueName, 0, sizeof queueName);
  std::memset(msgId, 0, sizeof msgId);
  std::memset(correlId, 0, sizeof correlId);
  std::memset(tag_, 0, sizeof tag_);
}

std::uint32_t ZBMessageUniqueifier::ComputeTag(const void* descriptor364) {
  ZBMD md;
  std::memcpy(&md, descriptor364, sizeof md);
  // Zeroed in the local copy, so descriptors differing in just these two fields give the same tag.
  md.Expiry = 0;
  md.BackoutCount = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&md);
  std::uint32_t value = 0;
  // From value 0, byte 1 gives kTable[1], 0x77073096; the next byte is then combined with the top
  // byte 0x77.
  auto step = [&value](unsigned char b) { value = (value << 8) ^ kTable[((value >> 24) ^ b) & 0xFF]; };
  for (std::size_t i = 0; i < sizeof md; ++i) step(bytes[i]);
  for (int i = 0; i < 4; ++i) step(0);
  return value;
}

void ZBMessageUniqueifier::SetMessageTag(const MessageDescriptor& descriptor) {
  std::uint32_t value = ComputeTag(descriptor.GetZBMD());
  // Lowest byte first on any host: 0x77073096 is kept as 96 30 07 77, which TagValue reassembles.
  for (int i = 0; i < 4; ++i) tag_[i] = static_cast<unsigned char>(value >> (8 * i));
}

void ZBMessageUniqueifier::SetMessageTag(const ZBMessage& message) {
  // The cast selects the descriptor overload; without it this function would call itself
  // endlessly.
  SetMessageTag(static_cast<const MessageDescriptor&>(message));
}

std::uint32_t ZBMessageUniqueifier::TagValue() const {
  return static_cast<std::uint32_t>(tag_[0]) | static_cast<std::uint32_t>(tag_[1]) << 8 |
         static_cast<std::uint32_t>(tag_[2]) << 16 | static_cast<std::uint32_t>(tag_[3]) << 24;
}
