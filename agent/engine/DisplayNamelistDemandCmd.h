// Inquire namelist (36) of one name or generic name.
#ifndef ENGINE_DISPLAYNAMELISTDEMANDCMD_H
#define ENGINE_DISPLAYNAMELISTDEMANDCMD_H

#include "engine/DemandCommand.h"

class DisplayNamelistDemandCmd : public DemandCommand {
 public:
  // `name` is held by reference: the caller keeps it unchanged until the
  // request is complete.
  DisplayNamelistDemandCmd(const char* name, std::int32_t timeoutSeconds);
  ~DisplayNamelistDemandCmd() override;

  PCFMessage* PCFCommand() override;
  char* GetCommandDescription() override;

 private:
  const char* name_;  // not owned
};

#endif  // ENGINE_DISPLAYNAMELISTDEMANDCMD_H
