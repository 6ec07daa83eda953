// The one entry of message manipulation: asks the requester gate
// (VYD_MessageGate) for the requesting user's message-access level and the
// user to act as, builds a MessageManRequest and has the collection thread
// run it, waiting for the outcome. Whoever calls it, a table agent or the
// message-statistics collector, gets no further than the gate lets it.
#ifndef REQUESTS_VYD_MSGMANIPULATE_H
#define REQUESTS_VYD_MSGMANIPULATE_H

#include <cstdint>
#include <string>
#include <vector>

class MessageManRequest;
class VYD_Originnode_Data;

// Caller operations.
enum VYD_MsgOperation : int {
  kMsgList = 1,
  kMsgGet = 2,
  kMsgRetry = 3,
  kMsgContents = 4,
  kMsgDelete = 5,
  kMsgStartBrowse = 6,
  kMsgNextBrowse = 7,
  kMsgEndBrowse = 8,
  kMsgPurgeChecked = 9,
  kMsgPurge = 10,
};

// Result codes of the agent's own.
inline constexpr int kVYD_MsgAccessDeny = 9008;
inline constexpr int kVYD_MsgInternalError = 9100;
inline constexpr int kVYD_MsgNoTarget = 9006;

// `request`: the caller's request pointer (in for operations 7 and 8, out
// for the others: the finished request, which the caller releases with
// VYD_FreeData9; null on refusals). `queueName` holds 49 bytes; for a browse
// of the dead-letter queue (operation 6, empty name) its name is written
// back. Identifiers are 24 bytes and the tag 4, each may be null.
// `clientId` is the requester exactly as received (null = none). Returns 0,
// 2059 (not connected), 9008 (access denied), 9100 (internal error) or the
// queue manager's reason for the failure.
int VYD_MsgManipulate(MessageManRequest** request, int operation, VYD_Originnode_Data* origin, char* queueName,
                      const unsigned char* msgId, const unsigned char* correlId, const unsigned char* tag,
                      const char* clientId, const char* targetQMgr, const char* targetQueue);

// Releases a request VYD_MsgManipulate handed out (null is fine).
void VYD_FreeData9(MessageManRequest* request);

// Whether `clientId` (exactly as received; null = none) may now see what a
// list of `queue`'s messages shows, as the gate judges a list request. For
// figures kept from an earlier browse that another user made: they tell no
// more than that user's list did, and no less than it. `reached` names the
// queues that browse really read (an alias's base), judged as well.
bool VYD_MayListMessages(const char* queue, const std::vector<std::string>& reached, const char* clientId);
#endif  // REQUESTS_VYD_MSGMANIPULATE_H
