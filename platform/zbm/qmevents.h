// The event messages the queue manager raises from what really happens to
// it: queue-manager events (inhibited puts and gets, unknown objects and
// alias bases, refused access, start and stop), queue service-interval
// events, channel events, configuration events and command events. Each
// kind is switched on by a queue-manager attribute (off by default, so a
// test sees only what it asks for) and goes to its own event queue when that
// local queue exists. Internal to zbm.
//
// Every Raise* function expects the caller to hold qm.mu, except
// RaiseCommandEvent, which takes it.
#pragma once

#include <cstdint>
#include <string>

#include "zbm/internal.h"
#include "zbm/pcf.h"

namespace zbm::detail {

// Queue-manager attributes that switch event kinds on (1) or off (0).
constexpr int32_t kAuthorityEvent = 47;
constexpr int32_t kInhibitEvent = 48;
constexpr int32_t kLocalEvent = 49;
constexpr int32_t kRemoteEvent = 50;
constexpr int32_t kConfigurationEvent = 51;
constexpr int32_t kStartStopEvent = 52;
constexpr int32_t kChannelEvent = 73;
constexpr int32_t kCommandEvent = 99;   // 1 every command, 2 all but inquiries
// Queue attributes of the service-interval events.
constexpr int32_t kServiceIntervalEvent = 46;  // 0 none, 1 high armed, 2 OK armed
constexpr int32_t kServiceInterval = 54;       // milliseconds

// The application a failed call came from.
struct EventApplication {
  std::string name;  // program name, at most 28 characters
  std::string user;  // user identifier, at most 12 characters
};
EventApplication CallingApplication(const std::string& user);
// A text attribute of a map, empty when absent.
std::string AttrText(const AttrMap& m, int32_t id);

// A put (2051) or get (2016) refused because the queue inhibits it.
void RaiseInhibited(QueueManager& qm, const std::string& queue, int32_t reason, const EventApplication& app);
// An open or put of a name that is not defined (2085).
void RaiseUnknownObject(QueueManager& qm, const std::string& name, const EventApplication& app);
// An alias whose base queue is missing (2082).
void RaiseUnknownAliasBase(QueueManager& qm, const std::string& alias, const std::string& base,
                           const EventApplication& app);
// An open of a remote queue refused because its transmission queue is
// missing (2196, `xmitq` the transmission queue named) or because no
// transmission queue is named like its queue manager (2087).
void RaiseRemoteUnresolved(QueueManager& qm, const std::string& queue, int32_t reason, const std::string& xmitq,
                           const EventApplication& app);
// An open refused by an access rule (2035, qualifier 2: open).
void RaiseNotAuthorized(QueueManager& qm, const std::string& queue, int32_t options, const EventApplication& app);
// A performance event about local queue q (depth high 2224, depth low 2225,
// full 2053, service interval 2226 and 2227) with the queue's statistics
// since their last reset, which it resets. Defined in events.cpp.
void RaisePerformanceEvent(QueueManager& qm, Object& q, int32_t reason);
// The service timer of a local queue after a put (got false) or a get.
void ServiceIntervalCheck(QueueManager& qm, Object& q, bool got, int32_t depthBefore);
// The queue manager starts (2222) or stops (2223 with qualifier 4
// quiescing or 5 stopping).
void RaiseQueueManagerActive(QueueManager& qm);
void RaiseQueueManagerNotActive(QueueManager& qm, int32_t qualifier);
// Channel events of one status instance: started (2282), stopped (2283 with
// a qualifier and an error identifier), stopped by the user (2279).
void RaiseChannelStarted(QueueManager& qm, const AttrMap& instance);
void RaiseChannelStopped(QueueManager& qm, const AttrMap& instance, int32_t qualifier, int32_t errorIdentifier);
void RaiseChannelStoppedByUser(QueueManager& qm, const AttrMap& instance);
// Configuration events: an object created (2367) or deleted (2369), and a
// change (2368) as two messages, the object before and after.
void RaiseConfigCreate(QueueManager& qm, const Object& o);
void RaiseConfigDelete(QueueManager& qm, const Object& o);
void RaiseConfigChange(QueueManager& qm, const Object& o, const AttrMap& before);
// A command the command server ran (reason 2412): who sent it (group 8001)
// and what it said (group 8002). Takes qm.mu.
void RaiseCommandEvent(const std::string& qmgr, const ZBMD& request, const pcf::Message& command);

}  // namespace zbm::detail
