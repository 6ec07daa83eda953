// Queue-manager state and the control API.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <ctime>

#include "zbm/acctstats.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/errlog.h"
#include "zbm/internal.h"
#include "zbm/qmevents.h"

namespace zbm {
namespace detail {

// The local static is initialised once even when several threads make the first call together, so
// the converters are in place before any caller sees the registry. No lock is taken here: callers
// lock r.mu or r.convMu for the part they touch.
Registry& TheRegistry() {
  static Registry* r = [] {
    auto* reg = new Registry;  // never destroyed: zbm calls may run during static destruction
    InstallBuiltinConverters(*reg);
    return reg;
  }();
  return *r;
}

std::string Trim(const char* field, std::size_t width) { return FieldText(field, width); }

bool IsZero(const ZBBYTE* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Expiry counts tenths of a second from arrival: 50 gives 50 * 100 = 5000 ms. Widening to 64 bits
// comes before the multiplication, so a large Expiry cannot overflow. A negative value would give
// a time before arrival, so test the sign first.
Clock::time_point ExpiryDeadline(const Message& m) {
  return m.arrived + std::chrono::milliseconds(int64_t(m.md.Expiry) * 100);
}

// A negative Expiry means the message never expires, while 0 is due on arrival. The deadline
// itself counts as expired, which matches the inclusive comparison in SweepExpired.
bool Expired(const Message& m, Clock::time_point now) {
  if (m.md.Expiry < 0) return false;
  return now >= ExpiryDeadline(m);
}

// An absent attribute and one stored as another type both give dflt, so the caller cannot tell
// them apart.
int32_t Object::Int(int32_t id, int32_t dflt) const {
  auto it = attrs.find(id);
  if (it == attrs.end()) return dflt;
  if (auto* v = std::get_if<int32_t>(&it->second)) return *v;
  return dflt;
}

std::string Object::Str(int32_t id) const {
  auto it = attrs.find(id);
  if (it == attrs.end()) return {};
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return {};
}

// Keeps messages, order, expiries and both counters in step; Erase undoes each of them. Erase
// recomputes the deadline and the place from the message, so its Expiry, arrival time and rank
// must not change while it is stored.
void Object::Insert(uint64_t key, std::shared_ptr<Message> m, int32_t maxPriority) {
  if (m->md.Expiry >= 0) {
    ++withExpiry;
    expiries.emplace(ExpiryDeadline(*m), key);
  }
  if (m->getUow) ++heldByGets;
  const bool byArrival = Int(ZBIA_MSG_DELIVERY_SEQUENCE, ZBMDS_PRIORITY) == ZBMDS_FIFO;
  // Under FIFO the message's own priority is ignored and the queue's default is used, leaving the
  // key to decide among equals. Otherwise the priority is clamped: with maxPriority 9, 12 becomes
  // 9 and -1 becomes 0. The inner max keeps the clamp bounds valid if maxPriority is negative.
  m->rank = std::clamp(byArrival ? Int(ZBIA_DEF_PRIORITY, 0) : m->md.Priority, 0, std::max(0, maxPriority));
  const Place place{m->rank, key};
  [[maybe_unused]] auto [it, added] = messages.insert_or_assign(key, std::move(m));
  assert(added);  // keys come from one counter and are never reused
  order.emplace(place, it);
}

Object::MessageMap::iterator Object::Erase(MessageMap::iterator it) {
  if (it->second->md.Expiry >= 0) {
    --withExpiry;
    // Several messages can share one deadline, so the range is searched for this message's own
    // key.
    auto [from, to] = expiries.equal_range(ExpiryDeadline(*it->second));
    for (auto e = from; e != to; ++e)
      if (e->second == it->first) {
        expiries.erase(e);
        break;
      }
  }
  if (it->second->getUow) --heldByGets;
  // The order entry holds an iterator into messages and is found through the message's rank, so it
  // has to go before the message does.
  order.erase(Place{it->second->rank, it->first});
  return messages.erase(it);
}

// Counts a message once however often it is held again. The uow must not be 0, since 0 marks a
// message as not held and heldByGets would no longer match.
void Object::Hold(Message& m, uint64_t uow) {
  if (!m.getUow) ++heldByGets;
  m.getUow = uow;
}

void Object::Release(Message& m) {
  if (m.getUow) --heldByGets;
  m.getUow = 0;
}

// Both counters are reset by hand because Erase does not run for the individual messages.
void Object::Clear() {
  order.clear();
  messages.clear();
  expiries.clear();
  heldByGets = withExpiry = 0;
}

std::shared_ptr<Object> QueueManager::Find(ObjectKind kind, const std::string& n) const {
  auto k = objects.find(kind);
  if (k == objects.end()) return nullptr;
  auto it = k->second.find(n);
  return it == k->second.end() ? nullptr : it->second;
}

// Fills 24 bytes: a 4-byte tag, 12 bytes from the queue manager's name and an 8-byte counter. It
// changes msgIdCounter, so callers need qm.mu.
void QueueManager::NewId(ZBBYTE* out) {
  std::memcpy(out, "ZBM ", 4);
  char nm[12];
  SetField(nm, sizeof nm, name);
  std::memcpy(out + 4, nm, 12);
  // The counter starts from the clock so that a later run does not repeat ids. The shift leaves
  // 2^24, about 16.7 million, ids for each second of start time.
  if (msgIdCounter == 0) msgIdCounter = uint64_t(std::time(nullptr)) << 24;
  uint64_t v = ++msgIdCounter;
  // Written with the highest byte first, so ids of one queue manager sort in the order they were
  // made: a counter of 0x0102 ends in the bytes 01 02.
  for (int i = 7; i >= 0; --i) {
    out[16 + i] = uint8_t(v & 0xff);
    v >>= 8;
  }
}

void QueueManager::SweepExpired(Object& q) {
  if (q.withExpiry == 0) return;
  auto now = Clock::now();
  // Only what is due is looked at; a message held by a unit of work stays
  // until the unit ends, and is looked at again by later sweeps.
  std::vector<uint64_t> due;
  // The keys are copied out first because Erase removes entries from expiries, which would
  // invalidate this walk.
  for (auto e = q.expiries.begin(); e != q.expiries.end() && e->first <= now; ++e) due.push_back(e->second);
  int32_t discarded = 0;
  for (uint64_t key : due) {
    auto it = q.messages.find(key);
    // A message put by an open unit of work stays too, so EndUnitOfWork still finds it.
    if (it != q.messages.end() && it->second->putUow == 0 && it->second->getUow == 0) {
      q.Erase(it);
      ++discarded;
    }
  }
  AcctExpired(*this, q, discarded);
}

// Not a plain read: it discards expired messages first. Uncommitted puts count, messages held by
// gets do not, so 10 stored messages with 3 held give 7.
int32_t QueueManager::Depth(Object& q) {
  SweepExpired(q);
  return int32_t(q.messages.size()) - q.heldByGets;
}

// Commit publishes the puts and removes what was got; backout removes the puts and gives back what
// was got. A connection without a unit of work is left alone. Caller holds the queue manager's mu.
void QueueManager::EndUnitOfWork(Connection& c, bool commit) {
  if (c.uow == 0) return;
  for (auto& [q, key] : c.uowPuts) {
    auto it = q->messages.find(key);
    // The message can be gone already, for example when DeleteQueue cleared the queue. A message
    // both put and got in this unit is erased by this loop on backout, and the loop over the gets
    // then skips it.
    if (it == q->messages.end()) continue;
    if (commit) {
      it->second->putUow = 0;
    } else {
      q->Erase(it);
      // ResetQueueStatistics may have zeroed the count since the put, so it is only taken back
      // while above 0.
      if (q->stats.puts > 0) --q->stats.puts;
    }
  }
  for (auto& [q, key] : c.uowGets) {
    auto it = q->messages.find(key);
    if (it == q->messages.end()) continue;
    if (commit) {
      q->Erase(it);
    } else {
      // Rank and key are untouched, so the message returns to its old place in the order, now with
      // a higher BackoutCount.
      q->Release(*it->second);
      ++it->second->md.BackoutCount;
      if (q->stats.gets > 0) --q->stats.gets;
    }
  }
  c.uowPuts.clear();
  c.uowGets.clear();
  c.uow = 0;
  c.uowStarted = {};
  // Committed puts and released gets can both make a message available, so waiting threads have to
  // look again.
  cv.notify_all();
}

// Open handles can still point at the object after this, so it is marked deleted and emptied as
// well as removed from the map.
void QueueManager::DeleteQueue(const std::shared_ptr<Object>& q) {
  q->deleted = true;
  q->Clear();
  auto& m = objects[ObjectKind::Queue];
  auto it = m.find(q->name);
  // Compares the object and not only the name, so a newer queue defined under the same name is not
  // removed by mistake.
  if (it != m.end() && it->second == q) m.erase(it);
  cv.notify_all();
}

// Closing an unknown handle does nothing. The open counts are lowered from the options stored in
// the handle, so those must be the ones the counts were raised with.
void QueueManager::CloseHandle(Connection& c, ZBHOBJ h) {
  auto it = c.handles.find(h);
  if (it == c.handles.end()) return;
  Handle& hd = it->second;
  if (hd.target && !hd.isQmgr) {
    Object& q = *hd.target;
    if (hd.options & (ZBOO_INPUT_AS_Q_DEF | ZBOO_INPUT_SHARED | ZBOO_INPUT_EXCLUSIVE)) --q.openInput;
    if (hd.options & ZBOO_OUTPUT) --q.openOutput;
    if (hd.inputExclusive) --q.openExclusive;
    // A temporary dynamic queue ends with the handle that created it, whoever else has it open.
    // This comes before the handle is erased because hd.target is the reference DeleteQueue works
    // on.
    if (hd.createdDynamic && q.temporaryDynamic && !q.deleted) DeleteQueue(hd.target);
  }
  c.handles.erase(it);
}

// Removes the connection from the map, so it must not be called while walking qm.connections;
// BreakAll uses Break for that reason. The map holds weak pointers, so the caller keeps c alive.
void QueueManager::Detach(Connection& c) {
  Break(c);
  connections.erase(c.id);
}

void QueueManager::Break(Connection& c) {
  // The unit is backed out before the handles close, since closing one may delete a temporary
  // queue together with its messages.
  EndUnitOfWork(c, false);
  std::vector<ZBHOBJ> hs;
  // The handles are listed first because CloseHandle erases from the map being walked.
  for (auto& [h, hd] : c.handles) hs.push_back(h);
  for (ZBHOBJ h : hs) CloseHandle(c, h);
  PubSubConnectionEnded(*this, c.id);
  EndClientConversation(*this, c);
  c.broken = true;
  cv.notify_all();
}

// Either object can inhibit the call: the queue as named, such as an alias, or the one it resolves
// to. Null is accepted for both. The result is 0 when the call may go on.
int32_t Inhibition(const Object* named, const Object* target, int32_t selector) {
  if (!(named && named->Int(selector)) && !(target && target->Int(selector))) return 0;
  return selector == ZBIA_INHIBIT_PUT ? ZBRC_PUT_INHIBITED : ZBRC_GET_INHIBITED;
}

// Handles opened only to inquire count as well, which openInput and openOutput do not show. Broken
// connections are passed over.
bool HasOpenHandles(const QueueManager& qm, const Object& q) {
  for (const auto& [id, weak] : qm.connections) {
    auto c = weak.lock();
    if (!c || c->broken) continue;
    for (const auto& [hobj, h] : c->handles)
      if (h.target.get() == &q || h.inquired.get() == &q) return true;
  }
  return false;
}

// The shared pointer keeps the queue manager alive after r.mu is released, even if it is deleted
// meanwhile. Callers lock qm->mu afterwards, so the two locks are not nested here.
std::shared_ptr<QueueManager> FindQm(const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  auto it = r.qmgrs.find(name);
  return it == r.qmgrs.end() ? nullptr : it->second;
}

namespace {

// The queue manager ends every connection: each one's accounting is written
// as ended by the queue manager, and the statistics interval ends with them.
void BreakAll(QueueManager& qm) {
  // Break leaves the entries of the map in place, so this loop stays valid. The accounting is
  // written after the backout has corrected the counts.
  for (auto& [id, weak] : qm.connections) {
    if (auto c = weak.lock()) {
      qm.Break(*c);
      AcctDisconnect(qm, *c, kDisconnectQueueManager);
    }
  }
  AcctQueueManagerEnding(qm);
}

constexpr int32_t kNames = 2020;
constexpr int32_t kTopicString = 2094;
constexpr std::size_t kMostNames = 256;
constexpr std::size_t kNameLength = 48;
constexpr int32_t kRcStringParameterError = 3015;

// Why the queue manager refuses a namelist or topic definition as it would
// stand with `attrs` laid over it, 0 when it takes it: a namelist holds at
// most 256 names of at most 48 characters each, and a topic string belongs
// to one topic object only. Caller holds qm.mu.
int32_t DefinitionRefused(QueueManager& qm, ObjectKind kind, const std::string& name, const AttrMap& attrs) {
  if (kind == ObjectKind::Namelist) {
    auto it = attrs.find(kNames);
    // Attributes that do not touch the names cannot break the limits, so they pass.
    if (it == attrs.end()) return 0;
    if (const auto* one = std::get_if<std::string>(&it->second))
      return TrimRight(*one).size() > kNameLength ? kRcStringParameterError : 0;
    const auto* names = std::get_if<std::vector<std::string>>(&it->second);
    if (names == nullptr) return kRcStringParameterError;
    if (names->size() > kMostNames) return kRcStringParameterError;
    for (const std::string& n : *names)
      if (TrimRight(n).size() > kNameLength) return kRcStringParameterError;
  } else if (kind == ObjectKind::Topic) {
    auto it = attrs.find(kTopicString);
    if (it == attrs.end()) return 0;
    const auto* topic = std::get_if<std::string>(&it->second);
    // An empty topic string claims nothing and cannot clash. Skipping the topic's own name below
    // lets it be redefined with the string it already has.
    if (topic == nullptr || topic->empty()) return 0;
    for (auto& [other, o] : qm.objects[ObjectKind::Topic])
      if (other != name && o->Str(kTopicString) == *topic) return ZBRC_OBJECT_ALREADY_EXISTS;
  }
  return 0;
}

// A namelist given its names as one plain text holds that one name, or none
// when the text is blank: kept as the list that answers and counts read.
void NamesAsList(ObjectKind kind, int32_t id, AttrValue& value) {
  // Has to run before DefinitionRefused and before the value is stored, as DefineObject and
  // SetAttribute do.
  if (kind != ObjectKind::Namelist || id != kNames) return;
  if (const auto* one = std::get_if<std::string>(&value)) {
    // The text is copied first because one points into value, which the next line overwrites.
    std::string name = TrimRight(*one);
    value = name.empty() ? std::vector<std::string>() : std::vector<std::string>{std::move(name)};
  }
}

}  // namespace

// Builds a copy in layers: the stored definition, then the live values, then the fakes. Caller
// holds qm.mu; asking for a local queue may discard its expired messages through Depth.
AttrMap LiveAttributes(QueueManager& qm, Object& o) {
  AttrMap a = o.attrs;
  if (&o == qm.qmgrObject.get()) {
    a[ZBCA_Q_MGR_NAME] = qm.name;
  } else if (o.kind == ObjectKind::Queue) {
    a[ZBCA_Q_NAME] = o.name;
    if (o.QueueType() == ZBQT_LOCAL) {
      a[ZBIA_CURRENT_Q_DEPTH] = qm.Depth(o);
      a[ZBIA_OPEN_INPUT_COUNT] = o.openInput;
      a[ZBIA_OPEN_OUTPUT_COUNT] = o.openOutput;
    }
  }
  // Laid on last, so a fake wins over both a stored and a live value.
  for (auto& [k, v] : o.fakes) a[k] = v;
  return a;
}
}  // namespace detail

using namespace detail;

int32_t CharAttrWidth(int32_t selector) {
  switch (selector) {
    case ZBCA_Q_DESC: return 64;
    default: return 48;
  }
}

int32_t CreateQueueManager(const std::string& name, const QueueManagerOptions& o) {
  if (name.empty() || name.size() > 48) return ZBRC_Q_MGR_NAME_ERROR;
  auto qm = std::make_shared<QueueManager>();
  qm->name = name;
  qm->qmgrObject = std::make_shared<Object>();
  qm->qmgrObject->name = name;
  AttrMap& a = qm->qmgrObject->attrs;
  a[ZBIA_CODED_CHAR_SET_ID] = o.ccsid;
  a[ZBIA_PLATFORM] = o.platform;
  a[ZBIA_COMMAND_LEVEL] = o.commandLevel;
  a[ZBIA_MAX_MSG_LENGTH] = o.maxMsgLength;
  a[ZBCA_DEAD_LETTER_Q_NAME] = o.deadLetterQueue;
  a[ZBCA_COMMAND_INPUT_Q_NAME] = std::string("SYSTEM.ADMIN.COMMAND.QUEUE");
  // Applied after the defaults above, so an entry here overrides the matching option field.
  for (auto& [k, v] : o.attrs) a[k] = v;
  StampCreated(*qm, *qm->qmgrObject);  // not yet reachable by anyone: no lock needed
  {
    Registry& r = TheRegistry();
    std::lock_guard lk(r.mu);
    // Checking and inserting under one lock means only one of two threads creating the same name
    // succeeds.
    if (r.qmgrs.count(name)) return ZBRC_OBJECT_ALREADY_EXISTS;
    r.qmgrs[name] = qm;
  }
  // Runs after r.mu is released and the name is registered, because the define calls look the
  // queue manager up through FindQm, which takes that lock.
  if (o.systemObjects) {
    if (!o.deadLetterQueue.empty()) DefineLocalQueue(name, o.deadLetterQueue, 5000);
    DefineModelQueue(name, "SYSTEM.DEFAULT.MODEL.QUEUE", 1);
  }
  if (o.commandServer) return StartCommandServer(name);
  return 0;
}

// The name leaves the registry first, so new lookups fail, and only then are connections broken
// under qm->mu. Threads that already hold the pointer can see the deleted flag.
int32_t DeleteQueueManager(const std::string& name) {
  StopCommandServerOf(name);
  std::shared_ptr<QueueManager> qm;
  {
    Registry& r = TheRegistry();
    std::lock_guard lk(r.mu);
    auto it = r.qmgrs.find(name);
    if (it == r.qmgrs.end()) return ZBRC_Q_MGR_NAME_ERROR;
    qm = it->second;
    r.qmgrs.erase(it);
    if (r.defaultName == name) r.defaultName.clear();
  }
  std::lock_guard lk(qm->mu);
  NoteStateChange(*qm, QmgrState::Stopped);
  qm->deleted = true;
  qm->state = QmgrState::Stopped;
  BreakAll(*qm);
  return 0;
}

int32_t SetDefaultQueueManager(const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  // An empty name is accepted and clears the default.
  if (!name.empty() && !r.qmgrs.count(name)) return ZBRC_Q_MGR_NAME_ERROR;
  r.defaultName = name;
  return 0;
}

int32_t SetQueueManagerState(const std::string& name, QmgrState state) {
  auto qm = FindQm(name);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  const QmgrState was = qm->state;
  // The event of a stop is put while the queues still take messages.
  if (was == QmgrState::Running && state != QmgrState::Running)
    RaiseQueueManagerNotActive(*qm, state == QmgrState::Quiescing ? 4 : 5);
  NoteStateChange(*qm, state);
  // Only a start from Stopped sets a new start time and starts listeners; going from Quiescing
  // back to Running keeps both.
  if (state == QmgrState::Running && was == QmgrState::Stopped) {
    qm->started = std::chrono::system_clock::now();
    StartListenersWithQueueManager(*qm);
  }
  qm->state = state;
  // Raised once the state is Running, the mirror of the stop event above. Setting Running again
  // raises nothing.
  if (was != QmgrState::Running && state == QmgrState::Running) RaiseQueueManagerActive(*qm);
  // Quiescing and Stopping leave connections and listeners alone; only Stopped ends them.
  if (state == QmgrState::Stopped) {
    BreakAll(*qm);
    qm->listeners.clear();
  }
  qm->cv.notify_all();
  return 0;
}

void Reset() {
  std::vector<std::string> names = QueueManagerNames();
  // Works on a copied list with r.mu free, since DeleteQueueManager takes that lock itself and
  // changes the map.
  for (auto& n : names) DeleteQueueManager(n);
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  r.injections.clear();
  r.defaultName.clear();
  ResetErrorLogs();
  InstallBuiltinConverters(r);
}

std::vector<std::string> QueueManagerNames() {
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  std::vector<std::string> v;
  for (auto& [n, q] : r.qmgrs) v.push_back(n);
  return v;
}

int32_t DefineObject(const std::string& qmgr, ObjectKind kind, const std::string& name, AttrMap attrs,
                     bool replace) {
  auto qm = FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  if (name.empty() || name.size() > 48) return ZBRC_UNKNOWN_OBJECT_NAME;
  std::lock_guard lk(qm->mu);
  auto existing = qm->Find(kind, name);
  if (existing && !replace) return ZBRC_OBJECT_ALREADY_EXISTS;
  for (auto& [k, v] : attrs) NamesAsList(kind, k, v);
  // Checked before anything is stored, so a refused replacement leaves the existing definition as
  // it was.
  if (int32_t rc = DefinitionRefused(*qm, kind, name, attrs)) return rc;
  if (existing) {
    // Replacing keeps messages and open handles; only the definition changes.
    const AttrMap before = existing->attrs;
    // Attributes missing from attrs keep their old values; they do not return to the defaults.
    for (auto& [k, v] : attrs) existing->attrs[k] = v;
    DefinitionChanged(*qm, *existing, before);
    return 0;
  }
  auto o = std::make_shared<Object>();
  o->kind = kind;
  o->name = name;
  if (kind == ObjectKind::Queue) {
    o->attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_LOCAL);
    o->attrs[ZBIA_DEF_PRIORITY] = int32_t(0);
    o->attrs[ZBIA_DEF_PERSISTENCE] = int32_t(0);
    o->attrs[ZBIA_DEF_INPUT_OPEN_OPTION] = int32_t(ZBOO_INPUT_SHARED);
    o->attrs[ZBIA_INHIBIT_GET] = int32_t(0);
    o->attrs[ZBIA_INHIBIT_PUT] = int32_t(0);
    o->attrs[ZBCA_Q_DESC] = std::string();
    // The type is read ahead of the merge below because the depth and length defaults apply to
    // local and model queues only.
    int32_t qt = ZBQT_LOCAL;
    if (auto it = attrs.find(ZBIA_Q_TYPE); it != attrs.end())
      if (auto* v = std::get_if<int32_t>(&it->second)) qt = *v;
    if (qt == ZBQT_LOCAL || qt == ZBQT_MODEL) {
      o->attrs[ZBIA_MAX_Q_DEPTH] = int32_t(5000);
      o->attrs[ZBIA_MAX_MSG_LENGTH] = qm->qmgrObject->Int(ZBIA_MAX_MSG_LENGTH, 4 * 1024 * 1024);
    }
    if (qt == ZBQT_MODEL) o->attrs[ZBIA_DEFINITION_TYPE] = int32_t(1);
  }
  // The caller's attributes go over the defaults, so anything given explicitly wins.
  for (auto& [k, v] : attrs) o->attrs[k] = v;
  StampCreated(*qm, *o);
  qm->objects[kind][name] = o;
  RaiseConfigCreate(*qm, *o);
  return 0;
}

int32_t DefineLocalQueue(const std::string& qmgr, const std::string& name, int32_t maxDepth, AttrMap attrs) {
  attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_LOCAL);
  // A depth already in attrs wins over maxDepth, whereas the queue type above is always forced.
  attrs.try_emplace(ZBIA_MAX_Q_DEPTH, maxDepth);
  return DefineObject(qmgr, ObjectKind::Queue, name, std::move(attrs));
}

int32_t DefineAliasQueue(const std::string& qmgr, const std::string& name, const std::string& base,
                         AttrMap attrs) {
  attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_ALIAS);
  attrs[ZBCA_BASE_Q_NAME] = base;
  return DefineObject(qmgr, ObjectKind::Queue, name, std::move(attrs));
}

int32_t DefineModelQueue(const std::string& qmgr, const std::string& name, int32_t definitionType,
                         AttrMap attrs) {
  attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_MODEL);
  attrs[ZBIA_DEFINITION_TYPE] = definitionType;
  return DefineObject(qmgr, ObjectKind::Queue, name, std::move(attrs));
}

int32_t DefineRemoteQueue(const std::string& qmgr, const std::string& name, const std::string& remoteQueue,
                          const std::string& remoteQMgr, const std::string& xmitQueue, AttrMap attrs) {
  attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_REMOTE);
  attrs[ZBCA_REMOTE_Q_NAME] = remoteQueue;
  attrs[ZBCA_REMOTE_Q_MGR_NAME] = remoteQMgr;
  attrs[ZBCA_XMIT_Q_NAME] = xmitQueue;
  return DefineObject(qmgr, ObjectKind::Queue, name, std::move(attrs));
}

int32_t DeleteObject(const std::string& qmgr, ObjectKind kind, const std::string& name) {
  auto qm = FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  auto o = qm->Find(kind, name);
  if (!o) return ZBRC_UNKNOWN_OBJECT_NAME;
  // Raised while the object is still in place with its definition intact.
  RaiseConfigDelete(*qm, *o);
  if (kind == ObjectKind::Queue) {
    qm->DeleteQueue(o);
  } else {
    o->deleted = true;
    qm->objects[kind].erase(name);
  }
  // What ran of the object ends with it: one defined again by the same name
  // starts without the status of the one deleted.
  if (kind == ObjectKind::Listener) qm->listeners.erase(name);
  if (kind == ObjectKind::Channel)
    std::erase_if(qm->channelStatus, [&](const AttrMap& instance) { return AttrText(instance, 3501) == name; });
  return 0;
}

// An unknown queue manager gives an empty list, the same as one without objects of this kind.
std::vector<std::string> ObjectNames(const std::string& qmgr, ObjectKind kind) {
  std::vector<std::string> v;
  auto qm = FindQm(qmgr);
  if (!qm) return v;
  std::lock_guard lk(qm->mu);
  for (auto& [n, o] : qm->objects[kind]) v.push_back(n);
  return v;
}

std::optional<AttrMap> ObjectAttributes(const std::string& qmgr, ObjectKind kind, const std::string& name) {
  auto qm = FindQm(qmgr);
  if (!qm) return std::nullopt;
  std::lock_guard lk(qm->mu);
  auto o = qm->Find(kind, name);
  if (!o) return std::nullopt;
  return LiveAttributes(*qm, *o);
}

std::optional<AttrMap> QueueManagerAttributes(const std::string& qmgr) {
  auto qm = FindQm(qmgr);
  if (!qm) return std::nullopt;
  std::lock_guard lk(qm->mu);
  return LiveAttributes(*qm, *qm->qmgrObject);
}

int32_t SetAttribute(const std::string& qmgr, ObjectKind kind, const std::string& name, int32_t id,
                     AttrValue value) {
  auto qm = FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  // An empty name means the queue manager itself; kind is then ignored and the namelist and topic
  // checks are skipped.
  auto o = name.empty() ? qm->qmgrObject : qm->Find(kind, name);
  if (!o) return ZBRC_UNKNOWN_OBJECT_NAME;
  if (!name.empty()) NamesAsList(kind, id, value);
  if (!name.empty())
    if (int32_t rc = DefinitionRefused(*qm, kind, name, AttrMap{{id, value}})) return rc;
  // Copied before the change so that DefinitionChanged gets both the old and the new definition.
  const AttrMap before = o->attrs;
  o->attrs[id] = std::move(value);
  DefinitionChanged(*qm, *o, before);
  qm->cv.notify_all();
  return 0;
}

// A fake changes only what LiveAttributes reports. Object::Int and Object::Str still read the
// stored attributes, so faking an inhibit value does not inhibit the queue.
int32_t FakeAttribute(const std::string& qmgr, const std::string& queue, int32_t selector, AttrValue value) {
  if (selector < ZBIA_FIRST || selector > ZBCA_LAST) return ZBRC_SELECTOR_ERROR;
  auto qm = FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  auto o = queue.empty() ? qm->qmgrObject : qm->Queue(queue);
  if (!o) return ZBRC_UNKNOWN_OBJECT_NAME;
  o->fakes[selector] = std::move(value);
  return 0;
}

int32_t ClearFakes(const std::string& qmgr) {
  auto qm = FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  qm->qmgrObject->fakes.clear();
  for (auto& [kind, m] : qm->objects)
    for (auto& [n, o] : m) o->fakes.clear();
  return 0;
}

// The list belongs to the registry and qmgr is not looked up, so a result can be queued before
// that queue manager exists.
void InjectResult(Call call, int32_t compCode, int32_t reason, const std::string& qmgr, int32_t dataLength) {
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  r.injections.push_back(Injection{call, compCode, reason, dataLength, qmgr});
}

void ClearInjections() {
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  r.injections.clear();
}

// Stores the message directly, outside a unit of work. Only a local queue is accepted; an alias is
// not resolved.
int32_t PutRaw(const std::string& qmgr, const std::string& queue, const ZBMD& md, std::string_view data) {
  auto qm = FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  auto q = qm->Queue(queue);
  if (!q || q->QueueType() != ZBQT_LOCAL) return ZBRC_UNKNOWN_OBJECT_NAME;
  auto m = std::make_shared<Message>();
  m->md = md;
  if (m->md.Version < 2) {
    // A version-1 record carries no group data: give it the defaults.
    ZBMD d = NewMD();
    // Copies everything from GroupId to the end of the record, which relies on GroupId being the
    // first field after the version-1 part.
    std::memcpy(&m->md.GroupId, &d.GroupId, sizeof(ZBMD) - ZBMD_V1_LENGTH);
  }
  if (IsZero(m->md.MsgId, 24)) qm->NewId(m->md.MsgId);
  // A blank date replaces the time too. The stamp is UTC, with hundredths fixed at 00, so 14:05:09
  // is stored as 14050900.
  if (FieldText(m->md.PutDate).empty()) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[17];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    std::memcpy(m->md.PutDate, buf, 8);
    std::memcpy(m->md.PutTime, buf + 8, 6);
    std::memcpy(m->md.PutTime + 6, "00", 2);
  }
  m->data.assign(data.begin(), data.end());
  // Set before Insert, which works out the expiry deadline from it.
  m->arrived = Clock::now();
  q->Insert(qm->nextSeq++, m, qm->MaxPriority());
  ++q->stats.puts;
  q->lastPut = std::chrono::system_clock::now();
  q->stats.highDepth = std::max(q->stats.highDepth, qm->Depth(*q));
  qm->cv.notify_all();
  return 0;
}

std::optional<std::vector<StoredMessage>> QueueContents(const std::string& qmgr, const std::string& queue) {
  auto qm = FindQm(qmgr);
  if (!qm) return std::nullopt;
  std::lock_guard lk(qm->mu);
  auto q = qm->Queue(queue);
  if (!q) return std::nullopt;
  qm->SweepExpired(*q);
  std::vector<StoredMessage> v;
  // Walks the order index, so messages come out by place and not by key. Those held by open units
  // are included and flagged.
  for (auto& [place, it] : q->order) {
    const Message& m = *it->second;
    v.push_back(StoredMessage{m.md, m.data, m.putUow != 0, m.getUow != 0});
  }
  return v;
}

std::optional<QueueStatistics> ResetQueueStatistics(const std::string& qmgr, const std::string& queue) {
  auto qm = FindQm(qmgr);
  if (!qm) return std::nullopt;
  std::lock_guard lk(qm->mu);
  auto q = qm->Queue(queue);
  if (!q) return std::nullopt;
  QueueStatistics s = q->stats;
  q->stats = QueueStatistics{};
  q->statsSince = Clock::now();
  // The new interval starts at the current depth, not 0: a queue holding 7 available messages
  // reports a high depth of at least 7 even without further puts.
  q->stats.highDepth = qm->Depth(*q);
  return s;
}

// The key is always the full 8-byte field, so lookups must use the same form. Registering a format
// again replaces its converter. Converters have their own lock, separate from r.mu.
void RegisterFormatConverter(std::string_view format8, FormatConverter converter) {
  char f[8];
  SetField(f, 8, format8);
  Registry& r = TheRegistry();
  std::lock_guard lk(r.convMu);
  r.converters[std::string(f, 8)] = std::move(converter);
}

}  // namespace zbm
