/*
 * Collects the four values that name one message from a request's conditions and passes them on as
 * bytes or as row columns. The order is Clear, Take for each condition, Finish, and then Complete
 * before a single message is acted on. A value survives Finish only if both its narrowing_ entry
 * and its usable_ flag allow it.
 */
#include "tables/common/MessageIndex.h"

#include <cstring>

#include "foundation/Conversions.h"
#include "requests/VYD_MsgManipulate.h"
#include "tables/common/TableAgentCommon.h"

namespace {

constexpr const char* kAttributes[4] = {"QNAME", "MSGID", "CORRELID", "ZBMD_CRC"};

}  // namespace

bool IsPlainEqual(const FLT1_FILTERINFO* info) {
  return info != nullptr && info->compareCode == IntfOper_EQ && info->functionCode == 0;
}

void MessageIndex::Clear() {
  queueName[0] = msgId[0] = correlId[0] = tag[0] = '\0';
  for (int i = 0; i < 4; ++i) {
    narrowing_[i] = EqualityNarrowing();
    usable_[i] = true;
  }
}

bool MessageIndex::Take(const FilterGroups& groups, const FLT1_FILTERINFO* info) {
  if (info == nullptr || info->attributeName == nullptr) return false;
  char* fields[4] = {queueName, msgId, correlId, tag};
  const std::size_t sizes[4] = {sizeof queueName, sizeof msgId, sizeof correlId, sizeof tag};
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(info->attributeName, kAttributes[i]) != 0) continue;
    // An empty value is claimed but changes nothing: it neither fills the field nor spoils a value
    // from another condition.
    if (info->valueLength < 1) return true;
    const bool fits = info->value != nullptr && FitsUnpadded(info->value, info->valueLength, sizes[i] - 1);
    // Note stands first so that it is told of every condition that gets this far, even one the
    // later tests reject. One rejection marks the value unusable for good, until the next Clear.
    if (narrowing_[i].Note(groups, info) && IsPlainEqual(info) && fits)
      CopyFilterValue(fields[i], sizes[i], info);
    else
      usable_[i] = false;
    return true;
  }
  return false;
}

// Emptying the field is how a rejected value becomes visible: Complete then fails on it.
void MessageIndex::Finish() {
  char* fields[4] = {queueName, msgId, correlId, tag};
  for (int i = 0; i < 4; ++i)
    if (!narrowing_[i].Usable() || !usable_[i]) fields[i][0] = '\0';
}

bool MessageIndex::Complete() const {
  // The fields come unpadded from the conditions, so no blank follows the
  // digits here.
  return queueName[0] != '\0' && VYD_IsHexText(msgId, 48) && VYD_IsHexText(correlId, 48) && VYD_IsHexText(tag, 8);
}

void MessageIndex::Bytes(unsigned char msgIdBytes[24], unsigned char correlIdBytes[24],
                         unsigned char tagBytes[4]) const {
  VYD_CharsToHex(msgIdBytes, msgId, 24, static_cast<int>(std::strlen(msgId)));
  VYD_CharsToHex(correlIdBytes, correlId, 24, static_cast<int>(std::strlen(correlId)));
  VYD_CharsToHex(tagBytes, tag, 4, static_cast<int>(std::strlen(tag)));
}

void MessageIndex::FillColumns(char* queueColumn, char* msgIdColumn, char* correlIdColumn, char* tagColumn) const {
  BlankColumn(queueColumn, 48);
  BlankColumn(msgIdColumn, 48);
  BlankColumn(correlIdColumn, 48);
  BlankColumn(tagColumn, 8);
  CopyTextColumn(queueColumn, 48, queueName);
  CopyTextColumn(msgIdColumn, 48, msgId);
  CopyTextColumn(correlIdColumn, 48, correlId);
  CopyTextColumn(tagColumn, 8, tag);
}

// Does not check the index itself, so the caller must have seen Complete return true. The two null
// arguments are the forward target, which only a retry has.
int ManipulateIndexedMessage(MessageManRequest** request, int operation, VYD_Originnode_Data* origin,
                             const MessageIndex& index, const RequestingUser& user) {
  unsigned char msgId[24], correlId[24], tag[4];
  index.Bytes(msgId, correlId, tag);
  char userText[17];
  user.ToText(userText);
  char queue[49];
  std::memcpy(queue, index.queueName, sizeof queue);
  return VYD_MsgManipulate(request, operation, origin, queue, msgId, correlId, tag, userText, nullptr, nullptr);
}
