/*
 * Turns a request's conditions into one action on a message or queue and one answer row. Read must
 * run first: it gathers the index, user and PARMA values and closes the index. RunMessageAction
 * then checks the index, chooses delete, purge or retry, has VYD_MsgManipulate carry it out, and
 * puts the resulting status into the row and the action-log record. A refused index gives neither
 * row nor record, while a failed action still gives a row holding its status.
 */
#include "tables/common/MessageActionCommon.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "foundation/TextHelpers.h"
#include "history/ActiontLogCollector.h"
#include "zbaccess/MessageDescriptor.h"
#include "juv/ras1.h"
#include "vog/goz.h"
#include "engine/MessageManRequest.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_MsgManipulate.h"
#include "engine/VYD_Originnode_Data.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("MessageActionCommon");

namespace {

constexpr const char* kPurgeChecked = "VYD:PURGE-MESSAGES-BY-MAXCHECK";
constexpr const char* kPurgeUnchecked = "VYD:PURGE-MESSAGES-NO-MAXCHECK";
constexpr int kPurgeRefusedByDepth = 8888;
constexpr unsigned kRowDumpFlag = 0x04;

// Copies `length` bytes of a condition's text into a name field of 49
// bytes, trailing blanks dropped. False (the field empty) when the name
// has more than 48 characters: no part of it names the object asked for.
bool CopyName(char (&field)[49], const char* text, int length) {
  field[0] = '\0';
  if (text == nullptr || length <= 0) return true;
  if (!FitsUnpadded(text, length, 48)) return false;
  GOZ_CopyUnpad(field, text, length < 48 ? length : 48);
  return true;
}

}  // namespace

void Blank16::Clear() {
  std::memset(bytes, ' ', sizeof bytes);
  length = 0;
}

// The length stays as stated even when the bytes are cut: a stated 20 copies 16 bytes and keeps
// length 20, so a length of 0 means that no value was given.
void Blank16::Set(const char* text, int statedLength) {
  Clear();
  length = statedLength > 0 ? statedLength : 0;
  if (text != nullptr && length > 0) std::memcpy(bytes, text, static_cast<std::size_t>(length < 16 ? length : 16));
}

void Blank16::ToText(char out[17]) const {
  std::memcpy(out, bytes, 16);
  out[16] = '\0';
  // Walking back from the end drops blanks and zero bytes alike but keeps blanks inside the text;
  // sixteen blanks give an empty text.
  for (int i = 15; i >= 0 && (out[i] == ' ' || out[i] == '\0'); --i) out[i] = '\0';
}

// Everything is reset first, so an object that is read again keeps nothing from the request
// before.
void MessageActionRequest::Read(wygoz& object, bool retry) {
  origin = VYD_FindOriginNode(object.DestinationNode());
  index.Clear();
  user.Clear();
  relayedUser.Clear();
  actionType.Clear();
  forwardQueue[0] = forwardQMgr[0] = '\0';
  forwardTooLong = false;
  const FilterGroups groups(object);
  FLT1_FILTERINFO* info = nullptr;
  while (object.GetFilterInfo(&info) == 0) {
    // The index and the user come first; a condition either of them claims is not looked at as a
    // PARMA value, even if its value was rejected.
    if (index.Take(groups, info) || user.Take(info, "JYXUID")) continue;
    const char* text = nullptr;
    int length = 0;
    if (ParmaText(info, "REALUID:", &text, &length)) {
      relayedUser.Set(text, length);
    } else if (!retry) {
      // For a delete the forward names and the action type stay empty, whatever the request holds.
      continue;
    } else if (ParmaText(info, "FWDQNAME:", &text, &length)) {
      if (!CopyName(forwardQueue, text, length)) forwardTooLong = true;
    } else if (ParmaText(info, "FWDQMGR:", &text, &length)) {
      if (!CopyName(forwardQMgr, text, length)) forwardTooLong = true;
    } else if (ParmaText(info, "ACTTYPE:", &text, &length)) {
      actionType.Set(text, length);
    }
  }
  // Only after the last condition is it known whether an index value was narrowed by a second one,
  // so this must follow the loop.
  index.Finish();
}

bool RunMessageAction(MessageActionKind kind, const MessageActionRequest& request, const char* component,
                      vyd_qmmsg_del_row& row) {
  RAS1_ENTRY("RunMessageAction");
  VYD_Originnode_Data* origin = request.origin;
  if (origin == nullptr) return false;
  const MessageIndex& index = request.index;
  const bool retry = kind == MessageActionKind::kRetry;
  // Only the whole keyword empties a queue: a text that merely begins with
  // it is a typing slip, not a request to purge.
  int operation = retry ? kMsgRetry : kMsgDelete;
  if (!retry && std::strcmp(index.msgId, kPurgeChecked) == 0) operation = kMsgPurgeChecked;
  if (!retry && std::strcmp(index.msgId, kPurgeUnchecked) == 0) operation = kMsgPurge;
  const bool purgeOperation = operation == kMsgPurgeChecked || operation == kMsgPurge;
  // A purge keyword stands in for the message, never for the queue; any
  // other message id must name one message whole (MessageIndex::Complete).
  const bool complete = purgeOperation ? index.queueName[0] != '\0' : index.Complete();
  if (!complete) {
    if (g_log != nullptr) g_log->LogMessage(61, component);
    return false;
  }

  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin->OriginNode(), origin->QMgrName(), origin->HostName());
  index.FillColumns(row.qname, row.msgid, row.correlid, row.zbmd_crc);
  // The row repeats the user id bytes as received; the action and the log record use the trimmed
  // text made below.
  std::memcpy(row.jyxuid, request.user.bytes, sizeof row.jyxuid);
  BlankColumn(row.jyxpwd, sizeof row.jyxpwd);
  row.status = 0;

  unsigned char msgId[24] = {};
  unsigned char correlId[24] = {};
  unsigned char tag[4] = {};
  index.Bytes(msgId, correlId, tag);

  // The rights are the requesting user's; a relayed identity rides along.
  char userText[17];
  request.user.ToText(userText);
  const std::string user(VYDTrimmed(userText));
  if (request.relayedUser.length != 0) {
    char relayed[17];
    request.relayedUser.ToText(relayed);
    RAS1_PRINTF("%s: action for requesting user <%s>, relayed user id <%s>\n", component, user.c_str(), relayed);
  }

  char queue[49];
  // The call works on its own copy, so the index still holds the name for the command text, the
  // record and the messages below.
  std::memcpy(queue, index.queueName, sizeof queue);
  MessageManRequest* done = nullptr;
  // An overlong forward name skips the call altogether and only sets the status. The row and the
  // record are still made, and `done` stays null.
  const int status =
      retry && request.forwardTooLong
          ? kVYD_MsgNoTarget
          : VYD_MsgManipulate(&done, operation, origin, queue, msgId, correlId, tag, user.c_str(),
                              retry ? request.forwardQMgr : nullptr, retry ? request.forwardQueue : nullptr);
  row.status = status;

  // A purge is recorded as the command it amounts to, in both logs.
  char purgeCommand[65];
  // The buffer fits exactly: 14 characters before the name, up to 48 for the name, 2 behind it and
  // the terminator make 65.
  std::snprintf(purgeCommand, sizeof purgeCommand, "PURGE QLOCAL('%s')", index.queueName);

  ActiontLogCollector* collector = ActiontLogCollector::getInstance();
  // A delete or purge that ends with status 8888 leaves no record; its row still shows the status.
  // A retry is recorded with any status.
  if (collector != nullptr && !(!retry && status == kPurgeRefusedByDepth)) {
    VYD_ActionRecord record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.originnode, row.originnode, sizeof record.originnode);
    std::memcpy(record.qmname, row.qmname, sizeof record.qmname);
    std::memcpy(record.host_name, row.host_name, sizeof record.host_name);
    char stamp[17];
    ActiontLogCollector::getTimeStamp(stamp);
    std::memcpy(record.log_dttm, stamp, sizeof record.log_dttm);
    VYD_SetActionField(record.userid, sizeof record.userid, user.c_str());
    if (retry) {
      // Only the leading characters are compared because the 16 bytes are padded with blanks and
      // not terminated. Any other action type is recorded as 0.
      record.acttype = std::strncmp(request.actionType.bytes, "ACT_RETRY", 9) == 0     ? kActionRetry
                       : std::strncmp(request.actionType.bytes, "ACT_FORWARD", 11) == 0 ? kActionForward
                                                                                        : 0;
    } else {
      record.acttype = purgeOperation ? kActionCommand : kActionDelete;
    }
    // For a purge the message id holds the keyword, not an identifier, so the record carries the
    // command and its msgid stays zero bytes.
    if (purgeOperation) {
      VYD_SetActionField(record.actcmd, sizeof record.actcmd, purgeCommand);
    } else {
      std::memcpy(record.msgid, row.msgid, sizeof record.msgid);
    }
    std::memcpy(record.correlid, row.correlid, sizeof record.correlid);
    std::memcpy(record.zbmd_crc, row.zbmd_crc, sizeof record.zbmd_crc);
    VYD_SetActionField(record.srcqname, sizeof record.srcqname, index.queueName);
    if (retry) {
      // The record names the target as the request gave it, empty if it gave none; the operator
      // message below shows the resolved target instead.
      VYD_SetActionField(record.tgtqmname, sizeof record.tgtqmname, request.forwardQMgr);
      VYD_SetActionField(record.tgtqname, sizeof record.tgtqname, request.forwardQueue);
    }
    record.zbrsncode = status;
    collector->emitSample(&record);
  }

  // The operator hears of successes only; other statuses go to the row and the record.
  if (status == 0 && g_log != nullptr) {
    char qmgr[49];
    GOZ_CopyUnpad(qmgr, origin->QMgrName(), 48);
    char destQMgr[49] = {0};
    char destQueue[49] = {0};
    if (done != nullptr) {
      GOZ_CopyUnpad(destQMgr, done->ResolvedTargetQMgr(), 48);
      GOZ_CopyUnpad(destQueue, done->ResolvedTargetQueue(), 48);
    }
    const unsigned char* group = done != nullptr ? done->GroupId() : nullptr;
    if (purgeOperation) {
      g_log->LogMessage(88, qmgr);
      g_log->LogMessage(89, purgeCommand);
      g_log->LogMessage(92, 0, 0, status);
    } else if (!MessageDescriptor::NoGroupId(group)) {
      // The 24 bytes become 48 digits, and the terminator is set separately behind them.
      char groupText[49];
      VYD_HexToChars(groupText, group, 48, 24, 1);
      groupText[48] = '\0';
      if (retry)
        g_log->LogMessage(99, qmgr, index.queueName, destQMgr, destQueue, groupText);
      else
        g_log->LogMessage(98, qmgr, index.queueName, groupText);
    } else if (retry) {
      g_log->LogMessage(64, qmgr, index.queueName, destQMgr, destQueue, index.msgId, index.correlId);
    } else {
      g_log->LogMessage(63, qmgr, index.queueName, index.msgId, index.correlId);
    }
  }
  if (RAS1_FLAGS() & kRowDumpFlag)
    SnapHex(&row, static_cast<int>(sizeof row),
            retry ? "Next qmmsg_ret record emitted follows: " : "Next qmmsg_del record emitted follows: ");
  // Released last, because the resolved names and the group id above are read through it.
  VYD_FreeData9(done);
  return true;
}
