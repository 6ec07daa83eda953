#ifndef ENGINE_DISPLAYCHANNELCOMMAND_H
#define ENGINE_DISPLAYCHANNELCOMMAND_H

#include "engine/DisplayResourceCommand.h"

// Inquire channel (25): channel definitions, not filtered by the mask.
class DisplayChannelCommand : public DisplayResourceCommand {
 public:
  using DisplayResourceCommand::DisplayResourceCommand;
  ~DisplayChannelCommand() override;
  int ProcessSample(Sample* sample) override;
  PCFMessage* PCFCommand() override;
};

#endif  // ENGINE_DISPLAYCHANNELCOMMAND_H
