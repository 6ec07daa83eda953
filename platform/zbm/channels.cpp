// Channels that carry traffic: client connections that run over a
// server-connection channel instance, and sender channels that move the
// messages of their transmission queue to the queue manager at the other
// end, where the receiver channel of the same name counts them in.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "zbm/acctstats.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/internal.h"

namespace zbm::detail {
namespace {

constexpr int32_t kChannelName = 3501;
constexpr int32_t kChannelType = 1511;
constexpr int32_t kConnectionName = 3506;
constexpr int32_t kXmitQueue = 3505;
constexpr int32_t kRemoteQmgr = 2017;
constexpr int32_t kStatus = 1527;
constexpr int32_t kRunning = 3;
constexpr int32_t kRetrying = 5;
constexpr int32_t kStopped = 6;
constexpr int32_t kRcChannelNotAvailable = 2537;  // a client may not connect over a stopped channel
constexpr int32_t kSender = 1;
constexpr int32_t kReceiver = 3;
constexpr int32_t kSvrConn = 7;
constexpr int32_t kSharingConversations = 1615;  // definition: conversations one instance may carry
constexpr int32_t kMaxSharing = 1616;            // status: the same, as the instance started with it
constexpr int32_t kCurrentSharing = 1617;        // status: conversations it carries now

std::string TextOf(const AttrMap& a, int32_t id) {
  auto it = a.find(id);
  const std::string* s = it == a.end() ? nullptr : std::get_if<std::string>(&it->second);
  return s ? *s : std::string();
}

int32_t IntOf(const AttrMap& a, int32_t id, int32_t dflt) {
  auto it = a.find(id);
  const int32_t* v = it == a.end() ? nullptr : std::get_if<int32_t>(&it->second);
  return v ? *v : dflt;
}

// An instance's counters are 32-bit fields that count on as a queue
// manager's do: past 2^31 they read negative, past 2^32 they start again
// from 0. Whoever reads them takes the growth modulo 2^32.
void Add(AttrMap& a, int32_t id, int64_t n) {
  const uint32_t v = uint32_t(IntOf(a, id, 0)) + uint32_t(uint64_t(n));
  a[id] = int32_t(v);
}

// "YYYY-MM-DD" and "HH.MM.SS", local time, as the status replies carry them.
void StampNow(AttrMap& a, int32_t dateId, int32_t timeId) {
  auto [date, time] = LocalDateTime(std::chrono::system_clock::now());
  a[dateId] = std::move(date);
  a[timeId] = std::move(time);
}

// The first instance of `channel` (a sender's one); null if none.
AttrMap* Instance(QueueManager& qm, const std::string& channel) {
  for (AttrMap& inst : qm.channelStatus)
    if (TextOf(inst, kChannelName) == channel) return &inst;
  return nullptr;
}

// The instance of `channel` that runs under the job name `job`; null if none.
AttrMap* InstanceOfJob(QueueManager& qm, const std::string& channel, const std::string& job) {
  if (job.empty()) return nullptr;
  for (AttrMap& inst : qm.channelStatus)
    if (TextOf(inst, kChannelName) == channel && TextOf(inst, kChannelJobName) == job) return &inst;
  return nullptr;
}

// The receiver instance of `channel` that the queue manager `partner` runs.
AttrMap* ReceiverFrom(QueueManager& qm, const std::string& channel, const std::string& partner) {
  for (AttrMap& inst : qm.channelStatus)
    if (TextOf(inst, kChannelName) == channel && TextOf(inst, kRemoteQmgr) == partner) return &inst;
  return nullptr;
}

AttrMap& NewInstance(QueueManager& qm, const std::string& channel, int32_t type, const std::string& conname) {
  AttrMap inst{{kChannelName, channel}, {kChannelType, type}, {kConnectionName, conname}};
  StartChannelInstance(inst);
  qm.channelStatus.push_back(std::move(inst));
  return qm.channelStatus.back();
}

// An empty name is the default queue manager.
std::shared_ptr<QueueManager> FindQmOrDefault(const std::string& name) {
  if (!name.empty()) return FindQm(name);
  Registry& r = TheRegistry();
  std::lock_guard lk(r.mu);
  auto it = r.qmgrs.find(r.defaultName);
  return it == r.qmgrs.end() ? nullptr : it->second;
}

struct Moved {
  std::string queue;
  ZBMD md;
  std::vector<uint8_t> data;
};

}  // namespace

AttrMap ChannelStatusDefaults() {
  using Pair = std::vector<int32_t>;
  return AttrMap{{kStatus, kRunning}, {1528, 0}, {1523, 1011}, {1534, 0}, {1535, 0}, {1536, 0}, {1537, 0},
                 {1538, 0}, {1539, 0}, {1542, 3}, {1543, 0}, {1609, 0}, {kConnectionName, std::string()},
                 {kXmitQueue, std::string()}, {1531, 0}, {1532, 0}, {1529, 0}, {3531, std::string(16, '0')},
                 {3532, std::string(16, '0')}, {1540, 999999999}, {1541, 10}, {1608, 0}, {1610, 0},
                 {1616, 10}, {1617, 1}, {122, -3}, {kChannelJobName, std::string("zbm")}, {3520, std::string()},
                 {3527, std::string()}, {3548, std::string()}, {2017, std::string()}, {3547, std::string()},
                 {3550, std::string()}, {1575, Pair{0, 0}}, {1576, Pair{0, 0}}, {1611, Pair{-1, -1}},
                 {1612, Pair{-1, -1}}, {1606, Pair{0, 0}}, {1605, Pair{0, 0}}, {1607, Pair{0, 0}},
                 {1604, Pair{0, 0}}};
}

std::string NewChannelJobName() {
  // The process and a number of its own for each run, as a queue manager
  // names the agent that runs one: two instances from one address (two
  // clients on one host) are told apart by it.
  static std::atomic<uint32_t> next{0};
  char name[17];
  std::snprintf(name, sizeof name, "%08X%08X", static_cast<unsigned>(::getpid()), static_cast<unsigned>(++next));
  return name;
}

void StartChannelInstance(AttrMap& instance) {
  instance[kStatus] = kRunning;
  instance[kChannelJobName] = NewChannelJobName();  // a new run is a new agent
  // Messages, bytes sent and received, batches, buffers sent and received,
  // and the messages of the batch in progress.
  for (int32_t id : {1534, 1535, 1536, 1537, 1538, 1539, 1531}) instance[id] = 0;
  instance[1543] = 0;  // no stop requested of the new run
  instance.erase(3525);
  instance.erase(3524);
  StampNow(instance, 3529, 3528);
}

void ClientTraffic(QueueManager& qm, Connection& c, int32_t sent, int32_t received) {
  AttrMap* inst = InstanceOfJob(qm, c.clientChannel, c.clientJob);
  if (inst == nullptr) return;
  Add(*inst, 1534, 1);
  Add(*inst, 1535, sent);
  Add(*inst, 1536, received);
  Add(*inst, 1537, 1);  // every call of a client is one exchange over the channel
  Add(*inst, sent > 0 ? 1538 : 1539, 1);
  StampNow(*inst, 3525, 3524);
}

void EndClientConversation(QueueManager& qm, Connection& c) {
  const std::string job = std::exchange(c.clientJob, std::string());
  AttrMap* inst = InstanceOfJob(qm, c.clientChannel, job);
  if (inst == nullptr) return;
  const int32_t left = IntOf(*inst, kCurrentSharing, 1) - 1;
  // A stopped instance stays, showing it stopped, until the channel is
  // started again.
  if (left > 0 || IntOf(*inst, kStatus, kRunning) == kStopped) {
    (*inst)[kCurrentSharing] = std::max(left, 0);
    return;
  }
  // A server-connection instance lives only as long as a client talks over it.
  AcctChannelEnded(qm, *inst);
  qm.channelStatus.erase(qm.channelStatus.begin() + (inst - qm.channelStatus.data()));
}

void EndConversationsOfStopped(QueueManager& qm, const std::string& channel) {
  for (auto& [id, weak] : qm.connections) {
    auto c = weak.lock();
    if (!c || c->broken || c->clientChannel != channel) continue;
    const AttrMap* inst = InstanceOfJob(qm, channel, c->clientJob);
    if (inst == nullptr || IntOf(*inst, kStatus, kRunning) != kStopped) continue;
    // The link is gone under the application: what it had in flight is
    // backed out, its next call answers 2009, and its accounting ends here.
    qm.Break(*c);
    AcctDisconnect(qm, *c, kDisconnectImplicit);
  }
}

}  // namespace zbm::detail

namespace zbm {

int32_t ConnectAsClient(ZBHCONN hconn, const std::string& channel, const std::string& conname) {
  std::shared_ptr<detail::Connection> c;
  {
    detail::Registry& r = detail::TheRegistry();
    std::lock_guard lk(r.mu);
    auto it = r.connections.find(hconn);
    if (it == r.connections.end()) return ZBRC_HCONN_ERROR;
    c = it->second;
  }
  detail::QueueManager& qm = *c->qm;
  std::lock_guard lk(qm.mu);
  auto def = qm.Find(ObjectKind::Channel, channel);
  if (!def || def->Int(detail::kChannelType, 0) != detail::kSvrConn) return ZBRC_UNKNOWN_OBJECT_NAME;
  if (c->broken) return ZBRC_CONNECTION_BROKEN;
  using detail::IntOf;
  for (const AttrMap& inst : qm.channelStatus)
    if (detail::TextOf(inst, detail::kChannelName) == channel &&
        IntOf(inst, detail::kStatus, detail::kRunning) == detail::kStopped)
      return detail::kRcChannelNotAvailable;
  detail::EndClientConversation(qm, *c);  // a connection runs over one instance at a time
  c->clientChannel = channel;
  c->clientConname = conname;
  // A new conversation shares a running instance from the same partner that
  // has room for one more; else it starts an instance of its own.
  const int32_t sharing = def->Int(detail::kSharingConversations, 10);
  for (AttrMap& inst : qm.channelStatus) {
    if (detail::TextOf(inst, detail::kChannelName) != channel ||
        detail::TextOf(inst, detail::kConnectionName) != conname ||
        IntOf(inst, detail::kStatus, detail::kRunning) != detail::kRunning)
      continue;
    const int32_t current = IntOf(inst, detail::kCurrentSharing, 1);
    if (current >= std::max(1, IntOf(inst, detail::kMaxSharing, sharing))) continue;
    inst[detail::kCurrentSharing] = current + 1;
    c->clientJob = detail::TextOf(inst, detail::kChannelJobName);
    return 0;
  }
  AttrMap& inst = detail::NewInstance(qm, channel, detail::kSvrConn, conname);
  inst[detail::kMaxSharing] = sharing;
  inst[detail::kCurrentSharing] = int32_t{1};
  c->clientJob = detail::TextOf(inst, detail::kChannelJobName);
  return 0;
}

int32_t RunChannels(const std::string& qmgr) {
  using namespace detail;
  auto qm = detail::FindQmOrDefault(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  // Take what the running senders have to send; the source lock is given up
  // before a target queue manager's lock is taken.
  struct Batch {
    std::string channel, remoteQmgr;
    std::vector<Moved> messages;
    int64_t bytes = 0;
  };
  std::vector<Batch> batches;
  {
    std::lock_guard lk(qm->mu);
    for (AttrMap& inst : qm->channelStatus) {
      const std::string channel = TextOf(inst, kChannelName);
      auto def = qm->Find(ObjectKind::Channel, channel);
      if (!def || def->Int(kChannelType, 0) != kSender) continue;
      const int32_t status = IntOf(inst, kStatus, kRunning);
      if (status != kRunning && status != kRetrying) continue;
      std::string xmitq = TextOf(inst, kXmitQueue);
      if (xmitq.empty()) xmitq = def->Str(kXmitQueue);
      auto q = qm->Queue(xmitq);
      if (!q) continue;
      Batch b;
      b.channel = channel;
      qm->SweepExpired(*q);
      // A sender takes its transmission queue in the order a get would.
      for (auto next = q->order.begin(); next != q->order.end();) {
        const auto it = next->second;
        ++next;  // before Erase drops this message's place
        Message& m = *it->second;
        if (m.putUow || m.getUow || m.data.size() < sizeof(ZBXQH) ||
            std::memcmp(m.md.Format, ZBFMT_XMIT_Q_HEADER, 8) != 0)
          continue;
        ZBXQH xqh;
        std::memcpy(&xqh, m.data.data(), sizeof xqh);
        Moved moved;
        moved.queue = Trim(xqh.RemoteQName, 48);
        const std::string target = Trim(xqh.RemoteQMgrName, 48);
        if (b.remoteQmgr.empty()) b.remoteQmgr = target;
        if (target != b.remoteQmgr) continue;  // one partner per batch
        moved.md = NewMD();
        std::memcpy(&moved.md, xqh.MsgDesc, ZBMD_V1_LENGTH);
        std::size_t offset = sizeof xqh;
        // Group fields travel in an extension the version-1 descriptor cannot hold.
        if (m.data.size() >= offset + sizeof(ZBMDE) && std::memcmp(m.data.data() + offset, "MDE ", 4) == 0)
          offset += sizeof(ZBMDE);
        moved.data.assign(m.data.begin() + long(offset), m.data.end());
        b.bytes += int64_t(m.data.size());
        b.messages.push_back(std::move(moved));
        q->Erase(it);
      }
      if (!b.messages.empty()) batches.push_back(std::move(b));
    }
  }
  for (Batch& b : batches) {
    auto target = detail::FindQmOrDefault(b.remoteQmgr);
    std::vector<Moved> undelivered;
    int64_t delivered = 0;
    if (target) {
      std::lock_guard lk(target->mu);
      for (Moved& m : b.messages) {
        // The receiving end puts each message as any arriving message is
        // put: what its queue refuses goes to the dead-letter queue behind
        // a header that says why.
        bool deadLettered = false;
        if (DeliverLocked(*target, m.queue, m.md, m.data, &deadLettered) == 0 || deadLettered)
          ++delivered;
        else
          undelivered.push_back(std::move(m));
      }
      if (delivered > 0) {
        // A receiver runs one instance per partner: what this sender moved
        // counts on the instance from this queue manager only.
        AttrMap* in = ReceiverFrom(*target, b.channel, qm->name);
        if (!in) {
          in = &NewInstance(*target, b.channel, kReceiver, qm->name);
          (*in)[kRemoteQmgr] = qm->name;
        }
        Add(*in, 1534, delivered);
        Add(*in, 1536, b.bytes);
        Add(*in, 1537, 1);
        Add(*in, 1539, delivered);
        StampNow(*in, 3525, 3524);
      }
    } else {
      undelivered = std::move(b.messages);
    }
    // What could not be delivered goes back on the transmission queue, and
    // the channel retries.
    std::lock_guard lk(qm->mu);
    AttrMap* out = Instance(*qm, b.channel);
    auto def = qm->Find(ObjectKind::Channel, b.channel);
    const std::string xmitq = out && !TextOf(*out, kXmitQueue).empty() ? TextOf(*out, kXmitQueue)
                                                                         : (def ? def->Str(kXmitQueue) : std::string());
    for (Moved& m : undelivered) {
      std::vector<uint8_t> data(sizeof(ZBXQH));
      ZBXQH xqh{};
      std::memcpy(xqh.StrucId, "XQH ", 4);
      xqh.Version = 1;
      SetField(xqh.RemoteQName, m.queue);
      SetField(xqh.RemoteQMgrName, b.remoteQmgr);
      std::memcpy(xqh.MsgDesc, &m.md, ZBMD_V1_LENGTH);
      std::memcpy(data.data(), &xqh, sizeof xqh);
      data.insert(data.end(), m.data.begin(), m.data.end());
      ZBMD md = m.md;
      std::memcpy(md.Format, ZBFMT_XMIT_Q_HEADER, 8);
      // Backed out of the transfer: the messages return whatever the
      // transmission queue's state, as a backout restores them.
      EnqueueLocked(*qm, xmitq, md, std::move(data), true);
    }
    if (!out) continue;
    (*out)[kStatus] = undelivered.empty() ? kRunning : kRetrying;
    if (delivered > 0) {
      Add(*out, 1534, delivered);
      Add(*out, 1535, b.bytes);
      Add(*out, 1537, 1);
      Add(*out, 1538, delivered);
      (*out)[1531] = int32_t(0);  // the batch is complete
      StampNow(*out, 3525, 3524);
    }
    if (auto q = qm->Queue(xmitq)) (*out)[1608] = qm->Depth(*q);
  }
  return 0;
}

}  // namespace zbm
