// Inquire Pub/Sub Status (185) of one status type, all attributes.
#ifndef REQUESTS_DISPLAYPUBSUBSTATUSDEMANDCMD_H
#define REQUESTS_DISPLAYPUBSUBSTATUSDEMANDCMD_H

#include "engine/DemandCommand.h"

class DisplayPubSubStatusDemandCmd : public DemandCommand {
 public:
  // `statusType`: 0 all, 1 local, 2 parent, 3 child.
  DisplayPubSubStatusDemandCmd(std::int32_t statusType, std::int32_t timeoutSeconds);
  ~DisplayPubSubStatusDemandCmd() override;

  PCFMessage* PCFCommand() override;
  // "DISPLAY PUBSUB TYPE(ALL|LOCAL|PARENT|CHILD) ALL"; nothing between the
  // brackets for another type.
  char* GetCommandDescription() override;

 private:
  std::int32_t statusType_;
};

#endif  // REQUESTS_DISPLAYPUBSUBSTATUSDEMANDCMD_H
