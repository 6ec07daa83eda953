// Base of the mask-driven collection commands: the mask whose text is the
// generic name inquired, the collection the replies fill and the manager
// that owns the resources made. None of them is owned; all outlive the
// command (the manager owns masks and collections).
#ifndef ENGINE_DISPLAYRESOURCECOMMAND_H
#define ENGINE_DISPLAYRESOURCECOMMAND_H

#include "engine/SystemCommand.h"

class MonitoredResourceQueue;
class ResourceMask;
class ZBManagerResource;

class DisplayResourceCommand : public SystemCommand {
 public:
  DisplayResourceCommand(ResourceMask* mask, MonitoredResourceQueue* collection, ZBManagerResource* manager,
                         std::int32_t timeoutSeconds);
  ~DisplayResourceCommand() override;

 protected:
  // A new command message of `command` with a 1,024-byte buffer; null (an
  // out-of-memory exception handled and kept) when it cannot be made.
  static PCFMessage* NewCommandMessage(std::int32_t command);
  // Deletes the message and returns null when an exception is registered.
  static PCFMessage* FinishCommandMessage(PCFMessage* message);

  ResourceMask* mask_;                   // not owned
  MonitoredResourceQueue* collection_;   // not owned
  ZBManagerResource* manager_;           // not owned
};

#endif  // ENGINE_DISPLAYRESOURCECOMMAND_H
