#ifndef ENGINE_DISPLAYCLUSQMGRCOMMAND_H
#define ENGINE_DISPLAYCLUSQMGRCOMMAND_H

#include "engine/DisplayResourceCommand.h"

// Inquire cluster queue manager (70): one type-254 channel entry per
// channel, cluster and cluster queue manager.
class DisplayClusQmgrCommand : public DisplayResourceCommand {
 public:
  using DisplayResourceCommand::DisplayResourceCommand;
  ~DisplayClusQmgrCommand() override;
  int ProcessSample(Sample* sample) override;
  PCFMessage* PCFCommand() override;
};

#endif  // ENGINE_DISPLAYCLUSQMGRCOMMAND_H
