#ifndef ENGINE_DISPLAYCHANNELSTATUSCOMMAND_H
#define ENGINE_DISPLAYCHANNELSTATUSCOMMAND_H

#include "engine/DisplayResourceCommand.h"

// Inquire channel status (42): replies go to known channels only.
class DisplayChannelStatusCommand : public DisplayResourceCommand {
 public:
  using DisplayResourceCommand::DisplayResourceCommand;
  ~DisplayChannelStatusCommand() override;
  int ProcessSample(Sample* sample) override;
  PCFMessage* PCFCommand() override;
};

#endif  // ENGINE_DISPLAYCHANNELSTATUSCOMMAND_H
