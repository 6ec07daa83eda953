#ifndef ENGINE_DISPLAYQUEUECOMMAND_H
#define ENGINE_DISPLAYQUEUECOMMAND_H

#include "engine/DisplayResourceCommand.h"

// Inquire queue (13) for the mask; new queues pass the mask's filter.
class DisplayQueueCommand : public DisplayResourceCommand {
 public:
  using DisplayResourceCommand::DisplayResourceCommand;
  ~DisplayQueueCommand() override;
  int ProcessSample(Sample* sample) override;
  PCFMessage* PCFCommand() override;
};

#endif  // ENGINE_DISPLAYQUEUECOMMAND_H
