/*
 * Opens and closes current events from the messages of a pass, then looks for events that no
 * message will end: full queues that have room again and objects that were deleted. The events are
 * owned by events_, while byKey_, openIds_, held_ and heldBytes_ describe the same events, so
 * opening or closing one must update all of them. Inside a Walk a closed event leaves a null
 * entry, which keeps the positions in Slot valid until the outermost Walk ends and Compact
 * renumbers them.
 */
#include "history/CurrentEventProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "history/AlterQMaxDepthEvent.h"
#include "engine/MonitoredManagerFacts.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/Sample.h"
#include "engine/SystemCommandServer.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBException.h"
#include "history/GOZCurEvent.h"
#include "history/VYD_PureEvents.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/ZBInterface.h"

RAS1_UNIT("CurrentEventProcessor");

namespace {

// MaintainCurrentEvents pairs these opening and clearing reasons: 2224 ends with 2225, 2226 with
// 2227, 2126 with 2125, 2296 with 2295 and 2283 with 2282. A 2053 event ends with the generated
// 1002053 or with 2225.
constexpr std::int32_t kQueueFull = 2053;
constexpr std::int32_t kDepthHigh = 2224;
constexpr std::int32_t kDepthLow = 2225;
constexpr std::int32_t kServiceHigh = 2226;
constexpr std::int32_t kServiceOk = 2227;
constexpr std::int32_t kBridgeStarted = 2125;
constexpr std::int32_t kBridgeStopped = 2126;
constexpr std::int32_t kChannelStoppedOpen = 2283;
constexpr std::int32_t kChannelBlockedOk = 2295;
constexpr std::int32_t kChannelBlocked = 2296;
constexpr std::int32_t kAlterTimeoutMs = 30000;

constexpr std::int32_t kCurrentDepth = 3;
constexpr std::int32_t kMaxDepth = 15;
constexpr std::int32_t kQueueType = 20;
constexpr std::int32_t kBaseQueueName = 2002;

// At most 48 characters, trailing blanks and NULs cut, terminated.
void CopyUnpad(char* destination, const char* source, std::size_t length) {
  // The bound leaves room for the terminator in the 49-byte buffers that the callers pass.
  if (length > 48) length = 48;
  while (length > 0 && (source[length - 1] == ' ' || source[length - 1] == '\0')) --length;
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

// Put date then put time as text: true when `a` was put later than `b`.
bool PutLater(const PCFMessage& a, const PCFMessage& b) {
  // Comparing the text gives time order because the fields are fixed-width digits, most
  // significant first: 20240105 beats 20240104 whatever the times are. Equal date and time count
  // as not later.
  int c = std::strncmp(a.PutDate(), b.PutDate(), 8);
  if (c != 0) return c > 0;
  return std::strncmp(a.PutTime(), b.PutTime(), 8) > 0;
}

}  // namespace

CurrentEventProcessor::CurrentEventProcessor(ZBInterface* connection, std::vector<PCFMessage*>* eventMessages,
                                             MonitoredResourceQueue* queues, VYD_GetManager_Data* managerData,
                                             SystemCommandServer* server)
    : connection_(connection),
      eventMessages_(eventMessages),
      queues_(queues),
      managerData_(managerData),
      server_(server) {}

CurrentEventProcessor::~CurrentEventProcessor() {
  for (GOZCurEvent* event : events_) delete event;
}

// Room is made before the id is taken and before anything is appended, so the numbers of dropped
// events are free again and the new event cannot be its own victim.
bool CurrentEventProcessor::AddCurrentEvent(std::int32_t openingReason, std::int32_t clearingReason,
                                            PCFMessage* message, const GOZEventData& data) {
  // A drop outside a pass leaves no hole behind for the tables' readers.
  Walk walk(*this);
  // The copy and its looked-up bytes.
  const std::size_t held = message != nullptr ? 2 * static_cast<std::size_t>(message->DataLength()) : 0;
  // Holes are not open events and are subtracted. With a byte limit of 100 and 80 held, a 15-byte
  // message counts 30 and makes 110, so an event must go. A message that exceeds the limit by
  // itself empties the list and is still added, since the loop ends when MakeRoom finds nothing to
  // drop.
  while (events_.size() - holes_ >= openLimit_ || heldBytes_ + held > heldLimit_) {
    if (!MakeRoom(clearingReason, data)) break;
  }
  char id[EventIdSequence::kIdSize];
  ids_.Take(id, [this](std::uint32_t n) { return openIds_.count(n) != 0; });
  PCFMessage* copy = nullptr;
  if (message != nullptr) {
    copy = new PCFMessage(*message);
    if (copy == nullptr) return false;
  }
  GOZCurEvent* event = new GOZCurEvent(id, openingReason, clearingReason, copy, data);
  if (event == nullptr) {
    delete copy;
    return false;
  }
  events_.push_back(event);
  // The key is made from the stored event because MakeRoom rebuilds it from there to find the slot
  // again. The index is that of the entry just appended.
  byKey_[KeyOf(clearingReason, event->EventData())].push_back({event, events_.size() - 1});
  CountHeld(event, 1);
  openIds_.insert(EventIdSequence::NumberOf(event->Id()));
  return true;
}

// Chooses a victim, then unlinks it from the indexes and the list. It leaves a hole and does not
// compact, so it relies on the Walk that AddCurrentEvent holds.
bool CurrentEventProcessor::MakeRoom(std::int32_t clearingReason, const GOZEventData& data) {
  GOZCurEvent* victim = nullptr;
  std::deque<Slot>* victimKey = nullptr;
  std::size_t victimAt = 0;
  const auto twins = byKey_.find(KeyOf(clearingReason, data));
  if (twins != byKey_.end()) {
    std::deque<Slot>& open = twins->second;
    for (std::size_t i = 0; i < open.size(); ++i) {
      const GOZEventData& o = open[i].event->EventData();
      // CompareStr returns 0 for names that differ, the reverse of strcmp, so one mismatch rules
      // the candidate out. The connection name counts here for every clearing reason, while
      // DeleteCurrentEvent looks at it for channel-stopped events only.
      if (GOZEventData::CompareStr(o.szResourceName, data.szResourceName) == 0 ||
          GOZEventData::CompareStr(o.szQMgrName, data.szQMgrName) == 0 ||
          GOZEventData::CompareStr(o.szSubResourceName, data.szSubResourceName) == 0)
        continue;
      victim = open[i].event;
      victimKey = &open;
      victimAt = i;
      break;
    }
  }
  if (victim == nullptr) {
    while (oldest_ < events_.size() && events_[oldest_] == nullptr) ++oldest_;
    // oldest_ moves forward over holes and goes back to 0 only in Compact, so repeated drops in
    // one walk do not scan the same holes again.
    if (oldest_ == events_.size()) return false;
    victim = events_[oldest_];
    const auto key = byKey_.find(KeyOf(victim->ClearingReason(), victim->EventData()));
    if (key == byKey_.end()) return false;
    victimKey = &key->second;
    // The oldest event is the oldest of its key.
    while (victimAt < victimKey->size() && (*victimKey)[victimAt].event != victim) ++victimAt;
    // Without its slot the victim could not be unlinked, and deleting it would leave a dangling
    // pointer in byKey_.
    if (victimAt == victimKey->size()) return false;
  }
  if (!dropTraced_) {
    dropTraced_ = true;
    if (RAS1_FLAGS() & RAS1_ERROR)
      RAS1_PRINTF("%zu current events are open holding %zu bytes, the most kept (%zu events, %zu bytes); the "
                  "oldest are dropped from now on\n",
                  events_.size() - holes_, heldBytes_, openLimit_, heldLimit_);
  }
  // The position is read before the slot is erased, and the key is rebuilt while the victim still
  // exists. Dropping an empty key keeps byKey_ from growing with names that have no open event.
  const std::size_t index = (*victimKey)[victimAt].index;
  victimKey->erase(victimKey->begin() + static_cast<std::ptrdiff_t>(victimAt));
  if (victimKey->empty()) byKey_.erase(KeyOf(victim->ClearingReason(), victim->EventData()));
  Forget(victim);
  events_[index] = nullptr;
  ++holes_;
  delete victim;
  return true;
}

// Undoes the counting and the id entry that AddCurrentEvent made. It reads the event's message and
// id, so it must run before the delete; the caller clears the slot and the entry in events_.
void CurrentEventProcessor::Forget(const GOZCurEvent* event) {
  CountHeld(event, -1);
  openIds_.erase(EventIdSequence::NumberOf(event->Id()));
}

// Reason 2225 with resource "ORDERS  " and manager "QM1" gives "2225", "ORDERS" and "QM1" joined
// by NULs. The separators keep "AB" with "C" apart from "A" with "BC".
std::string CurrentEventProcessor::KeyOf(std::int32_t clearingReason, const GOZEventData& data) {
  std::string key = std::to_string(clearingReason);
  key.push_back('\0');
  key.append(data.szResourceName, std::strcspn(data.szResourceName, " "));
  key.push_back('\0');
  key.append(data.szQMgrName, std::strcspn(data.szQMgrName, " "));
  return key;
}

void CurrentEventProcessor::Compact() {
  if (holes_ == 0) return;
  // Maps old positions to new ones: for A, hole, C the entries are moved[0] = 0 and moved[2] = 1,
  // so C's slot changes from 2 to 1. The entry of a hole is not read, because a closed event's
  // slot has already left byKey_.
  std::vector<std::size_t> moved(events_.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (events_[i] == nullptr) continue;
    moved[i] = kept;
    // kept never passes i, so moving entries down in place overwrites nothing still to be read,
    // and the order of opening survives.
    events_[kept++] = events_[i];
  }
  events_.resize(kept);
  holes_ = 0;
  oldest_ = 0;
  for (auto& [key, open] : byKey_)
    for (Slot& slot : open) slot.index = moved[slot.index];
}

void CurrentEventProcessor::CountHeld(const GOZCurEvent* event, int change) {
  const PCFMessage* held = event->Message();
  if (held == nullptr) return;
  // The whole message is the key, so a match in held_ means equal length and bytes, not just an
  // equal hash.
  std::string bytes(reinterpret_cast<const char*>(held->Data()), static_cast<std::size_t>(held->DataLength()));
  // Counted twice whether or not a twin shares the looked-up bytes: what
  // MakeRoom frees is then what was counted.
  const std::size_t counted = 2 * bytes.size();
  if (change > 0) {
    ++held_[bytes];
    heldBytes_ += counted;
    return;
  }
  // The minimum keeps the unsigned total from wrapping below zero.
  heldBytes_ -= std::min(heldBytes_, counted);
  auto it = held_.find(bytes);
  // Two open events with the same bytes give a count of 2; closing one leaves 1, and IsEventQueued
  // still finds the message.
  if (it != held_.end() && --it->second <= 0) held_.erase(it);
}

void CurrentEventProcessor::DeleteCurrentEvent(std::int32_t clearingReason, const GOZEventData& data) {
  const auto found = byKey_.find(KeyOf(clearingReason, data));
  if (found == byKey_.end()) return;
  const bool anyConnection = data.szSubResourceName[0] == '\0' || data.szSubResourceName[0] == ' ';
  std::deque<Slot>& open = found->second;
  std::size_t kept = 0;
  // Matching events are closed and the others are packed to the front of the list in their old
  // order. MakeRoom depends on that order when it takes the first twin as the oldest.
  for (const Slot& slot : open) {
    const GOZEventData& o = slot.event->EventData();
    bool matches = GOZEventData::CompareStr(o.szResourceName, data.szResourceName) != 0 &&
                   GOZEventData::CompareStr(o.szQMgrName, data.szQMgrName) != 0;
    if (matches && clearingReason == kChannelStopped && !anyConnection) {
      matches = GOZEventData::CompareStr(o.szSubResourceName, data.szSubResourceName) != 0;
    }
    if (matches) {
      // Forget reads the event, so it comes before the delete, and the entry in events_ is cleared
      // so that no walk meets the freed pointer.
      Forget(slot.event);
      events_[slot.index] = nullptr;
      ++holes_;
      delete slot.event;
    } else {
      open[kept++] = slot;
    }
  }
  open.resize(kept);
  if (open.empty()) byKey_.erase(found);
  // During a walk the callers hold positions or iterate over events_, so compaction is left to the
  // Walk destructor. Outside one it happens at once.
  if (walks_ == 0) Compact();
}

GOZCurEvent* CurrentEventProcessor::Event(std::int32_t index) const {
  // Null also comes back for a position that is a hole while a walk is in progress.
  if (index < 0 || index >= Count()) return nullptr;
  return events_[static_cast<std::size_t>(index)];
}

void CurrentEventProcessor::MaintainCurrentEvents() {
  if (eventMessages_ == nullptr) return;
  Walk walk(*this);
  for (PCFMessage* message : *eventMessages_) {
    if (message == nullptr) continue;
    work_.PCFInit(message);
    switch (work_.iReason) {
      case kQueueFull:
        AddCurrentEvent(kQueueFull, kQueueNotFull, message, work_);
        break;
      case kDepthHigh:
        AddCurrentEvent(kDepthHigh, kDepthLow, message, work_);
        break;
      case kServiceHigh:
        AddCurrentEvent(kServiceHigh, kServiceOk, message, work_);
        break;
      case kBridgeStopped:
        AddCurrentEvent(kBridgeStopped, kBridgeStarted, message, work_);
        break;
      case kChannelBlocked:
        AddCurrentEvent(kChannelBlocked, kChannelBlockedOk, message, work_);
        break;
      case kChannelStoppedOpen: {
        // Qualifier 7 opens an event unconditionally. With any other qualifier the message is
        // skipped when an open event already holds the same bytes, or when its error identifier is
        // one of those filtered out below.
        if (work_.iReasonQualifier != 7) {
          if (IsEventQueued(message)) break;
          if (work_.iErrorIdentifier != 0) {
            char hex[9];
            // Eight padded digits make hex + 4 the low 16 bits: an identifier of 0x00019519 prints
            // as "00019519" and is skipped because of its "9519".
            std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(work_.iErrorIdentifier));
            if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("ChannelStopped Event: Hex Error ID = %.8s\n", hex);
            if (std::strcmp(hex + 4, "9514") == 0 || std::strcmp(hex + 4, "9519") == 0) break;
          }
        }
        AddCurrentEvent(kChannelStoppedOpen, kChannelStopped, message, work_);
        break;
      }
      case kBridgeStarted:
        DeleteCurrentEvent(kBridgeStarted, work_);
        break;
      case kDepthLow:
        // A low depth also proves that the queue is no longer full. The clearing reason is part of
        // the key, so the two kinds of event need separate calls.
        DeleteCurrentEvent(kQueueNotFull, work_);
        DeleteCurrentEvent(kDepthLow, work_);
        break;
      case kServiceOk:
        DeleteCurrentEvent(kServiceOk, work_);
        break;
      case kChannelStopped:
        DeleteCurrentEvent(kChannelStopped, work_);
        break;
      case kChannelBlockedOk:
        DeleteCurrentEvent(kChannelBlockedOk, work_);
        break;
      default:
        break;
    }
  }
}

bool CurrentEventProcessor::IsEventQueued(PCFMessage* message) {
  if (message == nullptr) return false;
  const std::string bytes(reinterpret_cast<const char*>(message->Data()),
                          static_cast<std::size_t>(message->DataLength()));
  // Only messages of open events are counted in held_, so once an event is closed an identical
  // message can open a new one.
  return held_.count(bytes) != 0;
}

void CurrentEventProcessor::ProcessQNotFullEvents() {
  MonitoredManagerFacts* manager = MonitoredManagerFacts::Current();
  const char* monitored = manager != nullptr ? manager->MonitoredName() : "";
  // Events opened or closed by what follows are not part of this walk. The
  // queue-full events of one queue are twins: the change that closes one
  // closes all of them, so each queue is inquired and announced once a walk
  // however many events (a flood from any application) name it.
  // Closed events leave holes until the walk ends, so a candidate's
  // position still tells whether it is open.
  Walk walk(*this);
  struct Candidate {
    Slot slot;
    std::string queue;  // the name up to its first blank, as CompareStr sees it
  };
  // The candidates keep list order, so the first one of each name is its oldest event. Each stores
  // its own copy of the name, which stays valid after the event is deleted.
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    GOZCurEvent* event = events_[i];
    if (event == nullptr) continue;
    const GOZEventData& data = event->EventData();
    if (data.iReason != kQueueFull) continue;
    if (GOZEventData::CompareStr(data.szQMgrName, monitored) == 0) continue;
    const char* name = data.szResourceName;
    candidates.push_back({{event, i}, std::string(name, std::strcspn(name, " "))});
  }
  std::unordered_set<std::string> decided;
  for (const Candidate& c : candidates) {
    if (!decided.insert(c.queue).second) continue;
    // Only the twins of a decided queue are closed during the walk.
    if (events_[c.slot.index] != c.slot.event) continue;
    GOZCurEvent* event = c.slot.event;
    bool missing = false;
    // A queue found to be missing also returns true, so GenerateQNotFullEvent is reached in both
    // cases and chooses between a command and closing at once.
    if (IsQueueNotFull(event->EventData().szResourceName, event->Message(), &missing)) {
      GenerateQNotFullEvent(event, missing);
    }
  }
  CloseEventsOfDeletedObjects();
  // Replies served here can reach AlterQMaxDepthEvent::Process and through it DeleteCurrentEvent,
  // still inside this walk. Nothing is served while an exception is registered.
  if (server_ != nullptr && TolvaExceptionHandler::Get()->NoException()) server_->ProcessSysCommandMessages(1);
}

void CurrentEventProcessor::CloseEventsOfDeletedObjects() {
  MonitoredManagerFacts* manager = MonitoredManagerFacts::Current();
  const char* monitored = manager != nullptr ? manager->MonitoredName() : "";
  // The depth and service-interval events of a queue and the stopped and
  // blocked events of a channel are closed only by later events of that
  // object: once it is deleted none can come, and under a site's churn of
  // objects they would pile up without end. Each object is decided once a
  // walk; a queue the pass refreshed exists without asking.
  std::unordered_set<std::string> decided;
  // Closures are collected with copied records and carried out after the loop. Closing inside it
  // would free the event that `data` refers to before the second reason is handled.
  std::vector<std::pair<std::int32_t, GOZEventData>> gone;
  std::unordered_map<std::string, bool> channelsSeen;  // name -> refreshed by the pass
  bool channelsRead = false;
  for (GOZCurEvent* event : events_) {
    if (event == nullptr) continue;  // closed earlier in the walk
    const std::int32_t clearing = event->ClearingReason();
    const bool queueEvent = clearing == kDepthLow || clearing == kServiceOk;
    const bool channelEvent = clearing == kChannelStopped || clearing == kChannelBlockedOk;
    if (!queueEvent && !channelEvent) continue;
    const GOZEventData& data = event->EventData();
    if (GOZEventData::CompareStr(data.szQMgrName, monitored) == 0) continue;
    const char* name = data.szResourceName;
    const std::string key(name, std::strcspn(name, " "));
    // The prefixes keep a queue and a channel of the same name apart. The name is marked as
    // decided whatever the outcome, so its later events cause no second inquiry.
    if (key.empty() || !decided.insert((queueEvent ? "Q " : "C ") + key).second) continue;
    if (queueEvent) {
      if (QueueExists(name)) continue;
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Current events of deleted queue %s closed\n", name);
      // Both reasons are listed whichever one led here; DeleteCurrentEvent returns at once when a
      // key has no open events.
      gone.emplace_back(kDepthLow, data);
      gone.emplace_back(kServiceOk, data);
      continue;
    }
    // A channel is known gone only when the passes watch it: the complete
    // pass that just ended refreshed none of the monitored channels of its
    // name. One nobody watches is left as it is.
    if (!channelsRead) {
      // Set even when channels_ is null; the map then stays empty and every channel event is left
      // open.
      channelsRead = true;
      if (channels_ != nullptr) {
        for (std::int32_t i = 0; i < channels_->entries(); ++i) {
          const MonitoredResource* channel = channels_->at(i);
          const char* text = channel->Name();
          const std::size_t length = std::min<std::size_t>(std::strlen(text), 20);
          std::string channelName(text, length);
          // The name is cut at its first blank so that it equals the key built from the event's
          // resource name.
          channelName.resize(std::min(channelName.size(), std::strcspn(channelName.c_str(), " ")));
          // Several entries can share a channel name. One refreshed entry is enough to keep the
          // name alive, so the flags are combined with "or".
          channelsSeen[channelName] = channelsSeen[channelName] || channel->TestUpdated() != 0;
        }
      }
    }
    const auto seen = channelsSeen.find(key);
    if (seen == channelsSeen.end() || seen->second) continue;
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Current events of deleted channel %s closed\n", name);
    GOZEventData anyConnection = data;
    // An empty connection name turns off the connection test in DeleteCurrentEvent, so the
    // channel's stopped events close for all of its connections.
    anyConnection.szSubResourceName[0] = '\0';
    gone.emplace_back(kChannelStopped, anyConnection);
    gone.emplace_back(kChannelBlockedOk, anyConnection);
  }
  for (const auto& [clearing, data] : gone) DeleteCurrentEvent(clearing, data);
}

bool CurrentEventProcessor::QueueExists(const char* queueName) {
  char name[49];
  CopyUnpad(name, queueName, std::strlen(queueName));
  std::string key(name);
  // The trimmed name is padded back to 48 characters, the form in which the queue table is
  // searched.
  key.resize(48, ' ');
  MonitoredResource* queue = queues_ != nullptr ? queues_->Find(key.c_str(), 0, 0) : nullptr;
  if (queue != nullptr && queue->TestUpdated() != 0) return true;
  bool missing = false;
  // As one step down an alias chain: an alias is not followed to its base,
  // since the question is whether the queue itself exists.
  InquireNotFull(name, 1, &missing);
  // The room answer is ignored. Without a connection, or on a failure that does not prove the
  // queue gone, missing stays false and the events remain open.
  return !missing;
}

// True needs proof of room or of a missing queue; doubtful cases give false, which leaves the
// event open for a later check.
bool CurrentEventProcessor::QueueNotFull(const char* queueName, PCFMessage* event, int steps, bool* missing) {
  if (missing != nullptr) *missing = false;
  if (queueName == nullptr || queueName[0] == '\0') return false;
  char name[49];
  CopyUnpad(name, queueName, std::strlen(queueName));
  std::string key(name);
  key.resize(48, ' ');
  MonitoredResource* queue = queues_ != nullptr ? queues_->Find(key.c_str(), 0, 0) : nullptr;
  if (queue == nullptr) return InquireNotFull(name, steps, missing);
  Sample& sample = queue->CurrentSample();
  const std::int32_t type = sample.QueueType();
  if (type == 3) {
    // Aliases that name each other would otherwise be walked without end.
    if (steps > 0) return false;
    const char* base = nullptr;
    const std::int32_t length = sample.Find3(kBaseQueueName, &base);
    if (base == nullptr || length <= 0) return false;
    char baseName[49];
    CopyUnpad(baseName, base, static_cast<std::size_t>(length));
    // An alias whose base is blank or is the alias itself leads nowhere.
    if (baseName[0] == '\0' || std::strcmp(baseName, name) == 0) return false;
    return QueueNotFull(baseName, event, steps + 1, missing);
  }
  if (type != 1) return false;
  PCFMessage* reply = sample.Message();
  // A sample put at or before the event's time may show the depth from before the queue filled up,
  // so it proves nothing.
  if (reply == nullptr || event == nullptr || !PutLater(*reply, *event)) return false;
  std::int32_t depth = 0;
  std::int32_t maximum = 0;
  if (!sample.Find2(kCurrentDepth, &depth) || !sample.Find2(kMaxDepth, &maximum)) return false;
  // With a maximum of 5000, a depth of 4999 has room and 5000 does not.
  return depth < maximum;
}

bool CurrentEventProcessor::InquireNotFull(const char* queueName, int depth, bool* missing) {
  if (connection_ == nullptr) return false;
  auto* handler = TolvaExceptionHandler::Get();
  // The order matters: the integers come back as values[0] depth, values[1] maximum and values[2]
  // type, and the base queue name goes to its own 48-character buffer.
  const std::int32_t selectors[4] = {kCurrentDepth, kMaxDepth, kQueueType, kBaseQueueName};
  std::int32_t values[3] = {0, 0, 0};
  char base[49] = {};
  connection_->QueueInquire(queueName, 4, selectors, 3, values, 48, base);
  const TolvaExceptionFacts failure = handler->Facts();
  if (!failure.Registered()) return values[0] < values[1];
  if (failure.type != kZBQueueExceptionType && failure.type != kZBExceptionType) return false;
  const int cc = failure.compCode;
  const int reason = failure.reason;
  // Taking the exception out marks the failure as an answer rather than an error. Returning true
  // makes a missing queue count as not full.
  auto gone = [&] {
    handler->Remove();
    if (missing != nullptr) *missing = true;
    return true;
  };
  if (failure.operation == ZBOP_OPEN) {
    if (cc == 2 && (reason == 2085 || reason == 2052)) return gone();
    handler->HandleAndRemove(0);
    return false;
  }
  if (failure.operation != ZBOP_INQ) return false;  // stays registered for the cycle
  // The returned values are still used for this outcome: type 1 is decided by its depth and
  // maximum, type 3 by its base queue, and other types are handled as a failure.
  if (cc == 1 && reason == 2068) {
    if (values[2] == 1) {
      handler->Remove();
      return values[0] < values[1];
    }
    if (values[2] == 3) {
      // The exception must go before the base queue is inquired, or the Facts read after that call
      // could still describe this one. QueueExists passes depth 1 and so stops here, with the
      // alias counted as existing.
      handler->Remove();
      char baseName[49];
      CopyUnpad(baseName, base, std::strlen(base));
      // An alias chain is followed one step only: a base that is itself an
      // alias cannot make a loop of inquiries.
      if (baseName[0] == '\0' || depth > 0) return false;
      return InquireNotFull(baseName, depth + 1, missing);
    }
    handler->HandleAndRemove(0);
    return false;
  }
  // The open succeeded, yet the queue can still turn out to be gone at the inquiry.
  if (cc == 2 && reason == 2052) return gone();
  handler->HandleAndRemove(0);
  return false;
}

void CurrentEventProcessor::GenerateQNotFullEvent(GOZCurEvent* event, bool queueMissing) {
  auto* handler = TolvaExceptionHandler::Get();
  PCFMessage* source = event->Message();
  // The new event is built in a copy, so the message held by the open event, which held_ counts by
  // its bytes, stays unchanged. Without a message it starts from a fresh one.
  PCFMessage* copy = source != nullptr ? new PCFMessage(*source) : new PCFMessage(256);
  if (copy == nullptr) {
    handler->TerminateOnNoMemory("PCFMessage");
    return;
  }
  if (PopulatePCF(copy, event)) {
    MonitoredManagerFacts* manager = MonitoredManagerFacts::Current();
    if (g_pureEvents != nullptr && manager != nullptr) {
      g_pureEvents->ProcessEvent(copy, manager->MonitoredName(), manager->SystemName(), manager->Platform());
    }
    if (queueMissing) {
      // The names are read out before the copy is deleted. The close may delete `event` itself, so
      // the method returns without touching it again.
      GOZEventData generated;
      generated.PCFInit(copy);
      delete copy;
      DeleteCurrentEvent(kQueueNotFull, generated);
      return;
    }
    auto* alter = new AlterQMaxDepthEvent(event->EventData().szResourceName, copy, this, kAlterTimeoutMs);
    if (alter == nullptr) {
      delete copy;
      handler->TerminateOnNoMemory("AlterQMaxDepthEvent");
      return;
    }
    // A result of 0 means the server did not take the command, so it is deleted here. With no
    // server nothing is submitted and the event stays open.
    if (server_ == nullptr || server_->Submit(alter, 1) == 0) delete alter;
  } else {
    handler->HandleAndRemove(0);
  }
  // The command filled its own record in its constructor, so the copy is no longer needed.
  delete copy;
}

// Writes the queue-manager and resource names that the later close is matched on: the caller turns
// this message back into a GOZEventData, whose names go into KeyOf.
bool CurrentEventProcessor::PopulatePCF(PCFMessage* message, GOZCurEvent* event) {
  auto* handler = TolvaExceptionHandler::Get();
  message->Reset();
  message->SetReasonCode(kQueueNotFull);
  message->SetPutDateTime(std::chrono::system_clock::now());
  MonitoredManagerFacts* manager = MonitoredManagerFacts::Current();
  const char* monitored = manager != nullptr ? manager->MonitoredName() : "";
  message->NewParameter2(2015, monitored);
  if (!handler->NoException()) return false;
  const GOZEventData& data = event->EventData();
  // The resource name keeps the parameter id it had in the original event; 0 means none was
  // recorded, and 2016 is used instead.
  const std::int32_t id = data.iResourceNameParm != 0 ? data.iResourceNameParm : 2016;
  message->NewParameter2(id, data.szResourceName);
  return handler->NoException();
}
