// Inquire Connection (85): every live connection of a queue manager with its
// application, process and thread, and every handle it holds open.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "zbm/acctstats.h"
#include "zbm/admin.h"
#include "zbm/internal.h"

namespace zbm::detail {
namespace {

using pcf::Param;

constexpr int32_t kConnectionId = 7006;
constexpr int32_t kGenericConnectionId = 7007;
constexpr int32_t kInfoType = 1110;
constexpr int32_t kInfoConnection = 1111;
constexpr int32_t kInfoHandle = 1112;
constexpr int32_t kInfoAll = 1113;
constexpr int32_t kObjectType = 1016;
constexpr int32_t kObjectName = 3046;
constexpr int32_t kFilterEqual = 2;

// The name is read once, on the first call, and kept for the life of the process, so a later
// rename goes unseen. If the file cannot be read, getline leaves the string empty and the tag is
// empty too.
const std::string& ProgramName() {
  static const std::string name = [] {
    std::ifstream f("/proc/self/comm");
    std::string n;
    std::getline(f, n);
    return n.substr(0, 28);
  }();
  return name;
}

// Gives exactly width bytes: a longer string is cut, a shorter one filled with blanks. "QM1" at
// width 12 becomes "QM1" and nine blanks.
std::string Padded(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

// Writes the number big-endian against the right end of a zero-filled field. For uow 258 and width
// 16, byte 14 is 1, byte 15 is 2 and the rest are zero. A width below 8 would drop the high-order
// bytes.
std::string UowBytes(uint64_t uow, std::size_t width) {
  std::string b(width, '\0');
  for (std::size_t i = 0; i < 8 && i < width; ++i) b[width - 1 - i] = char((uow >> (8 * i)) & 0xff);
  return b;
}

// Echoes the command code of the request. The defaults make a successful reply; failures pass
// their own completion code and reason and carry no parameters.
pcf::Message Reply(const pcf::Message& cmd, int32_t cc = 0, int32_t reason = 0) {
  pcf::Message r;
  r.header.type = pcf::kResponse;
  r.header.command = cmd.header.command;
  r.header.compCode = cc;
  r.header.reason = reason;
  return r;
}

// What one handle is open on: object type and name. That is the object the
// open resolved to for inquiries (an alias or remote definition by its own
// name; the transmission queue of a queue named on another queue manager),
// never a local queue that merely shares the name the application gave.
std::pair<int32_t, std::string> HandleObject(const QueueManager& qm, const Handle& h) {
  // The queue manager is tested first, since its handles are reported under type 5. A handle
  // without a resolved queue falls through to the name kept at open, still as type 1.
  if (h.isQmgr) return {5, qm.name};
  if (h.inquired && h.inquired->kind == ObjectKind::Queue) return {1, h.inquired->name};
  return {1, h.openedName};
}

// The filters of the command: an object type and an object name that a
// handle must have; false for a filter the queue manager does not take.
struct Filters {
  bool byType = false, byName = false;
  int32_t type = 0;
  std::string name;
  // A criterion that was not given matches everything; when both are given, both must hold for the
  // same handle.
  bool Match(int32_t t, const std::string& n) const { return (!byType || t == type) && (!byName || n == name); }
};

// Parameters that are not filters are skipped, and a repeated filter replaces the earlier one. On
// false, f may be half filled, so the caller must drop it.
bool ReadFilters(const pcf::Message& cmd, Filters& f) {
  for (const auto& p : cmd.params) {
    if (p.type == pcf::kIntegerFilter) {
      if (p.id != kObjectType || p.value != kFilterEqual) return false;
      f.byType = true;
      f.type = p.filterValue;
    } else if (p.type == pcf::kStringFilter) {
      if (p.id != kObjectName || p.value != kFilterEqual) return false;
      f.byName = true;
      // Match compares whole strings, so trailing padding in the command would keep an otherwise
      // equal name from matching.
      f.name = TrimRight(p.text);
    }
  }
  return true;
}

Param ConnectionIdParam(const Connection& c) {
  // The id is binary and usually holds zero bytes in its counter part, so the length is passed
  // explicitly; a C-string conversion would stop at the first zero.
  return Param::Bytes(kConnectionId, std::string(reinterpret_cast<const char*>(c.connId), sizeof c.connId));
}

// Reads fields that other threads may change, such as applTag, so the caller holds the queue
// manager's lock, as InquireConnection does.
pcf::Message ConnectionReply(const pcf::Message& cmd, const Connection& c, int32_t infoType) {
  pcf::Message r = Reply(cmd);
  r.params.push_back(ConnectionIdParam(c));
  r.params.push_back(Param::Int(kInfoType, infoType));
  r.params.push_back(Param::Str(3058, Padded(c.applTag, 28)));
  r.params.push_back(Param::Int(1, c.applType));
  r.params.push_back(Param::Str(3501, Padded(c.clientChannel, 20)));
  r.params.push_back(Param::Str(3506, Padded(c.clientConname, 264)));
  // Connect options: a client binding for client connections, else standard.
  r.params.push_back(Param::Int(1108, c.clientChannel.empty() ? 0 : 0x100));
  r.params.push_back(Param::Int(1024, c.pid));
  r.params.push_back(Param::Int(1025, c.tid));
  r.params.push_back(Param::Str(3025, Padded(c.user, 64)));
  r.params.push_back(Param::Int(1128, c.uow ? 1 : 0));
  r.params.push_back(Param::Int(1132, 1));
  for (Param& p : UnitOfWorkIds(c)) r.params.push_back(std::move(p));
  r.params.push_back(Param::Bytes(7008, UowBytes(c.uow, 16)));
  // Without a unit of work these four parameters are left out, so the reply's length varies and
  // readers must look parameters up by id, not by position.
  if (c.uow != 0) {
    // The unit of work began, and wrote its first log record, with the
    // first put or get under syncpoint.
    auto [date, time] = LocalDateTime(c.uowStarted);
    r.params.push_back(Param::Str(3060, date));
    r.params.push_back(Param::Str(3061, time));
    r.params.push_back(Param::Str(3062, date));
    r.params.push_back(Param::Str(3063, time));
  }
  r.params.push_back(Param::Int(1308, 0));
  return r;
}

pcf::Message HandleReply(const pcf::Message& cmd, const QueueManager& qm, const Connection& c, const Handle& h,
                         int32_t infoType) {
  auto [type, name] = HandleObject(qm, h);
  pcf::Message r = Reply(cmd);
  r.params.push_back(ConnectionIdParam(c));
  // This is the type the command asked for, not the kind of this record: under kInfoAll,
  // connection and handle replies carry the same value.
  r.params.push_back(Param::Int(kInfoType, infoType));
  r.params.push_back(Param::Str(kObjectName, Padded(name, 48)));
  r.params.push_back(Param::Int(kObjectType, type));
  r.params.push_back(Param::Int(1022, h.options));
  r.params.push_back(Param::Int(1028, h.waiting ? 1 : 0));  // active while a get waits on it
  r.params.push_back(Param::Int(63, 0));
  r.params.push_back(Param::Int(1308, 0));
  r.params.push_back(Param::Int(189, 0));
  return r;
}

// A subscription among a connection's handles: open on its topic, with
// the topic string, the subscription and where its publications go.
constexpr int32_t kTopicObjectType = 8;

pcf::Message SubscriptionReply(const pcf::Message& cmd, const QueueManager& qm, const Connection& c,
                               const OpenSubscription& s, int32_t infoType) {
  pcf::Message r = Reply(cmd);
  r.params.push_back(ConnectionIdParam(c));
  r.params.push_back(Param::Int(kInfoType, infoType));
  r.params.push_back(Param::Str(kObjectName, Padded(s.topicObject, 48)));
  r.params.push_back(Param::Int(kObjectType, kTopicObjectType));
  // The same numeric parameters as in HandleReply, as zeros, so a reader can treat both kinds of
  // handle reply alike.
  r.params.push_back(Param::Int(1022, 0));
  r.params.push_back(Param::Int(1028, 0));
  r.params.push_back(Param::Int(63, 0));
  r.params.push_back(Param::Int(1308, 0));
  r.params.push_back(Param::Int(189, 0));
  r.params.push_back(Param::Str(2094, s.topicString));
  r.params.push_back(Param::Bytes(7016, s.id));
  r.params.push_back(Param::Str(3152, s.name));
  r.params.push_back(Param::Str(3154, Padded(s.destination, 48)));
  // An empty destination queue manager stands for the one being inquired on, so its name is filled
  // in.
  r.params.push_back(Param::Str(3153, Padded(s.destinationQmgr.empty() ? qm.name : s.destinationQmgr, 48)));
  return r;
}

// Shared by the connections of every queue manager in the process, hence atomic: a single queue
// manager's lock would not cover it.
std::atomic<uint64_t> g_connectionCounter{0};

}  // namespace

// Zero means no unit of work. The first call takes the next number and the start time; later calls
// return the same number until uow is zero again. The registry's sequence must therefore never
// hand out 0.
uint64_t JoinUnitOfWork(Connection& c) {
  if (c.uow == 0) {
    c.uow = TheRegistry().nextUow++;
    c.uowStarted = std::chrono::system_clock::now();
  }
  return c.uow;
}

// Gives the same number in two layouts: 16 bytes big-endian, and 8 bytes holding the high word
// then the low word, each in the machine's own byte order. For 0x100000002 on a little-endian
// machine the second is 01 00 00 00 02 00 00 00.
std::vector<pcf::Param> UnitOfWorkIds(const Connection& c) {
  const auto high = uint32_t(c.uow >> 32);
  const auto low = uint32_t(c.uow & 0xffffffffu);
  std::string recovery(8, '\0');
  std::memcpy(recovery.data(), &high, 4);
  std::memcpy(recovery.data() + 4, &low, 4);
  return {Param::Bytes(7005, UowBytes(c.uow, 16)), Param::Bytes(7009, recovery)};
}

// Must run on the connecting thread, because the thread id recorded is the caller's. The
// application tag and type set here are defaults that SetApplication can replace.
void IdentifyConnection(QueueManager& qm, Connection& c) {
  // "ZBMC", 12 characters of the queue-manager name, a counter unique in the process.
  std::memcpy(c.connId, "ZBMC", 4);
  // Padding guarantees 12 readable bytes for the copy below, even for a short name. Names alike in
  // their first 12 characters are still told apart by the counter.
  const std::string name = Padded(qm.name, 12);
  std::memcpy(c.connId + 4, name.data(), 12);
  const uint64_t n = ++g_connectionCounter;
  // Stores the counter big-endian in bytes 16 to 23, completing the 24-byte id: the first
  // connection has 1 in byte 23.
  for (int i = 0; i < 8; ++i) c.connId[23 - i] = ZBBYTE((n >> (8 * i)) & 0xff);
  c.applTag = ProgramName();
  c.applType = 6;
  c.pid = int32_t(::getpid());
  c.tid = int32_t(::syscall(SYS_gettid));
  c.connected = std::chrono::system_clock::now();
}

std::vector<pcf::Message> InquireConnection(QueueManager& qm, const pcf::Message& cmd) {
  const Param* id = cmd.Find(kConnectionId);
  const Param* generic = cmd.Find(kGenericConnectionId);
  // Exactly one of the two ids must be present; the test is true both when neither is given and
  // when both are.
  if ((id == nullptr) == (generic == nullptr)) return {Reply(cmd, ZBCC_FAILED, kRcCommandFailed)};
  // The memcmp below reads 24 bytes, so any other length is refused here.
  if (id != nullptr && id->text.size() != 24) return {Reply(cmd, ZBCC_FAILED, kRcCommandFailed)};
  int32_t infoType = kInfoConnection;
  if (const Param* t = cmd.Find(kInfoType); t != nullptr && t->type == pcf::kInteger) infoType = t->value;
  if (infoType != kInfoConnection && infoType != kInfoHandle && infoType != kInfoAll)
    return {Reply(cmd, ZBCC_FAILED, kRcCommandFailed)};
  Filters filters;
  if (!ReadFilters(cmd, filters)) return {Reply(cmd, ZBCC_FAILED, kRcCommandFailed)};
  const bool filtered = filters.byType || filters.byName;

  std::vector<pcf::Message> out;
  // Held until the replies are built, because held keeps pointers into the connections' handle
  // tables.
  std::lock_guard lk(qm.mu);
  bool named = false;
  for (auto& [hconn, weak] : qm.connections) {
    auto c = weak.lock();
    if (!c || c->broken) continue;
    if (id != nullptr && std::memcmp(id->text.data(), c->connId, 24) != 0) continue;
    // Set before filtering, so an id that exists but has no matching handle is not reported as
    // unknown.
    named = true;
    std::vector<const Handle*> held;
    for (auto& [hobj, h] : c->handles) {
      auto [type, name] = HandleObject(qm, h);
      if (filters.Match(type, name)) held.push_back(&h);
    }
    std::vector<OpenSubscription> subscriptions;
    for (OpenSubscription& s : SubscriptionsOpenOn(qm, hconn))
      if (filters.Match(kTopicObjectType, s.topicObject)) subscriptions.push_back(std::move(s));
    // Only a filter removes a connection that has nothing to show; unfiltered, a connection
    // without handles still gets its connection reply.
    if (filtered && held.empty() && subscriptions.empty()) continue;
    // kInfoAll passes both tests. A connection with two handles and one subscription yields four
    // replies for kInfoAll, one for kInfoConnection and three for kInfoHandle.
    if (infoType != kInfoHandle) out.push_back(ConnectionReply(cmd, *c, infoType));
    if (infoType != kInfoConnection) {
      for (const Handle* h : held) out.push_back(HandleReply(cmd, qm, *c, *h, infoType));
      for (const OpenSubscription& s : subscriptions) out.push_back(SubscriptionReply(cmd, qm, *c, s, infoType));
    }
  }
  if (id != nullptr && !named) return {Reply(cmd, ZBCC_FAILED, ZBRC_UNKNOWN_OBJECT_NAME)};
  if (out.empty()) out.push_back(Reply(cmd));  // nothing holds what the filter names
  return out;
}

// Does nothing for an unknown handle. The registry lock is released before the queue manager's is
// taken, so the two are never held together here; the shared pointer keeps the connection alive in
// between.
void BreakConnection(ZBHCONN hconn) {
  auto& r = TheRegistry();
  std::shared_ptr<Connection> c;
  {
    std::lock_guard lk(r.mu);
    auto it = r.connections.find(hconn);
    if (it == r.connections.end()) return;
    c = it->second;
  }
  QueueManager& qm = *c->qm;
  std::lock_guard lk(qm.mu);
  qm.Break(*c);
  // The application never disconnected: its accounting ends here.
  AcctDisconnect(qm, *c, kDisconnectImplicit);
}

}  // namespace zbm::detail

namespace zbm {

int32_t SetApplication(ZBHCONN hconn, const std::string& tag, int32_t type) {
  auto& r = detail::TheRegistry();
  std::shared_ptr<detail::Connection> c;
  {
    std::lock_guard lk(r.mu);
    auto it = r.connections.find(hconn);
    if (it == r.connections.end()) return ZBRC_HCONN_ERROR;
    c = it->second;
  }
  // InquireConnection and OpenConnections read the tag under this same lock, so replacing the
  // string without it would be a data race.
  std::lock_guard lk(c->qm->mu);
  c->applTag = tag.substr(0, 28);
  c->applType = type;
  return 0;
}

// Returns the raw id bytes, in the form InquireConnection compares with, or an empty string for an
// unknown handle.
std::string ConnectionId(ZBHCONN hconn) {
  auto& r = detail::TheRegistry();
  std::shared_ptr<detail::Connection> c;
  {
    std::lock_guard lk(r.mu);
    auto it = r.connections.find(hconn);
    if (it == r.connections.end()) return {};
    c = it->second;
  }
  return std::string(reinterpret_cast<const char*>(c->connId), sizeof c->connId);
}

// Unlike InquireConnection, this lists broken connections too, marked as such, and gives the names
// recorded at open instead of the resolved ones. An unknown queue manager gives the same empty
// list as one without connections.
std::vector<ConnectionUse> OpenConnections(const std::string& qmgr) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return {};
  std::vector<ConnectionUse> out;
  std::lock_guard lk(qm->mu);
  for (auto& [hconn, weak] : qm->connections) {
    auto c = weak.lock();
    if (!c) continue;
    ConnectionUse u;
    u.hconn = hconn;
    u.application = c->applTag;
    u.internal = c->internal;
    u.broken = c->broken;
    for (const auto& [hobj, h] : c->handles) u.openNames.push_back(h.openedName);
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace zbm
