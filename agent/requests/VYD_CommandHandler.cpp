#include "requests/VYD_CommandHandler.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/VYD_MaskList.h"
#include "engine/GOZZBManagerResource.h"
#include "history/ActiontLogCollector.h"
#include "juv/ras1.h"
#include "requests/AutomationRequest.h"
#include "requests/TakeActionText.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/wygoz.h"

RAS1_UNIT("VYD_CommandHandler");

namespace {

constexpr std::size_t kUserIdMax = 12;

// The client id as the framework gives it: at most 12 characters, trailing
// blanks removed.
std::string ClientId(const char* user) {
  std::string id = user != nullptr ? std::string(user, strnlen(user, kUserIdMax)) : std::string();
  while (!id.empty() && id.back() == ' ') id.pop_back();
  return id;
}

// Maps the requester to the user id the command runs under, by the queue
// manager's ACTIONAUTHUSERS and ACTIONACCOUNT. False when refused.
bool TakeActionUser(GOZZBManagerResource& manager, const std::string& clientId, std::string* userId) {
  VYD_MaskList masks;
  char id[kUserIdMax + 1] = {};
  if (masks.GetTakeActionUserID(manager.ActionAuthUsers(), manager.ActionAccount(), clientId.c_str(), id,
                                sizeof id) == 0)
    return false;
  // An empty id means the agent's own authority: only ACTIONACCOUNT(ZBAGENT)
  // grants that, never a requester who came without a name.
  if (id[0] == '\0' && std::strcmp(manager.ActionAccount(), "ZBAGENT") != 0) return false;
  *userId = id;
  return true;
}

}  // namespace

int DetermineType(wygoz* request, int dataRowNum, int* portal) {
  RAS1_ENTRY("DetermineType");
  if (request == nullptr) return 1;
  if (std::strcmp(request->TableName(), "QORVTAKE") == 0) {
    *portal = 1;
    return 0;
  }
  ColumnInfo info{};
  if (request->GetColumnInfoByName("ORIGINNODE", &info) != 0) return 1;
  if (RAS1_FLAGS() & RAS1_DETAIL) {
    char node[33] = {};
    if (const char* row = request->Data(static_cast<unsigned>(dataRowNum < 0 ? 0 : dataRowNum)))
      std::memcpy(node, row + info.offset, info.length < 32 ? info.length : 32);
    RAS1_PRINTF("Origin node:  %s\n", node);
  }
  return 0;
}

int VYD_CommandHandler(WygozAutomationCapsule* capsule) {
  RAS1_ENTRY("VYD_CommandHandler");
  if (capsule == nullptr) return 0;
  int result = 0;
  int portal = 0;
  bool prepared = false;
  bool synchronous = false;
  std::string clientId;
  std::string userId;
  PreparedCommand command;
  GOZZBManagerResource* manager = g_GOZZBManagerResource;

  if (DetermineType(capsule->Request(), capsule->DataRowNum(), &portal) == 1) {
    result = kVYD_OriginUnknown;
  } else if (manager == nullptr || manager->Status() == 0) {
    result = kVYD_ManagerLost;
  } else if (portal) {
    const std::int32_t level = manager->ManagerData().CommandLevel();
    if (level == 110) {
      result = kVYD_CommandLevel110;
    } else if (level == 0) {
      result = kVYD_CommandLevelUnknown;
    } else {
      synchronous = true;
      clientId = ClientId(capsule->User());
      if (!TakeActionUser(*manager, clientId, &userId)) result = kVYD_NotAuthorized;
      if (RAS1_FLAGS() & RAS1_DETAIL)
        RAS1_PRINTF("PLV ClientID: %s\n Action userID is:%s", clientId.c_str(), userId.c_str());
    }
  } else {
    // A situation's command is held to the same rules as a portal user's:
    // it runs only when the authority list admits its requester, under the
    // account the configuration names, never silently as the agent.
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Reflex automation call\n");
    clientId = ClientId(capsule->User());
    if (!TakeActionUser(*manager, clientId, &userId)) result = kVYD_NotAuthorized;
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Take action userID is:%s", userId.c_str());
  }

  if (result == 0) {
    command = VYD_PrepareCommandText(capsule->Command(), capsule->IsUTF8command());
    prepared = true;
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("The take action command:%s\n", command.text.c_str());
    auto* request = new AutomationRequest(command.text.c_str(), synchronous ? 1 : 0, userId.c_str());
    if (request == nullptr) {
      result = kVYD_NoStorage;
    } else if (synchronous) {
      request->Execute();
      result = request->GetReason() != 0 ? request->GetReason() : request->GetCCCRC();
      delete request;
    } else if (request->Execute() == 0) {
      result = request->GetReason() != 0 ? request->GetReason() : request->GetCCCRC();
      delete request;
    }
    // else: queued; the collection thread owns and releases it.
  }

  VYD_ActionRecord record;
  const bool logIt = synchronous;
  if (logIt) {
    std::memset(&record, 0, sizeof record);
    if (prepared) {
      const TakeActionFacts facts = VYD_TakeActionFacts();
      VYD_InitActionRecord(&record, facts.originNode, facts.managerName, facts.hostName);
      if (!(command.rux && clientId.compare(0, 7, "unknown") == 0))
        VYD_SetActionField(record.userid, sizeof record.userid, userId.c_str());
      record.acttype = kActionCommand;
      VYD_ActionText(record.actcmd, command.original.c_str(), capsule->IsUTF8command() == 1);
    }
  }

  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Result to framework is: %d\n", result);
  char answer[80];
  std::snprintf(answer, sizeof answer, "TYPE=ATR;ATTR=QMCOMMAND.RESULT;ENUM=%d;~", result);
  capsule->SetResults(result);
  capsule->SetMessage(answer);
  if (capsule->Request() != nullptr) {
    capsule->Request()->FinishedAutomationCommand(capsule);
  } else {
    capsule->MarkFinished();
  }

  if (logIt) {
    record.zbrsncode = result;
    if (ActiontLogCollector* collector = ActiontLogCollector::getInstance()) collector->emitSample(&record);
  }
  return 0;
}
