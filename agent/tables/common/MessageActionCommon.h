// What the two message-action tables (QMMSG_DEL deletes or purges, QMMSG_RET
// retries or forwards) share: the index that names one message, the PARMA
// values they read, the user the action runs for, and the one-row answer
// with its action-log record and operator message.
//
// The index selects a message only through plain "equal" conditions: any
// other compare code (or a function code) on an index attribute, or a second
// condition on it, leaves that value empty, and the request is refused as
// missing its index. So "MSGID NE x" never acts on x.
//
// The rights are always checked for the requesting user (JYXUID, unscrambled).
// A relayed identity in PARMA "REALUID:" is only recorded beside it.
#pragma once

#include <cstdint>

#include "tables/common/MessageIndex.h"
#include "tables/common/TableAgentCommon.h"
#include "tables/gen/vyd_qmmsg_del.h"
#include "vog/wygoz.h"

class VYD_Originnode_Data;

// Up to 16 bytes over a field of 16 blanks, with the length as stated.
struct Blank16 {
  char bytes[16];
  int length = 0;
  Blank16() { Clear(); }
  void Clear();
  void Set(const char* text, int statedLength);
  // The bytes as a terminated text without trailing blanks (17 bytes).
  void ToText(char out[17]) const;
};

// Everything a message-action request reads from its conditions.
struct MessageActionRequest {
  VYD_Originnode_Data* origin = nullptr;  // not owned; may be null
  MessageIndex index;
  RequestingUser user;  // JYXUID, as received (scrambled)
  Blank16 relayedUser;  // PARMA "REALUID:", plain text; never checked
  // Retry only.
  char forwardQueue[49] = {0};  // PARMA "FWDQNAME:"; empty = the dead-letter header's
  char forwardQMgr[49] = {0};   // PARMA "FWDQMGR:"
  // A forward name longer than its field: cut, it would send the message to
  // another queue than the one asked for, so the retry has no usable target.
  bool forwardTooLong = false;
  Blank16 actionType;           // PARMA "ACTTYPE:"

  // The walk of the request's conditions; `retry` reads the retry PARMA values.
  void Read(wygoz& object, bool retry);
};

enum class MessageActionKind { kDelete, kRetry };

// Runs one sample of a message-action request: index check (message 61 with
// `component` and false when it fails: no row, no action), the action, the
// action-log record, the operator message on success. Fills `row` (the
// layout both tables share) and returns true when a row is to be added.
bool RunMessageAction(MessageActionKind kind, const MessageActionRequest& request, const char* component,
                      vyd_qmmsg_del_row& row);
