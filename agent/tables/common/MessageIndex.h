// The index that names one message to the message tables: queue name,
// message id and correlation id (48 hexadecimal digits each) and the
// message tag (8 hexadecimal digits), the values a summary row shows.
//
// Only a plain "equal" condition that binds every row the request can accept
// names a message (EqualityNarrowing): one in an OR group beside other
// groups that select rows names none unless every such group holds the same
// "equal", and two that name different values name none. Any other
// condition on an index attribute (not equal, a bound) also leaves the value
// empty, so the request is refused as missing its index rather than acting
// on a message it does not name. So does a value longer than its field: cut
// to fit, it would name another message than the one asked for.
//
// The identifiers name a message only as the whole hexadecimal texts a
// summary row shows: anything else would turn into identifiers of zero
// bytes, which the queue manager takes as "any message", and the tag alone
// would then choose what is read, moved or deleted.
#pragma once

#include <cstddef>

#include "tables/common/TableAgentCommon.h"
#include "vog/wygoz.h"

class MessageManRequest;
class VYD_Originnode_Data;
struct RequestingUser;

// True for a plain "equal" comparison: compare code 1 and no function
// applied to the attribute.
bool IsPlainEqual(const FLT1_FILTERINFO* info);

struct MessageIndex {
  char queueName[49] = {0};
  char msgId[49] = {0};
  char correlId[49] = {0};
  char tag[9] = {0};

  void Clear();
  // A condition on "QNAME", "MSGID", "CORRELID" or "ZBMD_CRC" whose value
  // length is at least 1: counted, and its value copied (trailing blanks
  // dropped) when it is a plain "equal" that `groups` lets narrow the
  // request. Returns whether it was one of them.
  bool Take(const FilterGroups& groups, const FLT1_FILTERINFO* info);
  // After the walk: a value named more than once, or by anything but a
  // plain "equal", becomes empty.
  void Finish();
  // All four values are set, the message id and correlation id as 48
  // hexadecimal digits and the tag as 8.
  bool Complete() const;
  // The identifiers and the tag as bytes (24, 24 and 4).
  void Bytes(unsigned char msgIdBytes[24], unsigned char correlIdBytes[24], unsigned char tagBytes[4]) const;
  // The index columns of a row: 48 blanks each for the names, 8 for the
  // tag, then the texts.
  void FillColumns(char* queueColumn, char* msgIdColumn, char* correlIdColumn, char* tagColumn) const;

 private:
  EqualityNarrowing narrowing_[4];
  bool usable_[4] = {true, true, true, true};  // every condition on the value was a plain equal that fits
};

// Asks the message manager for `operation` on the indexed message, as the
// requesting user (the user id as received), with nothing to forward to.
// Returns the manager's status; the request it made, if any, is in *request
// for the caller to read and release.
int ManipulateIndexedMessage(MessageManRequest** request, int operation, VYD_Originnode_Data* origin,
                             const MessageIndex& index, const RequestingUser& user);
