// Inquire channel (25) of one name or generic name, all types and attributes.
#ifndef ENGINE_DISPLAYCHANNELDEMANDCMD_H
#define ENGINE_DISPLAYCHANNELDEMANDCMD_H

#include "engine/DemandCommand.h"

class DisplayChannelDemandCmd : public DemandCommand {
 public:
  // `name` is held by reference: the caller keeps it unchanged until the
  // request is complete.
  DisplayChannelDemandCmd(const char* name, std::int32_t type, std::int32_t timeoutSeconds);
  ~DisplayChannelDemandCmd() override;

  PCFMessage* PCFCommand() override;
  char* GetCommandDescription() override;

 private:
  const char* name_;   // not owned
  std::int32_t type_;  // shown in the trace only
};

#endif  // ENGINE_DISPLAYCHANNELDEMANDCMD_H
