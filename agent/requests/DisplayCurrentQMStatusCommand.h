// Inquire queue-manager status (161) with every status attribute.
#ifndef REQUESTS_DISPLAYCURRENTQMSTATUSCOMMAND_H
#define REQUESTS_DISPLAYCURRENTQMSTATUSCOMMAND_H

#include "engine/DemandCommand.h"

class DisplayCurrentQMStatusCommand : public DemandCommand {
 public:
  explicit DisplayCurrentQMStatusCommand(std::int32_t timeoutSeconds);
  ~DisplayCurrentQMStatusCommand() override;

  PCFMessage* PCFCommand() override;
  // "DISPLAY QMSTATUS ALL".
  char* GetCommandDescription() override;
};

#endif  // REQUESTS_DISPLAYCURRENTQMSTATUSCOMMAND_H
