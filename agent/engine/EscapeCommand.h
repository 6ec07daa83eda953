// The escape command (38) that carries a text in the queue manager's
// command language. Reply handling is the subclass's (the take-action
// command); this class only builds the message.
#ifndef ENGINE_ESCAPECOMMAND_H
#define ENGINE_ESCAPECOMMAND_H

#include "engine/SystemCommand.h"

class EscapeCommand : public SystemCommand {
 public:
  // `commandText` is held by reference and must outlive the command.
  EscapeCommand(const char* commandText, std::int32_t timeoutSeconds);
  ~EscapeCommand() override;

  // Escape type 1 (command text) and the text.
  PCFMessage* PCFCommand() override;
  const char* CommandText() const { return commandText_; }

 protected:
  const char* commandText_;  // not owned
};

#endif  // ENGINE_ESCAPECOMMAND_H
