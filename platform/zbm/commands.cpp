// The commands the command server answers, over the queue manager's objects.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/escape.h"
#include "zbm/errlog.h"
#include "zbm/internal.h"
#include "zbm/qmevents.h"

namespace zbm::detail {
namespace {

using pcf::Param;

// Command numbers.
constexpr int32_t kChangeQueue = 8;
constexpr int32_t kInquireQmgr = 2;
constexpr int32_t kInquireQueue = 13;
constexpr int32_t kResetQueueStats = 17;
constexpr int32_t kInquireChannel = 25;
constexpr int32_t kInquireNamelist = 36;
constexpr int32_t kEscape = 38;
constexpr int32_t kInquireQueueStatus = 41;
constexpr int32_t kInquireChannelStatus = 42;
constexpr int32_t kInquireClusterQmgr = 70;

// Parameter ids.
constexpr int32_t kAllQueueTypes = 1001;
constexpr int32_t kAllChannelTypes = 5;
constexpr int32_t kChannelName = 3501;
constexpr int32_t kChannelType = 1511;
constexpr int32_t kNamelistName = 2010;
constexpr int32_t kClusterQmgrName = 2031;
constexpr int32_t kStatusType = 1103;
constexpr int32_t kStatusHandle = 1104;
constexpr int32_t kRcNoChannelStatus = 3065;
constexpr int32_t kUsage = 12;  // queue attribute: 0 normal, 1 transmission queue
// A parameter the command does not take: an integer one, a string one.
constexpr int32_t kRcIntegerParameterError = 3014;
constexpr int32_t kRcStringParameterError = 3015;

std::optional<std::string> Text(const pcf::Message& m, int32_t id) {
  for (const auto& p : m.params)
    if (p.id == id && (p.type == pcf::kString || p.type == pcf::kByteString)) return TrimRight(p.text);
  return std::nullopt;
}

std::optional<int32_t> Int(const pcf::Message& m, int32_t id) {
  for (const auto& p : m.params)
    if (p.id == id && p.type == pcf::kInteger) return p.value;
  return std::nullopt;
}

std::string Fixed(const std::string& s, int32_t width) {
  if (width <= 0) return s;
  std::string r = s.substr(0, std::size_t(width));
  r.resize(std::size_t(width), ' ');
  return r;
}

Param ToParam(int32_t id, const AttrValue& v) {
  if (auto* i = std::get_if<int32_t>(&v)) return Param::Int(id, *i);
  if (auto* s = std::get_if<std::string>(&v)) return Param::Str(id, Fixed(*s, ReplyTextWidth(id)));
  if (auto* l = std::get_if<std::vector<int32_t>>(&v)) return Param::IntList(id, *l);
  const auto& sl = std::get<std::vector<std::string>>(v);
  const int32_t w = ReplyTextWidth(id);
  return Param::StrList(id, sl, w > 0 ? w : (id == 2020 ? 48 : 0));
}

pcf::Message Reply(const pcf::Message& cmd) {
  pcf::Message r;
  r.header.type = pcf::kResponse;
  r.header.command = cmd.header.command;
  return r;
}

pcf::Message Error(const pcf::Message& cmd, int32_t reason, int32_t cc = ZBCC_FAILED) {
  pcf::Message r = Reply(cmd);
  r.header.compCode = cc;
  r.header.reason = reason;
  return r;
}

// An object's reply, or none when the object does not pass the filters.
using MaybeReply = std::optional<pcf::Message>;

// One reply: the name parameter first, then the selected others by id.
// None when a filter of the command does not hold: filters look at every
// attribute of the object, selected or not.
MaybeReply ObjectReply(const pcf::Message& cmd, const AttrMap& attrs, int32_t nameId, const std::set<int32_t>& sel) {
  pcf::Message r = Reply(cmd);
  if (auto it = attrs.find(nameId); it != attrs.end()) r.params.push_back(ToParam(nameId, it->second));
  for (const auto& [id, v] : attrs)
    if (id != nameId) r.params.push_back(ToParam(id, v));
  if (!NarrowReply(cmd, sel, nameId, r.params)) return std::nullopt;
  return r;
}

std::vector<pcf::Message> NoneFound(const pcf::Message& cmd) { return {Error(cmd, ZBRC_UNKNOWN_OBJECT_NAME)}; }

std::vector<pcf::Message> InquireQmgr(QueueManager& qm, const pcf::Message& cmd) {
  std::lock_guard lk(qm.mu);
  auto r = ObjectReply(cmd, ReplyAttrs(qm, *qm.qmgrObject), ZBCA_Q_MGR_NAME, Selection(cmd, 1001));
  return r ? std::vector<pcf::Message>{std::move(*r)} : NoneFound(cmd);
}

// The names of the objects of a kind that `match` accepts, in name order.
// The replies over them are then made one at a time, each under the lock
// alone, and handed on between: an object gone meanwhile is passed over.
template <typename Match>
std::vector<std::string> MatchingNames(QueueManager& qm, ObjectKind kind, Match match) {
  std::vector<std::string> names;
  std::lock_guard lk(qm.mu);
  for (auto& [n, o] : qm.objects[kind])
    if (match(n, *o)) names.push_back(n);
  return names;
}

// Objects whose replies are made under one hold of the lock: few enough to
// keep the memory of a large answer small, enough to keep the lock from
// changing hands for every reply.
constexpr std::size_t kRepliesPerLock = 32;

// Makes the reply of each named object with `make` (under the lock; none
// when the object does not pass the command's filters) and hands it on
// (outside it).
template <typename Make>
void ReplyPerObject(QueueManager& qm, ObjectKind kind, const std::vector<std::string>& names, ReplyStream& out,
                    Make make) {
  std::vector<pcf::Message> batch;
  for (std::size_t next = 0; next < names.size();) {
    {
      std::lock_guard lk(qm.mu);
      for (std::size_t end = std::min(names.size(), next + kRepliesPerLock); next < end; ++next) {
        std::shared_ptr<Object> o = qm.Find(kind, names[next]);
        if (!o) continue;
        if (MaybeReply r = make(names[next], *o)) batch.push_back(std::move(*r));
      }
    }
    for (pcf::Message& r : batch) out.Add(std::move(r));
    batch.clear();
  }
}

// Ends a set of object replies: the summary when one failed, the "not
// found" reply when there was none.
void EndObjectSet(const pcf::Message& cmd, ReplyStream& out) {
  if (out.Failed()) out.Add(FailedSetSummary(cmd));
  if (out.Count() == 0) out.Add(Error(cmd, ZBRC_UNKNOWN_OBJECT_NAME));
}

void InquireQueue(QueueManager& qm, const pcf::Message& cmd, ReplyStream& out) {
  auto name = Text(cmd, ZBCA_Q_NAME);
  if (!name) return out.Add(Error(cmd, kRcCommandFailed));
  const int32_t type = Int(cmd, ZBIA_Q_TYPE).value_or(kAllQueueTypes);
  const auto sel = Selection(cmd, 1002);
  const auto names = MatchingNames(qm, ObjectKind::Queue, [&](const std::string& n, Object& o) {
    return Matches(*name, n) && (type == kAllQueueTypes || o.QueueType() == type);
  });
  ReplyPerObject(qm, ObjectKind::Queue, names, out, [&](const std::string& n, Object& o) -> MaybeReply {
    return o.damaged ? DamagedObjectReply(cmd, ZBCA_Q_NAME, n) : ObjectReply(cmd, ReplyAttrs(qm, o), ZBCA_Q_NAME, sel);
  });
  EndObjectSet(cmd, out);
}

void ResetQueueStatistics(QueueManager& qm, const pcf::Message& cmd, ReplyStream& out) {
  auto name = Text(cmd, ZBCA_Q_NAME);
  if (!name) return out.Add(Error(cmd, kRcCommandFailed));
  const auto names = MatchingNames(qm, ObjectKind::Queue, [&](const std::string& n, Object& o) {
    return Matches(*name, n) && o.QueueType() == ZBQT_LOCAL;
  });
  ReplyPerObject(qm, ObjectKind::Queue, names, out, [&](const std::string& n, Object& q) -> MaybeReply {
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - q.statsSince).count();
    pcf::Message r = Reply(cmd);
    r.params = {ToParam(ZBCA_Q_NAME, n), Param::Int(35, int32_t(since)), Param::Int(36, q.stats.highDepth),
                Param::Int(37, CappedCount(q.stats.puts)), Param::Int(38, CappedCount(q.stats.gets))};
    q.stats = QueueStatistics{};
    q.stats.highDepth = qm.Depth(q);
    q.statsSince = Clock::now();
    return r;
  });
  if (out.Count() == 0) out.Add(Error(cmd, ZBRC_UNKNOWN_OBJECT_NAME));
}

void InquireChannel(QueueManager& qm, const pcf::Message& cmd, ReplyStream& out) {
  auto name = Text(cmd, kChannelName);
  if (!name) return out.Add(Error(cmd, kRcCommandFailed));
  const int32_t type = Int(cmd, kChannelType).value_or(kAllChannelTypes);
  const auto sel = Selection(cmd, 1015);
  const auto names = MatchingNames(qm, ObjectKind::Channel, [&](const std::string& n, Object& o) {
    return Matches(*name, n) && (type == kAllChannelTypes || o.Int(kChannelType, 0) == type);
  });
  ReplyPerObject(qm, ObjectKind::Channel, names, out, [&](const std::string& n, Object& o) -> MaybeReply {
    return o.damaged ? DamagedObjectReply(cmd, kChannelName, n)
                     : ObjectReply(cmd, ReplyAttrs(qm, o), kChannelName, sel);
  });
  EndObjectSet(cmd, out);
}

// The walk order of an instance (kStatusWalkOrder); instances get theirs
// from OrderNewInstances before any walk looks at them.
int32_t WalkOrder(const AttrMap& instance) {
  auto it = instance.find(kStatusWalkOrder);
  const int32_t* order = it == instance.end() ? nullptr : std::get_if<int32_t>(&it->second);
  return order != nullptr ? *order : std::numeric_limits<int32_t>::max();
}

// Gives the instances added since the last walk their walk order, after
// every order given before. New instances only ever join the end of the
// list and removals keep the order of the rest, so the list stays sorted by
// walk order and the new ones are the unordered tail. The counter is the
// process's: it never goes back, also when every instance has ended.
// Caller holds qm.mu.
void OrderNewInstances(std::vector<AttrMap>& instances) {
  static std::atomic<int32_t> next{0};
  auto tail = instances.end();
  while (tail != instances.begin() && !std::prev(tail)->count(kStatusWalkOrder)) --tail;
  for (; tail != instances.end(); ++tail) (*tail)[kStatusWalkOrder] = next++;
}

void InquireChannelStatus(QueueManager& qm, const pcf::Message& cmd, ReplyStream& out) {
  auto name = Text(cmd, kChannelName);
  if (!name) return out.Add(Error(cmd, kRcCommandFailed));
  const auto sel = Selection(cmd, 1524);
  // A few instances at a time, their replies handed on outside the lock.
  // Between two batches instances end and start: the walk goes on after the
  // last instance it looked at, in walk order, so each instance that runs
  // through the whole answer is shown once.
  std::vector<pcf::Message> batch;
  int32_t lastSeen = std::numeric_limits<int32_t>::min();
  for (bool more = true; more;) {
    {
      std::lock_guard lk(qm.mu);
      OrderNewInstances(qm.channelStatus);
      auto next = std::upper_bound(qm.channelStatus.begin(), qm.channelStatus.end(), lastSeen,
                                   [](int32_t order, const AttrMap& inst) { return order < WalkOrder(inst); });
      for (std::size_t looked = 0; next != qm.channelStatus.end() && looked < kRepliesPerLock; ++next, ++looked) {
        const AttrMap& inst = *next;
        lastSeen = WalkOrder(inst);
        auto it = inst.find(kChannelName);
        const std::string* chl = it == inst.end() ? nullptr : std::get_if<std::string>(&it->second);
        if (!chl || !Matches(*name, *chl)) continue;
        AttrMap a = ChannelStatusDefaults();
        // What the status does not say comes from the channel's definition,
        // as the definition stands: what it was given over what a channel
        // has when nothing is given. A damaged definition cannot be read.
        auto def = qm.Find(ObjectKind::Channel, *chl);
        if (def && def->damaged) {
          batch.push_back(DamagedObjectReply(cmd, kChannelName, *chl));
          continue;
        }
        if (def) {
          const AttrMap defined = ReplyAttrs(qm, *def);
          for (int32_t id : {kChannelType, 3505, 3506, 1502, 1563, 1562})
            if (auto d = defined.find(id); d != defined.end()) a[id] = d->second;
        }
        for (const auto& [k, v] : inst)
          if (k != kStatusWalkOrder) a[k] = v;
        if (auto r = ObjectReply(cmd, a, kChannelName, sel)) batch.push_back(std::move(*r));
      }
      more = next != qm.channelStatus.end();
    }
    for (pcf::Message& r : batch) out.Add(std::move(r));
    batch.clear();
  }
  if (out.Failed()) out.Add(FailedSetSummary(cmd));
  if (out.Count() != 0) return;
  // A defined channel that is not running has no status to show.
  const bool defined = !MatchingNames(qm, ObjectKind::Channel, [&](const std::string& n, Object&) {
                          return Matches(*name, n);
                        }).empty();
  out.Add(Error(cmd, defined ? kRcNoChannelStatus : ZBRC_UNKNOWN_OBJECT_NAME));
}

std::vector<pcf::Message> InquireClusterQmgr(QueueManager& qm, const pcf::Message& cmd) {
  const std::string qmName = Text(cmd, kClusterQmgrName).value_or("*");
  const std::string chl = Text(cmd, kChannelName).value_or("*");
  const auto sel = Selection(cmd, 1093);
  std::vector<pcf::Message> out;
  std::lock_guard lk(qm.mu);
  for (const AttrMap& e : qm.clusterQmgrs) {
    auto text = [&](int32_t id) {
      auto it = e.find(id);
      const std::string* s = it == e.end() ? nullptr : std::get_if<std::string>(&it->second);
      return s ? *s : std::string();
    };
    if (!Matches(qmName, text(kClusterQmgrName)) || !Matches(chl, text(kChannelName))) continue;
    AttrMap a{{2029, std::string()}, {1085, 0}, {1084, 1}, {1087, 0}, {1527, 3}, {kChannelType, 9}};
    for (const auto& [k, v] : e) a[k] = v;
    if (auto r = ObjectReply(cmd, a, kChannelName, sel)) out.push_back(std::move(*r));
  }
  return out.empty() ? NoneFound(cmd) : out;
}

std::vector<pcf::Message> InquireNamelist(QueueManager& qm, const pcf::Message& cmd) {
  auto name = Text(cmd, kNamelistName);
  if (!name) return {Error(cmd, kRcCommandFailed)};
  const auto sel = Selection(cmd, 1004);
  std::vector<pcf::Message> out;
  bool failed = false;
  std::lock_guard lk(qm.mu);
  for (auto& [n, o] : qm.objects[ObjectKind::Namelist]) {
    if (!Matches(*name, n)) continue;
    if (o->damaged) {
      out.push_back(DamagedObjectReply(cmd, kNamelistName, n));
      failed = true;
    } else if (auto r = ObjectReply(cmd, ReplyAttrs(qm, *o), kNamelistName, sel)) {
      out.push_back(std::move(*r));
    }
  }
  if (failed) out.push_back(FailedSetSummary(cmd));
  return out.empty() ? NoneFound(cmd) : out;
}

// "YYYY-MM-DD" and "HH.MM.SS" in local time; blanks before the first event.
std::pair<std::string, std::string> DateTime(std::chrono::system_clock::time_point t) {
  if (t == std::chrono::system_clock::time_point{}) return {std::string(), std::string()};
  return LocalDateTime(t);
}

// Whether the queue's monitoring data is collected: the queue's own setting
// (123), or the queue manager's when the queue defers to it (-3); the queue
// manager's "none" (-1) switches it off for every queue. 0 is off.
bool Monitored(const QueueManager& qm, const Object& q) {
  constexpr int32_t kMonitoring = 123, kAsQueueManager = -3, kNone = -1;
  const int32_t manager = qm.qmgrObject->Int(kMonitoring, 0);
  if (manager == kNone) return false;
  const int32_t own = q.Int(kMonitoring, kAsQueueManager);
  return (own == kAsQueueManager ? manager : own) > 0;
}

AttrMap QueueStatus(QueueManager& qm, Object& q) {
  qm.SweepExpired(q);  // an expired message is not the oldest one on the queue
  int32_t uncommitted = 0;
  int32_t age = 0;
  const auto now = Clock::now();
  bool first = true;
  for (auto& [k, m] : q.messages) {
    if (m->putUow || m->getUow) {
      ++uncommitted;
      continue;
    }
    if (first) {
      age = int32_t(std::chrono::duration_cast<std::chrono::seconds>(now - m->arrived).count());
      first = false;
    }
  }
  // The age of the oldest message is measured only while the queue is
  // monitored: without it there is no value to give (-1).
  if (!Monitored(qm, q)) age = -1;
  auto [pd, pt] = DateTime(q.lastPut);
  auto [gd, gt] = DateTime(q.lastGet);
  return AttrMap{{ZBCA_Q_NAME, q.name},       {ZBIA_CURRENT_Q_DEPTH, qm.Depth(q)}, {ZBIA_OPEN_INPUT_COUNT, q.openInput},
                 {ZBIA_OPEN_OUTPUT_COUNT, q.openOutput}, {1027, uncommitted}, {1227, age},
                 {1226, std::vector<int32_t>{-1, -1}}, {3128, pd}, {3129, pt}, {3130, gd}, {3131, gt},
                 {123, q.Int(123, -3)},       {3073, std::string()}};
}

// The handles open on the queues whose names `generic` matches, by the
// name of the queue they act on, each as its connection and object handle,
// in the order of the connections and then of their handles. Taken once an
// answer, so that the handles of each queue cost what that queue has open,
// not a walk of every handle of every connection per queue. Caller holds
// qm.mu.
using OpenHandles = std::unordered_map<std::string, std::vector<std::pair<ZBHCONN, ZBHOBJ>>>;
OpenHandles HandlesByQueue(QueueManager& qm, const std::string& generic) {
  OpenHandles open;
  for (auto& [id, weak] : qm.connections) {
    auto c = weak.lock();
    if (!c || c->broken) continue;
    for (auto& [hobj, h] : c->handles)
      if (!h.isQmgr && h.target && Matches(generic, h.target->name)) open[h.target->name].emplace_back(id, hobj);
  }
  return open;
}

std::vector<pcf::Message> HandleStatus(QueueManager& qm, const pcf::Message& cmd, const std::set<int32_t>& sel,
                                       const std::shared_ptr<Object>& o, const OpenHandles& open);

void InquireQueueStatus(QueueManager& qm, const pcf::Message& cmd, ReplyStream& out) {
  auto name = Text(cmd, ZBCA_Q_NAME);
  if (!name) return out.Add(Error(cmd, kRcCommandFailed));
  const bool handles = Int(cmd, kStatusType).value_or(1105) == kStatusHandle;
  const auto sel = Selection(cmd, 1026);
  const auto names = MatchingNames(qm, ObjectKind::Queue, [&](const std::string& n, Object& o) {
    return Matches(*name, n) && o.QueueType() == ZBQT_LOCAL;
  });
  if (names.empty()) return out.Add(Error(cmd, ZBRC_UNKNOWN_OBJECT_NAME));
  OpenHandles open;
  if (handles) {
    std::lock_guard lk(qm.mu);
    open = HandlesByQueue(qm, *name);
  }
  for (const std::string& n : names) {
    // The replies of one queue: its status, or one per handle open on it.
    std::vector<pcf::Message> replies;
    {
      std::lock_guard lk(qm.mu);
      std::shared_ptr<Object> o = qm.Find(ObjectKind::Queue, n);
      if (!o) continue;
      if (o->damaged) {
        replies.push_back(DamagedObjectReply(cmd, ZBCA_Q_NAME, n));
      } else if (!handles) {
        if (auto r = ObjectReply(cmd, QueueStatus(qm, *o), ZBCA_Q_NAME, sel)) replies.push_back(std::move(*r));
      } else {
        replies = HandleStatus(qm, cmd, sel, o, open);
      }
    }
    for (pcf::Message& r : replies) out.Add(std::move(r));
  }
  if (out.Failed()) out.Add(FailedSetSummary(cmd));
  if (out.Count() == 0) out.Add(Reply(cmd));  // the queue exists but nobody has it open
}

// One reply per handle that `open` (HandlesByQueue, taken earlier in the
// answer) lists for queue `o` and that is still open on it: a handle closed
// or a connection ended since is not shown. Caller holds qm.mu.
std::vector<pcf::Message> HandleStatus(QueueManager& qm, const pcf::Message& cmd, const std::set<int32_t>& sel,
                                       const std::shared_ptr<Object>& o, const OpenHandles& open) {
  std::vector<pcf::Message> out;
  const std::string& n = o->name;
  auto onQueue = open.find(n);
  if (onQueue == open.end()) return out;
  for (const auto& [id, hobj] : onQueue->second) {
    auto conn = qm.connections.find(id);
    auto c = conn == qm.connections.end() ? nullptr : conn->second.lock();
    if (!c || c->broken) continue;
    auto held = c->handles.find(hobj);
    if (held == c->handles.end()) continue;
    const Handle& h = held->second;
    // A put through a remote definition or to another queue manager holds
    // the transmission queue open: its handle counts among the queue's
    // open output handles, so it is listed among them.
    if (h.isQmgr || h.target != o) continue;
    const int32_t in = (h.options & (ZBOO_INPUT_AS_Q_DEF | ZBOO_INPUT_SHARED | ZBOO_INPUT_EXCLUSIVE))
                           ? (h.inputExclusive ? 2 : 1)
                           : 0;
    AttrMap a{{ZBCA_Q_NAME, n},
              // The application as the connection names itself, as Inquire
              // Connection reports it.
              {3058, c->applTag},
              {1, c->applType},
              {1098, in},
              {1099, (h.options & ZBOO_OUTPUT) ? 1 : 0},
              {1100, (h.options & ZBOO_SET) ? 1 : 0},
              {1101, (h.options & ZBOO_INQUIRE) ? 1 : 0},
              {1102, (h.options & ZBOO_BROWSE) ? 1 : 0},
              {3025, h.altUser.empty() ? c->user : h.altUser},
              {1024, c->pid},
              {1025, c->tid},
              {kChannelName, c->clientChannel},
              {3506, c->clientConname},
              {1132, 1},
              {1028, h.waiting ? 1 : 0}};  // handle state: active while a get waits on it
    MaybeReply r = ObjectReply(cmd, a, ZBCA_Q_NAME, sel);
    if (!r) continue;
    // Unit-of-work ids are bytes, not attributes of the generic store.
    if (sel.empty()) {
      for (Param& p : UnitOfWorkIds(*c)) r->params.push_back(std::move(p));
    }
    out.push_back(std::move(*r));
  }
  return out;
}

// The live counts and the stamps are the queue manager's to keep, not
// attributes one can change.
bool ReadOnly(int32_t id) {
  return id == ZBIA_CURRENT_Q_DEPTH || id == ZBIA_OPEN_INPUT_COUNT || id == ZBIA_OPEN_OUTPUT_COUNT ||
         id == kCreationDate || id == kCreationTime || id == kAlterationDate || id == kAlterationTime;
}

// The reason for a parameter of a change that the queue cannot take (an
// id outside its type's range, an attribute this kind of queue does not
// have, a read-only one); 0 when it can. `known` is what the queue reports.
int32_t ChangeParameterError(const Param& p, const AttrMap& known) {
  const bool integer = p.type == pcf::kInteger || p.type == pcf::kIntegerList;
  const bool text = p.type == pcf::kString || p.type == pcf::kStringList;
  if (!integer && !text) return kRcCommandFailed;
  const bool inRange = integer ? p.id >= ZBIA_FIRST && p.id <= ZBIA_LAST : p.id >= ZBCA_FIRST && p.id <= ZBCA_LAST;
  if (inRange && !ReadOnly(p.id) && known.count(p.id)) return 0;
  return integer ? kRcIntegerParameterError : kRcStringParameterError;
}

// The values a queue attribute can take; attributes not listed take any.
struct ValueRange {
  int32_t id, least, most;
};
constexpr ValueRange kValueRanges[] = {
    {5, 0, 1},            // default persistence
    {6, 0, 9},            // default priority
    {9, 0, 1},            // get inhibited
    {10, 0, 1},           // put inhibited
    {13, 0, 104857600},   // maximum message length
    {15, 0, 999999999},   // maximum depth
    {40, 0, 100},         // depth high limit, percent
    {41, 0, 100},         // depth low limit, percent
    {42, 0, 1},           // queue-full event
    {43, 0, 1},           // depth-high event
    {44, 0, 1},           // depth-low event
    {46, 0, 2},           // service-interval event: none, high, OK
    {54, 0, 999999999},   // service interval, milliseconds
};

bool InRange(const Param& p) {
  if (p.type != pcf::kInteger) return true;
  for (const ValueRange& r : kValueRanges)
    if (r.id == p.id) return p.value >= r.least && p.value <= r.most;
  return true;
}

std::vector<pcf::Message> ChangeQueue(QueueManager& qm, const pcf::Message& cmd, const std::string& actor) {
  auto name = Text(cmd, ZBCA_Q_NAME);
  if (!name) return {Error(cmd, kRcCommandFailed)};
  std::lock_guard lk(qm.mu);
  auto q = qm.Queue(*name);
  if (!q) return NoneFound(cmd);
  if (!MayChange(qm, actor, q->name)) return {Error(cmd, ZBRC_NOT_AUTHORIZED)};
  if (auto t = Int(cmd, ZBIA_Q_TYPE); t && *t != q->QueueType()) return {Error(cmd, ZBRC_OBJECT_TYPE_ERROR)};
  // Every parameter is checked before any is taken: a refused change leaves
  // the queue as it was.
  const AttrMap known = ReplyAttrs(qm, *q);
  for (const auto& p : cmd.params) {
    if (p.id == ZBCA_Q_NAME || p.id == ZBIA_Q_TYPE) continue;
    if (int32_t reason = ChangeParameterError(p, known)) return {Error(cmd, reason)};
    if (!InRange(p)) return {Error(cmd, kRcCommandFailed)};
    // A queue's usage (normal or transmission) changes only while nobody
    // has it open.
    if (p.id == kUsage && p.type == pcf::kInteger && p.value != q->Int(kUsage, 0) && HasOpenHandles(qm, *q))
      return {Error(cmd, ZBRC_OBJECT_IN_USE)};
  }
  const AttrMap before = q->attrs;
  for (const auto& p : cmd.params) {
    if (p.id == ZBCA_Q_NAME || p.id == ZBIA_Q_TYPE) continue;
    switch (p.type) {
      case pcf::kInteger: q->attrs[p.id] = p.value; break;
      case pcf::kString: q->attrs[p.id] = TrimRight(p.text); break;
      case pcf::kIntegerList: q->attrs[p.id] = p.ints; break;
      case pcf::kStringList: {
        std::vector<std::string> v;
        for (const auto& s : p.strings) v.push_back(TrimRight(s));
        q->attrs[p.id] = std::move(v);
        break;
      }
      default: break;
    }
  }
  DefinitionChanged(qm, *q, before);
  qm.cv.notify_all();
  return {Reply(cmd)};
}

}  // namespace

void ExecuteCommand(const std::string& qmgr, const pcf::Message& cmd, ReplyStream& out, const std::string& requester) {
  auto qm = FindQm(qmgr);
  if (!qm) return;
  QueueManager& q = *qm;
  // A command sent for another user acts with that user's authority.
  const std::string actor = requester == ProcessUser() ? std::string() : requester;
  // Commands over few objects make their replies at once.
  auto all = [&out](std::vector<pcf::Message> replies) {
    for (pcf::Message& r : replies) out.Add(std::move(r));
  };
  if (IsPubSubCommand(cmd.header.command)) return all(ExecutePubSubCommand(q, cmd));
  switch (cmd.header.command) {
    case kInquireQmgr: return all(InquireQmgr(q, cmd));
    case kInquireQueue: return InquireQueue(q, cmd, out);
    case kResetQueueStats: return ResetQueueStatistics(q, cmd, out);
    case kInquireChannel: return InquireChannel(q, cmd, out);
    case kInquireChannelStatus: return InquireChannelStatus(q, cmd, out);
    case kInquireClusterQmgr: return all(InquireClusterQmgr(q, cmd));
    case kInquireNamelist: return all(InquireNamelist(q, cmd));
    case kInquireQueueStatus: return InquireQueueStatus(q, cmd, out);
    case kChangeQueue: return all(ChangeQueue(q, cmd, actor));
    case kEscape: return all(RunEscape(q, cmd, actor));
    case 85: return all(InquireConnection(q, cmd));
    case 161: return all(InquireQmgrStatus(q, cmd));
    case 97: return all(InquireListener(q, cmd));
    case 98: return all(InquireListenerStatus(q, cmd));
    default: return out.Add(Error(cmd, kRcCommandFailed));
  }
}

std::vector<pcf::Message> ExecuteCommand(const std::string& qmgr, const pcf::Message& cmd,
                                         const std::string& requester) {
  std::vector<pcf::Message> replies;
  ReplyStream out([&replies](pcf::Message r) { replies.push_back(std::move(r)); });
  ExecuteCommand(qmgr, cmd, out, requester);
  return replies;
}

}  // namespace zbm::detail
