// Inquire Queue Manager Status (161), Inquire Listener (97) and Inquire
// Listener Status (98), and the listeners' running state.
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <optional>

#include "zbm/admin.h"
#include "zbm/internal.h"

namespace zbm::detail {
namespace {

using pcf::Param;

constexpr int32_t kListenerName = 3554;
constexpr int32_t kRunning = 2;

std::string Padded(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

pcf::Message Reply(const pcf::Message& cmd, int32_t cc = 0, int32_t reason = 0) {
  pcf::Message r;
  r.header.type = pcf::kResponse;
  r.header.command = cmd.header.command;
  r.header.compCode = cc;
  r.header.reason = reason;
  return r;
}

int32_t StatusOf(QmgrState s) {
  switch (s) {
    case QmgrState::Running: return 2;
    case QmgrState::Quiescing: return 3;
    case QmgrState::Stopping: return 4;
    case QmgrState::Stopped: return 0;
  }
  return 0;
}

// A listener's definition as replies carry it: what a definition says when
// the file leaves it out, then what it says.
AttrMap ListenerAttrs(const Object& o) {
  AttrMap a{{kListenerName, o.name},   {1501, 2}, {1522, 1414}, {1601, 0},           {1602, 0},
            {3555, std::string()},     {3552, std::string()},   {3521, std::string()}, {3504, std::string()},
            {1519, 0},                 {1520, 0}, {1513, 0},    {1518, 0},           {1521, 0}};
  for (const auto& [id, v] : o.attrs) a[id] = v;
  return a;
}

// A listener is a program of its own: every run is a new process, never the
// queue manager's (this process) nor another listener's.
int32_t NewListenerPid() {
  static std::atomic<int32_t> runs{0};
  return int32_t(::getpid()) + ++runs;
}

int32_t Width(int32_t id) {
  switch (id) {
    case kListenerName: return 48;
    case 3555: case 3504: return 64;
    case 3552: case 3521: return 264;
    case 3556: return 12;
    case 3557: return 8;
    default: return 0;
  }
}

// A listener's reply as the inquiry asks for it (attribute list `listId`,
// filters); none when a filter does not hold.
std::optional<pcf::Message> ListenerReply(const pcf::Message& cmd, const AttrMap& a, int32_t listId) {
  pcf::Message r = Reply(cmd);
  auto add = [&](int32_t id, const AttrValue& v) {
    if (auto* i = std::get_if<int32_t>(&v)) r.params.push_back(Param::Int(id, *i));
    else if (auto* s = std::get_if<std::string>(&v))
      r.params.push_back(Param::Str(id, Width(id) > 0 ? Padded(*s, std::size_t(Width(id))) : *s));
  };
  add(kListenerName, a.at(kListenerName));
  for (const auto& [id, v] : a)
    if (id != kListenerName) add(id, v);
  if (!NarrowReply(cmd, Selection(cmd, listId), kListenerName, r.params)) return std::nullopt;
  return r;
}

std::optional<std::string> NameOf(const pcf::Message& cmd) {
  const Param* p = cmd.Find(kListenerName);
  if (p == nullptr || p->type != pcf::kString) return std::nullopt;
  return TrimRight(p->text);
}

}  // namespace

std::vector<pcf::Message> InquireQmgrStatus(QueueManager& qm, const pcf::Message& cmd) {
  std::lock_guard lk(qm.mu);
  int32_t connections = 0;
  for (auto& [id, weak] : qm.connections)
    if (auto c = weak.lock(); c && !c->broken) ++connections;
  auto [date, time] = LocalDateTime(qm.started);
  std::string logPath = qm.qmgrObject->Str(3074);
  if (logPath.empty()) logPath = "log/" + qm.name + "/";
  pcf::Message r = Reply(cmd);
  r.params.push_back(Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)));
  r.params.push_back(Param::Int(1149, StatusOf(qm.state)));
  r.params.push_back(Param::Int(1232, kRunning));  // channels start without an initiator of their own
  r.params.push_back(Param::Int(1233, kRunning));  // the command server is the one answering
  r.params.push_back(Param::Int(1230, connections));
  r.params.push_back(Param::Str(3175, Padded(date, 12)));
  r.params.push_back(Param::Str(3176, Padded(time, 8)));
  r.params.push_back(Param::Str(3071, Padded("S0000000.LOG", 24)));
  r.params.push_back(Param::Str(3072, Padded("S0000000.LOG", 24)));
  r.params.push_back(Param::Str(3073, Padded("S0000000.LOG", 24)));
  r.params.push_back(Param::Str(3074, logPath));
  r.params.push_back(Param::Int(1325, 0));  // no standby instance permitted
  if (!NarrowReply(cmd, Selection(cmd, 1229), ZBCA_Q_MGR_NAME, r.params))
    return {Reply(cmd, ZBCC_FAILED, ZBRC_UNKNOWN_OBJECT_NAME)};
  return {r};
}

std::vector<pcf::Message> InquireListener(QueueManager& qm, const pcf::Message& cmd) {
  auto name = NameOf(cmd);
  if (!name) return {Reply(cmd, ZBCC_FAILED, kRcCommandFailed)};
  std::vector<pcf::Message> out;
  bool failed = false;
  std::lock_guard lk(qm.mu);
  for (auto& [n, o] : qm.objects[ObjectKind::Listener]) {
    if (!Matches(*name, n)) continue;
    if (o->damaged) {
      out.push_back(DamagedObjectReply(cmd, kListenerName, n));
      failed = true;
    } else if (auto r = ListenerReply(cmd, ListenerAttrs(*o), 1222)) {
      out.push_back(std::move(*r));
    }
  }
  if (failed) out.push_back(FailedSetSummary(cmd));
  if (out.empty()) out.push_back(Reply(cmd, ZBCC_FAILED, ZBRC_UNKNOWN_OBJECT_NAME));
  return out;
}

std::vector<pcf::Message> InquireListenerStatus(QueueManager& qm, const pcf::Message& cmd) {
  auto name = NameOf(cmd);
  if (!name) return {Reply(cmd, ZBCC_FAILED, kRcCommandFailed)};
  std::vector<pcf::Message> out;
  bool failed = false;
  std::lock_guard lk(qm.mu);
  for (auto& [n, o] : qm.objects[ObjectKind::Listener]) {
    auto running = qm.listeners.find(n);
    if (!Matches(*name, n) || running == qm.listeners.end()) continue;
    if (o->damaged) {
      out.push_back(DamagedObjectReply(cmd, kListenerName, n));
      failed = true;
      continue;
    }
    AttrMap a = ListenerAttrs(*o);
    auto [date, time] = LocalDateTime(running->second.started);
    a[1599] = kRunning;
    a[1024] = running->second.pid;
    a[3556] = date;
    a[3557] = time;
    if (auto r = ListenerReply(cmd, a, 1223)) out.push_back(std::move(*r));
  }
  if (failed) out.push_back(FailedSetSummary(cmd));
  if (out.empty()) out.push_back(Reply(cmd, ZBCC_FAILED, ZBRC_UNKNOWN_OBJECT_NAME));
  return out;
}

int32_t RunListener(QueueManager& qm, const Object& listener) {
  constexpr int32_t kTcp = 2;
  auto listens = [](const Object& o) {
    return std::make_pair(o.Int(1501, kTcp) == kTcp ? o.Int(1522, 1414) : -1, TrimRight(o.Str(3552)));
  };
  const auto [port, address] = listens(listener);
  // Port 0 asks the system for a free port, a new one for each listener, so
  // listeners on port 0 never stand in each other's way.
  if (port > 0) {
    for (auto& [n, o] : qm.objects[ObjectKind::Listener]) {
      if (n == listener.name || qm.listeners.count(n) == 0) continue;
      const auto [otherPort, otherAddress] = listens(*o);
      // A listener without an address listens on every one.
      if (otherPort == port && (address.empty() || otherAddress.empty() || address == otherAddress))
        return kRcCommandFailed;
    }
  }
  qm.listeners.emplace(listener.name,
                       QueueManager::RunningListener{std::chrono::system_clock::now(), NewListenerPid()});
  return 0;
}

void StartListenersWithQueueManager(QueueManager& qm) {
  // Control 1 starts with the queue manager and stops with it, 2 only starts with it.
  for (auto& [n, o] : qm.objects[ObjectKind::Listener]) {
    const int32_t control = o->Int(1601, 0);
    if (control == 1 || control == 2) RunListener(qm, *o);
  }
}

}  // namespace zbm::detail

namespace zbm {
namespace {


}  // namespace

int32_t StartListener(const std::string& qmgr, const std::string& name) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  auto listener = qm->Find(ObjectKind::Listener, name);
  if (!listener) return ZBRC_UNKNOWN_OBJECT_NAME;
  if (qm->listeners.count(name) != 0) return 0;
  return detail::RunListener(*qm, *listener);
}

int32_t StopListener(const std::string& qmgr, const std::string& name) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  return qm->listeners.erase(name) ? 0 : ZBRC_UNKNOWN_OBJECT_NAME;
}

int32_t StartDefinedListeners(const std::string& qmgr) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  detail::StartListenersWithQueueManager(*qm);
  return 0;
}

}  // namespace zbm
