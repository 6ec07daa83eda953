#include "tables/agents/vyd_qmcommand_agent.h"

#include <cstring>
#include <string>

#include "config/RequesterGate.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "juv/ras1.h"
#include "requests/AutomationRequest.h"
#include "requests/TakeActionText.h"
#include "engine/VYD_FindOriginNode.h"
#include "engine/VYD_Originnode_Data.h"

RAS1_UNIT("vyd_qmcommand_agent");

namespace {

constexpr int kCommandLevel110 = 9019;
constexpr int kNoStorage = 9005;

}  // namespace

void vyd_qmcommand_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmcommand_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  user_.Clear();
  command_[0] = '\0';
  refusal_.clear();
  // The row shows the command it ran: only an "equal" that every row must
  // meet names one. "COMMAND NE X" running X would act on a request that
  // asked for anything but X, and two OR groups naming two commands name
  // neither: running one of them would act on a guess.
  const FilterGroups groups(*this);
  EqualityNarrowing named;
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (user_.Take(info, "JYXUID")) continue;
    if (IsFilterOn(info, "COMMAND") && named.Note(groups, info)) {
      CopyFilterValue(command_, sizeof command_, info);
      refusal_ = VYD_CommandValueRefusal(info->value, info->valueLength, sizeof command_ - 1);
    }
  }
  if (!named.Usable()) {
    command_[0] = '\0';
    refusal_.clear();
  }
}

void vyd_qmcommand_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmcommand_agent::TakeSampleDestructor"); }

int vyd_qmcommand_agent::RunCommand() {
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  if (manager != nullptr && manager->ManagerData().CommandLevel() == VYD_GetManager_Data::kOldReleaseLevel) return kCommandLevel110;
  // The requester as decoded; a request without one is nameless.
  char user[17] = "";
  if (user_.length != 0) user_.ToUnpaddedText(user);
  ActingUser actAs;
  std::string why;
  int result = VYD_CommandGate(VYD_TakeActionRules(), user, &actAs, &why);
  if (result == 0) {
    // A command that cannot run whole, or a request that names none, is
    // refused before anything is sent.
    const std::string cannotRun = !refusal_.empty() ? refusal_ : VYD_EmptyCommandRefusal(command_);
    if (!cannotRun.empty()) {
      result = kVYD_CommandTooLong;
      why = cannotRun;
    }
  }
  if (result != 0) {
    VYD_LogRefusedCommand(command_, user, why, result);
    VYD_RecordCommand(user, command_, false, result);
    return result;
  }
  auto* request = new AutomationRequest(command_, 1, actAs);
  if (request == nullptr) return kNoStorage;
  request->Execute();
  result = request->GetCCCRC() != 0 ? request->GetCCCRC() : request->GetReason();
  delete request;
  VYD_RecordCommand(actAs.Id().c_str(), command_, false, result);
  return result;
}

void vyd_qmcommand_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmcommand_agent::TakeSample");
  if (origin_ == nullptr) return;
  vyd_qmcommand_row row;
  std::memset(&row, 0, sizeof row);
  std::memcpy(row.originnode, origin_->OriginNode(), sizeof row.originnode);
  std::memcpy(row.qmname, origin_->QMgrName(), sizeof row.qmname);
  std::memcpy(row.jyxuid, user_.bytes, sizeof row.jyxuid);
  BlankColumn(row.command, sizeof row.command);
  CopyTextColumn(row.command, sizeof row.command, command_);
  row.result = RunCommand();
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Command <%s> result %d\n", command_, row.result);
  AddData(reinterpret_cast<char*>(&row), 1);
}
