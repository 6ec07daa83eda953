// Inquire channel status (42) of one name or generic name.
#ifndef ENGINE_DISPLAYCHSTATUSCOMMAND_H
#define ENGINE_DISPLAYCHSTATUSCOMMAND_H

#include "engine/DemandCommand.h"

class DisplayChStatusCommand : public DemandCommand {
 public:
  // `name` is held by reference: the caller keeps it unchanged until the
  // request is complete.
  DisplayChStatusCommand(const char* name, std::int32_t timeoutSeconds);
  ~DisplayChStatusCommand() override;

  PCFMessage* PCFCommand() override;
  char* GetCommandDescription() override;

 private:
  const char* name_;  // not owned
};

#endif  // ENGINE_DISPLAYCHSTATUSCOMMAND_H
