// The keeper of the open current events of the monitored queue manager: a
// condition announced by an event message (a full queue, a stopped
// channel, ...) that no clearing event has ended yet. Events are opened
// with AddCurrentEvent and closed by the reason that clears them.
//
// This is the part the engine calls; reading the event passes
// (MaintainCurrentEvents) and the queue-not-full check come with the rest
// of the current-event processing. Runs on the collection thread under the
// manager resource's lock; no lock of its own.
#ifndef HISTORY_CURRENTEVENTPROCESSOR_H
#define HISTORY_CURRENTEVENTPROCESSOR_H

#include <cstdint>
#include <vector>

#include "engine/GOZEventData.h"
#include "foundation/PZMemoryManager.h"

class GOZCurEvent;
class MonitoredResourceQueue;
class PCFMessage;
class SystemCommandServer;
class VYD_GetManager_Data;
class ZBInterface;

class CurrentEventProcessor : public PZMemoryManager {
 public:
  // Clearing reason of the queue-not-full event the agent generates.
  static constexpr std::int32_t kQueueNotFull = 1002053;
  // Clearing reason of channel-stopped events (connection names count).
  static constexpr std::int32_t kChannelStopped = 2282;

  // None of the arguments is owned; each may be null and must outlive the
  // processor. `eventMessages` is the pass's list of event messages.
  CurrentEventProcessor(ZBInterface* connection, std::vector<PCFMessage*>* eventMessages,
                        MonitoredResourceQueue* queues, VYD_GetManager_Data* managerData,
                        SystemCommandServer* server);
  CurrentEventProcessor(const CurrentEventProcessor&) = delete;
  CurrentEventProcessor& operator=(const CurrentEventProcessor&) = delete;
  // Deletes every current event.
  ~CurrentEventProcessor();

  // Opens a current event from `data` (its reason becomes `openingReason`),
  // with id "C%07d" from the id sequence and a copy of `message` (may be
  // null). No duplicate check. False when it could not be allocated.
  bool AddCurrentEvent(std::int32_t openingReason, std::int32_t clearingReason, PCFMessage* message,
                       const GOZEventData& data);
  // Removes and deletes every current event whose clearing reason is
  // `clearingReason` and whose resource and queue-manager names equal those
  // of `data` (GOZEventData::CompareStr). For 2282 the connection names
  // must be equal too, unless `data`'s is empty or begins with a blank.
  void DeleteCurrentEvent(std::int32_t clearingReason, const GOZEventData& data);

  std::int32_t Count() const { return static_cast<std::int32_t>(events_.size()); }
  // Current event `index` in the order opened; null out of range.
  GOZCurEvent* Event(std::int32_t index) const;

  SystemCommandServer* CommandServer() const { return server_; }

 private:
  std::int32_t idSequence_ = 0;               // next "C%07d" number
  [[maybe_unused]] ZBInterface* connection_;                   // not owned
  [[maybe_unused]] std::vector<PCFMessage*>* eventMessages_;   // not owned
  [[maybe_unused]] MonitoredResourceQueue* queues_;            // not owned
  [[maybe_unused]] VYD_GetManager_Data* managerData_;          // not owned
  SystemCommandServer* server_;               // not owned
  [[maybe_unused]] GOZEventData work_;                         // refilled from each message
  std::vector<GOZCurEvent*> events_;          // owned, in order opened
};

#endif  // HISTORY_CURRENTEVENTPROCESSOR_H
