/*
 * Builds the fixed-width object descriptor record for an open and reads names back out of it as
 * terminated strings. A name in the record may end at a blank, a zero byte or the field's own end,
 * so both readers go through one bounded copy.
 */
#include "zbaccess/ZBObjectDescriptor.h"

#include <cstring>

#include "zbaccess/FieldCopy.h"

using zbaccess_detail::BlankCopyText;

namespace {

void CopyName(const char* field, std::size_t width, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::size_t n = 0;
  // The width test comes before the read because a full field has no terminator; n + 1 keeps room
  // for ours, so size 5 cuts "ABCDEF" to "ABCD".
  while (n < width && n + 1 < size && field[n] != '\0' && field[n] != ' ') {
    buffer[n] = field[n];
    ++n;
  }
  buffer[n] = '\0';
}

}  // namespace

ZBObjectDescriptor::ZBObjectDescriptor(std::int32_t objectType, const char* objectName, const char* qmgrName,
                                       const char* dynamicQName, const char* alternateUserId) {
  std::memset(&od_, 0, sizeof od_);
  std::memcpy(od_.StrucId, "OD  ", 4);
  od_.Version = 1;
  od_.ObjectType = objectType;
  BlankCopyText(od_.ObjectName, sizeof od_.ObjectName, objectName != nullptr ? objectName : "");
  if (qmgrName != nullptr) BlankCopyText(od_.ObjectQMgrName, sizeof od_.ObjectQMgrName, qmgrName);
  if (dynamicQName != nullptr) {
    // An empty name is not null: it lands here and suppresses the default pattern, which
    // ZBOpenQueue's existingOnly relies on.
    BlankCopyText(od_.DynamicQName, sizeof od_.DynamicQName, dynamicQName);
  } else {
    std::memcpy(od_.DynamicQName, "AZB.*", 5);
  }
  if (alternateUserId != nullptr) BlankCopyText(od_.AlternateUserId, sizeof od_.AlternateUserId, alternateUserId);
  od_.LaterLength1 = od_.LaterLength2 = od_.LaterLength3 = -3;
}

void ZBObjectDescriptor::ReturnQueueName(char* buffer, std::size_t size) const {
  CopyName(od_.ObjectName, sizeof od_.ObjectName, buffer, size);
}

void ZBObjectDescriptor::ReturnDynamicName(char* buffer, std::size_t size) const {
  CopyName(od_.DynamicQName, sizeof od_.DynamicQName, buffer, size);
}

void ZBObjectDescriptor::SetAlternateUserId(const char* id) {
  if (id == nullptr) return;
  std::memset(od_.AlternateUserId, ' ', sizeof od_.AlternateUserId);
  // Bounded by the field, so a longer identifier is cut and nothing remains to zero.
  std::size_t n = ::strnlen(id, sizeof od_.AlternateUserId);
  std::memcpy(od_.AlternateUserId, id, n);
  std::memset(od_.AlternateUserId + n, 0, sizeof od_.AlternateUserId - n);
}
