// Inquire queue (13) of one name or generic name, all attributes.
#ifndef ENGINE_DISPLAYQUEUEDEMANDCMD_H
#define ENGINE_DISPLAYQUEUEDEMANDCMD_H

#include "engine/DemandCommand.h"

class DisplayQueueDemandCmd : public DemandCommand {
 public:
  // `name` is held by reference: the caller keeps it unchanged until the
  // request is complete.
  DisplayQueueDemandCmd(const char* name, std::int32_t type, std::int32_t timeoutSeconds);
  ~DisplayQueueDemandCmd() override;

  PCFMessage* PCFCommand() override;
  char* GetCommandDescription() override;

 private:
  const char* name_;   // not owned
  std::int32_t type_;  // shown in the trace only
};

#endif  // ENGINE_DISPLAYQUEUEDEMANDCMD_H
