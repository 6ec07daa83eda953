// Fuzz target over the replies a sample pass takes from the command server:
// one received message is handed, as a reply, to each collection command in
// turn (queue manager, queue, reset statistics, channel, cluster queue
// manager, channel status), in two passes, so that it both makes the
// resources it names and refreshes them. Nothing may crash, read or write
// out of bounds, or leak.
//
// Input: the message data of one reply.
#include <cstddef>
#include <cstdint>

#include "engine/ChannelMask.h"
#include "engine/DisplayChannelCommand.h"
#include "engine/DisplayChannelStatusCommand.h"
#include "engine/DisplayClusQmgrCommand.h"
#include "engine/DisplayQueueCommand.h"
#include "engine/DisplayZBManagerCommand.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueMask.h"
#include "engine/ResetQueueStatisticsCommand.h"
#include "engine/ZBManagerResource.h"
#include "foundation/ConfigFacts.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/ZBMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = RAS1_Configure("*:none");
  (void)quiet;
  if (size > (1u << 20)) return 0;
  ConfigFacts::SetConnectionCCSID(819);
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  handler->Remove();
  ZBManagerResource manager("QMF", "VYD.REPLY");
  manager.SetCommandLevel(910);
  // Every kind of queue passes, with statistics, so the replies reach every
  // path that makes or refreshes a queue.
  QueueMask queues("*", 1, 1, 1, 1);
  ChannelMask channels("*");
  for (int pass = 0; pass < 2; ++pass) {
    manager.IncrementCycleCount();
    SystemCommand* commands[] = {
        new DisplayZBManagerCommand(&manager, 60),
        new DisplayQueueCommand(&queues, &manager.Queues(), &manager, 60),
        new ResetQueueStatisticsCommand(&queues, &manager.Queues(), &manager, 60),
        new DisplayChannelCommand(&channels, &manager.Channels(), &manager, 60),
        new DisplayClusQmgrCommand(&channels, &manager.Channels(), &manager, 60),
        new DisplayChannelStatusCommand(&channels, &manager.Channels(), &manager, 60),
    };
    for (SystemCommand* command : commands) {
      ZBMessage received(data, static_cast<std::int32_t>(size));
      command->Process(&received);
      handler->Remove();
      delete command;
    }
  }
  return 0;
}
