#include "requests/VYD_MsgManipulate.h"

#include <cctype>
#include <cstring>
#include <string>

#include "config/GOZCIQAccessQueue.h"
#include "config/GOZCISetQAccess.h"
#include "engine/GOZZBManagerResource.h"
#include "foundation/Log.h"
#include "juv/ras1.h"
#include "requests/MessageManRequest.h"
#include "requests/MessageManServer.h"
#include "requests/VYD_Originnode_Data.h"

RAS1_UNIT("VYD_MsgManipulate");

namespace {

constexpr int kNotConnected = 2059;
constexpr int kLevelNone = 1;
constexpr int kLevelDesc = 3;
constexpr int kLevelRetry = 5;
constexpr int kLevelData = 7;
constexpr int kLevelDelete = 9;
constexpr int kUseQAccess = 11;
constexpr int kMainframePlatform = 1;

// The client id as rules see it: at most 12 characters, no trailing blanks.
std::string ClientId(const char* id) {
  std::string text = id != nullptr ? std::string(id, strnlen(id, 12)) : std::string();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The rule that decides for this queue and client in one list (the lowest
// level of those that apply, the first of equals), or null.
const GOZCISetQAccess* Winner(const GOZCIQAccessQueue& rules, const char* queue, const char* client) {
  const GOZCISetQAccess* winner = nullptr;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const GOZCISetQAccess& rule = rules.at(i);
    char id[13] = {};
    if (VYD_MsgManipulateAuthCheckItem(rule.strQName, rule.strMsgAuthUsers, rule.strMsgAccount, queue, client, id,
                                       sizeof id) == 0)
      continue;
    if (winner == nullptr || rule.iMsgAccess < winner->iMsgAccess) winner = &rule;
  }
  return winner;
}

// A requester without a name may act only where a rule hands such requests
// to the agent on purpose (MSGACCOUNT ZBAGENT); never by falling through to
// the agent's own authority.
bool AnonymousAllowed(GOZZBManagerResource& manager, const char* queue) {
  if (manager.MsgAccess() != kUseQAccess) return false;
  const GOZCISetQAccess* rule = Winner(manager.ManagerAccessRules(), queue, "");
  if (rule == nullptr) rule = Winner(manager.GroupAccessRules(), queue, "");
  if (rule == nullptr) return false;
  std::string account = rule->strMsgAccount;
  for (char& c : account) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return account == "ZBAGENT";
}

// The effective level and user id (13 bytes) for a queue.
int Authorize(GOZZBManagerResource& manager, const char* queue, const std::string& client, char* userId) {
  int level = manager.MsgAccess();
  GOZCIQAccessQueue::MsgAuthorize(manager.MsgAccess(), manager.GroupAccessRules(), manager.ManagerAccessRules(),
                                  queue, client.c_str(), userId, level);
  if (client.empty() && !AnonymousAllowed(manager, queue)) level = kLevelNone;
  return level;
}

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
  if (operation == kMsgStartBrowse && queueName[0] == '\0') {
    manager->ResourceLock().get(1, 0);
    std::strncpy(queueName, manager->DeadLetterQueueName(), 48);
    queueName[48] = '\0';
    manager->ResourceLock().release(1);
  }

  const std::string client = ClientId(clientId);
  int level = manager->MsgAccess();
  char userId[13] = " ";
  const bool checked = (operation >= kMsgList && operation <= kMsgStartBrowse) || operation == kMsgPurgeChecked ||
                       operation == kMsgPurge;
  if (checked) level = Authorize(*manager, queueName, client, userId);

  int result = 0;
  if (operation != kMsgNextBrowse && operation != kMsgEndBrowse) *request = nullptr;
  MessageManRequest* made = nullptr;
  auto needs = [&](int wanted) {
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
    case kMsgPurge:
      if (needs(kLevelDelete))
        made = new MessageManRequest(operation == kMsgPurgeChecked ? MessageManRequest::kPurgeChecked
                                                                   : MessageManRequest::kPurge,
                                     queueName, nullptr, nullptr, nullptr, userId);
      break;
    case kMsgRetry:
      if (needs(kLevelRetry)) {
        const bool named = targetQueue != nullptr && targetQueue[0] != '\0';
        made = new MessageManRequest(MessageManRequest::kRetry, queueName, msgId, correlId, tag, userId,
                                     named ? targetQMgr : nullptr, named ? targetQueue : nullptr);
        if (made != nullptr) {
          // The collection thread resolves the target; it is then held to
          // the same rules as the source queue.
          made->SetTargetCheck([manager, client](const char* queue, const char*, char* targetUser) {
            std::memcpy(targetUser, " ", 2);
            return Authorize(*manager, queue, client, targetUser) >= kLevelRetry;
          });
        }
      }
      break;
    case kMsgNextBrowse:
    case kMsgEndBrowse:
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

  if (result == 0) {
    MessageManServer* server = manager->GetMessageManServer();
    if (made == nullptr) {
      if (g_log != nullptr) g_log->LogMessage(3, "MessageManRequest");
      result = kVYD_MsgInternalError;
    } else if (server == nullptr) {
      result = kNotConnected;
      if (operation != kMsgNextBrowse && operation != kMsgEndBrowse) delete made;
      made = nullptr;
    } else {
      // Below the data level only descriptors are fetched.
      if (operation != kMsgNextBrowse && operation != kMsgEndBrowse) made->SetDataAllowed(level >= kLevelData);
      *request = made;
      *server << made;
      result = made->Reason();
    }
  }
  if (*request != nullptr && (*request)->Operation() == MessageManRequest::kEndBrowse) {
    delete *request;
    *request = nullptr;
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Returns %s\n", ResultText(result));
  return result;
}
