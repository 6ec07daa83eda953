#ifndef ENGINE_RESETQUEUESTATISTICSCOMMAND_H
#define ENGINE_RESETQUEUESTATISTICSCOMMAND_H

#include "engine/DisplayResourceCommand.h"

// Reset queue statistics (17): the counts accumulate into known queues.
class ResetQueueStatisticsCommand : public DisplayResourceCommand {
 public:
  using DisplayResourceCommand::DisplayResourceCommand;
  ~ResetQueueStatisticsCommand() override;
  int ProcessSample(Sample* sample) override;
  PCFMessage* PCFCommand() override;
};

#endif  // ENGINE_RESETQUEUESTATISTICSCOMMAND_H
