// Queue-manager, service-interval, channel, configuration and command events.
#include "zbm/qmevents.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "zbm/defaults.h"

namespace zbm::detail {
namespace {

// Turns state changes and refused calls into PCF event messages on four administration queues.
// Each Raise function first tests its switch on the queue-manager object, so a disabled kind costs
// no message building; then Event fills the header, the function adds its parameters in order, and
// Emit encodes and enqueues the result. All of this works on queue-manager state guarded by qm.mu,
// which the caller holds except where a function looks the queue manager up by name and locks it
// itself. ServiceIntervalCheck also keeps a small state machine in the queue's own attributes, and
// the two functions at the end change access rules and channel states.
const char* const kQmgrEventQueue = "SYSTEM.ADMIN.QMGR.EVENT";
const char* const kChannelEventQueue = "SYSTEM.ADMIN.CHANNEL.EVENT";
const char* const kConfigEventQueue = "SYSTEM.ADMIN.CONFIG.EVENT";
const char* const kCommandEventQueue = "SYSTEM.ADMIN.COMMAND.EVENT";

// Event categories (the command of the event's PCF header).
constexpr int32_t kCategoryConfig = 43;
constexpr int32_t kCategoryQmgr = 44;
constexpr int32_t kCategoryChannel = 46;
constexpr int32_t kCategoryCommand = 99;

// A queue-manager attribute, unlike the parameter identifiers after it. ServiceIntervalCheck wants
// exactly 1 here, whereas On accepts any non-zero value.
constexpr int32_t kPerformanceEvent = 53;
constexpr int32_t kApplType = 1;
constexpr int32_t kApplName = 3024;
constexpr int32_t kUserIdentifier = 3025;
constexpr int32_t kReasonQualifier = 1020;
constexpr int32_t kErrorIdentifier = 1013;
constexpr int32_t kOptions = 1022;
constexpr int32_t kChannelName = 3501;
constexpr int32_t kConnectionName = 3506;
constexpr int32_t kObjectType = 1016;
constexpr int32_t kEventUserId = 3045;
constexpr int32_t kEventOrigin = 1011;
constexpr int32_t kEventQMgr = 3047;
constexpr int32_t kEventApplType = 1010;
constexpr int32_t kEventApplName = 3050;
constexpr int32_t kCommandCode = 1021;
constexpr int32_t kCommandContext = 8001;
constexpr int32_t kCommandData = 8002;
constexpr int32_t kApplTypeOfPrograms = 6;
constexpr int32_t kOriginMessage = 2;  // the change came in a message (command or call)

// Gives text the exact width of a fixed-length field: longer text is cut, shorter text is filled
// with blanks. Padded("QM1", 5) gives "QM1" and two blanks; an empty string gives all blanks.
std::string Padded(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

// An attribute that is absent counts as 0, so a kind of event stays off until somebody sets its
// switch.
bool On(QueueManager& qm, int32_t attribute) { return qm.qmgrObject->Int(attribute, 0) != 0; }

// The last step of every event built here. The caller must hold qm.mu, because EnqueueLocked does
// not get the lock from here. Nothing is returned, so the operation that raised the event goes on
// the same way whatever becomes of the message.
void Emit(QueueManager& qm, const char* queue, pcf::Message ev) {
  ev.header.type = pcf::kEvent;
  ZBMD md = NewMD();
  std::memcpy(md.Format, ZBFMT_EVENT, 8);
  md.Persistence = ZBPER_NOT_PERSISTENT;
  md.Priority = 0;
  md.CodedCharSetId = qm.Ccsid();
  EnqueueLocked(qm, queue, md, pcf::Encode(ev));
}

// Starts an event with its category in the command field and completion code warning. The header
// type is left to Emit, so a message from here is not complete until it has passed through there.
pcf::Message Event(int32_t category, int32_t reason) {
  pcf::Message ev;
  ev.header.command = category;
  ev.header.compCode = ZBCC_WARNING;
  ev.header.reason = reason;
  return ev;
}

void AddApplication(pcf::Message& ev, const EventApplication& app) {
  ev.params.push_back(pcf::Param::Int(kApplType, kApplTypeOfPrograms));
  ev.params.push_back(pcf::Param::Str(kApplName, Padded(app.name, 28)));
}

// Read once, on the first call, and kept for the life of the process; C++ makes that
// initialisation safe between threads. When the file cannot be read the name is empty, and events
// then carry 28 blanks.
const std::string& ProgramName() {
  static const std::string name = [] {
    std::ifstream f("/proc/self/comm");
    std::string n;
    std::getline(f, n);
    return n.substr(0, 28);
  }();
  return name;
}

// The parameter that names an object of a kind, and its object type.
std::pair<int32_t, int32_t> NameOf(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Queue: return {ZBCA_Q_NAME, 1};
    case ObjectKind::Namelist: return {2010, 2};
    case ObjectKind::Process: return {2012, 3};
    case ObjectKind::Channel: return {kChannelName, 6};
    case ObjectKind::Topic: return {2092, 8};
    case ObjectKind::Listener: return {3554, 11};
    case ObjectKind::Subscription: return {3152, 14};
  }
  // Reached only by a value outside the enumerators above, which is then described as a queue.
  return {ZBCA_Q_NAME, 1};
}

void AddAttributes(std::vector<pcf::Param>& params, const AttrMap& attrs, int32_t nameId) {
  for (const auto& [id, value] : attrs) {
    // ConfigEvent has already added the name, padded, ahead of the attributes; without this test
    // it would appear twice in the message.
    if (id == nameId) continue;
    if (const auto* i = std::get_if<int32_t>(&value)) {
      params.push_back(pcf::Param::Int(id, *i));
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      params.push_back(pcf::Param::Str(id, *s));
    } else if (const auto* l = std::get_if<std::vector<int32_t>>(&value)) {
      params.push_back(pcf::Param::IntList(id, *l));
    } else if (const auto* sl = std::get_if<std::vector<std::string>>(&value)) {
      params.push_back(pcf::Param::StrList(id, *sl));
    }
  }
}

// A configuration event about `o` with the given attributes.
pcf::Message ConfigEvent(QueueManager& qm, int32_t reason, const Object& o, const AttrMap& attrs) {
  // The attributes come separately from the object so that RaiseConfigChange can describe the same
  // object with its earlier values. Kind and name are taken from `o` in both cases.
  pcf::Message ev = Event(kCategoryConfig, reason);
  const auto [nameId, objectType] = NameOf(o.kind);
  // No user is passed in, so the event names the user of this process, as CallingApplication finds
  // it.
  const EventApplication app = CallingApplication({});
  ev.params = {pcf::Param::Str(kEventUserId, Padded(app.user, 12)),
               pcf::Param::Int(kEventOrigin, kOriginMessage),
               pcf::Param::Str(kEventQMgr, Padded(qm.name, 48)),
               pcf::Param::Int(kEventApplType, kApplTypeOfPrograms),
               pcf::Param::Str(kEventApplName, Padded(app.name, 28)),
               pcf::Param::Int(kObjectType, objectType),
               pcf::Param::Str(nameId, Padded(o.name, 48))};
  AddAttributes(ev.params, attrs, nameId);
  return ev;
}

pcf::Message ChannelEvent(QueueManager& qm, int32_t reason, const AttrMap& instance) {
  pcf::Message ev = Event(kCategoryChannel, reason);
  ev.params = {pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)),
               pcf::Param::Str(kChannelName, Padded(AttrText(instance, kChannelName), 20))};
  // The connection and the transmission queue are added only when the instance has them, so a
  // reader must not count on either. The channel name above is always there, blank if the instance
  // lacks it.
  const std::string connection = AttrText(instance, kConnectionName);
  if (!connection.empty()) ev.params.push_back(pcf::Param::Str(kConnectionName, Padded(connection, 264)));
  const std::string xmit = AttrText(instance, ZBCA_XMIT_Q_NAME);
  if (!xmit.empty()) ev.params.push_back(pcf::Param::Str(ZBCA_XMIT_Q_NAME, Padded(xmit, 48)));
  return ev;
}

}  // namespace

std::string AttrText(const AttrMap& m, int32_t id) {
  auto it = m.find(id);
  // An attribute that exists but holds a number or a list is treated like a missing one: get_if
  // gives null and the result is empty.
  const std::string* s = it == m.end() ? nullptr : std::get_if<std::string>(&it->second);
  return s ? *s : std::string();
}

EventApplication CallingApplication(const std::string& user) {
  EventApplication app;
  app.name = ProgramName();
  app.user = user;
  // Without a user the USER environment variable is taken, cut to 12 characters, and "zbuser" if
  // that is not set. A user passed in is kept whole here and cut only when Padded writes it into
  // an event.
  if (app.user.empty()) {
    const char* u = std::getenv("USER");
    app.user = u != nullptr ? std::string(u).substr(0, 12) : std::string("zbuser");
  }
  return app;
}

void RaiseInhibited(QueueManager& qm, const std::string& queue, int32_t reason, const EventApplication& app) {
  if (!On(qm, kInhibitEvent)) return;
  pcf::Message ev = Event(kCategoryQmgr, reason);
  ev.params = {pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)), pcf::Param::Str(ZBCA_Q_NAME, Padded(queue, 48))};
  AddApplication(ev, app);
  Emit(qm, kQmgrEventQueue, std::move(ev));
}

void RaiseUnknownObject(QueueManager& qm, const std::string& name, const EventApplication& app) {
  if (!On(qm, kLocalEvent)) return;
  pcf::Message ev = Event(kCategoryQmgr, ZBRC_UNKNOWN_OBJECT_NAME);
  ev.params = {pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)), pcf::Param::Str(ZBCA_Q_NAME, Padded(name, 48))};
  AddApplication(ev, app);
  Emit(qm, kQmgrEventQueue, std::move(ev));
}

void RaiseRemoteUnresolved(QueueManager& qm, const std::string& queue, int32_t reason, const std::string& xmitq,
                           const EventApplication& app) {
  if (!On(qm, kRemoteEvent)) return;
  pcf::Message ev = Event(kCategoryQmgr, reason);
  ev.params = {pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)), pcf::Param::Str(ZBCA_Q_NAME, Padded(queue, 48))};
  // The transmission queue is named only for this reason; for any other reason `xmitq` is ignored.
  if (reason == ZBRC_UNKNOWN_XMIT_Q) ev.params.push_back(pcf::Param::Str(ZBCA_XMIT_Q_NAME, Padded(xmitq, 48)));
  AddApplication(ev, app);
  Emit(qm, kQmgrEventQueue, std::move(ev));
}

void RaiseUnknownAliasBase(QueueManager& qm, const std::string& alias, const std::string& base,
                           const EventApplication& app) {
  if (!On(qm, kLocalEvent)) return;
  pcf::Message ev = Event(kCategoryQmgr, ZBRC_UNKNOWN_ALIAS_BASE_Q);
  ev.params = {pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)), pcf::Param::Str(ZBCA_Q_NAME, Padded(alias, 48)),
               pcf::Param::Str(ZBCA_BASE_Q_NAME, Padded(base, 48))};
  AddApplication(ev, app);
  Emit(qm, kQmgrEventQueue, std::move(ev));
}

void RaiseNotAuthorized(QueueManager& qm, const std::string& queue, int32_t options, const EventApplication& app) {
  if (!On(qm, kAuthorityEvent)) return;
  pcf::Message ev = Event(kCategoryQmgr, ZBRC_NOT_AUTHORIZED);
  ev.params = {pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)), pcf::Param::Int(kReasonQualifier, 2),
               pcf::Param::Str(kUserIdentifier, Padded(app.user, 12)), pcf::Param::Int(kOptions, options),
               pcf::Param::Str(ZBCA_Q_NAME, Padded(queue, 48))};
  AddApplication(ev, app);
  Emit(qm, kQmgrEventQueue, std::move(ev));
}

// Compares the time since the timer last started with the queue's interval. kServiceIntervalEvent
// is both setting and state: 1 waits for a late service, 2 for a timely one, and each event flips
// it, so the two reasons alternate instead of repeating. With an interval of 1000 ms, a put to the
// empty queue at 0 and a get at 1500 raise 2226 and set 2; a get at 1800, 300 ms after the last,
// raises 2227 and sets 1 again.
void ServiceIntervalCheck(QueueManager& qm, Object& q, bool got, int32_t depthBefore) {
  const int32_t armed = q.Int(kServiceIntervalEvent, 0);
  const auto now = Clock::now();
  // A put to an empty queue starts the service timer; nobody waits yet.
  if (!got && depthBefore == 0) {
    q.serviceTimer = now;
    return;
  }
  // While performance events are off the state does not move either, so it carries on from the
  // same side once they are switched on.
  if (armed != 0 && qm.qmgrObject->Int(kPerformanceEvent, 0) == 1) {
    const auto interval = std::chrono::milliseconds(q.Int(kServiceInterval, 999999999));
    // Strictly greater: an interval met to the millisecond is still in time. A queue without the
    // attribute gets 999999999 ms, about eleven and a half days.
    const bool late = now - q.serviceTimer > interval;
    int32_t reason = 0;
    if (armed == 1 && late) {
      reason = 2226;  // nobody served the queue within its interval
      q.attrs[kServiceIntervalEvent] = int32_t(2);
    } else if (armed == 2 && got && !late) {
      reason = 2227;  // served within the interval again
      q.attrs[kServiceIntervalEvent] = int32_t(1);
    }
    if (reason != 0) RaisePerformanceEvent(qm, q, reason);
  }
  // Must follow the comparison above, which needs the old start time. It runs even with the events
  // off, so the timer is current when they are switched on. A put to a queue that already holds
  // messages leaves it running.
  if (got) q.serviceTimer = now;
}

void RaiseQueueManagerActive(QueueManager& qm) {
  if (!On(qm, kStartStopEvent)) return;
  pcf::Message ev = Event(kCategoryQmgr, 2222);
  ev.params = {pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48))};
  Emit(qm, kQmgrEventQueue, std::move(ev));
}

void RaiseQueueManagerNotActive(QueueManager& qm, int32_t qualifier) {
  if (!On(qm, kStartStopEvent)) return;
  pcf::Message ev = Event(kCategoryQmgr, 2223);
  ev.params = {pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)), pcf::Param::Int(kReasonQualifier, qualifier)};
  Emit(qm, kQmgrEventQueue, std::move(ev));
}

void RaiseChannelStarted(QueueManager& qm, const AttrMap& instance) {
  if (!On(qm, kChannelEvent)) return;
  Emit(qm, kChannelEventQueue, ChannelEvent(qm, 2282, instance));
}

void RaiseChannelStopped(QueueManager& qm, const AttrMap& instance, int32_t qualifier, int32_t errorIdentifier) {
  if (!On(qm, kChannelEvent)) return;
  pcf::Message ev = ChannelEvent(qm, 2283, instance);
  ev.params.push_back(pcf::Param::Int(kReasonQualifier, qualifier));
  ev.params.push_back(pcf::Param::Int(kErrorIdentifier, errorIdentifier));
  Emit(qm, kChannelEventQueue, std::move(ev));
}

void RaiseChannelStoppedByUser(QueueManager& qm, const AttrMap& instance) {
  if (!On(qm, kChannelEvent)) return;
  Emit(qm, kChannelEventQueue, ChannelEvent(qm, 2279, instance));
}

void RaiseConfigCreate(QueueManager& qm, const Object& o) {
  if (!On(qm, kConfigurationEvent)) return;
  Emit(qm, kConfigEventQueue, ConfigEvent(qm, 2367, o, o.attrs));
}

void RaiseConfigDelete(QueueManager& qm, const Object& o) {
  if (!On(qm, kConfigurationEvent)) return;
  Emit(qm, kConfigEventQueue, ConfigEvent(qm, 2369, o, o.attrs));
}

// Call this after the change, with `before` a copy of the attributes taken ahead of it; if the two
// are equal, nothing is sent.
void RaiseConfigChange(QueueManager& qm, const Object& o, const AttrMap& before) {
  if (!On(qm, kConfigurationEvent) || before == o.attrs) return;
  pcf::Message old = ConfigEvent(qm, 2368, o, before);
  // The pair is told apart by number and control: 1 with control 0 holds the old values, 2 with
  // control 1 the new ones. They are enqueued in that order under the caller's lock.
  old.header.msgSeqNumber = 1;
  old.header.control = 0;
  pcf::Message now = ConfigEvent(qm, 2368, o, o.attrs);
  now.header.msgSeqNumber = 2;
  now.header.control = 1;
  Emit(qm, kConfigEventQueue, std::move(old));
  Emit(qm, kConfigEventQueue, std::move(now));
}

void RaiseCommandEvent(const std::string& qmgr, const ZBMD& request, const pcf::Message& command) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return;
  std::lock_guard lk(qm->mu);
  // Read directly rather than through On because the value matters: 0 sends nothing, 2 filters,
  // and any other value reports every command. Command 13, for example, gives an event in mode 1
  // but none in mode 2.
  const int32_t mode = qm->qmgrObject->Int(kCommandEvent, 0);
  if (mode == 0) return;
  // Mode 2 leaves out the commands that only look.
  static const int32_t kInquiries[] = {2, 13, 25, 36, 41, 42, 70};
  if (mode == 2 && std::find(std::begin(kInquiries), std::end(kInquiries), command.header.command) !=
                       std::end(kInquiries))
    return;
  pcf::Message ev = Event(kCategoryCommand, 2412);
  std::vector<pcf::Param> context = {
      pcf::Param::Str(kEventUserId, std::string(request.UserIdentifier, 12)),
      pcf::Param::Int(kEventOrigin, kOriginMessage),
      pcf::Param::Str(kEventQMgr, Padded(qm->name, 48)),
      pcf::Param::Int(kEventApplType, request.PutApplType),
      pcf::Param::Str(kEventApplName, std::string(request.PutApplName, 28)),
      pcf::Param::Int(kCommandCode, command.header.command)};
  ev.params = {pcf::Param::Group(kCommandContext, std::move(context)),
               pcf::Param::Group(kCommandData, command.params)};
  Emit(*qm, kCommandEventQueue, std::move(ev));
}

}  // namespace zbm::detail

namespace zbm {


int32_t SetAccessDenied(const std::string& qmgr, const std::string& queue, const std::string& user, bool denied) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  // The user is cut to the 12 characters a user identifier can have, so "administrator1" is stored
  // as "administrato". A lookup in the list has to use the same cut.
  const auto rule = std::make_pair(queue, user.substr(0, 12));
  // Erasing first serves both cases: it lifts the rule when `denied` is false, and keeps a
  // repeated denial from adding a duplicate. Lifting a rule that was not there also returns 0.
  std::erase(qm->denied, rule);
  if (denied) qm->denied.push_back(rule);
  return 0;
}

int32_t EndChannelInstances(const std::string& qmgr, const std::string& channel, int32_t qualifier,
                            int32_t errorIdentifier) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  bool any = false;
  for (AttrMap& instance : qm->channelStatus) {
    // The literal is the value of kChannelName.
    if (detail::AttrText(instance, 3501) != channel) continue;
    auto it = instance.find(1527);
    // An instance already in the state set below is passed over, so it gets no second event. One
    // whose state is missing or not an integer is still ended.
    if (it != instance.end() && std::get_if<int32_t>(&it->second) && std::get<int32_t>(it->second) == 6) continue;
    // Set before the event is raised and whether or not channel events are switched on; the
    // instance stays in the list.
    instance[1527] = int32_t(6);
    detail::RaiseChannelStopped(*qm, instance, qualifier, errorIdentifier);
    any = true;
  }
  // Done once after the loop, when every matching instance carries its final state.
  if (any) detail::EndConversationsOfStopped(*qm, channel);
  // A second call for the same channel finds only ended instances and returns the unknown-object
  // code, just as for a channel that has no instance at all.
  return any ? 0 : ZBRC_UNKNOWN_OBJECT_NAME;
}

}  // namespace zbm
