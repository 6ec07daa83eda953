// Inquire listener (97) of one listener name or generic name with every attribute.
#ifndef REQUESTS_DISPLAYLISTENERCOMMAND_H
#define REQUESTS_DISPLAYLISTENERCOMMAND_H

#include "engine/DemandCommand.h"

class DisplayListenerCommand : public DemandCommand {
 public:
  // Keeps at most 48 characters of the name.
  DisplayListenerCommand(const char* name, std::int32_t timeoutSeconds);
  ~DisplayListenerCommand() override;

  PCFMessage* PCFCommand() override;
  // "DISPLAY LISTENER(*) ALL", whatever the name.
  char* GetCommandDescription() override;

 private:
  char name_[49] = {};
};

#endif  // REQUESTS_DISPLAYLISTENERCOMMAND_H
