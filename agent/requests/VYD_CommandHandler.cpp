#include "requests/VYD_CommandHandler.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/RequesterGate.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "juv/ras1.h"
#include "requests/AutomationRequest.h"
#include "requests/TakeActionText.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/wygoz.h"

RAS1_UNIT("VYD_CommandHandler");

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
  bool judged = false;  // the requester was put to the gate: the outcome is recorded
  bool synchronous = false;
  // The requester exactly as the framework gave it; the gate judges it.
  const std::string requester = capsule->User() != nullptr ? capsule->User() : "";
  ActingUser actAs;
  std::string why;
  PreparedCommand command;
  GOZZBManagerResource* manager = g_GOZZBManagerResource;

  if (DetermineType(capsule->Request(), capsule->DataRowNum(), &portal) == 1) {
    result = kVYD_OriginUnknown;
  } else if (manager == nullptr || manager->Status() == 0) {
    result = kVYD_ManagerLost;
  } else if (portal && manager->ManagerData().CommandLevel() == VYD_GetManager_Data::kOldReleaseLevel) {
    result = kVYD_CommandLevel110;
  } else if (portal && manager->ManagerData().CommandLevel() == 0) {
    result = kVYD_CommandLevelUnknown;
  } else {
    // Portal users and situations alike: the gate decides who may run a
    // command and as whom; nobody runs as the agent unless ACTIONACCOUNT
    // says so.
    synchronous = portal != 0;
    if (!portal && (RAS1_FLAGS() & RAS1_DETAIL)) RAS1_PRINTF("Reflex automation call\n");
    judged = true;
    command = VYD_PrepareCommandText(capsule->Command(), capsule->IsUTF8command());
    result = VYD_CommandGate(VYD_TakeActionRules(), requester.c_str(), &actAs, &why);
    if (result == 0 && !command.why.empty()) {
      result = kVYD_CommandTooLong;
      why = command.why;
    }
    if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("PLV ClientID: %s\n Action userID is:%s", requester.c_str(), actAs.Id().c_str());
  }

  if (judged && result != 0) {
    // A UTF-8 text too long or unfit to convert has no local form: the log shows it as it came.
    const std::string& shown = command.text.empty() ? command.original : command.text;
    VYD_LogRefusedCommand(shown.c_str(), requester.c_str(), why, result);
  } else if (judged) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("The take action command:%s\n", command.text.c_str());
    auto* request = new AutomationRequest(command.text.c_str(), synchronous ? 1 : 0, actAs);
    if (request == nullptr) {
      result = kVYD_NoStorage;
    } else if (synchronous) {
      request->Execute();
      result = request->Result();
      delete request;
    } else if (request->Execute() == 0) {
      result = request->Result();
      delete request;
    }
    // else: queued; the collection thread owns and releases it and records it.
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

  // Every command the gate judged is recorded once: a refused one (portal or
  // situation) under the requester who asked, one that ran under the user it
  // ran as. A queued situation command is recorded when it completes.
  if (judged && (synchronous || result != 0)) {
    std::string user = actAs.MayAct() ? actAs.Id() : requester;
    if (command.rux && requester.compare(0, 7, "unknown") == 0) user.clear();
    VYD_RecordCommand(user.c_str(), command.original.c_str(), capsule->IsUTF8command() == 1, result);
  }
  return 0;
}
