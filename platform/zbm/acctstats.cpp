// Accounting and statistics counts and the messages made from them.
#include "zbm/acctstats.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zbm/admin.h"
#include "zbm/defaults.h"

namespace zbm::detail {

// Counts of one connection or of the whole queue manager (API calls) and of
// one queue. Pairs are [non-persistent, persistent].
struct Counts {
  // Counts go round past 2^32 as a queue manager's do.
  uint32_t opens[13] = {}, openFails[13] = {}, closes[13] = {}, closeFails[13] = {};
  uint32_t inqs[13] = {}, inqFails[13] = {}, sets[13] = {}, setFails[13] = {};
  uint32_t puts[2] = {}, putFails = 0, put1s[2] = {}, put1Fails = 0;
  int64_t putBytes[2] = {};
  uint32_t gets[2] = {}, getFails = 0;
  int64_t getBytes[2] = {};
  uint32_t browses[2] = {}, browseFails = 0;
  int64_t browseBytes[2] = {};
  uint32_t commits = 0, commitFails = 0, backouts = 0;
  uint32_t expired = 0;  // statistics only
  // Queue only.
  int32_t putMin[2] = {}, putMax[2] = {}, getMin[2] = {}, getMax[2] = {}, browseMin[2] = {}, browseMax[2] = {};
  // Time on queue (microseconds) of the messages got: least, sum and most.
  int32_t timeMin[2] = {}, timeMax[2] = {};
  int64_t timeSum[2] = {};
  uint32_t queueOpens = 0, queueCloses = 0;
  std::time_t firstOpen = 0, lastClose = 0;
  int32_t minDepth = -1, maxDepth = -1;
};

struct ConnAcct {
  std::string user;
  std::time_t connected = 0;
  std::time_t intervalStart = 0;
  uint32_t sequence = 1;
  Counts api;
  std::map<std::string, Counts> queues;
};

struct AcctState {
  std::time_t statsStart = 0;
  uint32_t connects = 0, connectFails = 0, disconnects[3] = {};
  int32_t connectsHigh = 0;
  Counts api;
  std::map<std::string, Counts> queues;
  // Per channel instance (its channel, connection and rank among instances of
  // both): its messages, bytes sent and bytes received counters at the last
  // statistics. Instances come and go, so a position in the status list does
  // not name one.
  struct ChannelCounts {
    uint32_t messages = 0, sent = 0, received = 0;
  };
  std::map<std::string, ChannelCounts> channelSeen;
  // Instances that ended since the last statistics, with their counters at
  // the last statistics: the next record reports what they did meanwhile.
  std::vector<std::pair<AttrMap, ChannelCounts>> channelsEnded;
  std::map<ZBHCONN, ConnAcct> connections;
  // No kept connection's interval began before this: until the accounting
  // interval has run from here, no record is due and the records need no
  // walk.
  std::time_t earliestIntervalStart = 0;
};

namespace {

constexpr int32_t kStatMqi = 127, kStatQ = 128, kStatChl = 129, kStatInt = 131;
constexpr int32_t kAcctMqi = 133, kAcctQ = 134, kAcctInt = 135;
constexpr int32_t kQmgrDefers = -3;
const char* const kAccountingQueue = "SYSTEM.ADMIN.ACCOUNTING.QUEUE";
const char* const kStatisticsQueue = "SYSTEM.ADMIN.STATISTICS.QUEUE";

bool Uncounted() { return InternalCaller() && !ApplicationCaller(); }

AcctState& State(QueueManager& qm) {
  if (!qm.acct) {
    qm.acct = std::make_shared<AcctState>();
    qm.acct->statsStart = std::time(nullptr);
  }
  return *qm.acct;
}

int32_t AttrInt(const AttrMap& a, int32_t id) {
  auto it = a.find(id);
  if (it == a.end()) return 0;
  auto* v = std::get_if<int32_t>(&it->second);
  return v ? *v : 0;
}
std::string AttrStr(const AttrMap& a, int32_t id) {
  auto it = a.find(id);
  if (it == a.end()) return {};
  auto* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string();
}

// The call lists hold one value per object type, the first for type 1
// (queue); a type outside 1..13 is counted in the last value.
int Slot(int32_t objectType) { return objectType >= 1 && objectType <= 13 ? objectType - 1 : 12; }
int Persistence(int32_t p) { return p == 1 ? 1 : 0; }

bool On(const QueueManager& qm, int32_t id) { return qm.qmgrObject->Int(id, 0) == 1; }
// A queue's own setting, else the queue manager's.
bool QueueOn(const QueueManager& qm, const Object* q, int32_t id) {
  const int32_t own = q ? q->Int(id, kQmgrDefers) : kQmgrDefers;
  return own == kQmgrDefers ? On(qm, id) : own == 1;
}
int32_t IntervalSeconds(const QueueManager& qm, int32_t id) {
  const int32_t v = qm.qmgrObject->Int(id, 1800);
  return v > 0 ? v : 1800;
}

std::string Date(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[48];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return b;
}
std::string Time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[48];
  std::snprintf(b, sizeof b, "%02d.%02d.%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return b;
}
std::string Padded(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}
// A count goes as its 32 bits, the unsigned number a queue manager sends;
// all ones would say "not available", so a count steps over it.
int32_t Wire(uint32_t count) { return static_cast<int32_t>(count == 0xFFFFFFFFu ? 0u : count); }
pcf::Param Counted(int32_t id, uint32_t count) { return pcf::Param::Int(id, Wire(count)); }
pcf::Param Pair(int32_t id, const int32_t* v) { return pcf::Param::IntList(id, {v[0], v[1]}); }
pcf::Param Pair(int32_t id, const uint32_t* v) { return pcf::Param::IntList(id, {Wire(v[0]), Wire(v[1])}); }
pcf::Param Pair64(int32_t id, const int64_t* v) {
  pcf::Param p;
  p.type = pcf::kInteger64List;
  p.id = id;
  p.ints64 = {v[0], v[1]};
  return p;
}
pcf::Param List13(int32_t id, const uint32_t* v) {
  std::vector<int32_t> counts;
  for (int i = 0; i < 13; ++i) counts.push_back(Wire(v[i]));
  return pcf::Param::IntList(id, std::move(counts));
}

void Common(std::vector<pcf::Param>& p, const QueueManager& qm, std::time_t start, std::time_t end) {
  p.push_back(pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)));
  p.push_back(pcf::Param::Str(2711, Date(start)));
  p.push_back(pcf::Param::Str(2712, Time(start)));
  p.push_back(pcf::Param::Str(2707, Date(end)));
  p.push_back(pcf::Param::Str(2708, Time(end)));
  p.push_back(pcf::Param::Int(31, qm.qmgrObject->Int(31, 910)));
}

void ApiCounts(std::vector<pcf::Param>& p, const Counts& c) {
  p.push_back(List13(733, c.opens));
  p.push_back(List13(751, c.openFails));
  p.push_back(List13(709, c.closes));
  p.push_back(List13(757, c.closeFails));
  p.push_back(List13(727, c.inqs));
  p.push_back(List13(752, c.inqFails));
  p.push_back(List13(744, c.sets));
  p.push_back(List13(753, c.setFails));
  p.push_back(Pair(735, c.puts));
  p.push_back(Counted(754, c.putFails));
  p.push_back(Pair(734, c.put1s));
  p.push_back(Counted(755, c.put1Fails));
  p.push_back(Pair64(748, c.putBytes));
  p.push_back(Pair(722, c.gets));
  p.push_back(Counted(725, c.getFails));
  p.push_back(Pair64(747, c.getBytes));
  p.push_back(Pair(705, c.browses));
  p.push_back(Counted(708, c.browseFails));
  p.push_back(Pair64(745, c.browseBytes));
  p.push_back(Counted(710, c.commits));
  p.push_back(Counted(711, c.commitFails));
  p.push_back(Counted(704, c.backouts));
}

// The queue's own parameters of a group.
void QueueIdentity(std::vector<pcf::Param>& g, QueueManager& qm, const std::string& name) {
  g.push_back(pcf::Param::Str(ZBCA_Q_NAME, Padded(name, 48)));
  auto q = qm.Queue(name);
  g.push_back(pcf::Param::Str(2004, Padded(q ? q->Str(2004) : "", 12)));
  g.push_back(pcf::Param::Str(2005, Padded(q ? q->Str(2005) : "", 8)));
  g.push_back(pcf::Param::Int(20, q ? q->QueueType() : 1));
  g.push_back(pcf::Param::Int(7, q ? (q->permanentDynamic ? 2 : q->temporaryDynamic ? 3 : 1) : 1));
}

void Put(QueueManager& qm, const char* queue, int32_t command, std::vector<pcf::Param> params) {
  pcf::Message m;
  m.header.type = pcf::kEvent;  // statistics and accounting messages are of the event type
  m.header.command = command;
  m.params = std::move(params);
  ZBMD md = NewMD();
  std::memcpy(md.Format, ZBFMT_ADMIN, 8);
  md.MsgType = ZBMT_DATAGRAM;
  md.Persistence = ZBPER_NOT_PERSISTENT;
  md.Encoding = pcf::kEncodingNative;
  md.CodedCharSetId = qm.Ccsid();
  auto bytes = pcf::Encode(m);
  EnqueueLocked(qm, queue, md, std::move(bytes));
}

// The average time on queue of the messages of one persistence class got,
// 0 when none was.
int32_t AverageTime(const Counts& c, int p) {
  return c.gets[p] > 0 ? int32_t(std::min<int64_t>(c.timeSum[p] / c.gets[p], INT32_MAX)) : 0;
}

// Writes the accounting of one connection: the connection names itself as
// every other report of it does (its id, application, process and thread).
// `how` is the kind of disconnection, or -1 when the connection goes on.
void WriteAccounting(QueueManager& qm, const Connection& c, ConnAcct& a, std::time_t end, int32_t how) {
  auto identity = [&](std::vector<pcf::Param>& p) {
    p.push_back(pcf::Param::Bytes(7006, std::string(reinterpret_cast<const char*>(c.connId), sizeof c.connId)));
    p.push_back(Counted(1079, a.sequence));
    p.push_back(pcf::Param::Str(3024, Padded(c.applTag, 28)));
    p.push_back(pcf::Param::Int(1024, c.pid));
    p.push_back(pcf::Param::Int(1025, c.tid));
    p.push_back(pcf::Param::Str(3025, Padded(a.user, 12)));
  };
  if (On(qm, kAcctMqi)) {
    std::vector<pcf::Param> p;
    Common(p, qm, a.intervalStart, end);
    identity(p);
    p.push_back(pcf::Param::Str(2703, Date(a.connected)));
    p.push_back(pcf::Param::Str(2704, Time(a.connected)));
    if (how >= 0) {
      p.push_back(pcf::Param::Str(2705, Date(end)));
      p.push_back(pcf::Param::Str(2706, Time(end)));
      p.push_back(pcf::Param::Int(716, how));
    }
    ApiCounts(p, a.api);
    Put(qm, kAccountingQueue, 167, std::move(p));
  }
  std::vector<pcf::Param> groups;
  for (auto& [name, c] : a.queues) {
    if (!QueueOn(qm, qm.Queue(name).get(), kAcctQ)) continue;
    std::vector<pcf::Param> g;
    QueueIdentity(g, qm, name);
    g.push_back(Counted(733, c.queueOpens));
    if (c.firstOpen) {
      g.push_back(pcf::Param::Str(2709, Date(c.firstOpen)));
      g.push_back(pcf::Param::Str(2710, Time(c.firstOpen)));
    }
    g.push_back(Counted(709, c.queueCloses));
    if (c.lastClose) {
      g.push_back(pcf::Param::Str(2701, Date(c.lastClose)));
      g.push_back(pcf::Param::Str(2702, Time(c.lastClose)));
    }
    g.push_back(Pair(735, c.puts));
    g.push_back(Counted(754, c.putFails));
    g.push_back(Pair(734, c.put1s));
    g.push_back(Counted(755, c.put1Fails));
    g.push_back(Pair64(748, c.putBytes));
    g.push_back(Pair(737, c.putMin));
    g.push_back(Pair(736, c.putMax));
    g.push_back(Pair(722, c.gets));
    g.push_back(Counted(725, c.getFails));
    g.push_back(Pair64(747, c.getBytes));
    g.push_back(Pair(724, c.getMin));
    g.push_back(Pair(723, c.getMax));
    g.push_back(Pair(705, c.browses));
    g.push_back(Counted(708, c.browseFails));
    g.push_back(Pair64(745, c.browseBytes));
    g.push_back(Pair(707, c.browseMin));
    g.push_back(Pair(706, c.browseMax));
    const int32_t timeAverage[2] = {AverageTime(c, 0), AverageTime(c, 1)};
    g.push_back(Pair(743, c.timeMin));
    g.push_back(Pair(741, timeAverage));
    g.push_back(Pair(742, c.timeMax));
    g.push_back(pcf::Param::Int(721, 0));
    groups.push_back(pcf::Param::Group(8010, std::move(g)));
  }
  if (!groups.empty()) {
    std::vector<pcf::Param> p;
    Common(p, qm, a.intervalStart, end);
    identity(p);
    p.push_back(pcf::Param::Int(732, static_cast<int32_t>(groups.size())));
    for (auto& g : groups) p.push_back(std::move(g));
    Put(qm, kAccountingQueue, 168, std::move(p));
  }
  a.api = Counts{};
  a.queues.clear();
  a.intervalStart = end;
  ++a.sequence;
}

// The part of an instance's key its channel and connection make; its rank
// among the instances of both, in status-list order, completes it.
std::string ChannelKey(const AttrMap& a) { return AttrStr(a, 3501) + '\0' + AttrStr(a, 3506) + '\0'; }

int32_t LiveConnections(const QueueManager& qm) {
  int32_t open = 0;
  for (auto& [id, w] : qm.connections) open += w.expired() ? 0 : 1;
  return open;
}

void WriteStatistics(QueueManager& qm, AcctState& s, std::time_t end) {
  // Messages that expired by now belong to this interval: the queues are
  // swept before any count is written (a sweep counts what it discards).
  for (auto& [name, c] : s.queues)
    if (auto q = qm.Queue(name)) qm.SweepExpired(*q);
  if (On(qm, kStatMqi)) {
    std::vector<pcf::Param> p;
    Common(p, qm, s.statsStart, end);
    p.push_back(Counted(712, s.connects));
    p.push_back(Counted(749, s.connectFails));
    p.push_back(pcf::Param::Int(713, s.connectsHigh));
    p.push_back(pcf::Param::IntList(714, {Wire(s.disconnects[0]), Wire(s.disconnects[1]), Wire(s.disconnects[2])}));
    ApiCounts(p, s.api);
    p.push_back(Counted(758, s.api.expired));
    p.push_back(pcf::Param::Int(760, 0));
    Put(qm, kStatisticsQueue, 164, std::move(p));
  }
  std::vector<pcf::Param> groups;
  for (auto& [name, c] : s.queues) {
    auto q = qm.Queue(name);
    if (!q || !QueueOn(qm, q.get(), kStatQ)) continue;
    std::vector<pcf::Param> g;
    QueueIdentity(g, qm, name);
    // The depth the interval ends with is one it had: changes no call of an
    // application made (deliveries, backouts) count too.
    const int32_t depth = qm.Depth(*q);
    g.push_back(pcf::Param::Int(740, c.minDepth < 0 ? depth : std::min(c.minDepth, depth)));
    g.push_back(pcf::Param::Int(739, c.maxDepth < 0 ? depth : std::max(c.maxDepth, depth)));
    const int32_t timeAverage[2] = {AverageTime(c, 0), AverageTime(c, 1)};
    g.push_back(Pair(703, timeAverage));
    g.push_back(Pair(735, c.puts));
    g.push_back(Counted(754, c.putFails));
    g.push_back(Pair(734, c.put1s));
    g.push_back(Counted(755, c.put1Fails));
    g.push_back(Pair64(748, c.putBytes));
    g.push_back(Pair(722, c.gets));
    g.push_back(Counted(725, c.getFails));
    g.push_back(Pair64(747, c.getBytes));
    g.push_back(Pair(705, c.browses));
    g.push_back(Counted(708, c.browseFails));
    g.push_back(Pair64(745, c.browseBytes));
    g.push_back(Counted(758, c.expired));
    g.push_back(pcf::Param::Int(759, 0));
    g.push_back(pcf::Param::Int(760, 0));
    groups.push_back(pcf::Param::Group(8011, std::move(g)));
  }
  if (!groups.empty()) {
    std::vector<pcf::Param> p;
    Common(p, qm, s.statsStart, end);
    p.push_back(pcf::Param::Int(732, static_cast<int32_t>(groups.size())));
    for (auto& g : groups) p.push_back(std::move(g));
    Put(qm, kStatisticsQueue, 165, std::move(p));
  }
  // Channel instances are data here: their message and byte counts since
  // the last statistics are what the channels did.
  if (On(qm, kStatChl) && (!qm.channelStatus.empty() || !s.channelsEnded.empty())) {
    std::vector<pcf::Param> p;
    Common(p, qm, s.statsStart, end);
    std::vector<pcf::Param> channels;
    std::map<std::string, AcctState::ChannelCounts> seenNow;
    const auto report = [&](const AttrMap& a, AcctState::ChannelCounts seen) {
      const AcctState::ChannelCounts now{uint32_t(AttrInt(a, 1534)), uint32_t(AttrInt(a, 1535)),
                                         uint32_t(AttrInt(a, 1536))};
      // The counters count on past 2^32 from 0: one that fell by more than
      // half its range went round. One that fell by less belongs to a new
      // instance, all of whose counts are new.
      const auto startedOver = [](uint32_t before, uint32_t after) {
        return after < before && before - after <= 0x80000000u;
      };
      if (startedOver(seen.messages, now.messages) || startedOver(seen.sent, now.sent) ||
          startedOver(seen.received, now.received))
        seen = {};
      const uint32_t messages = now.messages - seen.messages;
      const int64_t bytes = int64_t(uint32_t(now.sent - seen.sent)) + uint32_t(now.received - seen.received);
      std::vector<pcf::Param> g;
      g.push_back(pcf::Param::Str(3501, Padded(AttrStr(a, 3501), 20)));
      auto def = qm.Find(ObjectKind::Channel, AttrStr(a, 3501));
      g.push_back(pcf::Param::Int(1511, def ? def->Int(1511, -1) : AttrInt(a, 1511)));
      g.push_back(pcf::Param::Str(2017, Padded(AttrStr(a, 2017), 48)));
      // The instance's own connection name: a receiver's definition names
      // no partner, each of its instances names the one it serves.
      std::string conname = AttrStr(a, 3506);
      if (conname.find_first_not_of(' ') == std::string::npos && def) conname = def->Str(3506);
      g.push_back(pcf::Param::Str(3506, Padded(conname, 264)));
      g.push_back(Counted(728, messages));
      g.push_back(pcf::Param::Int64(746, bytes));
      channels.push_back(pcf::Param::Group(8012, std::move(g)));
      return now;
    };
    for (const auto& [a, seen] : s.channelsEnded) report(a, seen);
    for (const AttrMap& a : qm.channelStatus) {
      std::string key = ChannelKey(a);
      int rank = 0;
      while (seenNow.count(key + std::to_string(rank))) ++rank;
      key += std::to_string(rank);
      auto seen = s.channelSeen.find(key);
      seenNow[key] = report(a, seen == s.channelSeen.end() ? AcctState::ChannelCounts{} : seen->second);
    }
    s.channelSeen = std::move(seenNow);
    p.push_back(pcf::Param::Int(732, static_cast<int32_t>(channels.size())));
    for (auto& g : channels) p.push_back(std::move(g));
    Put(qm, kStatisticsQueue, 166, std::move(p));
  }
  s.channelsEnded.clear();
  s.api = Counts{};
  s.queues.clear();
  s.connects = s.connectFails = 0;
  s.disconnects[0] = s.disconnects[1] = s.disconnects[2] = 0;
  // The next interval's high-water mark starts from the connections it opens with.
  s.connectsHigh = LiveConnections(qm);
  s.statsStart = end;
}

void Widen(int32_t* minimum, int32_t* maximum, int p, int64_t bytes, bool first) {
  const auto b = static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes);
  if (first || b < minimum[p]) minimum[p] = b;
  if (b > maximum[p]) maximum[p] = b;
}

// The depths a call saw: the queue's now and, `change` being what the call
// did to it, the one before. That one belongs to this interval too: a
// queue held open from the last interval is first met here by a put or a
// get, and the depth it had until then is its depth in this interval.
void Depths(QueueManager& qm, Object* q, Counts& c, int32_t change) {
  const int32_t d = qm.Depth(*q);
  for (const int32_t v : {d - change, d}) {
    if (v < 0) continue;
    if (c.minDepth < 0 || v < c.minDepth) c.minDepth = v;
    if (v > c.maxDepth) c.maxDepth = v;
  }
}

// Applies `f` to the counts of the queue manager, of the connection and of
// the queue (statistics and accounting), then writes what is due.
// `depthChange` is what the call did to the queue's depth (1 a put, -1 a
// get that took a message).
template <class F>
void Count(QueueManager& qm, const Connection& c, Object* queue, int32_t depthChange, F f) {
  if (Uncounted()) return;
  // Intervals that ended before this call are written first: the call
  // belongs to the interval it happened in.
  AcctFlush(qm, false);
  AcctState& s = State(qm);
  f(s.api, false);
  auto it = s.connections.find(c.id);
  if (it != s.connections.end()) f(it->second.api, false);
  if (queue != nullptr && queue->kind == ObjectKind::Queue) {
    f(s.queues[queue->name], true);
    Depths(qm, queue, s.queues[queue->name], depthChange);
    if (it != s.connections.end()) f(it->second.queues[queue->name], true);
  }
}

}  // namespace

bool& ApplicationCaller() {
  thread_local bool application = false;
  return application;
}

void AcctConnect(QueueManager& qm, const Connection& c) {
  if (Uncounted()) return;
  AcctFlush(qm, false);
  AcctState& s = State(qm);
  // A new record whatever the id held before: no counts of another
  // connection's carry over.
  ConnAcct& a = s.connections[c.id];
  a = ConnAcct{};
  a.user = c.user;
  a.connected = a.intervalStart = std::time(nullptr);
  ++s.connects;
  const int32_t open = LiveConnections(qm);
  if (open > s.connectsHigh) s.connectsHigh = open;
}

void AcctDisconnect(QueueManager& qm, const Connection& c, int32_t how) {
  // Only connections that were counted have accounting; a break may come
  // from any thread, so the record decides, not the caller.
  if (!qm.acct) return;
  AcctState& s = State(qm);
  auto it = s.connections.find(c.id);
  if (it == s.connections.end()) return;
  if (how < kDisconnectNormal || how > kDisconnectQueueManager) how = kDisconnectNormal;
  ++s.disconnects[how];
  WriteAccounting(qm, c, it->second, std::time(nullptr), how);
  s.connections.erase(it);
}

void AcctQueueManagerEnding(QueueManager& qm) {
  if (!qm.acct) return;
  AcctFlush(qm, true);
}

void AcctOpen(QueueManager& qm, const Connection& c, int32_t objectType, const Object* queue, bool ok) {
  Count(qm, c, const_cast<Object*>(queue), 0, [&](Counts& n, bool perQueue) {
    if (perQueue) {
      if (!ok) return;
      ++n.queueOpens;
      if (!n.firstOpen) n.firstOpen = std::time(nullptr);
      return;
    }
    ++(ok ? n.opens : n.openFails)[Slot(objectType)];
  });
}

void AcctClose(QueueManager& qm, const Connection& c, int32_t objectType, const Object* queue, bool ok) {
  Count(qm, c, const_cast<Object*>(queue), 0, [&](Counts& n, bool perQueue) {
    if (perQueue) {
      if (!ok) return;
      ++n.queueCloses;
      n.lastClose = std::time(nullptr);
      return;
    }
    ++(ok ? n.closes : n.closeFails)[Slot(objectType)];
  });
}

void AcctInquire(QueueManager& qm, const Connection& c, int32_t objectType, bool ok) {
  Count(qm, c, nullptr, 0, [&](Counts& n, bool) { ++(ok ? n.inqs : n.inqFails)[Slot(objectType)]; });
}

void AcctPut(QueueManager& qm, const Connection& c, Object* queue, int32_t persistence, int64_t bytes, bool putOne,
             bool ok) {
  const int p = Persistence(persistence);
  Count(qm, c, queue, ok ? 1 : 0, [&](Counts& n, bool perQueue) {
    if (!ok) {
      ++(putOne ? n.put1Fails : n.putFails);
      return;
    }
    const bool first = n.puts[p] + n.put1s[p] == 0;
    ++(putOne ? n.put1s : n.puts)[p];
    n.putBytes[p] += bytes;
    if (perQueue) Widen(n.putMin, n.putMax, p, bytes, first);
  });
}

namespace {
// Time on queue of the message the last destructive get of this thread
// took, -1 when AcctGet has counted it (or a browse took none).
thread_local int64_t t_timeOnQueue = -1;
}  // namespace

void AcctTimeOnQueue(int64_t microseconds) { t_timeOnQueue = microseconds < 0 ? 0 : microseconds; }

void AcctGet(QueueManager& qm, const Connection& c, Object* queue, int32_t persistence, int64_t bytes, bool browse,
             bool ok) {
  const int p = Persistence(persistence);
  const int64_t queued = t_timeOnQueue;
  t_timeOnQueue = -1;
  Count(qm, c, queue, ok && !browse ? -1 : 0, [&](Counts& n, bool perQueue) {
    if (!ok) {
      ++(browse ? n.browseFails : n.getFails);
      return;
    }
    const bool first = (browse ? n.browses : n.gets)[p] == 0;
    ++(browse ? n.browses : n.gets)[p];
    (browse ? n.browseBytes : n.getBytes)[p] += bytes;
    if (perQueue) {
      if (browse) {
        Widen(n.browseMin, n.browseMax, p, bytes, first);
      } else {
        Widen(n.getMin, n.getMax, p, bytes, first);
        if (queued >= 0) {
          Widen(n.timeMin, n.timeMax, p, queued, first);
          n.timeSum[p] += queued;
        }
      }
    }
  });
}

void AcctExpired(QueueManager& qm, const Object& q, int32_t count) {
  if (count <= 0) return;
  AcctState& s = State(qm);
  s.api.expired += count;
  s.queues[q.name].expired += count;
}

void AcctUnitOfWork(QueueManager& qm, const Connection& c, bool commit, bool ok) {
  Count(qm, c, nullptr, 0, [&](Counts& n, bool) {
    if (!commit) {
      ++n.backouts;
    } else {
      ++(ok ? n.commits : n.commitFails);
    }
  });
}

void AcctChannelEnded(QueueManager& qm, const AttrMap& instance) {
  if (!qm.acct && !On(qm, kStatChl)) return;
  AcctState& s = State(qm);
  const std::string key = ChannelKey(instance);
  int rank = 0;
  for (const AttrMap& a : qm.channelStatus) {
    if (&a == &instance) break;
    rank += ChannelKey(a) == key ? 1 : 0;
  }
  auto seen = s.channelSeen.extract(key + std::to_string(rank));
  // The later instances of the same channel and connection move up one
  // place: each keeps its own counters at the last statistics.
  for (int r = rank + 1; s.channelSeen.count(key + std::to_string(r)) != 0; ++r) {
    auto later = s.channelSeen.extract(key + std::to_string(r));
    later.key() = key + std::to_string(r - 1);
    s.channelSeen.insert(std::move(later));
  }
  if (On(qm, kStatChl)) s.channelsEnded.emplace_back(instance, seen ? seen.mapped() : AcctState::ChannelCounts{});
}

void AcctFlush(QueueManager& qm, bool now) {
  AcctState& s = State(qm);
  const std::time_t t = std::time(nullptr);
  // The statistics interval: every STATINT seconds, whatever is collected.
  if (now || t - s.statsStart >= IntervalSeconds(qm, kStatInt)) WriteStatistics(qm, s, t);
  const int32_t acctInterval = IntervalSeconds(qm, kAcctInt);
  // Every call of every application comes here: walking each connection's
  // record each time made a call cost as much as there are connections, and
  // with thousands connected the command server's replies outran their
  // reader and were dead-lettered.
  if (!now && t - s.earliestIntervalStart < acctInterval) return;
  std::time_t earliest = t;
  for (auto it = s.connections.begin(); it != s.connections.end();) {
    ConnAcct& a = it->second;
    if (now || t - a.intervalStart >= acctInterval) {
      auto live = qm.connections.find(it->first);
      if (auto c = live == qm.connections.end() ? nullptr : live->second.lock()) {
        WriteAccounting(qm, *c, a, t, -1);
      } else {
        // Nothing to write for a connection gone meanwhile; kept, its
        // record would be walked at every interval for ever.
        it = s.connections.erase(it);
        continue;
      }
    }
    if (a.intervalStart < earliest) earliest = a.intervalStart;
    ++it;
  }
  s.earliestIntervalStart = earliest;
}

}  // namespace zbm::detail

namespace zbm {

int32_t WriteAccountingStatistics(const std::string& qmgr) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard ql(qm->mu);
  detail::AcctFlush(*qm, true);
  return 0;
}

}  // namespace zbm
