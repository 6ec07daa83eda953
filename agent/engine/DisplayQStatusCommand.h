// Inquire queue status (41): queue status for type 1, handle status otherwise.
#ifndef ENGINE_DISPLAYQSTATUSCOMMAND_H
#define ENGINE_DISPLAYQSTATUSCOMMAND_H

#include "engine/DemandCommand.h"

class DisplayQStatusCommand : public DemandCommand {
 public:
  // `name` is held by reference: the caller keeps it unchanged until the
  // request is complete.
  DisplayQStatusCommand(const char* name, std::int32_t type, std::int32_t timeoutSeconds);
  ~DisplayQStatusCommand() override;

  PCFMessage* PCFCommand() override;
  char* GetCommandDescription() override;

 private:
  const char* name_;   // not owned
  std::int32_t type_;  // 1 queue status, else handle status
};

#endif  // ENGINE_DISPLAYQSTATUSCOMMAND_H
