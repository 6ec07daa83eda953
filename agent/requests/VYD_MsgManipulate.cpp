/*
 * Every message operation passes through one function that turns a caller's number into a request,
 * runs it on the collection thread and hands back the outcome. The gate first gives a level and a
 * user to act as; the level decides whether a request is made at all, and the user goes into it.
 * Queues that become known only while the request runs, such as an alias's base or a retry target,
 * are judged by callbacks set on the request beforehand. A browse starts with operation 6, goes on
 * with 7 and ends with 8, all on the same request object.
 */
#include "requests/VYD_MsgManipulate.h"

#include <cstring>
#include <string>

#include "config/GOZCIQAccessQueue.h"
#include "config/GOZCISetQAccess.h"
#include "config/RequesterGate.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "foundation/TextHelpers.h"
#include "juv/ras1.h"
#include "engine/MessageManRequest.h"
#include "engine/MessageManServer.h"
#include "engine/VYD_Originnode_Data.h"

RAS1_UNIT("VYD_MsgManipulate");

namespace {

constexpr int kNotConnected = 2059;
// Levels are ordered, and a higher one includes those below it: level 7 passes a test for 3 or 5
// but fails one for 9.
constexpr int kLevelDesc = 3;
constexpr int kLevelRetry = 5;
constexpr int kLevelData = 7;
constexpr int kLevelDelete = 9;
constexpr int kMainframePlatform = 1;

// The gate's decision for `requester` on `queue`.
MessageAccess Decide(GOZZBManagerResource& manager, const char* queue, const std::string& requester) {
  return VYD_MessageGate(manager.MsgAccess(), manager.GroupAccessRules(), manager.ManagerAccessRules(), queue,
                         requester.c_str());
}

// A retry puts the message to its target queue; on another queue manager
// the monitored one carries it on the transmission queue named like that
// queue manager. The requester needs the retry level on every queue the
// message really goes to, under one and the same user.
bool TargetAllowed(GOZZBManagerResource& manager, const std::string& requester, const char* queue,
                   const char* qmgr, ActingUser* actAs) {
  // Both the level and the user must fit: level 5 or more does not help when the gate names no
  // user who may act.
  const MessageAccess target = Decide(manager, queue, requester);
  if (target.level < kLevelRetry || !target.actAs.MayAct()) return false;
  // An empty name and the monitored manager's own name both mean a local put, so the target
  // queue's verdict is enough. Trimming comes first because padding blanks would make the same
  // name look remote.
  const std::string remote(VYDTrimmed(qmgr));
  if (!remote.empty() && remote != VYDTrimmed(manager.MonitoredName())) {
    const MessageAccess carrier = Decide(manager, remote.c_str(), requester);
    // With the target at level 7 and the transmission queue at 3 the retry is refused. It is also
    // refused with both at 5 but under different users, since one put cannot act as two users.
    if (carrier.level < kLevelRetry || !(carrier.actAs == target.actAs)) {
      if (RAS1_FLAGS() & RAS1_DETAIL)
        RAS1_PRINTF("Retry to %s on %s refused: transmission queue %s not allowed", queue, remote.c_str(),
                    remote.c_str());
      return false;
    }
  }
  *actAs = target.actAs;
  // The user is written on success only; after a refusal the caller's variable is unchanged.
  return true;
}

// These texts serve the detail trace; a reason from the queue manager appears there without its
// number.
const char* ResultText(int result) {
  switch (result) {
    case 0: return "SUCCESFUL";
    case kVYD_MsgAccessDeny: return "VYD_MSGACCESS_DENY";
    case kVYD_MsgInternalError: return "VYD_INTERAL_ERROR";
    default: return "ZB REASON CODE";
  }
}

}  // namespace

void VYD_FreeData9(MessageManRequest* request) { delete request; }

bool VYD_MayListMessages(const char* queue, const std::vector<std::string>& reached, const char* clientId) {
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  // Without a manager there are no rules to ask, so the answer is no.
  if (manager == nullptr || queue == nullptr) return false;
  const std::string requester = clientId != nullptr ? clientId : "";
  const MessageAccess named = Decide(*manager, queue, requester);
  if (named.level < kLevelDesc) return false;
  // As a browse of its own would: what an alias reaches is held to the
  // rules of that queue, under the same user.
  for (const std::string& base : reached) {
    // A base queue at level 9 still fails when its rules name another user than the queue asked
    // for. With an empty `reached` the verdict on `queue` stands alone.
    const MessageAccess access = Decide(*manager, base.c_str(), requester);
    if (access.level < kLevelDesc || !(access.actAs == named.actAs)) return false;
  }
  return true;
}

int VYD_MsgManipulate(MessageManRequest** request, int operation, VYD_Originnode_Data* origin, char* queueName,
                      const unsigned char* msgId, const unsigned char* correlId, const unsigned char* tag,
                      const char* clientId, const char* targetQMgr, const char* targetQueue) {
  RAS1_ENTRY("VYD_MsgManipulate");
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  if (request == nullptr || queueName == nullptr) return kVYD_MsgInternalError;
  if (manager == nullptr || manager->NeedsInitiation() != 0) return kNotConnected;
  if (origin == nullptr) origin = manager->OriginNode();
  if (origin != nullptr && origin->Platform() == kMainframePlatform) {
    if (g_log != nullptr) g_log->LogMessage(65, "VYD_MsgManipulate");
    return kVYD_MsgInternalError;
  }
  // This must come before the gate is asked, so that the rules applied are those of the real
  // dead-letter queue and not of an empty name. The lock covers reading the name from the manager.
  if (operation == kMsgStartBrowse && queueName[0] == '\0') {
    PZLockGuard lock(manager->ResourceLock());
    // The name field's 48 characters and zeros behind them.
    const char* deadLetter = manager->DeadLetterQueueName();
    std::memset(queueName, 0, 49);
    std::memcpy(queueName, deadLetter, strnlen(deadLetter, 48));
  }

  // The requester exactly as given: the gate, not this function, decides
  // what an id may do.
  const std::string requester = clientId != nullptr ? clientId : "";
  MessageAccess access;
  // Operations 1 to 6, 9 and 10 are judged. Next and end browse are not, as they continue a
  // request that was admitted at start browse; unknown numbers end in the default case below.
  const bool checked = (operation >= kMsgList && operation <= kMsgStartBrowse) || operation == kMsgPurgeChecked ||
                       operation == kMsgPurge;
  if (checked) access = Decide(*manager, queueName, requester);
  const int level = access.level;
  const ActingUser* userId = &access.actAs;

  int result = 0;
  // For next and end browse the pointer is input and must survive. For the others it is cleared
  // here, so a refusal further down leaves the caller with null.
  if (operation != kMsgNextBrowse && operation != kMsgEndBrowse) *request = nullptr;
  MessageManRequest* made = nullptr;
  int needed = 0;
  // The wanted level is noted even on a refusal, and is used again for the reach check. Reading
  // contents with level 5, for example, wants 7: the result becomes 9008 and no request is made.
  auto needs = [&](int wanted) {
    needed = wanted;
    if (level < wanted) result = kVYD_MsgAccessDeny;
    return result == 0;
  };
  switch (operation) {
    case kMsgList:
      if (needs(kLevelDesc)) made = new MessageManRequest(MessageManRequest::kList, queueName, nullptr, nullptr,
                                                          nullptr, userId);
      break;
    case kMsgStartBrowse:
      if (needs(kLevelDesc)) made = new MessageManRequest(MessageManRequest::kStartBrowse, queueName, nullptr,
                                                          nullptr, nullptr, userId);
      break;
    case kMsgGet:
      if (needs(kLevelDesc))
        made = new MessageManRequest(MessageManRequest::kGet, queueName, msgId, correlId, tag, userId);
      break;
    case kMsgContents:
      if (needs(kLevelData))
        made = new MessageManRequest(MessageManRequest::kContents, queueName, msgId, correlId, tag, userId);
      break;
    case kMsgDelete:
      if (needs(kLevelDelete))
        made = new MessageManRequest(MessageManRequest::kDelete, queueName, msgId, correlId, tag, userId);
      break;
    case kMsgPurgeChecked:
    // Both purges need the delete level; they differ only in the kind of request made.
    case kMsgPurge:
      if (needs(kLevelDelete))
        made = new MessageManRequest(operation == kMsgPurgeChecked ? MessageManRequest::kPurgeChecked
                                                                   : MessageManRequest::kPurge,
                                     queueName, nullptr, nullptr, nullptr, userId);
      break;
    case kMsgRetry:
      if (needs(kLevelRetry)) {
        // A target manager counts only together with a target queue; without a queue name both are
        // passed as null.
        const bool named = targetQueue != nullptr && targetQueue[0] != '\0';
        made = new MessageManRequest(MessageManRequest::kRetry, queueName, msgId, correlId, tag, userId,
                                     named ? targetQMgr : nullptr, named ? targetQueue : nullptr);
        // The callback holds its own copy of the requester, so it does not depend on the caller's
        // `clientId` pointer.
        if (made != nullptr) {
          // The collection thread resolves the target; it is then held to
          // the same rules as the source queue.
          made->SetTargetCheck([manager, requester](const char* queue, const char* qmgr, ActingUser* actAs) {
            return TargetAllowed(*manager, requester, queue, qmgr, actAs);
          });
        }
      }
      break;
    case kMsgNextBrowse:
    case kMsgEndBrowse:
      // Going on with a browse that was never started, or has already ended, gives 9100.
      if (*request == nullptr) {
        result = kVYD_MsgInternalError;
      } else {
        made = *request;
        made->SetOperation(operation == kMsgNextBrowse ? MessageManRequest::kGetNext : MessageManRequest::kEndBrowse);
      }
      break;
    default:
      if (g_log != nullptr) g_log->LogMessage(62, "VYD_MsgManipulate", operation);
      result = kVYD_MsgInternalError;
      break;
  }

  if (result == 0 && made != nullptr && checked) {
    // What an alias reaches is held to the rules of the queue it opens,
    // under the same user.
    made->SetReachCheck(
        [manager, requester, actAs = access.actAs](const char* queue) {
          // Another user turns the answer into no access whatever the level: a base queue at 9
          // under a different user counts as none. `needed` goes along as the level of this
          // operation, 9 for a purge and 3 for a list.
          const MessageAccess reached = Decide(*manager, queue, requester);
          return reached.actAs == actAs ? reached.level : static_cast<int>(kMsgAccessNone);
        },
        needed);
  }
  if (result == 0) {
    MessageManServer* server = manager->GetMessageManServer();
    if (made == nullptr) {
      if (g_log != nullptr) g_log->LogMessage(3, "MessageManRequest");
      result = kVYD_MsgInternalError;
    } else if (server == nullptr) {
      // A new request is still owned here and is deleted. One passed in for next or end browse
      // belongs to the caller and must not be deleted at this point.
      result = kNotConnected;
      if (operation != kMsgNextBrowse && operation != kMsgEndBrowse) delete made;
      made = nullptr;
    } else {
      // Below the data level only descriptors are fetched.
      if (operation != kMsgNextBrowse && operation != kMsgEndBrowse) made->SetDataAllowed(level >= kLevelData);
      *request = made;
      *server << made;
      // A non-zero reason does not take the request back: apart from end browse, the caller still
      // holds it and has to release it.
      result = made->Reason();
    }
  }
  // An end-browse request is deleted whatever the result, even when there was no server to run it,
  // so the caller must not release it again.
  if (*request != nullptr && (*request)->Operation() == MessageManRequest::kEndBrowse) {
    delete *request;
    *request = nullptr;
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Returns %s\n", ResultText(result));
  return result;
}
