// Inquire Subscription Status (182) of one subscription id or (generic)
// name, all attributes.
#ifndef REQUESTS_DISPLAYSUBSTATUSDEMANDCMD_H
#define REQUESTS_DISPLAYSUBSTATUSDEMANDCMD_H

#include <string>

#include "engine/DemandCommand.h"

class DisplaySubStatusDemandCmd : public DemandCommand {
 public:
  // The texts are copied; a null text counts as empty.
  DisplaySubStatusDemandCmd(const char* subName, const char* subId, std::int32_t timeoutSeconds);
  ~DisplaySubStatusDemandCmd() override;

  // Null, the queue manager not asked and the request ended as for an id
  // no subscription has, when the subscription id is not exactly 48
  // hexadecimal digits.
  PCFMessage* PCFCommand() override;
  // "DISPLAY SBSTATUS SUBID(<id>) ALL", else "DISPLAY SBSTATUS(<name>) ALL",
  // else "".
  char* GetCommandDescription() override;

 private:
  std::string subName_;
  std::string subId_;
};

#endif  // REQUESTS_DISPLAYSUBSTATUSDEMANDCMD_H
