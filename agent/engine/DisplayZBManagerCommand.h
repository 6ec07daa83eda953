// The queue-manager inquiry of a sample pass (PCF command 2, all
// attributes). Its reply, with the agent's own parameters -506, -507, -515,
// -514 and -516 appended, becomes the manager resource's sample.
#ifndef ENGINE_DISPLAYZBMANAGERCOMMAND_H
#define ENGINE_DISPLAYZBMANAGERCOMMAND_H

#include "engine/SystemCommand.h"

class ZBManagerResource;

class DisplayZBManagerCommand : public SystemCommand {
 public:
  // `manager` (not owned) must outlive the command; null in a probe.
  DisplayZBManagerCommand(ZBManagerResource* manager, std::int32_t timeoutSeconds);
  ~DisplayZBManagerCommand() override;

  int ProcessSample(Sample* sample) override;
  PCFMessage* PCFCommand() override;

 protected:
  ZBManagerResource* manager_;  // not owned
};

#endif  // ENGINE_DISPLAYZBMANAGERCOMMAND_H
