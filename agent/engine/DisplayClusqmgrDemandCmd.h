// Inquire cluster queue manager (70) for a channel name, every cluster queue manager.
#ifndef ENGINE_DISPLAYCLUSQMGRDEMANDCMD_H
#define ENGINE_DISPLAYCLUSQMGRDEMANDCMD_H

#include "engine/DemandCommand.h"

class DisplayClusqmgrDemandCmd : public DemandCommand {
 public:
  // `name` is held by reference: the caller keeps it unchanged until the
  // request is complete.
  DisplayClusqmgrDemandCmd(const char* name, std::int32_t type, std::int32_t timeoutSeconds);
  ~DisplayClusqmgrDemandCmd() override;

  PCFMessage* PCFCommand() override;
  char* GetCommandDescription() override;

 private:
  const char* name_;   // not owned
  std::int32_t type_;  // shown in the trace only
};

#endif  // ENGINE_DISPLAYCLUSQMGRDEMANDCMD_H
