// The keeper of the open current events of the monitored queue manager: a
// condition announced by an event message (a full queue, a stopped
// channel, ...) that no clearing event has ended yet. Events are opened
// with AddCurrentEvent and closed by the reason that clears them.
//
// Runs on the collection thread under the manager resource's lock; no lock
// of its own.
#ifndef HISTORY_CURRENTEVENTPROCESSOR_H
#define HISTORY_CURRENTEVENTPROCESSOR_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/GOZEventData.h"
#include "foundation/PZMemoryManager.h"
#include "history/EventIdSequence.h"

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
  // The most current events kept open. Some never close while the
  // connection lasts (a channel nobody restarts, the events of another
  // queue manager), and one noisy source can open the same condition
  // without end; beyond this many the oldest go (see AddCurrentEvent).
  static constexpr std::size_t kMaximumOpen = 100000;
  // The most bytes the open events may hold in their message copies (each
  // counted twice: the copy and the bytes IsEventQueued looks up). An
  // event message can be as large as the event queue allows, and anyone
  // who may put to an event queue chooses its size; real events are a few
  // hundred bytes, so only such messages reach this before kMaximumOpen.
  static constexpr std::size_t kMaximumHeldBytes = std::size_t{256} * 1024 * 1024;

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
  // null). No duplicate check. The id sequence starts again at 0 after
  // 9,999,999 and passes over the ids of events still open, so an id names
  // one open event. With kMaximumOpen events open, or kMaximumHeldBytes
  // held with this message's, events go first, one at a time until there
  // is room: the oldest twin of the new event (the same condition: clearing
  // reason, names and connection, which one clearing event closes
  // together), else the oldest of all; the first time, an error trace line
  // says so. False when it could not be allocated.
  bool AddCurrentEvent(std::int32_t openingReason, std::int32_t clearingReason, PCFMessage* message,
                       const GOZEventData& data);
  // Removes and deletes every current event whose clearing reason is
  // `clearingReason` and whose resource and queue-manager names equal those
  // of `data` (GOZEventData::CompareStr). For 2282 the connection names
  // must be equal too, unless `data`'s is empty or begins with a blank.
  // Costs what it closes, not the length of the list.
  void DeleteCurrentEvent(std::int32_t clearingReason, const GOZEventData& data);

  // Opens and closes current events from the event messages of the pass,
  // in order, by the pairs of opening and clearing reasons. The messages
  // stay in the list (the cycle frees them).
  void MaintainCurrentEvents();
  // For every queue of the monitored queue manager with open queue-full
  // events that has room again: records one queue-not-full event as a pure
  // event and submits one change-queue command that switches the queue's
  // full event on again (its success closes every such event of the queue).
  // Twins of a queue are decided once, by the oldest of them. Then closes
  // the events of deleted objects (CloseEventsOfDeletedObjects) and serves
  // the replies that have arrived for the command server's commands. Runs
  // only after a complete pass.
  void ProcessQNotFullEvents();
  // True when an open current event holds a message of the same length and
  // bytes as `message`.
  bool IsEventQueued(PCFMessage* message);
  // True when `queueName` (a queue-full event's queue) is known to have room:
  // a monitored local queue whose latest sample, taken after `event` was
  // put, shows depth below maximum; an alias by its base queue; any other
  // queue inquired directly. A queue shown not to exist counts as not full
  // and sets `*missing` (when given). An alias is followed one step only:
  // a base that is itself an alias stays full.
  bool IsQueueNotFull(const char* queueName, PCFMessage* event, bool* missing = nullptr) {
    return QueueNotFull(queueName, event, 0, missing);
  }
  // Records the queue-not-full event of `event` as a pure event. For a
  // queue that exists it submits the change-queue command that switches the
  // queue's full event on again (its success closes the event); for a queue
  // that no longer exists (`queueMissing`) it closes the event at once, since
  // a change of a missing queue could only fail.
  void GenerateQNotFullEvent(GOZCurEvent* event, bool queueMissing = false);
  // Turns `message` into the queue-not-full event of `event`; false when an
  // exception is registered.
  bool PopulatePCF(PCFMessage* message, GOZCurEvent* event);

  // Whoever holds the manager resource's lock sees a list without holes:
  // the walks that leave them run under it and close them before they end.
  std::int32_t Count() const { return static_cast<std::int32_t>(events_.size()); }
  // Current event `index` in the order opened; null out of range.
  GOZCurEvent* Event(std::int32_t index) const;

  SystemCommandServer* CommandServer() const { return server_; }
  // For tests: the number the next id gets (modulo 10,000,000), and a
  // smaller bound of open events or of the bytes they hold.
  void SetNextIdForTest(std::uint64_t next) { ids_.SetNext(next); }
  void SetOpenLimitForTest(std::size_t limit) { openLimit_ = limit; }
  void SetHeldBytesLimitForTest(std::size_t limit) { heldLimit_ = limit; }
  // The bytes the open events hold (see kMaximumHeldBytes).
  std::size_t HeldBytes() const { return heldBytes_; }
  // The monitored channels (not owned; may be null, must outlive the
  // processor), by which ProcessQNotFullEvents tells a deleted channel.
  void SetChannels(MonitoredResourceQueue* channels) { channels_ = channels; }

 private:
  // IsQueueNotFull `steps` alias steps down.
  bool QueueNotFull(const char* queueName, PCFMessage* event, int steps, bool* missing);
  // The inquiry of a queue that is not monitored.
  bool InquireNotFull(const char* queueName, int depth, bool* missing);
  // Closes the open depth and service-interval events of queues that no
  // longer exist, and the stopped and blocked events of monitored channels
  // that the pass no longer found.
  void CloseEventsOfDeletedObjects();
  // False only when the queue manager says the queue does not exist; a
  // queue the running pass refreshed exists without an inquiry.
  bool QueueExists(const char* queueName);
  // Counts the held message of an event opened (+1) or closed (-1).
  void CountHeld(const GOZCurEvent* event, int change);
  // Forgets what the indexes know of `event` (its held message and its id)
  // before it is deleted.
  void Forget(const GOZCurEvent* event);
  // Makes room for one more open event: drops the oldest twin of `data`
  // with `clearingReason`, else the oldest event. False when none is open.
  bool MakeRoom(std::int32_t clearingReason, const GOZEventData& data);
  // The key of the open events a clearing event may close: the clearing
  // reason and the resource and queue-manager names up to their first
  // blank. Names that CompareStr finds equal have equal keys.
  static std::string KeyOf(std::int32_t clearingReason, const GOZEventData& data);
  // Drops the holes that closed events left in events_.
  void Compact();

  // While a walk is in progress (a pass of event messages, the queue-full
  // checks of a sample) a closed event leaves a hole in events_ and the
  // list is compacted once when the walk ends: a storm of clearing events
  // then costs its length, not its length times the open list.
  class Walk {
   public:
    explicit Walk(CurrentEventProcessor& processor) : processor_(processor) { ++processor_.walks_; }
    ~Walk() {
      if (--processor_.walks_ == 0) processor_.Compact();
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

   private:
    CurrentEventProcessor& processor_;
  };
  // An open event and its position in events_.
  struct Slot {
    GOZCurEvent* event;
    std::size_t index;
  };

  EventIdSequence ids_{'C'};                  // the "C%07d" numbers
  ZBInterface* connection_;                   // not owned
  std::vector<PCFMessage*>* eventMessages_;   // not owned
  MonitoredResourceQueue* queues_;            // not owned
  MonitoredResourceQueue* channels_ = nullptr;  // not owned; null when not given
  VYD_GetManager_Data* managerData_;          // not owned
  SystemCommandServer* server_;               // not owned
  GOZEventData work_;                         // refilled from each message
  std::vector<GOZCurEvent*> events_;          // owned, in order opened; null: closed during a walk
  int walks_ = 0;                             // walks in progress
  std::size_t holes_ = 0;                     // null entries of events_
  std::size_t oldest_ = 0;                    // events_ before this index are holes
  std::size_t openLimit_ = kMaximumOpen;
  std::size_t heldLimit_ = kMaximumHeldBytes;
  std::size_t heldBytes_ = 0;                 // held by the open events, counted as kMaximumHeldBytes
  bool dropTraced_ = false;                   // the first drop was traced
  // The open events by KeyOf, each list in order opened.
  std::unordered_map<std::string, std::deque<Slot>> byKey_;
  // The id numbers of the open events.
  std::unordered_set<std::uint32_t> openIds_;
  // The bytes of the messages the open events hold, with how many hold
  // each: IsEventQueued asks once per channel-stopped event, and a flood of
  // them must not cost the square of its length.
  std::unordered_map<std::string, int> held_;
};

#endif  // HISTORY_CURRENTEVENTPROCESSOR_H
