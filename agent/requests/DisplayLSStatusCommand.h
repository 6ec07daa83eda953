// Inquire listener status (98) of one listener name or generic name with every attribute.
#ifndef REQUESTS_DISPLAYLSSTATUSCOMMAND_H
#define REQUESTS_DISPLAYLSSTATUSCOMMAND_H

#include "engine/DemandCommand.h"

class DisplayLSStatusCommand : public DemandCommand {
 public:
  // Keeps at most 48 characters of the name.
  DisplayLSStatusCommand(const char* name, std::int32_t timeoutSeconds);
  ~DisplayLSStatusCommand() override;

  PCFMessage* PCFCommand() override;
  // "DISPLAY LSSTATUS(*) ALL", whatever the name.
  char* GetCommandDescription() override;

 private:
  char name_[49] = {};
};

#endif  // REQUESTS_DISPLAYLSSTATUSCOMMAND_H
